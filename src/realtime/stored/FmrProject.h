#pragma once
// Reading a stored functional project (.fmr, file versions 1 to 5) back into a document: every
// entry the project file holds, its key words checked where the format fixes them.

#include "core/formats/FmrFile.h"

#include <QString>

// What a project sets in its document: the header, the position block and what only the loader
// takes. The caller fills it with the document's current values, so that entries an older version
// lacks keep them.
struct FmrProjectState : FmrRunHeader {
    SlicePositionInfo positions;
    int fileVersion = 0;
    int imageIndex = 0;
    bool readProtocol = false;    // ProtocolFile, the first of the linked protocols, names one to read
    bool clearConditions = false; // an old project with an empty condition list
};

// UnsupportedVersion: a FileVersion above 5 or below 1. UnexpectedTokens: a checked key missing, a
// value that is no number, counts out of range, or the text ends early.
using FmrProjectStatus = FmrReadStatus;

// Upper bounds of a project that a document can hold (the cluster images exist for 256 slices).
constexpr int fmrMaxSlices = 256;
constexpr int fmrMaxResolution = 4096;

// Parses the project text. state is changed only when the result is Read.
FmrProjectStatus parseFmrProject(const QString& text, FmrProjectState& state);
