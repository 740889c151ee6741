#pragma once
// The protocol editor's own model: conditions with any number of intervals, the overlap check,
// the conversions between volumes and milliseconds, and the editor's PRT layout. It is separate
// from the document's protocol table; the two meet only through PRT files.

#include "protocol/ProtocolCondition.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <array>
#include <vector>

struct EditorCondition {
    static constexpr int maxNameLength = 255; // Latin-1 characters

    QString name;
    std::vector<int> from; // interval starts, in the editor's time unit
    std::vector<int> to;   // interval ends; always as many as starts
    int r = 0;
    int g = 0;
    int b = 0;

    int nrOfIntervals() const { return static_cast<int>(from.size()); }
    void addInterval(int start, int end);
    // Removes interval index (0-based); false when there is none.
    bool removeInterval(int index);
    // The text as a PRT file stores it: Latin-1, at most 255 characters.
    void setName(const QString& text);
};

// The editor's protocol: display values as its PRT files carry them, and the conditions.
struct EditorProtocol : PrtHeader {
    EditorProtocol();
    std::vector<EditorCondition> conditions;
};

// The colour a condition appended at index gets.
std::array<int, 3> newConditionColor(int index);
// The colour of a condition inserted before the current one.
constexpr std::array<int, 3> insertedConditionColor{50, 50, 200};
// "<untitled>", the name of a new condition.
QString untitledConditionName();

// No two intervals (of the same or of different conditions) overlap. In volumes a shared volume
// is an overlap; in milliseconds intervals that only touch at their ends are not.
bool isProtocolOK(const std::vector<EditorCondition>& conditions, int resolutionOfTime);

// Milliseconds to volumes with the TR in milliseconds: from = round(from / TR) + 1, to =
// round(to / TR), a to below its from raised to it. False, with nothing changed, unless TR > 0.
bool convertIntervalsToVolumes(std::vector<EditorCondition>& conditions, float tr);
// Volumes to milliseconds: from = (from - 1) x TR, to = to x TR. False, with nothing changed,
// unless TR > 0.
bool convertIntervalsToMilliseconds(std::vector<EditorCondition>& conditions, int tr);

// The latest interval end in time points (volumes): in milliseconds divided by the TR when it is
// at least 1; 0 without intervals.
int maxIntervalTimePoint(const std::vector<EditorCondition>& conditions, int resolutionOfTime, int tr);

struct TimeInterval {
    int from = 0;
    int to = 0;
    bool operator==(const TimeInterval&) const = default;
};
// Every maximal run of selected points (a value from 0 to 1) s..e of the first count points, as
// an interval: volumes s + 1 .. e + 1, or milliseconds s x TR .. (e + 1) x TR.
std::vector<TimeInterval> intervalsFromSelection(const QVector<float>& selectedPoints, int count, int resolutionOfTime,
                                                 int tr);

// A millisecond time as whole repetitions and the remainder (both truncating toward zero); a TR
// below 1 gives volume 0 and the whole time as the remainder.
struct VolumeAndOffset {
    int volume = 0;
    int offset = 0;
};
VolumeAndOffset splitMilliseconds(int time, int tr);
// volume x TR + offset, limited to the range of protocol times.
int composeMilliseconds(int volume, int offset, int tr);

// The editor's PRT layout: version 2, no empty line after TextColor, interval numbers at least 4
// (volumes) or 8 (milliseconds) characters wide, no response section. An empty experiment name
// is written as "<untitled>".
QByteArray formatEditorPrt(const EditorProtocol& protocol);
// Reads a PRT file of either layout (the response section of a stored run's file is not read).
// Experiment and condition names lose leading blanks and line ends; names are cut to 255
// characters. False with the reason, and protocol unchanged, when the file does not fit.
bool parseEditorPrt(const QByteArray& text, EditorProtocol& protocol, QString& problem);
