/*
 * Runs computeNeurofeedback on a synthetic run of 30 volumes and checks both what it returns for
 * drawing and what it leaves in the state. The inputs describe curves, conditions and settings;
 * the state carries the held baseline, the history of changes, the last levels and the maxima from
 * one call to the next. Tests of one volume therefore start with a new state, while tests of
 * carry-over pass the same state through calls in time order. Most cases start from one base setup
 * and change a few fields, so each expected number can be traced by hand. Classifier output and
 * the small helper rules are checked at the end.
 */
#include "feedback/NeurofeedbackFigure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr int volumes = 30;
constexpr int now = 15;

// A ROI whose curve is `level` at every volume but the current one, where it is `current`.
NeurofeedbackRoi flatRoi(float level, float current, float beta0 = 0.0f) {
    NeurofeedbackRoi roi;
    roi.values.assign(volumes, level);
    roi.values[now] = current;
    // Copied after the current reading is set, so both curves agree at every volume until a case
    // changes one of them.
    roi.displayed = roi.values;
    roi.beta0 = beta0;
    return roi;
}

// Volumes 0-5 and 14-29 are "Tap_3" (condition 1, target levels 3 and 1), volumes 6-13 "Rest"
// (condition 0, the baseline condition, target 0). At volume 15 the Rest block has ended; with the
// shifts 3 and 1 its baseline is the mean of volumes 6 + 3 .. 13 + 1.
// Three ROIs at 100, 300 and 400 that read 101, 306 and 410 at volume 15; Max PSC 2 and 1 shown.
NeurofeedbackInputs volume15() {
    NeurofeedbackInputs in;
    in.currentTime = now;
    in.nrOfVolumes = volumes;
    in.nrOfROIs = 3;
    in.rois = {flatRoi(100, 101, 80), flatRoi(300, 306), flatRoi(400, 410)};
    in.conditionListsSet = true;
    for (int v = 0; v < volumes; v++) {
        const bool rest = v >= 6 && v <= 13;
        // One loop builds the conditions and both target lists, which keeps the three at one entry
        // per volume.
        in.conditionOfVolume << (rest ? 0 : 1);
        in.targetLevels1 << (rest ? 0 : 3);
        in.targetLevels2 << (rest ? 0 : 1);
    }
    in.conditionNames = {QStringLiteral("Rest"), QStringLiteral("Tap_3")};
    in.source = 0;
    in.settings.baselineCondition = 0;
    // The window is volumes 9-14, which ends just before volume 15. The current reading therefore
    // never enters its own baseline, and volume 15 is the first at which the window is complete.
    in.settings.baselineStartShift = 3;
    in.settings.baselineEndShift = 1;
    in.baselineDisplayLevel = 0;
    in.nrOfAveragedValues = 1;
    // These are the divisors for the percent change: 1 % over 2.0 gives the value 0.5. The second
    // is used for the second thermometer of a pair.
    in.maxPSCShown[0] = 2.0;
    in.maxPSCShown[1] = 1.0;
    return in;
}

TEST(NeurofeedbackFigure, OneVolumeOfEachSourceAndOption) {
    using Kind = NeurofeedbackDisplayKind;
    struct Case {
        const char* name;
        // Edits a fresh copy of the base inputs, so no case can affect the next.
        std::function<void(NeurofeedbackInputs&)> change;
        Kind display;
        float baseline;
        float value; // percent change / Max PSC 1 (the Pong value)
        int level;
        bool fills;
    };
    // Each row follows one path: baseline, percent change, division by Max PSC 2, then times the
    // boxes above the line. Pair 1+2 reads (101 + 306) / 2 = 203.5 against 200, which is 1.75 %,
    // so the value is 0.875 and 8.75 boxes round to 9. Levels are not limited to ten boxes, as the
    // 520 below shows.
    const std::vector<Case> cases = {
        {"ROI 1: 1 % over the Rest mean, half of Max PSC 2", [](NeurofeedbackInputs&) {}, Kind::Thermometer, 100, 0.5f,
         5, true},
        {"the baseline comes from the displayed curve, the value from curve 0",
         [](NeurofeedbackInputs& in) {
             // The two curves are set apart on purpose: if baseline and reading came from the same
             // curve, this row would give another result.
             in.rois[0].displayed.assign(volumes, 50.0f);
             in.rois[0].values[now] = 102.0f;
         },
         Kind::Thermometer, 50, 52.0f, 520, true}, // 102 / 50 - 1 = 104 %
        {"ROI 2: 2 % of Max PSC 2", [](NeurofeedbackInputs& in) { in.source = 1; }, Kind::Thermometer, 300, 1.0f, 10,
         true},
        {"pair 1+2 averaged: 203.5 against 200", [](NeurofeedbackInputs& in) { in.source = 3; }, Kind::Thermometer, 200,
         0.875f, 9, true},
        {"pair 1+3 averaged: 255.5 against 250", [](NeurofeedbackInputs& in) { in.source = 4; }, Kind::Thermometer, 250,
         1.1f, 11, true},
        {"pair 2+3 averaged: 358 against 350", [](NeurofeedbackInputs& in) { in.source = 5; }, Kind::Thermometer, 350,
         8.0f / 350.0f * 50.0f, 11, true},
        {"three ROIs averaged: 272.33 against 266.67", [](NeurofeedbackInputs& in) { in.source = 6; },
         Kind::Thermometer, 800.0f / 3.0f, 17.0f / 800.0f * 50.0f, 11, true},
        {"baseline display level 3: seven boxes above the line",
         [](NeurofeedbackInputs& in) {
             in.baselineDisplayLevel = 3;
             in.rois[0].values[now] = in.rois[0].displayed[now] = 101.5f;
         },
         Kind::Thermometer, 100, 0.75f, 5, true}, // 7 x 0.75 = 5.25
        {"a fall below baseline: negative level",
         [](NeurofeedbackInputs& in) {
             in.baselineDisplayLevel = 3;
             in.rois[0].values[now] = in.rois[0].displayed[now] = 98.8f;
         },
         Kind::Thermometer, 100, -0.6f, -4, true}, // 7 x -0.6 = -4.2
        {"ROI-GLM constant as baseline",
         [](NeurofeedbackInputs& in) {
             // The baseline is now ROI 1's beta0 of 80 and not the mean of a block. It needs at
             // least one confound predictor; the next row leaves that out and gets baseline 0.
             in.baselineFromRoiGlm = true;
             in.nrOfConfoundPredictors = 1;
         },
         Kind::Thermometer, 80, 13.125f, 131, true}, // 101 / 80 - 1 = 26.25 %
        {"ROI-GLM constant without confound predictors: no baseline, level 0",
         [](NeurofeedbackInputs& in) { in.baselineFromRoiGlm = true; }, Kind::Thermometer, 0, 0.0f, 0, true},
        {"a block not yet ended and no baseline held: level 0", [](NeurofeedbackInputs& in) { in.currentTime = 20; },
         Kind::Thermometer, 0, 0.0f, 0, true},
        {"the current time beyond the run: the last volume",
         [](NeurofeedbackInputs& in) {
             // Volume 40 is read as 29, the last of the 30. Without that limit the lookups in the
             // curves and condition lists would run past their ends.
             in.currentTime = 40;
             in.settings.baselineCondition = 1; // Tap_3 ends nowhere: nothing to take
         },
         Kind::Thermometer, 0, 0.0f, 0, true},
        {"no output to the subject: computed, not filled", [](NeurofeedbackInputs& in) { in.noOutputToSubject = true; },
         Kind::Thermometer, 100, 0.5f, 5, false},
        {"in the no-feedback condition: computed, not filled",
         [](NeurofeedbackInputs& in) {
             // Volume 15 belongs to condition 1, so with both shifts 0 feedback is withheld at
             // once. Only the fills disappear; the level is still computed.
             in.settings.noFeedbackCondition = 1;
             in.settings.noFeedbackStartShift = 0;
             in.settings.noFeedbackStopShift = 0;
         },
         Kind::Thermometer, 100, 0.5f, 5, false},
        {"the no-feedback condition's start shift not yet over",
         [](NeurofeedbackInputs& in) {
             in.settings.noFeedbackCondition = 1;
             in.settings.noFeedbackStartShift = 3; // volume 12 is Rest
             in.settings.noFeedbackStopShift = 0;
         },
         Kind::Thermometer, 100, 0.5f, 5, true},
    };
    for (const Case& c : cases) {
        NeurofeedbackInputs in = volume15();
        c.change(in);
        // A new state holds no baseline, no history and no earlier source, so the result depends
        // on this case's inputs alone.
        NeurofeedbackState state;
        const NeurofeedbackFigure figure = computeNeurofeedback(in, state);
        EXPECT_EQ(figure.display, c.display) << c.name;
        EXPECT_NEAR(state.baseline, c.baseline, 1e-3f) << c.name;
        EXPECT_NEAR(state.feedbackValue, c.value, 1e-4f) << c.name;
        EXPECT_EQ(state.feedbackLevel, c.level) << c.name;
        // This assertion stops the test if the list has another size, because the checks below
        // index element 0.
        ASSERT_EQ(figure.thermometers.size(), 1u) << c.name;
        EXPECT_EQ(figure.thermometers[0].level, c.level) << c.name;
        EXPECT_EQ(figure.thermometers[0].showFills, c.fills) << c.name;
        // The target is 3 in every row because volumes 15, 20 and 29 are all Tap_3.
        EXPECT_EQ(figure.thermometers[0].target, 3) << c.name;
        EXPECT_EQ(state.currentTargetLevel, 3) << c.name;
        // The inputs do not ask for the maxima to be raised, so even the change of 104 % leaves
        // them alone.
        EXPECT_FALSE(figure.raisedMaxPSC[0] || figure.raisedMaxPSC[1]) << c.name;
    }
}

// Pair 1+2 shown side by side: each ROI against its own baseline and its own Max PSC.
TEST(NeurofeedbackFigure, TwoThermometersShowEachROIOfThePair) {
    NeurofeedbackInputs in = volume15();
    in.source = 3;
    in.settings.visualizeMultipleROIs = true;
    in.settings.showDiagnostics = true;
    NeurofeedbackState state;
    // A marker value that the computation would not produce here; finding it afterwards proves
    // that the two-thermometer path does not write the Pong value.
    state.feedbackValue = 0.25f;
    const NeurofeedbackFigure figure = computeNeurofeedback(in, state);
    EXPECT_EQ(figure.display, NeurofeedbackDisplayKind::TwoThermometers);
    EXPECT_FLOAT_EQ(state.baseline, 100.0f);
    EXPECT_FLOAT_EQ(state.baseline2, 300.0f);
    ASSERT_EQ(figure.thermometers.size(), 2u);
    EXPECT_EQ(figure.thermometers[0].level, 5);  // 1 % of Max PSC 2 x 10 boxes
    EXPECT_EQ(figure.thermometers[1].level, 20); // 2 % of Max PSC 1 x 10 boxes
    EXPECT_EQ(figure.thermometers[0].target, 3);
    // The second thermometer takes its target from the second list, which is 1 during Tap_3.
    EXPECT_EQ(figure.thermometers[1].target, 1);
    EXPECT_FLOAT_EQ(state.feedbackValue, 0.25f) << "the Pong value belongs to the single display";
    EXPECT_EQ(figure.diagnostics,
              (QStringList{"Baselines: 100 300", "CurValues: 101 306", "FbLevels:  5 20", "TrgLevels: 3 1"}));

    // Without a baseline the levels of the last volume stay.
    NeurofeedbackInputs later = in;
    // At volume 20 the Tap_3 block is still running, so no new baseline can be taken, and the
    // change of source drops the held one. The levels 5 and 20 can then only come from the state
    // of the first call.
    later.currentTime = 20;
    later.source = 4; // a new source holds no baseline
    const NeurofeedbackFigure held = computeNeurofeedback(later, state);
    EXPECT_EQ(held.thermometers[0].level, 5);
    EXPECT_EQ(held.thermometers[1].level, 20);
    EXPECT_EQ(state.baseline, 0.0f);
}

TEST(NeurofeedbackFigure, NumbersCarryFromVolumeToVolume) {
    NeurofeedbackInputs in = volume15();
    in.nrOfAveragedValues = 3;
    // Gives volume 16 a change of 3 %. Volume 17 stays at 100, which is a change of exactly 0.
    in.rois[0].values[16] = in.rois[0].displayed[16] = 103.0f;
    struct Step {
        const char* name;
        int t;
        int source;
        float baseline;
        int level;
    };
    // At volume 16 the mean of 1 % and 3 % is 2 %, which over Max PSC 2 fills all 10 boxes. At 17
    // the zero is not counted, so the mean stays 2 %; counting it would give 1.33 % and level 7.
    const std::vector<Step> steps = {
        {"the Rest block's mean; one change so far: 1 %", 15, 0, 100, 5},
        {"baseline held; mean of 1 % and 3 %", 16, 0, 100, 10},
        {"a change of 0 is left out of the mean", 17, 0, 100, 10},
        {"another source drops the held baseline", 18, 1, 0, 0},
    };
    // One state serves all steps, which must run in this order because each relies on the baseline
    // and history left by the one before.
    NeurofeedbackState state;
    for (const Step& step : steps) {
        in.currentTime = step.t;
        in.source = step.source;
        computeNeurofeedback(in, state);
        EXPECT_FLOAT_EQ(state.baseline, step.baseline) << step.name;
        EXPECT_EQ(state.feedbackLevel, step.level) << step.name;
        // The history starts empty and is sized to the whole run, so it can be indexed by volume.
        EXPECT_EQ(state.pscHistory.size(), size_t(volumes)) << step.name;
    }
    // The source of the last call is remembered; comparing it with the next one is how a change of
    // source is noticed.
    EXPECT_EQ(state.lastSourceMode, 1);
}

// "Set to max measured": a change above the source's Max PSC becomes its Max PSC; the value is then
// divided by the maximum as its spin box shows it (one decimal).
TEST(NeurofeedbackFigure, ChangesAboveMaxPSCRaiseIt) {
    struct Case {
        const char* name;
        int source;
        bool twoThermometers;
        // The maxima are per ROI, but only two boxes can report a raised value, which is why this
        // array has three entries and the one for raised values has two.
        float maxPSC[3];
        float maxima[3]; // afterwards
        std::optional<float> raised[2];
        float value;
    };
    // A pair is compared with the mean of its maxima: (1 + 2) / 2 = 1.5 is below 1.875, so both
    // ROIs get 1.875 and the first box reports it. ROI 3 keeps its 9. With two thermometers each
    // ROI is compared with its own maximum, so only the second is raised.
    const std::vector<Case> cases = {
        {"ROI 1 at 1 % over Max PSC 0.5", 0, false, {0.5f, 3, 3}, {1, 3, 3}, {1.0f, {}}, 1.0f},
        {"ROI 1 at 1 % under Max PSC 2", 0, false, {2, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {}, 0.5f},
        {"pair 1+2 at 1.875 % over the mean maximum 1.5",
         3,
         false,
         {1, 2, 9},
         {1.875f, 1.875f, 9},
         {1.875f, {}},
         1.875f / 1.9f}, // the spin box shows 1.9
        {"three ROIs at 2.1875 % under the mean maximum 3", 6, false, {1, 2, 6}, {1, 2, 6}, {}, 2.1875f / 2.0f},
        {"two thermometers: ROI 2 at 2.1667 % over 1.5",
         3,
         true,
         {2, 1.5f, 9},
         {2, 6.5f / 3.0f, 9},
         {{}, 6.5f / 3.0f},
         0.0f},
    };
    for (const Case& c : cases) {
        NeurofeedbackInputs in = volume15();
        in.source = c.source;
        in.settings.visualizeMultipleROIs = c.twoThermometers;
        in.raiseMaxima = true;
        // Raises the reading of ROI 2 from 306 to 306.5, or 6.5 / 300 = 2.1667 %. The pair then
        // reads 203.75 against 200, which is 1.875 %.
        in.rois[1] = flatRoi(300, 306.5f);
        NeurofeedbackState state;
        // The comparison uses these maxima in the state, while the division uses the shown ones in
        // the inputs unless a box is raised. With three ROIs, 2.1875 is compared with the mean 3
        // but divided by the shown 2.0.
        std::copy(c.maxPSC, c.maxPSC + 3, state.maxPSC);
        const NeurofeedbackFigure figure = computeNeurofeedback(in, state);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(state.maxPSC[i], c.maxima[i], 1e-4f) << c.name << " ROI " << i + 1;
        for (int i = 0; i < 2; i++) {
            // Checks that both sides agree on whether there is a value, so that reading the
            // optional below is valid.
            ASSERT_EQ(figure.raisedMaxPSC[i].has_value(), c.raised[i].has_value()) << c.name << " box " << i + 1;
            if (c.raised[i]) {
                EXPECT_NEAR(*figure.raisedMaxPSC[i], *c.raised[i], 1e-4f) << c.name << " box " << i + 1;
            }
        }
        // The two-thermometer row expects 0 because that display leaves the value of the new state
        // untouched.
        EXPECT_NEAR(state.feedbackValue, c.value, 1e-4f) << c.name;
    }
}

TEST(NeurofeedbackFigure, TimeCourseDisplayNamesTheDrawingROIAndItsCurve) {
    NeurofeedbackInputs in = volume15();
    in.timeCourse = true;
    in.source = 1;
    NeurofeedbackState state;
    NeurofeedbackFigure figure = computeNeurofeedback(in, state);
    EXPECT_EQ(figure.display, NeurofeedbackDisplayKind::TimeCourse);
    EXPECT_EQ(figure.timeCourseRoi, 1);
    EXPECT_FALSE(figure.drawsMeanCurve);
    EXPECT_EQ(state.currentTargetLevel, 3);

    // Pair 2+3: ROI 1's window draws their mean from volume 0 to 15; the target level is left alone.
    in.source = 5;
    // The marker 7 differs from the real target 3, so a write to the target level would show.
    state.currentTargetLevel = 7;
    figure = computeNeurofeedback(in, state);
    EXPECT_EQ(figure.timeCourseRoi, 0);
    ASSERT_TRUE(figure.drawsMeanCurve);
    // Volumes 0 to 15 make 16 points: the curve stops at the current volume and does not run to
    // the end of the run.
    ASSERT_EQ(figure.meanCurve.size(), 16u);
    EXPECT_FLOAT_EQ(figure.meanCurve[0], 350.0f);
    EXPECT_FLOAT_EQ(figure.meanCurve[15], 358.0f);
    EXPECT_EQ(state.currentTargetLevel, 7);

    in.source = 6;
    figure = computeNeurofeedback(in, state);
    ASSERT_EQ(figure.meanCurve.size(), 16u);
    // All three readings are averaged: (101 + 306 + 410) / 3.
    EXPECT_FLOAT_EQ(figure.meanCurve[15], 817.0f / 3.0f);
}

TEST(NeurofeedbackFigure, InstructionAnnouncesTheNextCondition) {
    struct Case {
        const char* name;
        int t;
        bool listsSet, shown;
        std::optional<QString> instruction;
    };
    // An instruction appears only when the next volume has another condition. Volume 13 is Rest
    // and 14 is Tap_3, so Tap is announced, with the number cut from the name. Volume 29 has no
    // successor to look at.
    const std::vector<Case> cases = {
        {"last Rest volume: Tap_3 comes next", 13, true, true, QStringLiteral("Tap")},
        {"last Tap_3 volume before Rest", 5, true, true, QStringLiteral("Rest")},
        {"within a block", 12, true, true, std::nullopt},
        {"the run's last volume", 29, true, true, std::nullopt},
        {"option off", 13, true, false, std::nullopt},
        {"no condition lists", 13, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        NeurofeedbackInputs in = volume15();
        in.currentTime = c.t;
        in.conditionListsSet = c.listsSet;
        in.showInstruction = c.shown;
        NeurofeedbackState state;
        EXPECT_EQ(computeNeurofeedback(in, state).instruction, c.instruction) << c.name;
    }
}

TEST(NeurofeedbackFigure, DiagnosticLinesOnlyWhenShown) {
    NeurofeedbackInputs in = volume15();
    NeurofeedbackState state;
    EXPECT_TRUE(computeNeurofeedback(in, state).diagnostics.isEmpty());
    in.settings.showDiagnostics = true;
    // Running volume 15 again with the same state gives the same numbers, since the baseline is
    // taken anew from the same window.
    EXPECT_EQ(computeNeurofeedback(in, state).diagnostics,
              (QStringList{"Baseline: 100", "CurValue: 101", "FbLevel:  5", "TrgLevel: 3"}));
}

TEST(NeurofeedbackFigure, ClassifierOutputAsALevelWithoutTarget) {
    struct Case {
        const char* name;
        float output;
        int b;
        bool noOutput;
        int level;
    };
    // The levels fit a maximum of 1.5: 0.75 / 1.5 x 5 boxes = 2.5, rounded up to 3, and -0.9 / 1.5
    // x 5 = -3. From baseline 0 all ten boxes are available.
    const std::vector<Case> cases = {
        {"no output yet", 0.0f, 5, false, 0},
        {"half the maximum, five boxes each way", 0.75f, 5, false, 3}, // 2.5 rounds up
        {"the full maximum from baseline 0", 1.5f, 0, true, 10},
        {"below the line", -0.9f, 5, false, -3},
    };
    for (const Case& c : cases) {
        NeurofeedbackState state;
        const NeurofeedbackFigure figure = classifierNeurofeedback(c.output, classifierMaxPSC, c.b, c.noOutput, state);
        EXPECT_EQ(figure.display, NeurofeedbackDisplayKind::Classifier) << c.name;
        EXPECT_EQ(state.feedbackLevel, c.level) << c.name;
        ASSERT_EQ(figure.thermometers.size(), 1u) << c.name;
        EXPECT_EQ(figure.thermometers[0].level, c.level) << c.name;
        EXPECT_FALSE(figure.thermometers[0].showTarget) << c.name;
        // Withholding the output hides the fills but leaves the level in the state and the figure.
        EXPECT_EQ(figure.thermometers[0].showFills, !c.noOutput) << c.name;
        EXPECT_EQ(figure.baselineDisplayLevel, c.b) << c.name;
    }
}

TEST(NeurofeedbackFigure, SourcesListsAndShownMaxima) {
    EXPECT_FALSE(feedbackShownAt(9));
    EXPECT_TRUE(feedbackShownAt(10));

    struct Pair {
        int source, a, b;
    };
    // Sources 3 to 5 stand for the pairs 1+2, 1+3 and 2+3; a and b are indices that start at 0.
    for (const Pair& p : {Pair{3, 0, 1}, Pair{4, 0, 2}, Pair{5, 1, 2}}) {
        EXPECT_EQ(roiPairOfSource(p.source).a, p.a) << p.source;
        EXPECT_EQ(roiPairOfSource(p.source).b, p.b) << p.source;
    }

    struct Lists {
        const char* name;
        int source, rois;
        bool timeCourse;
        int noFeedbackCondition;
        bool uses;
    };
    // A time course needs the condition lists for the target level of a single ROI or for a
    // no-feedback condition. Condition 0 is a real condition and -1 means none, so a test for
    // non-zero would get the fourth row wrong. Source 2 is the third ROI, which does not exist
    // when there are two.
    const std::vector<Lists> lists = {
        {"thermometer", 3, 2, false, -1, true},
        {"time course of one ROI: its target level", 0, 1, true, -1, true},
        {"time course of a pair", 3, 2, true, -1, false},
        {"time course of a pair with a no-feedback condition", 3, 2, true, 0, true},
        {"time course of a ROI the document lacks", 2, 2, true, -1, false},
    };
    for (const Lists& c : lists)
        EXPECT_EQ(usesConditionLists(c.source, c.rois, c.timeCourse, c.noFeedbackCondition), c.uses) << c.name;

    struct Shown {
        double value, shown;
    };
    // Rounds to one decimal and keeps the result between 0.1 and 100. The lower limit also keeps
    // the divisor of the feedback value above zero: 0.04 would otherwise round to 0.
    for (const Shown& c :
         {Shown{1.26, 1.3}, Shown{1.34, 1.3}, Shown{0.04, 0.1}, Shown{250.0, 100.0}, Shown{-1.0, 0.1}, Shown{2.0, 2.0}})
        EXPECT_DOUBLE_EQ(maxPSCAsShown(c.value), c.shown) << c.value;
}

} // namespace
