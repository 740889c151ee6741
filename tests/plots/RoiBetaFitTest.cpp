/*
 * Checks the ROI beta fit by building small designs in memory, generating time courses from known
 * weights and comparing the fitted betas with those weights, with fixed fallback values or with a
 * second, independent fit. TestDesign supplies predictors and signal, seriesOf wraps a signal for
 * one time point, and the fit functions write betas ordered as tasks, constant, trend. The
 * incremental tests pass one RoiFitState through successive time points, so their expectations
 * depend on the order of the calls. Designs and signals must outlive those calls, because only raw
 * pointers are handed over.
 */
#include "plots/RoiBetaFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A design of task boxcars (smoothed edges), a constant and a linear trend, held in vectors.
struct TestDesign {
    // Owns the samples that pointers, and through it design.predictors, refer to. A copied
    // TestDesign would still point into the vectors of the one it was copied from.
    std::vector<std::vector<float>> columns;
    std::vector<const float*> pointers;
    RoiDesign design;

    TestDesign(int volumes, const std::vector<int>& taskOnsets, bool withTrend = true) {
        for (int onset : taskOnsets) {
            // Zero before the onset, then ten volumes rising towards 1 alternate with ten at 0.2.
            // With onset 5, volume 5 holds 1 - exp(-0.5) = 0.39, volume 14 holds 0.99 and volumes
            // 15 to 24 hold 0.2.
            std::vector<float> p(volumes, 0.0f);
            for (int t = onset; t < volumes; t++)
                p[t] = ((t - onset) / 10) % 2 == 0 ? 1.0f - std::exp(-0.5f * ((t - onset) % 10 + 1)) : 0.2f;
            columns.push_back(p);
        }
        // The constant follows the tasks directly, so its index equals the number of tasks; the
        // tests read its beta there.
        columns.emplace_back(volumes, 1.0f);
        if (withTrend) {
            std::vector<float> trend(volumes);
            for (int t = 0; t < volumes; t++)
                trend[t] = 2.0f * t / (volumes - 1) - 1.0f;
            columns.push_back(trend);
        }
        // Collected once all columns exist, and data() is taken after the last append, since a
        // growing vector may move the array that predictors refers to.
        for (const auto& c : columns)
            pointers.push_back(c.data());
        design.predictors = pointers.data();
        design.nrOfVolumes = volumes;
        design.nrOfTaskPredictors = static_cast<int>(taskOnsets.size());
        design.nrOfConfoundPredictors = withTrend ? 2 : 1;
        for (int onset : taskOnsets)
            design.firstOnsets.append(onset);
    }

    // y = constant + the given task weights + a small trend + a deterministic disturbance.
    std::vector<float> signal(const std::vector<float>& taskWeights, float constant) const {
        const int volumes = design.nrOfVolumes;
        std::vector<float> y(volumes, constant);
        // A fixed seed and wrapping unsigned arithmetic repeat the same disturbance on every call,
        // in steps of 0.01 from -1.00 to 0.99.
        unsigned state = 12345;
        for (int t = 0; t < volumes; t++) {
            for (size_t j = 0; j < taskWeights.size(); j++)
                y[t] += taskWeights[j] * columns[j][t];
            // The last column is the trend only if the design has one; otherwise this raises the
            // constant by 3.
            y[t] += 3.0f * columns.back()[t];
            state = state * 1103515245u + 12345u;
            y[t] += static_cast<float>((state >> 16) % 200) / 100.0f - 1.0f;
        }
        return y;
    }
};

// Borrows y, which must stay alive and unresized while the series is used. currentTimePoint is
// zero-based, so 19 means that twenty values are in.
RoiSeries seriesOf(const std::vector<float>& y, int currentTimePoint, int interrupted = -1) {
    RoiSeries s;
    s.values = y.data();
    s.nrOfTimePoints = static_cast<int>(y.size());
    s.currentTimePoint = currentTimePoint;
    s.interruptedRunVolumeCount = interrupted;
    return s;
}

// All betas share one tolerance, taken from the largest expected magnitude: with a constant near
// 1000 and 1e-4, each may be off by about 0.1. A size mismatch leaves only this helper, not the
// calling test.
void expectBetasNear(const QVector<float>& actual, const QVector<float>& expected, double relative) {
    ASSERT_EQ(actual.size(), expected.size());
    float scale = 0.0f;
    for (float v : expected)
        scale = std::max(scale, std::fabs(v));
    for (int j = 0; j < actual.size(); j++)
        EXPECT_NEAR(actual[j], expected[j], relative * scale) << "beta " << j;
}

// Up to volume 19 the second predictor is all zeros and cannot be estimated. Its beta is 0 but
// keeps its slot, so the constant stays at index 2.
TEST(RoiBetaFit, ExcludesATaskPredictorWhoseOnsetLiesAfterTheFittedPoints) {
    TestDesign d(40, {5, 25}, false);
    std::vector<float> y(40);
    for (int t = 0; t < 40; t++)
        y[t] = 100.0f + 5.0f * d.columns[0][t] + 7.0f * d.columns[1][t];
    RoiFitState state;
    QVector<float> betas;
    int nrOfBetas = -1;
    ASSERT_TRUE(computeRoiBetas(state, d.design, seriesOf(y, 19), betas, nrOfBetas));
    ASSERT_EQ(nrOfBetas, 3);
    EXPECT_NEAR(betas[0], 5.0f, 1e-3f);
    EXPECT_EQ(betas[1], 0.0f);
    EXPECT_NEAR(betas[2], 100.0f, 1e-2f);
    EXPECT_EQ(state.fitStartTimePoint, 0);

    ASSERT_TRUE(computeRoiBetas(state, d.design, seriesOf(y, 39), betas, nrOfBetas));
    EXPECT_NEAR(betas[1], 7.0f, 1e-3f);
}

struct FallbackCase {
    const char* label;
    int volumes;    // of the design
    int timePoints; // of the ROI series
    int currentTimePoint;
    int interrupted;
    // A first change point after the current time point keeps the fit from starting.
    QVector<int> onsetChanges;
    bool withTrend;
    int tasks;
    bool nullPredictor;
    int expectedNrOfBetas;
};

TEST(RoiBetaFit, FallsBackWhileTheDesignCannotBeFitted) {
    const std::vector<FallbackCase> cases = {
        {"before the first change point", 40, 40, 20, -1, {30}, true, 1, false, 3},
        {"interrupted count beyond the series", 40, 40, 39, 45, {}, true, 1, false, 3},
        {"series longer than the design", 30, 50, 40, -1, {}, true, 1, false, 3},
        {"a predictor not built", 40, 40, 39, -1, {}, true, 1, true, 3},
        {"no data yet", 40, 40, -1, -1, {}, true, 1, false, 3},
        {"fewer than two predictors", 40, 40, 39, -1, {}, false, 0, false, 0},
    };
    for (const FallbackCase& c : cases) {
        TestDesign d(c.volumes, std::vector<int>(c.tasks, 3), c.withTrend);
        d.design.onsetChanges = c.onsetChanges;
        if (c.nullPredictor)
            d.pointers[0] = nullptr;
        std::vector<float> y(c.timePoints, 500.0f);
        RoiFitState state;
        // Stale values, so that a call which returns false without writing its outputs is noticed.
        QVector<float> betas{9.0f};
        int nrOfBetas = -1;
        EXPECT_FALSE(computeRoiBetas(state, d.design, seriesOf(y, c.currentTimePoint, c.interrupted), betas, nrOfBetas))
            << c.label;
        ASSERT_EQ(nrOfBetas, c.expectedNrOfBetas) << c.label;
        if (nrOfBetas == 0)
            continue;
        // The fallback is 1 for the constant and 0 elsewhere, {0, 1, 0} with one task. The series
        // is a flat 500, so a real fit would not give this constant.
        QVector<float> expected(nrOfBetas, 0.0f);
        expected[c.tasks] = 1.0f;
        EXPECT_EQ(betas, expected) << c.label;
    }
}

TEST(RoiBetaFit, RecursiveStepsGiveTheFullFit) {
    TestDesign d(80, {4, 12});
    const std::vector<float> y = d.signal({20.0f, 35.0f}, 1000.0f);
    RoiFitState state;
    QVector<float> betas;
    int nrOfBetas = 0;
    // Starting from 0, the first full fit brings the count to 1, from where updates are recursive.
    // An untouched state starts far lower, as the change point test shows.
    state.fullRefitCount = 0;
    ASSERT_TRUE(updateRoiBetasIncrementally(state, d.design, seriesOf(y, 39), betas, nrOfBetas));
    ASSERT_EQ(state.fullRefitCount, 1) << "the first update is a full fit";
    ASSERT_NE(state.rlsBetas, nullptr);

    for (int t = 40; t < 80; t++) {
        if (t == 63)
            continue; // an update that did not happen is caught up by the next one
        ASSERT_TRUE(updateRoiBetasIncrementally(state, d.design, seriesOf(y, t), betas, nrOfBetas)) << t;
        EXPECT_EQ(state.fullRefitCount, 1) << "recursive from here on: " << t;
        EXPECT_EQ(state.lastFittedTimePoint, t);

        // A new state forces a fit over all volumes so far as the reference. At volume 64 the
        // match also proves that the skipped volume 63 was taken in.
        RoiFitState fresh;
        QVector<float> full;
        int fullCount = 0;
        ASSERT_TRUE(computeRoiBetas(fresh, d.design, seriesOf(y, t), full, fullCount));
        expectBetasNear(betas, full, 1e-4);
    }
    EXPECT_FALSE(updateRoiBetasIncrementally(state, d.design, seriesOf(y, 79), betas, nrOfBetas))
        << "the same time point again is nothing to do";
}

TEST(RoiBetaFit, FullRefitsUntilSixVolumesAfterTheLastChangePoint) {
    TestDesign d(60, {8, 18});
    d.design.onsetChanges = {10, 20};
    const std::vector<float> y = d.signal({10.0f, 15.0f}, 800.0f);
    RoiFitState state;
    QVector<float> betas;
    int nrOfBetas = 0;
    for (int t = 0; t < 10; t++)
        EXPECT_FALSE(updateRoiBetasIncrementally(state, d.design, seriesOf(y, t), betas, nrOfBetas)) << t;
    EXPECT_EQ(betas[2], 1.0f) << "fallback betas before the first change point";

    ASSERT_TRUE(updateRoiBetasIncrementally(state, d.design, seriesOf(y, 10), betas, nrOfBetas));
    EXPECT_EQ(state.fitStartTimePoint, 10);
    EXPECT_EQ(state.onsetChangeIndex, 1);
    EXPECT_EQ(state.fullRefitCount, -9998);

    for (int t = 11; t < 20; t++)
        ASSERT_TRUE(updateRoiBetasIncrementally(state, d.design, seriesOf(y, t), betas, nrOfBetas)) << t;
    // The last change point restarts the count: -4 at volume 20, 0 at volume 24 and 1 at volume
    // 25, the sixth full fit. Recursive updates then leave it at 1.
    const std::vector<int> countAfter = {-4, -3, -2, -1, 0, 1, 1, 1, 1};
    for (int i = 0; i < static_cast<int>(countAfter.size()); i++) {
        const int t = 20 + i;
        ASSERT_TRUE(updateRoiBetasIncrementally(state, d.design, seriesOf(y, t), betas, nrOfBetas)) << t;
        EXPECT_EQ(state.fullRefitCount, countAfter[i]) << t;
    }

    // Volume 28 is already fitted, so without the request this call would return false.
    state.refitRequested = true;
    ASSERT_TRUE(updateRoiBetasIncrementally(state, d.design, seriesOf(y, 28), betas, nrOfBetas));
    EXPECT_EQ(state.fullRefitCount, 2);
    EXPECT_FALSE(state.refitRequested);
}

TEST(RoiBetaFit, ADesignThatGrowsDuringTheRunIsRefittedInFull) {
    TestDesign small(50, {5});
    const std::vector<float> y = small.signal({12.0f}, 900.0f);
    RoiFitState state;
    QVector<float> betas;
    int nrOfBetas = 0;
    for (int t = 20; t < 30; t++)
        ASSERT_TRUE(updateRoiBetasIncrementally(state, small.design, seriesOf(y, t), betas, nrOfBetas));
    ASSERT_EQ(state.rlsSize, 3);

    TestDesign grown(50, {5, 25});
    // Recursive matrices sized for three predictors cannot take a fourth, so the same state has to
    // be rebuilt. Onset 25 has passed, which gives the new predictor data to fit.
    ASSERT_TRUE(updateRoiBetasIncrementally(state, grown.design, seriesOf(y, 30), betas, nrOfBetas));
    EXPECT_EQ(state.rlsSize, 4);
    EXPECT_EQ(nrOfBetas, 4);
}

struct PercentCase {
    const char* label;
    QVector<float> betas;
    QVector<float> expected;
};

TEST(RoiBetaFit, TaskBetasInPercentOfTheConstant) {
    TestDesign d(10, {1});
    const std::vector<PercentCase> cases = {
        {"percent of the constant", {2.0f, 200.0f, 0.5f}, {1.0f, 200.0f, 0.5f}},
        {"negative constant", {2.0f, -200.0f, 0.5f}, {-1.0f, -200.0f, 0.5f}},
        {"constant too small", {2.0f, 0.01f, 0.5f}, {2.0f, 0.01f, 0.5f}},
    };
    for (const PercentCase& c : cases) {
        QVector<float> betas = c.betas;
        // Only the first beta belongs to a task: 2 / 200 * 100 = 1. With a constant of 0.01 the
        // same division would give 20000, so the beta is left alone.
        scaleTaskBetasToPercent(betas, 3, d.design);
        EXPECT_EQ(betas, c.expected) << c.label;
    }
}

} // namespace
