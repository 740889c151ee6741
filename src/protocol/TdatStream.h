#pragma once
// The TDAT event stream that stimulus software writes during a run: a header of HEADER records
// (options, the condition table, the contrast table) ended by the first word SCAN, then lines of
// time-stamped events ("t SCAN keyword arguments"). The protocol built from it counts
// milliseconds from the first condition event.

#include "protocol/ProtocolCondition.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <vector>

class QIODevice;

// A line holds at most this many characters.
constexpr int maxTdatLineLength = 495;

struct TdatContrast {
    QString name;
    int r = 128;
    int g = 128;
    int b = 128;
    QVector<int> values; // weight per contrast value (declared condition)
};

struct TdatHeader {
    std::optional<int> fileVersion;
    std::optional<int> volumeDurationMs;
    std::optional<QString> runCondition;
    QString analysisOptions;
    std::optional<bool> motionCorrection;
    std::optional<bool> responseWindow;
    std::optional<QString> eventPrefix; // upper case

    // The conditions that the condition table declared, with their colours.
    std::vector<ProtocolCondition> conditions;
    bool acceptNewConditions = true; // after the header; a contrast table ends the acceptance
    // The contrast values (one per declared condition row) and the contrasts of the contrast
    // table; conditionTableRead tells whether the contrast set was to be emptied for them.
    bool conditionTableRead = false;
    QStringList valueNames;
    QVector<int> valueColorR, valueColorG, valueColorB;
    std::vector<TdatContrast> contrasts;

    QString currentWord;  // upper case
    QString previousWord; // upper case: the word before the closing SCAN
    bool endedOnScan = false;
    qint64 eventsOffset = 0; // first byte after the closing SCAN (or the end of the text)
};

enum class TdatHeaderResult {
    Read,
    Refused,    // a record or table that the program can not hold; the problem says which
    TableError, // a table row with an unknown keyword; the problem is the critical message
};
// The file's bytes from the device's position on. A file that holds no word yet (prepared before
// the stimulus program began writing it) is polled like a growing scanner file, every pollMs with
// the event loop running, until it holds a word or timeOutMs have passed; the bytes read by then
// (no word in them at a time-out).
QByteArray readTdatTextWhenBegun(QIODevice& device, int timeOutMs, int pollMs = 50);
// The text holds no word: no header has been written.
bool tdatTextIsEmpty(const QByteArray& text);

// Reads the header from the start of the file's text. acceptNewConditions: whether the condition
// table may add conditions (the run preparation allows it).
TdatHeaderResult parseTdatHeader(const QByteArray& text, bool acceptNewConditions, TdatHeader& header,
                                 QString& problem);

// The reader's state between lines.
struct TdatEventState {
    QString currentWord;  // upper case
    QString previousWord; // upper case; the time word of an event at the start of a line
    QString eventPrefix;  // upper case
    QString eventConditionName;
    bool firstEventPending = true;
    int timeOrigin = 0;
    int lastEventCondition = -1;
    // The header ended on the SCAN of an event line: the rest of that line is its event.
    bool headerScanPending = false;
    bool intervalLimitReported = false;
    bool buttonsLimitReported = false;
};

// What the events change.
struct TdatTargets {
    std::vector<ProtocolCondition>& conditions;
    std::vector<ProtocolCondition>& responseConditions;
    bool acceptNewConditions;
    bool hasResponseConditions;
    int& timeOfLastScan;
};

// Reads at most one newly appended complete line and applies its events; an incomplete last line
// is left for a later call.
void readNewTdatEvents(QIODevice& device, TdatEventState& state, TdatTargets& targets);
// Applies the events of one complete line (without its line feed). A line that does not parse
// gets one warning and is dropped from the failing word on.
void applyTdatEventLine(const QByteArray& line, TdatEventState& state, TdatTargets& targets);
// The warning for a dropped line.
void reportMalformedTdatLine(const QString& reason, const QByteArray& line);
