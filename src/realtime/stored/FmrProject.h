#pragma once
// Reading a stored functional project (.fmr, file versions 1 to 5) back into a document: every
// entry the project file holds, read in the writer's fixed order.

#include "SlicePositionInfo.h"

#include <QString>

// What a project sets in its document. The caller fills it with the document's current values,
// so that entries an older version lacks keep them.
struct FmrProjectState {
    int fileVersion = 0;
    int nrOfVolumes = 0;
    int nrOfSlices = 0;
    int nrOfSkippedVolumes = 0;
    QString prefix; // "<none>" read as empty, one trailing '-' removed
    float tr = 0;
    float interSliceTime = 0;
    bool timeResolutionVerified = false;
    float te = 0;
    int sliceAcquisitionOrder = 0;
    bool sliceAcquisitionOrderVerified = false;
    int resolutionX = 0;
    int resolutionY = 0;
    QString loadAMRFile; // empty when the project names none
    bool showAMRFile = false;
    int imageIndex = 0;
    int layoutNColumns = 0;
    int layoutNRows = 0;
    int layoutZoomLevel = 0;
    int nrOfLinkedProtocols = 0;
    QString protocolFile;         // the protocol the project links (the first one of a linked list)
    bool readProtocol = false;    // protocolFile names a protocol to read
    bool clearConditions = false; // an old project with an empty condition list
    float inplaneResolutionX = 0;
    float inplaneResolutionY = 0;
    float sliceThickness = 0;
    float sliceGap = 0;
    bool voxelResolutionVerified = false;
    SlicePositionInfo positions;
    bool radiologicalConvention = true;
    QString firstDataSourceFile;
};

enum class FmrProjectStatus {
    Read,
    UnsupportedVersion, // a FileVersion above 5 (or below 1)
    UnexpectedTokens,   // a checked key missing, a value that is no number, counts out of range, or
                        // the text ends early
};

// Upper bounds of a project that a document can hold (the cluster images exist for 256 slices).
constexpr int fmrMaxSlices = 256;
constexpr int fmrMaxResolution = 4096;

// Parses the project text. state is changed only when the result is Read.
FmrProjectStatus parseFmrProject(const QString& text, FmrProjectState& state);
