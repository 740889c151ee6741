#pragma once
// The contrast file (.ctr): names, integer vectors over the contrast values, initial selection
// states and colours of a run's contrasts. Written as version 3, read for versions 1 to 3.

#include "core/ContrastSet.h"

#include <QByteArray>

#include <QString>
#include <QStringList>
#include <QVector>

// The file's contrasts are the ContrastSet base; NrOfContrasts is the count of the file's header.
struct ContrastFileContent : ContrastSet {
    int version = 3;
    int baselineInContrasts = 1;
    int baselinePosInProtocol = 1; // versions 1 and 2 carry none: -1 after reading them
};

// The longest name the file readers keep.
constexpr int contrastNameMaxLength = 256;
// A weight is written right-aligned in three characters without another separator, so only
// weights that leave the field's first character blank read back: -9 to 99.
constexpr int contrastWeightMin = -9;
constexpr int contrastWeightMax = 99;

// Why the content can not be written so that it reads back, or empty when it can: a weight outside
// -9..99, or a name that holds a double quote or is longer than 256 characters.
QString contrastFileWriteProblem(const ContrastFileContent& content);
QByteArray formatContrastFile(const ContrastFileContent& content);

enum class ContrastFileStatus {
    Read,
    NotContrastFile, // the first word is not "FileVersion:" (or the version is below 1)
    NewerVersion,
    EndsEarly,
    InvalidEntry, // a count below 0, a word that is not a number where one is expected, a colour channel
                  // outside 0..255
};

struct ContrastFileParse {
    ContrastFileStatus status = ContrastFileStatus::Read;
    bool headerRead = false; // the counts (and, in version 3, the baseline entries) were read
    int nrOfContrasts = 0;   // from the header
    QString entry;           // the offending word of InvalidEntry
};

// The header is read first: once it was read (headerRead), content.version, NrOfValues and
// baselinePosInProtocol hold its values also when a later entry fails, so that the caller can check
// that the file fits before it reports a later problem. Every count is checked against the words
// left before it is used.
ContrastFileParse parseContrastFile(const QString& text, ContrastFileContent& content);

// The file fits a document with nrOfConditions conditions and nrOfValues contrast values: the
// conditions the file implies (V when its baseline position is above 0, else V - 1) and its V
// match. Files without a baseline entry are checked with fallbackBaselinePos.
bool contrastFileFits(const ContrastFileContent& content, int fallbackBaselinePos, int nrOfConditions, int nrOfValues);
