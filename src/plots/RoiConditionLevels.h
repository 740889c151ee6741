#pragma once
// Per-volume condition and target levels derived from a protocol: the target level of a condition
// is read from its name, and each interval is mapped to the volumes it covers.

#include <QString>

// "Rest", "Fixation" and "Baseline" in any letter case give 0, another name without '_' gives
// unknownLevel, and a name with '_' gives the number after the last '_' (0 when that is not a
// decimal integer). With two levels, a stem that holds another '_' gives the number behind it as
// level 1 and the last number as level 2 ("Move_2_5": 2 and 5); otherwise both are the last number.
struct ConditionLevels {
    static constexpr int unknownLevel = -99;
    int level1 = 0;
    int level2 = 0;
};
ConditionLevels conditionLevelsFromName(const QString& name, bool twoLevels);

// The volumes first .. last (1-based, inclusive) that an interval covers in a run of
// nrOfTimePoints volumes; empty when first > last. A millisecond time belongs to the nearest
// volume (halves rounded up); millisecond intervals need a TR of at least 1 ms and are empty otherwise.
struct VolumeSpan {
    int first = 1;
    int last = 0;
    bool isEmpty() const { return first > last; }
};
VolumeSpan intervalVolumes(int from, int to, int resolutionOfTime, int trMsec, int nrOfTimePoints);
