/*
 * Checks a voxel-wise least-squares fit and its contrast t maps against statsmodels, hand-computed
 * numbers and the fit's own results on smaller or altered runs. A SyntheticRun owns the samples;
 * fit() hands its pointers to buildGlmDesign and fitStandardGlm and returns one float array, in
 * which layer k of voxel v sits at k * voxels + v. With the mean stored, the layers for p
 * predictors are R, the total sum of squares, p betas, p values of X'y and, at 2p + 2, the mean.
 * The first and last slice are expected to stay zero, so the small runs put their voxel in the
 * middle of three slices.
 */
#include "realtime/stored/StandardGlm.h"
#include "realtime/stored/ContrastMaps.h"
#include "support/ReferenceScript.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// A synthetic run: volumes of 16-bit samples and predictor time courses, with an optional mask.
struct SyntheticRun {
    VolumeGrid grid;
    int n = 0;
    std::vector<std::vector<float>> predictors; // predictor p at time point t: predictors[p][t]
    // One volume per time point: volumes[t][v], with v running along columns first, then rows,
    // then slices.
    std::vector<std::vector<unsigned short>> volumes;
    // One byte per voxel, 0 leaves the voxel out; an empty vector means no mask and reaches the
    // fit as a null pointer.
    std::vector<unsigned char> mask;

    int p() const { return static_cast<int>(predictors.size()); }
    // The pointers refer to this run's own vectors, so they hold only while the run lives and its
    // predictors are not resized. Callers that write predictorPointers().data() inside a call pass
    // an array that dies at the end of that statement.
    std::vector<const float*> predictorPointers() const {
        std::vector<const float*> pointers;
        for (const auto& predictor : predictors)
            pointers.push_back(predictor.data());
        return pointers;
    }
    std::vector<const unsigned short*> volumePointers() const {
        std::vector<const unsigned short*> pointers;
        for (const auto& volume : volumes)
            pointers.push_back(volume.data());
        return pointers;
    }
    const unsigned char* maskOrNull() const { return mask.empty() ? nullptr : mask.data(); }
};

// Blocks include both ends and are clipped at n. The kernel starts with 0, so the response lags by
// one time point: for the block 6 to 11 the values are 0 at 6, 0.6 at 7, 1.6 at 8, 2.0 from 9 to
// 12, then 1.4, 0.4 and 0.
std::vector<float> blockPredictor(int n, const std::vector<std::pair<int, int>>& blocks) {
    std::vector<float> boxcar(n, 0.0f), smoothed(n, 0.0f);
    for (auto [from, to] : blocks)
        for (int t = from; t <= to && t < n; t++)
            boxcar[t] = 1.0f;
    // A short response shape, so that the predictor is not a plain boxcar.
    const float kernel[4] = {0.0f, 0.6f, 1.0f, 0.4f};
    for (int t = 0; t < n; t++)
        for (int k = 0; k < 4 && k <= t; k++)
            smoothed[t] += kernel[k] * boxcar[t - k];
    return smoothed;
}

// Two task predictors, the constant and a linear trend; voxels of a baseline around 1000, a block of them around 40000,
// task effects, drift and noise; the mask leaves out column 0.
SyntheticRun makeReferenceRun() {
    SyntheticRun run;
    run.grid = {7, 5, 5};
    run.n = 48;
    const int n = run.n;
    run.predictors.push_back(blockPredictor(n, {{6, 11}, {24, 29}, {42, 47}}));
    run.predictors.push_back(blockPredictor(n, {{15, 20}, {33, 38}}));
    run.predictors.emplace_back(n, 1.0f);
    // The trend runs from -1 at the first time point to exactly 1 at the last, hence the division
    // by n - 1.
    std::vector<float> trend(n);
    for (int t = 0; t < n; t++)
        trend[t] = -1.0f + 2.0f * static_cast<float>(t) / static_cast<float>(n - 1);
    run.predictors.push_back(trend);

    const qint64 m = run.grid.voxels();
    // The fixed seed makes the run repeatable with one standard library. The distributions may
    // give other values with another one, which does no harm because the samples themselves are
    // written to the reference file.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 15.0);
    std::uniform_real_distribution<double> effect(-40.0, 60.0);
    run.volumes.assign(n, std::vector<unsigned short>(m));
    run.mask.assign(m, 1);
    for (qint64 v = 0; v < m; v++) {
        const int x = static_cast<int>(v % run.grid.columns);
        const int y = static_cast<int>(v / run.grid.columns % run.grid.rows);
        if (x == 0)
            run.mask[v] = 0;
        // Columns 5 and 6 of rows 3 and 4 get the high baseline. It lies above 32767, so reading
        // the samples as signed 16-bit values would show up here.
        const double baseline = (x >= 5 && y >= 3) ? 40000.0 : 900.0 + 20.0 * x + 7.0 * y;
        const double a = effect(random), b = effect(random), drift = effect(random) / 2;
        for (int t = 0; t < n; t++) {
            // The sum stays inside the unsigned 16-bit range: the predictors reach 2.0, so the
            // effects and drift take at most 180 from the lowest baseline of 900 and add at most
            // 270 to 40000, with noise of standard deviation 15 on top.
            const double value =
                baseline + a * run.predictors[0][t] + b * run.predictors[1][t] + drift * trend[t] + noise(random);
            run.volumes[t][v] = static_cast<unsigned short>(std::lround(value));
        }
    }
    return run;
}

// Writes seven 32-bit integers, then the design, samples, mask, fit layers, weights and t maps
// without any tags or lengths between them, so a reader depends on this exact order. The function
// returns void because the ASSERT macros need it; a failed one leaves this function, not the
// calling test.
void writeReferenceFile(const QString& path, const SyntheticRun& run, const std::vector<float>& values,
                        const std::vector<float>& weights, int contrastCount, const std::vector<float>& maps) {
    // The file is closed when this function returns, so the script started afterwards finds the
    // buffered bytes on disk.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    // QDataStream would otherwise write each float as a 64-bit double.
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << qint32(run.n) << qint32(run.p()) << qint32(run.grid.columns) << qint32(run.grid.rows)
        << qint32(run.grid.slices) << qint32(contrastCount) << qint32(run.mask.empty() ? 0 : 1);
    // Time is the outer loop, so the design is stored row by row, one row of p values per time
    // point.
    for (int t = 0; t < run.n; t++)
        for (int p = 0; p < run.p(); p++)
            out << run.predictors[p][t];
    for (const auto& volume : run.volumes)
        for (unsigned short sample : volume)
            out << quint16(sample);
    for (unsigned char byte : run.mask)
        out << quint8(byte);
    for (float value : values)
        out << value;
    for (float weight : weights)
        out << weight;
    for (float t : maps)
        out << t;
    ASSERT_EQ(out.status(), QDataStream::Ok);
}

// Returns the layers one after another, starting from zeros, so that what the fit leaves untouched
// reads as 0. The last argument of fitStandardGlm is null: nothing can stop the fit, and it has to
// report completion.
std::vector<float> fit(const SyntheticRun& run, bool storeMean = true) {
    const GlmDesign design = buildGlmDesign(run.predictorPointers().data(), run.p(), run.n);
    // The flag of glmLayerCount is the opposite of storeMean; passing the same value to both would
    // size the array for the other layout.
    std::vector<float> values(static_cast<std::size_t>(glmLayerCount(run.p(), !storeMean)) * run.grid.voxels(), 0.0f);
    EXPECT_TRUE(fitStandardGlm(design, run.volumePointers().data(), run.grid, run.maskOrNull(), storeMean,
                               values.data(), nullptr));
    return values;
}

TEST(StandardGlm, LayersAndTMapsEqualStatsmodelsPerVoxel) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const SyntheticRun run = makeReferenceRun();
    const std::vector<float> values = fit(run);
    // fit() keeps its design to itself, so the same one is built again for the inverse that the t
    // maps need.
    const GlmDesign design = buildGlmDesign(run.predictorPointers().data(), run.p(), run.n);
    // Three contrasts of four weights each: the first predictor alone, the first minus the second,
    // and the trend alone.
    const std::vector<float> weights = {1, 0, 0, 0, 1, -1, 0, 0, 0, 0, 0, 1};
    const int k = 3;
    std::vector<float> maps(static_cast<std::size_t>(k) * run.grid.voxels(), 0.0f);
    // The view holds pointers into values and design, so both must outlive the call that computes
    // the maps.
    const GlmFitView view{values.data(), run.grid.voxels(), run.p(), run.n, design.inverse.data()};
    computeContrastTMaps(view, weights.data(), k, run.maskOrNull(), false, maps.data());
    const QString path = dir.filePath(QStringLiteral("glm.bin"));
    writeReferenceFile(path, run, values, weights, k, maps);
    const ReferenceResult result =
        runReferenceScript(QStringLiteral("tests/realtime/stored/reference/check_standard_glm.py"), {path});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST(StandardGlm, DuplicatedPredictorSharesItsBeta) {
    // X'X is singular: the pseudo-inverse splits the effect between the two equal columns, and
    // everything the data determine equals the fit without the copy.
    const SyntheticRun single = makeReferenceRun();
    SyntheticRun duplicated = single;
    // The copy becomes predictor 4, after the trend. Its beta is therefore layer 2 + 4 = 6, and
    // the mean moves from layer 2 * 4 + 2 = 10 to layer 2 * 5 + 2 = 12.
    duplicated.predictors.push_back(single.predictors[0]);
    const std::vector<float> a = fit(single);
    const std::vector<float> b = fit(duplicated);
    const qint64 m = single.grid.voxels();
    auto layer = [m](const std::vector<float>& values, int k, qint64 v) { return values[k * m + v]; };
    int fitted = 0;
    for (qint64 v = 0; v < m; v++) {
        // A total sum of squares of 0 marks a voxel that was not fitted: masked out, or in the
        // first or last slice. The noise keeps it above 0 elsewhere.
        if (layer(a, 1, v) == 0.0f)
            continue;
        fitted++;
        // The betas carry the rounding of the pseudo-inverse, relative to the voxel's baseline.
        const float scale = std::max(1.0f, std::fabs(layer(a, 4, v)));
        EXPECT_NEAR(layer(b, 0, v), layer(a, 0, v), 1e-5) << "R at " << v;
        // The two halves must add up to the single beta. The tolerance follows the constant's beta
        // in layer 4: about 0.01 for a baseline of 1000 and 0.4 for 40000.
        EXPECT_NEAR(layer(b, 2, v) + layer(b, 6, v), layer(a, 2, v), 1e-5 * scale) << "shared beta at " << v;
        for (int p = 1; p < 4; p++)
            EXPECT_NEAR(layer(b, 2 + p, v), layer(a, 2 + p, v), 1e-5 * scale) << "beta " << p << " at " << v;
        EXPECT_FLOAT_EQ(layer(b, 12, v), layer(a, 10, v)) << "mean at " << v;
    }
    // Without this the test would pass if the fit had left the whole array at zero.
    EXPECT_GT(fitted, 0);
}

// One voxel in the middle of three slices.
SyntheticRun singleVoxelRun(const std::vector<unsigned short>& series,
                            const std::vector<std::vector<float>>& predictors) {
    // The series goes to index 1 of three voxels; indices 0 and 2 stay zero, and no mask is set.
    SyntheticRun run;
    run.grid = {1, 1, 3};
    run.n = static_cast<int>(series.size());
    run.predictors = predictors;
    run.volumes.assign(run.n, std::vector<unsigned short>(3, 0));
    for (int t = 0; t < run.n; t++)
        run.volumes[t][1] = series[t];
    return run;
}

TEST(StandardGlm, HandComputedVoxels) {
    const std::vector<float> constant4 = {1, 1, 1, 1};
    struct Case {
        const char* name;
        std::vector<unsigned short> series;
        std::vector<std::vector<float>> predictors;
        float r, totalSS, mean;
        std::vector<float> betas, xty;
    };
    // For the series 1, 2, 3, 4 on a constant and 0, 1, 2, 3: the mean is 2.5, the total sum of
    // squares 2.25 + 0.25 + 0.25 + 2.25 = 5, and X'y is 10 and 0 + 2 + 6 + 12 = 20. Read as
    // signed, 40000 would be -25536.
    const std::vector<Case> cases = {
        // The fitted values are constant, so R is 0.
        {"alternating series on the constant", {10, 20, 10, 20}, {constant4}, 0.0f, 100.0f, 15.0f, {15}, {60}},
        {"constant series keeps its betas",
         {7, 7, 7, 7},
         {constant4, {-3, -1, 1, 3}},
         0.0f,
         0.0f,
         7.0f,
         {7, 0},
         {28, 0}},
        {"straight line is fitted exactly",
         {1, 2, 3, 4},
         {constant4, {0, 1, 2, 3}},
         1.0f,
         5.0f,
         2.5f,
         {1, 1},
         {10, 20}},
        {"samples above 32767 are unsigned",
         {40000, 40010, 40000, 40010},
         {constant4},
         0.0f,
         100.0f,
         40005.0f,
         {40005},
         {160020}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SyntheticRun run = singleVoxelRun(c.series, c.predictors);
        const std::vector<float> values = fit(run);
        const int p = run.p();
        const qint64 m = 3;
        EXPECT_NEAR(values[0 * m + 1], c.r, 1e-6);
        EXPECT_NEAR(values[1 * m + 1], c.totalSS, 1e-4);
        for (int a = 0; a < p; a++) {
            EXPECT_NEAR(values[(2 + a) * m + 1], c.betas[a], 1e-3) << "beta " << a;
            EXPECT_NEAR(values[(2 + p + a) * m + 1], c.xty[a], 1e-3) << "X'y " << a;
        }
        EXPECT_FLOAT_EQ(values[(2 * p + 2) * m + 1], c.mean);
        // The neighbours in the outer slices must keep the zeros they started with in every layer.
        for (int layer = 0; layer < 2 * p + 3; layer++) {
            EXPECT_EQ(values[layer * m + 0], 0.0f) << "first slice, layer " << layer;
            EXPECT_EQ(values[layer * m + 2], 0.0f) << "last slice, layer " << layer;
        }
    }
}

// A slice wider than one block of the fit, a run whose volumes end inside a chunk, with and
// without a mask full of holes: every fitted voxel gets the values of its own time course fitted
// alone, so no voxel's sums take samples of another voxel, block or volume.
TEST(StandardGlm, VoxelsOfLargeSlicesGetTheFitOfTheirOwnTimeCourse) {
    SyntheticRun run;
    run.grid = {41, 29, 3};
    run.n = 37;
    run.predictors.push_back(blockPredictor(run.n, {{4, 9}, {20, 26}}));
    run.predictors.push_back(blockPredictor(run.n, {{12, 17}, {30, 35}}));
    run.predictors.emplace_back(run.n, 1.0f);
    const qint64 voxels = run.grid.voxels();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> sample(0, 65535);
    run.volumes.assign(run.n, std::vector<unsigned short>(voxels));
    for (auto& volume : run.volumes)
        for (auto& value : volume)
            value = static_cast<unsigned short>(sample(random));
    // Leaves out about a fifth of the voxels. The term v / 13 shifts the pattern so that it is not
    // regular: 0, 5 and 10 are out, then 17, since 119 + 1 = 120.
    std::vector<unsigned char> holes(voxels);
    for (qint64 v = 0; v < voxels; v++)
        holes[v] = (v * 7 + v / 13) % 5 != 0;
    const qint64 sliceVoxels = static_cast<qint64>(run.grid.columns) * run.grid.rows;
    const int layers = glmLayerCount(run.p(), false);
    for (const bool masked : {false, true}) {
        run.mask = masked ? holes : std::vector<unsigned char>();
        const std::vector<float> values = fit(run);
        int checked = 0;
        // Only the middle slice is looked at, because the outer ones are not fitted. It holds 41 *
        // 29 = 1189 voxels, and steps of 31 visit 39 of them in changing columns.
        for (qint64 v = sliceVoxels; v < 2 * sliceVoxels; v += 31) {
            if (masked && !holes[v]) {
                for (int layer = 0; layer < layers; layer++)
                    EXPECT_EQ(values[layer * voxels + v], 0.0f) << "masked-out voxel " << v;
                continue;
            }
            std::vector<unsigned short> series(run.n);
            for (int t = 0; t < run.n; t++)
                series[t] = run.volumes[t][v];
            // The comparison below is exact, without a tolerance, so a voxel's result may not
            // depend on its place in the slice or on its neighbours, not even in the last bit.
            const std::vector<float> alone = fit(singleVoxelRun(series, run.predictors));
            for (int layer = 0; layer < layers; layer++)
                EXPECT_EQ(values[layer * voxels + v], alone[layer * 3 + 1])
                    << (masked ? "masked, " : "") << "voxel " << v << ", layer " << layer;
            checked++;
        }
        EXPECT_GT(checked, 20);
    }
}

TEST(StandardGlm, WithoutMeanLayerTheLastTwoLayersStayZero) {
    const SyntheticRun run = singleVoxelRun({10, 20, 10, 20}, {{1, 1, 1, 1}});
    const std::vector<float> values = fit(run, false);
    // Six layers for one predictor: R, sum of squares, beta, X'y and the two that must stay zero.
    ASSERT_EQ(values.size(), 6u * 3u);
    EXPECT_FLOAT_EQ(values[2 * 3 + 1], 15.0f);
    EXPECT_EQ(values[4 * 3 + 1], 0.0f);
    EXPECT_EQ(values[5 * 3 + 1], 0.0f);
}

TEST(StandardGlm, AbortStopsBeforeTheSliceAndReportsIt) {
    SyntheticRun run;
    run.grid = {2, 2, 6};
    run.n = 5;
    run.predictors = {{1, 1, 1, 1, 1}};
    run.volumes.assign(run.n, std::vector<unsigned short>(run.grid.voxels(), 0));
    for (int t = 0; t < run.n; t++)
        for (auto& sample : run.volumes[t])
            sample = static_cast<unsigned short>(100 + 10 * (t % 2));
    const GlmDesign design = buildGlmDesign(run.predictorPointers().data(), 1, run.n);
    std::vector<float> values(static_cast<std::size_t>(glmLayerCount(1, false)) * run.grid.voxels(), 0.0f);
    std::vector<int> visited;
    // The callback is asked before each slice is fitted, and false ends the fit. Slice 0 is not
    // offered; slices 1 and 2 are accepted, 3 is refused, and 4 is not asked for.
    const bool complete = fitStandardGlm(design, run.volumePointers().data(), run.grid, nullptr, true, values.data(),
                                         [&visited](int slice) {
                                             visited.push_back(slice);
                                             return slice < 3;
                                         });
    EXPECT_FALSE(complete);
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3}));
    const qint64 m = run.grid.voxels();
    // A slice has 4 voxels, so 4 * 2 is the first voxel of slice 2. Its beta is the mean of 100,
    // 110, 100, 110, 100, which is 104.
    EXPECT_NE(values[2 * m + 4 * 2], 0.0f) << "slice 2 was fitted";
    EXPECT_EQ(values[2 * m + 4 * 3], 0.0f) << "slice 3 was not";
}

TEST(StandardGlm, DesignHoldsTheTimeCoursesByRowAndThePseudoInverse) {
    const std::vector<float> a = {1, 0, 1, 0, 1}, b = {0, 1, 1, 0, 2};
    const float* courses[2] = {a.data(), b.data()};
    const GlmDesign design = buildGlmDesign(courses, 2, 5);
    // Five time points by two predictors, with predictor p at time t stored at t * 2 + p.
    ASSERT_EQ(design.matrix.size(), 10u);
    for (int t = 0; t < 5; t++) {
        EXPECT_EQ(design.matrix[t * 2 + 0], a[t]);
        EXPECT_EQ(design.matrix[t * 2 + 1], b[t]);
    }
    // X'X = [[3, 3], [3, 6]], whose inverse is [[2/3, -1/3], [-1/3, 1/3]].
    const float expected[4] = {2.0f / 3, -1.0f / 3, -1.0f / 3, 1.0f / 3};
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(design.inverse[i], expected[i], 1e-5) << i;
}

} // namespace
