#pragma once
// The stimulation protocol of a run: its conditions with their intervals (and, for response
// conditions, one response event per interval), the lookups that grow the condition tables, and
// the condition index of every volume. Times are 1-based volumes when the protocol's resolution
// of time is 1 and milliseconds when it is 2; an interval includes both ends.

#include <QString>
#include <QVector>

#include <array>
#include <vector>

// Condition tables larger than this are refused: far more than a design can model (the document
// holds 50 predictors), and a table of this size still fits in memory (15 kB a record).
constexpr int maxProtocolConditions = 1000;
// Every time and duration read from a file lies within this bound (in volumes or milliseconds),
// so that a time plus a duration or the open interval length still fits an int.
constexpr int maxProtocolTime = 1000000000;

struct ProtocolCondition {
    static constexpr int maxIntervals = 300;
    static constexpr int maxNameLength = 255; // Latin-1 characters
    static constexpr int maxButtonsLength = 10;

    QString name;
    int nrOfIntervals = 0;
    std::array<int, maxIntervals> from{};
    std::array<int, maxIntervals> to{};
    int r = 128;
    int g = 128;
    int b = 128;
    // Response conditions only: the response event of interval k.
    std::array<int, maxIntervals> timeOfResponse{};
    std::array<int, maxIntervals> rt{};
    std::array<int, maxIntervals> accuracy{};
    std::array<int, maxIntervals> omission{}; // 0 = a response was given
    std::array<QString, maxIntervals> buttons;

    // Appends (start, end) with the response fields -1 and no buttons; false when the record is full.
    bool addInterval(int start, int end);
};

// What a PRT file holds before its conditions: version, time unit, experiment and display values.
struct PrtHeader {
    int fileVersion = 2;      // of the PRT file read last (1 for files without a version line)
    int resolutionOfTime = 1; // 1 volumes, 2 milliseconds
    QString experimentName = QStringLiteral("<untitled>");
    int timeCourseThick = 3;
    std::array<int, 3> timeCourseColor{255, 255, 255};
    int referenceFuncThick = 3;
    std::array<int, 3> referenceFuncColor{0, 0, 80};
    std::array<int, 3> backgroundColor{0, 0, 0};
    std::array<int, 3> textColor{255, 255, 255};
};

struct ProtocolTable : PrtHeader {
    std::vector<ProtocolCondition> conditions;
    std::vector<ProtocolCondition> responseConditions;
};

// Why the text can not name a condition (empty, longer than 255 characters, not Latin-1 or more
// than one line, which a PRT file could not hold); empty when it can.
QString conditionNameProblem(const QString& name);

// The index of the condition of that name (exact, case-sensitive), -1 when there is none.
int findCondition(const std::vector<ProtocolCondition>& conditions, const QString& name);
// The condition's index; a name that is not in the table is added (grey, no intervals) when new
// conditions are accepted, otherwise the unexpected-condition warning is shown and -1 returned.
// A name that can not be stored, or a full table, gets a warning and -1.
int findOrAddCondition(std::vector<ProtocolCondition>& conditions, const QString& name, bool acceptNewConditions);
// As findOrAddCondition, always accepting new names.
int findOrAddResponseCondition(std::vector<ProtocolCondition>& responseConditions, const QString& name);

// Fills the response fields of the last interval; nothing without intervals. The buttons text is
// stored with at most 10 characters and without double quotes (the PRT file quotes it); the
// result tells whether it was stored unchanged.
bool setLastResponseEvent(ProtocolCondition& condition, int timeOfResponse, int rt, int accuracy, int omission,
                          const QString& buttons);

// "r,g,b": r before the first ',', g up to the second ',' (or the end), b the rest. A part whose
// delimiter is missing leaves its output unchanged. False, with nothing changed, when a part that
// would be set is not a whole number from 0 to 255.
bool parseRGB(const QString& text, int& r, int& g, int& b);

struct ConditionColor {
    QString name;
    int r = 0;
    int g = 0;
    int b = 0;
};
// Splits "name:r,g,b;name:r,g,b;..." into its entries. False with the reason when an entry is
// incomplete or a colour value is not a whole number from 0 to 255; the entries before it are kept.
bool splitConditionColors(const QString& text, std::vector<ConditionColor>& entries, QString& problem);

// The volume (1-based) of a time in milliseconds: whole repetitions plus a rounded remainder.
int msecToVolume(int timeMs, int trMs);
// One condition index per volume (0 where no interval covers it; later conditions win where
// intervals overlap). Millisecond protocols need a TR from 1 ms to maxProtocolTime: with any other
// the result is false and every volume keeps condition 0.
bool buildVolumeConditionVector(const std::vector<ProtocolCondition>& conditions, int resolutionOfTime, float tr,
                                int nrOfVolumes, QVector<int>& conditionPerVolume);
