/*
 * Checks how the columns and contrasts of a design are named, coloured and weighted. Condition
 * labels go through buildContrastValues to the list of values and through buildTaskPredictorLabels
 * to the task columns; confound labels are appended after those. A contrast holds one weight per
 * value, which is then expanded to one weight per model column, where the baseline has no column
 * and the confounds stay 0. The functions write into the lists held by Labels and Contrasts, so
 * the loops build new ones for each case.
 */
#include "realtime/model/ConfoundPredictors.h"
#include "realtime/model/ContrastModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// lists refers to the five members declared before it, so what a function writes through lists is
// read back from names, r and the others. The lists of a copied Labels would still refer to the
// members of the source.
struct Labels {
    QStringList names, genericNames;
    QVector<int> r, g, b;
    PredictorLabels lists{names, genericNames, r, g, b};
};

struct Contrasts : ContrastSet {
    // Hands the base part to the functions under test, while its members stay readable by name on
    // the derived object. A copied Contrasts would keep a set that refers to the source, so each
    // test fills its own object.
    ContrastSet& set = *this;

    // contrastWeights is one flat list with a row of predictors entries for each contrast:
    // contrast 4 of a model with 4 columns starts at entry 16.
    QVector<int> weightsOf(int contrast, int predictors) const {
        return contrastWeights.mid(contrast * predictors, predictors);
    }
};

const QVector<ConditionLabel> restABC = {
    {"Rest", 90, 90, 90}, {"A", 200, 40, 10}, {"B", 10, 200, 40}, {"C", 100, 100, 250}};

TEST(ConfoundPredictors, ValuesOfConstantTrendAndCosineDrifts) {
    std::vector<float> values(4);
    fillConfoundPredictor(0, 2, 4, values.data());
    EXPECT_EQ(values, (std::vector<float>{1, 1, 1, 1}));
    // With two confounds the second is a linear trend, 2 * volume / 4 - 1, which starts at -1 and
    // ends one step short of 1.
    fillConfoundPredictor(1, 2, 4, values.data());
    EXPECT_EQ(values, (std::vector<float>{-1.0f, -0.5f, 0.0f, 0.5f}));

    std::vector<float> drift(100);
    fillConfoundPredictor(1, 4, 100, drift.data());
    EXPECT_FLOAT_EQ(drift[50], std::cos(1.57125f)); // 3.1425, not pi: not quite 0
    EXPECT_LT(drift[50], -0.0004f);
    fillConfoundPredictor(2, 4, 100, drift.data());
    EXPECT_EQ(drift[0], 1.0f);
    EXPECT_FLOAT_EQ(drift[25], std::cos(0.25f * 3.1425f * 2.0f));
}

TEST(ConfoundPredictors, LabelsFollowTheTaskPredictors) {
    struct Case {
        const char* name;
        int task;
        int drifts;
        int confounds;
        QStringList names;
        QStringList genericNames;
    };
    // The drift count picks the kind of drift: 1 gives a linear trend, 3 give numbered cosines,
    // and a negative count is taken as 0. The constant comes on top, so the returned count is one
    // more than the drifts used.
    const std::vector<Case> cases = {
        {"constant only", 1, 0, 1, {"A", "Constant"}, {"Predictor: 1", "Predictor: 2"}},
        {"linear trend", 1, 1, 2, {"A", "Constant", "Linear Trend"}, {"Predictor: 1", "Predictor: 2", "Predictor: 3"}},
        {"cosine drifts",
         1,
         3,
         4,
         {"A", "Constant", "DCT-1", "DCT-2", "DCT-3"},
         {"Predictor: 1", "Predictor: 2", "Predictor: 3", "Predictor: 4", "Predictor: 5"}},
        {"negative drift count", 1, -2, 1, {"A", "Constant"}, {"Predictor: 1", "Predictor: 2"}},
    };
    for (const Case& c : cases) {
        Labels labels;
        // Entry 0 stands for a task predictor that is already labelled; its name and its red value
        // 7 must survive the append.
        labels.names << "A";
        labels.genericNames << "Predictor: 1";
        labels.r << 7;
        labels.g << 8;
        labels.b << 9;
        EXPECT_EQ(appendConfoundLabels(c.task, c.drifts, labels.lists), c.confounds) << c.name;
        EXPECT_EQ(labels.names, c.names) << c.name;
        EXPECT_EQ(labels.genericNames, c.genericNames) << c.name;
        EXPECT_EQ(labels.r.size(), c.names.size()) << c.name;
        EXPECT_EQ(labels.r[0], 7) << c.name;
        EXPECT_EQ(labels.r[1], 255) << c.name;
        for (int k = 2; k < labels.r.size(); k++)
            EXPECT_TRUE(labels.r[k] == 128 && labels.g[k] == 128 && labels.b[k] == 128) << c.name << " " << k;
    }
}

TEST(ConfoundPredictors, DriftsAreLimitedToTheFiftySlots) {
    EXPECT_EQ(driftPredictorsThatFit(2, 3), 3);
    // Of 50 slots, 45 task predictors and the constant leave 4. With 49 task predictors the
    // constant takes the last slot.
    EXPECT_EQ(driftPredictorsThatFit(45, 10), 4);
    EXPECT_EQ(driftPredictorsThatFit(49, 2), 0);
    EXPECT_EQ(driftPredictorsThatFit(3, -1), 0);
}

TEST(ConfoundPredictors, DumpHasOneLinePerVolumeWithFixedFields) {
    const float a[] = {0.25f, -1.5f};
    const float constant[] = {1.0f, 1.0f};
    // The float nearest to 123.456789 prints as 123.456787 with six decimals, which is why the
    // expected text differs in its last digit.
    const float trend[] = {123.456789f, 0.0f};
    const float* predictors[] = {a, constant, trend};
    EXPECT_EQ(designMatrixDump(predictors, 3, 2), QByteArray("0.250000  1.000000  123.456787  \n"
                                                             "-1.500000  1.000000  0.000000  \n"));
    EXPECT_TRUE(designMatrixDump(predictors, 3, 0).isEmpty());
}

TEST(ContrastValues, FollowTheBaselinePosition) {
    struct Case {
        const char* name;
        int baselinePos;
        QStringList valueNames;
        QStringList predictorNames;
        int taskPredictors;
    };
    const std::vector<Case> cases = {
        {"first condition is the baseline", 1, {"Rest", "A", "B", "C"}, {"A", "B", "C"}, 3},
        {"no baseline condition", 0, {"Baseline+", "Rest", "A", "B", "C"}, {"Rest", "A", "B", "C"}, 4},
        {"other positive positions also mean the first", 3, {"Rest", "A", "B", "C"}, {"A", "B", "C"}, 3},
    };
    for (const Case& c : cases) {
        Contrasts contrasts;
        // A leftover entry shows whether the builder replaces its list or merely appends to it.
        contrasts.contrastValueNames << "stale";
        buildContrastValues(restABC, c.baselinePos, contrasts.set);
        EXPECT_EQ(contrasts.contrastValueNames, c.valueNames) << c.name;
        EXPECT_EQ(contrasts.NrOfValues, c.valueNames.size()) << c.name;
        EXPECT_TRUE(contrastValueListsComplete(contrasts.set)) << c.name;

        Labels labels;
        labels.names << "stale";
        EXPECT_EQ(buildTaskPredictorLabels(restABC, c.baselinePos, labels.lists), c.taskPredictors) << c.name;
        EXPECT_EQ(labels.names, c.predictorNames) << c.name;
        EXPECT_EQ(labels.genericNames.last(), QString("Predictor: %1").arg(c.taskPredictors)) << c.name;
        EXPECT_EQ(labels.r.last(), 100) << c.name;
        EXPECT_EQ(taskPredictorCount(4, c.baselinePos), c.taskPredictors) << c.name;
    }
    Contrasts noBaseline;
    buildContrastValues(restABC, 0, noBaseline.set);
    // Baseline+ takes value 0 with grey 128, which moves C from entry 3 to entry 4.
    EXPECT_EQ(noBaseline.valueColorR[0], 128);
    EXPECT_EQ(noBaseline.valueColorB[4], 250);
    EXPECT_EQ(taskPredictorCount(0, 1), 0);
}

TEST(AutomaticContrasts, RestABCAtEachLevel) {
    struct Expected {
        QString name;
        QVector<int> weights; // over A, B, C, Constant
        int selected;
    };
    // The weights run over model columns, and Rest has none: a contrast with Rest is a single 1 on
    // the other condition.
    const std::vector<Expected> level1 = {
        {"A vs. Rest", {1, 0, 0, 0}, 1}, {"B vs. Rest", {0, 1, 0, 0}, 1}, {"C vs. Rest", {0, 0, 1, 0}, 1}};
    std::vector<Expected> level2 = level1;
    // Level 2 adds the pairs of conditions, unselected; level 3 expects the list of level 1 again.
    level2.push_back({"B vs. A", {-1, 1, 0, 0}, 0});
    level2.push_back({"C vs. A", {-1, 0, 1, 0}, 0});
    level2.push_back({"C vs. B", {0, -1, 1, 0}, 0});
    struct Case {
        const char* name;
        int level;
        std::vector<Expected> contrasts;
    };
    const std::vector<Case> cases = {
        {"level 0", 0, {}}, {"level 1", 1, level1}, {"level 2", 2, level2}, {"level 3", 3, level1}};
    for (const Case& c : cases) {
        Contrasts contrasts;
        buildContrastValues(restABC, 1, contrasts.set);
        createAutomaticContrasts(contrasts.set, c.level, 4, 3);
        ASSERT_EQ(contrasts.NrOfContrasts, static_cast<int>(c.contrasts.size())) << c.name;
        ASSERT_EQ(contrasts.contrastWeights.size(), contrasts.NrOfContrasts * 4) << c.name;
        for (int i = 0; i < contrasts.NrOfContrasts; i++) {
            const Expected& e = c.contrasts[static_cast<size_t>(i)];
            EXPECT_EQ(contrasts.ContrastNames[i], e.name) << c.name;
            EXPECT_EQ(contrasts.weightsOf(i, 4), e.weights) << c.name << " " << e.name.toStdString();
            EXPECT_EQ(contrasts.contrastSelected[i], e.selected) << c.name << " " << e.name.toStdString();
        }
    }

    Contrasts colours;
    buildContrastValues(restABC, 1, colours.set);
    createAutomaticContrasts(colours.set, 2, 4, 3);
    EXPECT_EQ((QVector<int>{colours.contrastColorR[1], colours.contrastColorG[1], colours.contrastColorB[1]}),
              (QVector<int>{10, 200, 40}));
    // C vs. A: the sum of both colours, each component limited to 255.
    EXPECT_EQ((QVector<int>{colours.contrastColorR[4], colours.contrastColorG[4], colours.contrastColorB[4]}),
              (QVector<int>{255, 140, 255}));
    // Contrast 4 is C vs. A. Its values run over Rest, A, B, C and so have an entry for Rest in
    // front, while its weights start at A.
    EXPECT_EQ(colours.contrastValues.mid(4 * 4, 4), (QVector<int>{0, -1, 0, 1}));
}

TEST(AutomaticContrasts, AgainstTheExtraBaselineValue) {
    Contrasts contrasts;
    const QVector<ConditionLabel> ab = {{"A", 1, 2, 3}, {"B", 4, 5, 6}};
    buildContrastValues(ab, 0, contrasts.set);
    // Two task columns and the constant make 3. Baseline+ has a value but no column, so its -1
    // does not show up in the weights.
    createAutomaticContrasts(contrasts.set, 1, 3, 2);
    ASSERT_EQ(contrasts.NrOfContrasts, 2);
    EXPECT_EQ(contrasts.ContrastNames, (QStringList{"A vs. Baseline+", "B vs. Baseline+"}));
    EXPECT_EQ(contrasts.weightsOf(0, 3), (QVector<int>{1, 0, 0}));
    EXPECT_EQ(contrasts.weightsOf(1, 3), (QVector<int>{0, 1, 0}));
}

TEST(AutomaticContrasts, NothingWithoutPredictorsOrWithASingleValue) {
    Contrasts single;
    buildContrastValues({{"Rest", 1, 1, 1}}, 1, single.set);
    createAutomaticContrasts(single.set, 2, 1, 0);
    EXPECT_EQ(single.NrOfContrasts, 0);

    // Before the design exists nothing is appended, and no earlier contrast is overwritten.
    Contrasts noDesign;
    buildContrastValues(restABC, 1, noDesign.set);
    EXPECT_FALSE(appendContrast(noDesign.set, "early", 0));
    createAutomaticContrasts(noDesign.set, 2, 0, 3);
    EXPECT_EQ(noDesign.NrOfContrasts, 0);
    EXPECT_TRUE(noDesign.contrastValues.isEmpty());
}

TEST(Contrasts, ClearingKeepsTheValueCountAndTheContrastColours) {
    Contrasts contrasts;
    buildContrastValues(restABC, 1, contrasts.set);
    createAutomaticContrasts(contrasts.set, 1, 4, 3);
    clearContrasts(contrasts.set);
    EXPECT_EQ(contrasts.NrOfContrasts, 0);
    EXPECT_EQ(contrasts.NrOfValues, 4);
    EXPECT_TRUE(contrasts.ContrastNames.isEmpty() && contrasts.contrastValues.isEmpty() &&
                contrasts.contrastSelected.isEmpty());
    EXPECT_TRUE(contrasts.contrastValueNames.isEmpty() && contrasts.valueColorR.isEmpty());
    EXPECT_EQ(contrasts.contrastColorR.size(), 3);
    // NrOfValues still says 4 while the name and colour lists are empty, and the completeness
    // check has to notice that.
    EXPECT_FALSE(contrastValueListsComplete(contrasts.set));
    expandContrastsToPredictors(contrasts.set, 4, 3);
    EXPECT_TRUE(contrasts.contrastWeights.isEmpty());

    // A contrast appended after clearing sizes the colour lists to the contrast count.
    ASSERT_TRUE(appendContrast(contrasts.set, "new", 4));
    EXPECT_EQ(contrasts.contrastColorR, (QVector<int>{128}));
    // The value count of 4 that survived the clearing gives the new contrast its four zeros.
    EXPECT_EQ(contrasts.contrastValues, (QVector<int>{0, 0, 0, 0}));
    // One contrast exists, so 1 and -1 are both outside the range and must change nothing.
    setContrastColor(contrasts.set, 1, 9, 9, 9);
    setContrastColor(contrasts.set, -1, 9, 9, 9);
    EXPECT_EQ(contrasts.contrastColorR, (QVector<int>{128}));
}

TEST(Contrasts, ExpansionNeverWeightsConfounds) {
    Contrasts contrasts;
    buildContrastValues(restABC, 1, contrasts.set);
    ASSERT_TRUE(appendContrast(contrasts.set, "all", 6));
    // The 5 belongs to Rest, which has no column, so it is dropped; 1, 2, 3 go to A, B, C and the
    // three confound columns stay 0.
    contrasts.contrastValues = {5, 1, 2, 3};
    expandContrastsToPredictors(contrasts.set, 6, 3);
    EXPECT_EQ(contrasts.contrastWeights, (QVector<int>{1, 2, 3, 0, 0, 0}));
    // More values than task predictors: the extra values have no predictor to weight.
    expandContrastsToPredictors(contrasts.set, 3, 2);
    EXPECT_EQ(contrasts.contrastWeights, (QVector<int>{1, 2, 0}));
}

} // namespace
