/*
 * Turns a condition's name into target levels and a protocol interval into a span of 1-based
 * volumes. The two public functions share no state and can be called in any order. Text that is no
 * number and times that cannot be converted give defaults instead of errors.
 */
#include "plots/RoiConditionLevels.h"

#include <algorithm>

namespace {

int decimalOrZero(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Whole TRs are split off first, so only the remainder is rounded: at a TR of 2000, 2900 ms gives
// 1 + 0 = 1 and 3000 ms gives 1 + 1 = 2.
int volumeOfMsec(int msec, int trMsec) {
    const int q = msec / trMsec;
    const int r = msec % trMsec;
    return q + static_cast<int>(static_cast<float>(r) / static_cast<float>(trMsec) + 0.5f);
}

} // namespace

ConditionLevels conditionLevelsFromName(const QString& name, bool twoLevels) {
    ConditionLevels levels;
    const qsizetype lastUnderscore = name.lastIndexOf(QLatin1Char('_'));
    if (lastUnderscore < 0) {
        const QString lower = name.toLower();
        const bool baseline = lower.contains(QLatin1String("fix")) || lower.contains(QLatin1String("baseline")) ||
                              lower.contains(QLatin1String("rest"));
        levels.level1 = levels.level2 = baseline ? 0 : ConditionLevels::unknownLevel;
        return levels;
    }
    const QString suffix = name.mid(lastUnderscore + 1);
    const QString stem = name.left(lastUnderscore);
    const int last = decimalOrZero(suffix);
    levels.level1 = levels.level2 = last;
    if (twoLevels) {
        const qsizetype stemUnderscore = stem.lastIndexOf(QLatin1Char('_'));
        if (stemUnderscore >= 0)
            levels.level1 = decimalOrZero(stem.mid(stemUnderscore + 1));
    }
    return levels;
}

VolumeSpan intervalVolumes(int from, int to, int resolutionOfTime, int trMsec, int nrOfTimePoints) {
    VolumeSpan span;
    if (resolutionOfTime != 1) {
        if (trMsec < 1)
            return span;
        from = volumeOfMsec(from, trMsec);
        to = volumeOfMsec(to, trMsec);
    }
    // The inner max keeps clamp's upper bound from falling below 1 when there are no time points.
    span.first = std::clamp(from, 1, std::max(nrOfTimePoints, 1));
    span.last = std::clamp(to, 1, std::max(nrOfTimePoints, 1));
    if (nrOfTimePoints < 1)
        span.last = 0;
    return span;
}
