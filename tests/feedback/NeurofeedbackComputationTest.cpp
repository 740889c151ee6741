/*
 * Checks the calculations behind neurofeedback with small hand-made runs: a baseline is chosen and
 * averaged, a reading becomes a relative change, and the change becomes a level of boxes. Other
 * tests cover the volumes where feedback is withheld, the text of instructions, and delayed
 * feedback, where a trial's samples and a boxcar of equal length feed a percent signal change.
 * Most expectations are worked out by hand in tables of cases. The trial response is instead
 * written to a binary file and judged by a Python script's exit code.
 */
#include "feedback/NeurofeedbackComputation.h"
#include "support/ReferenceScript.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Baseline condition 0 in volumes 0-9 and 20-29, condition 1 in 10-19 and 30-39.
QVector<int> twoBaselineBlocks() {
    QVector<int> c(40, 1);
    // One pass fills both blocks, since v + 20 runs from 20 to 29; the other volumes keep the 1
    // from the constructor.
    for (int v = 0; v < 10; v++)
        c[v] = c[v + 20] = 0;
    return c;
}

TEST(NeurofeedbackComputation, BaselineShiftsFollowTheRepetitionTime) {
    struct Case {
        double tr;
        int start, end;
    };
    // The pairs fit 6000 / tr and 2000 / tr in whole volumes: 1500 gives 4 and 1.33, which becomes
    // 1. A repetition time of 0 must yield no shifts instead of a division by zero.
    for (const Case& c : {Case{2000, 3, 1}, Case{1000, 6, 2}, Case{1500, 4, 1}, Case{0, 0, 0}}) {
        const BaselineShifts s = baselineShiftsForTR(c.tr);
        EXPECT_EQ(s.start, c.start) << c.tr;
        EXPECT_EQ(s.end, c.end) << c.tr;
    }
}

TEST(NeurofeedbackComputation, TheProtocolBaselineIsTakenWhenABlockHasEnded) {
    const QVector<int> c = twoBaselineBlocks();
    struct Case {
        const char* name;
        int t;
        BaselineStep step;
        int from, to;
    };
    // With shifts 6 and 2 the block 20-29 gives the window 20 + 6 = 26 to 29 + 2 = 31, so volume
    // 32 is the first at which the whole window has been measured.
    const std::vector<Case> cases = {
        {"first block still in the end shift", 10, BaselineStep::Hold, 0, -1},
        {"first block began before volume 6", 12, BaselineStep::None, 0, -1},
        {"no block has just ended", 20, BaselineStep::Hold, 0, -1},
        {"second block within its end shift", 31, BaselineStep::Hold, 0, -1},
        {"second block ended", 32, BaselineStep::Window, 26, 31},
        {"held afterwards", 33, BaselineStep::Hold, 0, -1},
    };
    for (const Case& k : cases) {
        const BaselineDecision d = protocolBaseline(c, k.t, 0, 6, 2);
        EXPECT_EQ(d.step, k.step) << k.name;
        // The bounds count only for a Window step; the 0 and -1 in the other rows are not
        // compared.
        if (k.step == BaselineStep::Window) {
            EXPECT_EQ(d.from, k.from) << k.name;
            EXPECT_EQ(d.to, k.to) << k.name;
        }
    }
    EXPECT_EQ(protocolBaseline(c, 7, 0, 6, 2).step, BaselineStep::CurrentValue);

    const auto valueAt = [](int j) { return static_cast<double>(j); };
    // The window includes both ends: (26 + 31) / 2 = 28.5 over six samples.
    EXPECT_DOUBLE_EQ(baselineWindowMean(protocolBaseline(c, 32, 0, 6, 2), valueAt), 28.5);
    BaselineDecision three{BaselineStep::Window, 26, 28};
    EXPECT_EQ(baselineWindowMean(three, valueAt), 0.0); // three samples are too few
}

TEST(NeurofeedbackComputation, AveragingIgnoresHistoryEntriesThatAreZero) {
    struct Case {
        const char* name;
        std::vector<float> history; // before the call
        int t;
        float value, baseline;
        int averaged;
        float expected;
    };
    const std::vector<Case> cases = {
        {"single value", {0, 0, 0, 0}, 3, 110, 100, 1, 0.1f},
        {"three values", {0, 0.3f, 0.2f, 0}, 3, 110, 100, 3, (0.3f + 0.2f + 0.1f) / 3},
        {"a zero entry is skipped", {0, 0.3f, 0, 0}, 3, 110, 100, 3, (0.3f + 0.1f) / 2},
        {"only the current change is non-zero", {0, 0, 0, 0}, 3, 120, 100, 3, 0.2f},
        {"entry 0 never counts", {0.5f, 0.4f, 0, 0}, 2, 110, 100, 3, (0.4f + 0.1f) / 2},
    };
    // Each case is copied because averagedChange writes the current change into the history at
    // index t, and the table is const.
    for (Case c : cases) {
        const float p = averagedChange(c.value, c.baseline, c.history, c.t, c.averaged);
        EXPECT_NEAR(p, c.expected, 1e-6f) << c.name;
        EXPECT_NEAR(c.history[static_cast<size_t>(c.t)], c.value / c.baseline - 1.0f, 1e-6f) << c.name;
    }
}

TEST(NeurofeedbackComputation, LevelsScaleWithTheBaselineDisplayLevel) {
    struct Case {
        float value;
        int b;
        int level;
    };
    // The value is multiplied by the 10 - b boxes left and halves round upwards: 0.5 x 7 = 3.5
    // gives 4, but -3.5 gives -3. At b = 10 no box would be left, and the full ten are used: 2.5
    // gives 3.
    const std::vector<Case> cases = {
        {1.0f, 0, 10}, {1.0f, 3, 7}, {-1.0f, 3, -7}, {0.5f, 3, 4}, {-0.5f, 3, -3}, {0.25f, 10, 3}, {1.0f, 5, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(feedbackLevelOf(c.value, c.b), c.level) << c.value << " " << c.b;
}

TEST(NeurofeedbackComputation, NoFeedbackFollowsItsBlocksWithTheShifts) {
    QVector<int> c(30, 0);
    for (int v = 10; v < 20; v++)
        c[v] = 2;
    struct Case {
        int t;
        bool withheld;
    };
    // Condition 2 covers volumes 10-19, so start shift 3 and stop shift 2 withhold feedback from
    // 13 to 21, both included.
    for (const Case& k : {Case{10, false}, Case{12, false}, Case{13, true}, Case{19, true}, Case{20, true},
                          Case{21, true}, Case{22, false}}) {
        EXPECT_EQ(noFeedbackAt(c, k.t, 2, 3, 2), k.withheld) << k.t;
    }
    // Condition -1 means that there is no such condition, even at a volume inside the block.
    EXPECT_FALSE(noFeedbackAt(c, 15, -1, 3, 2));
}

TEST(NeurofeedbackComputation, InstructionsAnnounceTheConditionName) {
    struct Case {
        const char* name;
        const char* text;
    };
    // These names lose their last two parts at underscores but keep at least the first, so both
    // Tap names give Tap.
    for (const Case& c : {Case{"Rest", "Rest"}, Case{"Tap_3", "Tap"}, Case{"Tap_Left_3", "Tap"},
                          Case{"Up_Left_2_5", "Up Left"}, Case{"A_B_C_D_E", "A B C"}}) {
        EXPECT_EQ(instructionText(c.name), QString(c.text)) << c.name;
    }
}

TEST(NeurofeedbackComputation, DelayedFeedbackTrialsAndTheirWindow) {
    int onset = 0;
    const QVector<int> from = {5, 20, 40};
    EXPECT_EQ(delayedFeedbackTrial(from, 0, 35, &onset), 1);
    EXPECT_EQ(onset, 20);
    // The shift of 2 is subtracted from the onset, 20 - 2 = 18; the index of the trial counts from
    // 0.
    EXPECT_EQ(delayedFeedbackTrial(from, 2, 35, &onset), 1);
    EXPECT_EQ(onset, 18);
    // At volume 5 the first trial is only just starting, so none is reported yet.
    EXPECT_EQ(delayedFeedbackTrial(from, 0, 5, &onset), -1);

    // Defaults: baseline -8 .. -1, modulation 0 .. 10; a trial at 20 is read over volumes 12 .. 30.
    const auto valueAt = [](int time) { return 1000.0f + time; };
    const std::vector<float> y = delayedFeedbackSamples(20, -8, 10, 100, valueAt);
    ASSERT_EQ(y.size(), 19u);
    EXPECT_EQ(y.front(), 1012.0f);
    EXPECT_EQ(y.back(), 1030.0f);
    const std::vector<float> x = delayedFeedbackBoxcar(-8, 0, 10);
    ASSERT_EQ(x.size(), 19u);
    // The ones cover offsets 0 to 10, which are 11 samples; offset 0 sits at index 8, after the
    // eight baseline samples.
    EXPECT_EQ(std::count(x.begin(), x.end(), 1.0f), 11);
    EXPECT_EQ(x[7], 0.0f);
    EXPECT_EQ(x[8], 1.0f);

    // A window that begins before volume 0: missing samples take the first non-zero one.
    const std::vector<float> early = delayedFeedbackSamples(3, -8, 10, 100, valueAt);
    // Onset 3 puts index 0 at volume -5, so indices 0-4 are filled in and index 5 is the real
    // volume 0.
    EXPECT_EQ(early[0], 1000.0f);
    EXPECT_EQ(early[4], 1000.0f);
    EXPECT_EQ(early[5], 1000.0f);
    EXPECT_EQ(early[6], 1001.0f);

    float value = 0.0f;
    EXPECT_FALSE(trialPercentSignalChange({1000.0f}, {1.0f}, &value));
    // The trial number is right-aligned in 3 characters and the value in 15, with six significant
    // digits.
    EXPECT_EQ(delayedFeedbackLine(1, 12.5f), QByteArray("  1           12.5\n"));
    EXPECT_EQ(delayedFeedbackLine(12, -0.123456789f), QByteArray(" 12      -0.123457\n"));
}

TEST(NeurofeedbackComputation, TrialResponseEqualsTheLeastSquaresFit) {
    const std::vector<float> x = {0, 0, 0, 0.1f, 0.5f, 0.9f, 1.0f, 1.0f, 0.8f, 0.4f, 0.1f, 0};
    std::vector<float> y;
    // (i * 37) % 7 - 3 adds a repeatable disturbance between -3 and 3, so the fit has residuals
    // and the result is the same on each run.
    for (size_t i = 0; i < x.size(); i++)
        y.push_back(1000.0f + 12.0f * x[i] + static_cast<float>((i * 37) % 7) - 3.0f);
    float value = 0.0f;
    ASSERT_TRUE(trialPercentSignalChange(y, x, &value));

    QTemporaryDir dir;
    QFile file(dir.filePath("trial.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // The layout is a 32-bit count, all x, all y, then the result. Byte order and precision are
    // set explicitly because QDataStream defaults to big-endian and writes floats as doubles; the
    // script must read the same layout.
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << static_cast<qint32>(x.size());
    for (float v : x)
        out << v;
    for (float v : y)
        out << v;
    out << value;
    // Closing flushes the buffered data before the script opens the file by name.
    file.close();
    const ReferenceResult check =
        runReferenceScript(QStringLiteral("tests/feedback/reference/check_trial_response.py"), {file.fileName()});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
}

} // namespace
