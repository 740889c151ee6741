/*
 * Checks with tables how a condition name yields its two levels and how a stored interval becomes
 * an inclusive span of volumes counted from 1. The two parts are independent: names are parsed as
 * text, while intervals are converted from volumes or milliseconds and clamped to the run.
 */
#include "plots/RoiConditionLevels.h"

#include <gtest/gtest.h>

namespace {

struct LevelCase {
    const char* label;
    const char* name;
    bool twoLevels;
    int level1;
    int level2;
};

// Resting names give 0 whatever their case, even when "fix" sits inside a word. A name without an
// underscore gives -99, which keeps it apart from a suffix that is not a number and counts as 0.
TEST(ConditionLevels, FromConditionNames) {
    const std::vector<LevelCase> cases = {
        {"rest", "Rest", false, 0, 0},
        {"fixation", "Fixation", false, 0, 0},
        {"baseline in capitals", "BASELINE", false, 0, 0},
        {"fix inside a word", "prefixed", false, 0, 0},
        {"task without number", "Task", false, -99, -99},
        {"one number", "Up_3", false, 3, 3},
        {"not a number", "Up_x", false, 0, 0},
        {"number after the last underscore", "Move_2_5", false, 5, 5},
        {"two levels", "Move_2_5", true, 2, 5},
        {"two levels from one number", "Move_4", true, 4, 4},
        {"two levels, stem part not a number", "Move_a_5", true, 0, 5},
        {"negative level", "Down_-2", false, -2, -2},
        {"empty suffix", "Up_", false, 0, 0},
    };
    for (const LevelCase& c : cases) {
        const ConditionLevels levels = conditionLevelsFromName(QString::fromLatin1(c.name), c.twoLevels);
        EXPECT_EQ(levels.level1, c.level1) << c.label;
        EXPECT_EQ(levels.level2, c.level2) << c.label;
    }
}

struct SpanCase {
    const char* label;
    int from;
    int to;
    int resolutionOfTime;
    int trMsec;
    int nrOfTimePoints;
    int first;
    int last;
};

// Resolution 1 takes volumes as stored, 2 divides milliseconds by the TR: 3000 / 2000 = 1.5 rounds
// to volume 2, while 999 / 2000 rounds to 0 and is raised to 1.
TEST(ConditionLevels, IntervalVolumes) {
    const std::vector<SpanCase> cases = {
        {"volumes as stored", 11, 20, 1, 2000, 100, 11, 20},
        {"volume 0 clamped to 1", 0, 4, 1, 2000, 100, 1, 4},
        {"reaching beyond the run", 95, 130, 1, 2000, 100, 95, 100},
        {"starting beyond the run marks the last volume", 120, 130, 1, 2000, 100, 100, 100},
        {"half a TR rounds up", 3000, 3000, 2, 2000, 100, 2, 2},
        {"just below half a TR", 2999, 2999, 2, 2000, 100, 1, 1},
        {"below the first volume", 999, 999, 2, 2000, 100, 1, 1},
        {"milliseconds interval", 0, 3999, 2, 2000, 100, 1, 2},
        {"reversed interval is empty", 20, 10, 1, 2000, 100, 20, 10},
    };
    for (const SpanCase& c : cases) {
        const VolumeSpan span = intervalVolumes(c.from, c.to, c.resolutionOfTime, c.trMsec, c.nrOfTimePoints);
        EXPECT_EQ(span.first, c.first) << c.label;
        EXPECT_EQ(span.last, c.last) << c.label;
    }
}

TEST(ConditionLevels, MillisecondIntervalsNeedAPositiveTR) {
    // A TR of zero or less cannot serve as a divisor, so the result is an empty span.
    for (int tr : {0, -2000}) {
        EXPECT_TRUE(intervalVolumes(0, 3999, 2, tr, 100).isEmpty()) << tr;
        EXPECT_FALSE(intervalVolumes(1, 4, 1, tr, 100).isEmpty()) << "volume intervals need no TR: " << tr;
    }
}

} // namespace
