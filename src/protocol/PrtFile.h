#pragma once
// The PRT protocol file: display settings, then per condition its name, intervals and colour;
// files written at the end of a run also carry the run's response events.

#include "protocol/ProtocolCondition.h"

#include <QByteArray>
#include <QString>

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
// the records hold, an interval may not end before it starts (a volume interval may be empty: its
// end one before its start), and nothing but a response section may follow the conditions (it is
// read, and taken only with readResponses); false with the reason when the file does not fit, and
// table is then unchanged.
bool parsePrt(const QByteArray& text, const PrtReadOptions& options, ProtocolTable& table, PrtBlockStatistics& blocks,
              QString& problem);

// The file as the document writes it (LF line ends, Latin-1 names); an empty experiment name is
// written as "<untitled>".
QByteArray formatPrt(const ProtocolTable& table);
