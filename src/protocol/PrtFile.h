#pragma once
// The PRT protocol file: display settings, then per condition its name, intervals and colour;
// files written at the end of a run also carry the run's response events.

#include "ProtocolCondition.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <span>

class WordReader;

// Program-wide: the block length and the first block's end of the last volume protocol read
// (stored in the functional project as SegmentSize and SegmentOffset).
extern int segmentSize;   // initially 10
extern int segmentOffset; // initially 0

struct PrtReadOptions {
    bool readResponses = false; // the response section follows the conditions (files of a stored run)
    bool keepExperimentName = true;
};

// What a volume protocol says about its blocks: the sum of the interval lengths, their number,
// and the end of the last interval that starts at volume 1 (-1 when none does).
struct PrtBlockStatistics {
    long long lengthSum = 0;
    int count = 0;
    int offset = -1;
};

// Parses a whole PRT file into table. Every count, time, colour and name is checked against what
// the records hold; false with the reason when the file does not fit, and table is then unchanged.
bool parsePrt(const QByteArray& text, const PrtReadOptions& options, ProtocolTable& table, PrtBlockStatistics& blocks,
              QString& problem);

// The file as the document writes it (LF line ends, Latin-1 names); an empty experiment name is
// written as "<untitled>".
QByteArray formatPrt(const ProtocolTable& table);

// The pieces every PRT reader and writer shares. A reader relies on the order of the items, never
// on their keys; each read fails with the word reader's problem text.
// Version, time unit, experiment name (its first word and the rest of that line) and display
// values; header is unchanged on failure.
bool readPrtHeader(WordReader& words, PrtHeader& header);
// The next word followed directly by the rest of its line (without the line end).
bool readPrtName(WordReader& words, const QString& what, QString& name);
// A key word and three colour values 0..255.
bool readPrtColour(WordReader& words, const QString& what, std::array<int, 3>& colour);
bool readPrtKeyAndInteger(WordReader& words, const QString& what, int min, int max, int& value);
// One interval's start and end.
bool readPrtInterval(WordReader& words, const QString& which, int& start, int& end);

QByteArray prtColourText(const std::array<int, 3>& colour);
// The lines before "NrOfConditions:" (the editor's layout has no empty line after TextColor).
QByteArray formatPrtHeader(const PrtHeader& header, bool emptyLineAfterTextColor);
// One condition: empty line, name, interval count, the intervals (each number right-justified in
// at least width characters, one blank between) and its "Color: " line.
QByteArray formatPrtCondition(const QString& name, std::span<const int> from, std::span<const int> to, int width,
                              const std::array<int, 3>& colour);
