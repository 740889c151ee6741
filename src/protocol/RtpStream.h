#pragma once
// The real-time protocol stream: a header that declares the conditions (the first one may be a
// baseline that is not modelled), the contrasts and the display settings, then one condition state
// list per scan ("t v1 v2 ...", a value above 0 meaning that condition is on) between the lines
// SCAN BEGIN and SCAN END. Switches on and off become intervals of the run protocol.

#include "core/ContrastSet.h"
#include "protocol/ProtocolCondition.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <vector>

class QIODevice;

// A line holds at most this many characters.
constexpr int maxRtpLineLength = 511;

enum class HeaderContrasts {
    Explicit,     // a number of contrasts with their names, values, selection states and colours
    ContrastFile, // "ksr": the contrasts of the run setting ContrastFile
    Automatic1,   // "auto1" and "auto2": the automatic contrasts of that level
    Automatic2,
};

struct RtpHeader {
    int resolutionOfTime = 1;
    std::vector<ProtocolCondition> conditions; // in the order of the header, with their colours
    QStringList conditionNames;
    int baselineOffset = 0; // 1 when a condition is not modelled; the state lists start after the first
    HeaderContrasts contrasts = HeaderContrasts::Explicit;
    // Explicit contrasts: values contrast by contrast, one per header condition (NrOfValues stays 0:
    // the document counts its values itself).
    ContrastSet contrastSet;
    std::array<int, 3> backgroundColor{};
    std::array<int, 3> textColor{};
    std::array<int, 3> timeCourseColor{};
    int timeCourseThick = 0;
    qint64 linesOffset = 0; // first byte after the header

    // The values of a state list: one per condition after the baseline.
    int stateListLength() const { return static_cast<int>(conditions.size()) - baselineOffset; }
};

enum class RtpHeaderResult {
    Read,
    UnexpectedTimeUnit, // the problem is the message
    Refused,            // the problem says what does not fit
};
RtpHeaderResult parseRtpHeader(const QByteArray& text, RtpHeader& header, QString& problem);

struct RtpStreamState {
    int baselineOffset = 0;
    bool streamEnded = false;
    bool firstStateList = true;
    bool baselineNow = true;
    bool baselineWas = true;
    QVector<float> currentValues; // one per value of a state list
    QVector<float> previousValues;
    QVector<float> onsetValues; // per value, the value with which its condition last switched on
    bool intervalLimitReported = false;
    int lastTime = -1; // t of the last state list applied; an earlier t is refused
};

// What the state lists change.
struct RtpTargets {
    std::vector<ProtocolCondition>& conditions;
    int resolutionOfTime;
    float tr;        // ms
    int nrOfVolumes; // of the run
    int& timeOfLastScan;
};

// The stream's state before its first state list: value vectors with one entry per state-list
// value, and with a baseline, condition 0 on from the start of the run (its first interval).
void startRtpStream(RtpHeader& header, RtpStreamState& state);
// Reads at most one newly appended complete line (after any empty ones) and applies it; an
// incomplete last line is left for a later call. True when the line was SCAN END.
bool readRtpScanBlock(QIODevice& device, RtpStreamState& state, RtpTargets& targets);
// Applies one complete, non-empty line; true when it was SCAN END.
bool applyRtpLine(const QByteArray& line, RtpStreamState& state, RtpTargets& targets);
