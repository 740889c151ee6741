/*
 * Tests the fit of a general linear model over several runs, the contrast maps derived from it and
 * the predictor names, on synthetic data. makeTwoRuns() joins two single-run designs, computes the
 * pseudo-inverse and writes the samples; fit() passes them slice by slice to MultiRunGlmFit and
 * returns one layered array. With P design columns its layers are R, the sum of squares, P betas,
 * P values of X'y and the mean, so a result is read at layer * voxels + voxel. The expected
 * numbers come from a reference script, from plain sums or from hand-worked cases.
 */
#include "realtime/stored/MultiRunGlm.h"
#include "realtime/stored/MultiRunDesign.h"
#include "realtime/stored/StandardGlm.h"
#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Two runs of 100 and 120 volumes, two task predictors, 4 x 3 voxels in 2 slices; each run has its
// own signal level, the voxels their own task effects and a deterministic noise.
struct TwoRuns {
    static constexpr int columns = 4;
    static constexpr int rows = 3;
    static constexpr int slices = 2;
    static constexpr qint64 sliceVoxels = columns * rows;
    static constexpr qint64 voxels = sliceVoxels * slices;
    CombinedDesign design;
    std::vector<float> inverse;
    std::vector<std::vector<uint16_t>> volumes; // T volumes of M samples (signed values as stored)
    std::vector<int> studyVolumes = {100, 120};

    // The result holds raw pointers into this object's matrix and inverse, so the object must
    // outlive it and neither vector may be resized while it is in use.
    MultiRunGlmDesign view() const {
        return MultiRunGlmDesign{design.nrOfTimePoints, design.nrOfColumns, design.matrix.data(), inverse.data(),
                                 studyVolumes};
    }
};

// Gives one run's task columns without a constant; the constants appear only in the combined
// design. shift moves the blocks, so the two runs do not share one time course.
DesignMatrixData runDesign(int points, int shift) {
    DesignMatrixData d;
    d.fileVersion = 2;
    d.nrOfPredictors = 2;
    d.nrOfDataPoints = points;
    d.names = {"Task A", "Task B"};
    const std::vector<float> kernel = multiRunResponseKernel(2000, false);
    std::vector<float> a(static_cast<std::size_t>(points), 0.0f), b(a);
    for (int t = 0; t < points; t++) {
        // The pattern repeats every 30 points: 10 without a task, 10 of task A, 10 of task B. With
        // shift 7, t = 2 gives 9 / 10 = 0 (no task) and t = 3 gives 10 / 10 = 1, so task A starts
        // there.
        a[static_cast<std::size_t>(t)] = ((t + shift) / 10) % 3 == 1 ? 1.0f : 0.0f;
        b[static_cast<std::size_t>(t)] = ((t + shift) / 10) % 3 == 2 ? 1.0f : 0.0f;
    }
    // Works in place on the finished blocks, so it has to come after the loop above and before the
    // values are copied out.
    convolveVolumeColumn(a.data(), points, kernel);
    convolveVolumeColumn(b.data(), points, kernel);
    // The values are stored by time point, A before B, which is why the two columns are
    // interleaved here.
    for (int t = 0; t < points; t++) {
        d.values.push_back(a[static_cast<std::size_t>(t)]);
        d.values.push_back(b[static_cast<std::size_t>(t)]);
    }
    return d;
}

TwoRuns makeTwoRuns() {
    TwoRuns r;
    // EXPECT and not ASSERT: a fatal gtest assertion returns without a value and does not compile
    // in a function that returns one.
    EXPECT_EQ(combineStudyDesigns({runDesign(100, 0), runDesign(120, 7)}, r.studyVolumes, r.design),
              CombinedDesignStatus::Ok);
    const int n = r.design.nrOfTimePoints;
    const int p = r.design.nrOfColumns;
    r.inverse.resize(static_cast<std::size_t>(p) * p);
    designPseudoInverse(r.design.matrix.data(), n, p, r.inverse.data());
    unsigned state = 12345u;
    // Unsigned arithmetic wraps by definition, so the fixed seed gives the same sequence on each
    // call. The remainder 0 .. 40 less 20 keeps the noise within -20 .. 20.
    auto noise = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % 41) - 20;
    };
    r.volumes.assign(static_cast<std::size_t>(n), std::vector<uint16_t>(TwoRuns::voxels, 0));
    for (qint64 v = 0; v < TwoRuns::voxels; v++) {
        // Voxel 7, for example, gets effect A 2 * 12 = 24 and effect B 1 * -9 + 4 = -5.
        const float effectA = static_cast<float>(v % 5) * 12.0f;
        const float effectB = static_cast<float>(v % 3) * -9.0f + 4.0f;
        for (int t = 0; t < n; t++) {
            const float* row = &r.design.matrix[static_cast<std::size_t>(t) * p];
            // Column 2 is the first run's constant, so a positive value marks that run's time
            // points. Voxel 5 has the level 1005 in the first run and 1145 in the second.
            const float level = row[2] > 0 ? 1000.0f + v : 1150.0f - v;
            r.volumes[static_cast<std::size_t>(t)][static_cast<std::size_t>(v)] =
                static_cast<uint16_t>(std::lround(level + effectA * row[0] + effectB * row[1] + noise()));
        }
    }
    // Voxel 0 is dark in the first run only; voxel 1 is constant (fitted exactly by the constants).
    for (int t = 0; t < 100; t++)
        r.volumes[static_cast<std::size_t>(t)][0] = 80;
    // 500 lies above the threshold of 100 that fit() passes, so this voxel is rejected for its
    // missing variance and not for being dark.
    for (int t = 0; t < n; t++)
        r.volumes[static_cast<std::size_t>(t)][1] = 500;
    return r;
}

std::vector<float> fit(const TwoRuns& r, MultiRunGlmKernel kernel = MultiRunGlmKernel::best) {
    const int layers = 2 * r.design.nrOfColumns + 3;
    // The fill of -1 tells a layer the fit never wrote from one it set to 0.
    std::vector<float> values(static_cast<std::size_t>(layers) * TwoRuns::voxels, -1.0f);
    MultiRunGlmFit glm(r.view(), kernel);
    std::vector<const uint16_t*> samples;
    for (const auto& volume : r.volumes)
        samples.push_back(volume.data());
    // Both calls write into the same array: slice 0 covers voxels 0 .. 11, slice 1 voxels 12 ..
    // 23, while the layers stay a whole volume of 24 values apart.
    for (int z = 0; z < TwoRuns::slices; z++)
        glm.fitVoxels(samples.data(), z * TwoRuns::sliceVoxels, TwoRuns::sliceVoxels, z * TwoRuns::sliceVoxels,
                      TwoRuns::voxels, 100.0f, values.data());
    return values;
}

// Copies the elements' memory as it is, so T must be a plain type and the reader must expect its
// size and the machine's byte order.
template <class T> void append(QByteArray& bytes, const T* data, qint64 count) {
    bytes.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count * sizeof(T)));
}

} // namespace

TEST(MultiRunGlm, BetasAndTMapsEqualNumpyAndStatsmodels) {
    const TwoRuns r = makeTwoRuns();
    const std::vector<float> values = fit(r);
    const int n = r.design.nrOfTimePoints;
    const int p = r.design.nrOfColumns;
    // Each contrast needs one weight per design column, tasks first and then the run constants,
    // because p floats are read from it when the bytes are written.
    const std::vector<std::vector<float>> contrasts = {{1, 0, 0, 0}, {1, -1, 0, 0}, {0, 1, 0, 0}};
    const int k = static_cast<int>(contrasts.size());
    const GlmFitView view{values.data(), TwoRuns::voxels, p, n, r.inverse.data()};
    std::vector<float> maps(static_cast<std::size_t>(k) * TwoRuns::voxels);
    for (int c = 0; c < k; c++)
        computeVoxelwiseContrastMap(view, contrasts, c, false, maps.data() + c * TwoRuns::voxels);

    // Tells the script which voxels have a fit to compare: 0 is dark in one run and 1 is constant.
    std::vector<unsigned char> fitted(TwoRuns::voxels, 1);
    fitted[0] = 0;
    fitted[1] = 0;
    QByteArray bytes;
    // The bytes carry no separators or names. The script can only find the blocks by these four
    // counts and their order: design, volumes, mask, fit layers, contrasts, maps.
    const qint32 head[4] = {n, p, static_cast<qint32>(TwoRuns::voxels), k};
    append(bytes, head, 4);
    append(bytes, r.design.matrix.data(), static_cast<qint64>(r.design.matrix.size()));
    for (const auto& volume : r.volumes)
        append(bytes, volume.data(), TwoRuns::voxels);
    append(bytes, fitted.data(), TwoRuns::voxels);
    append(bytes, values.data(), static_cast<qint64>(values.size()));
    for (const auto& c : contrasts)
        append(bytes, c.data(), p);
    append(bytes, maps.data(), static_cast<qint64>(maps.size()));

    const ReferenceResult result =
        runReferenceScriptOnBytes(QStringLiteral("tests/realtime/stored/reference/check_multirun_glm.py"), bytes);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST(MultiRunGlm, DarkFirstRunAndConstantVoxelsGetNoValues) {
    const TwoRuns r = makeTwoRuns();
    const std::vector<float> values = fit(r);
    const int layers = 2 * r.design.nrOfColumns + 3;
    for (qint64 v : {qint64{0}, qint64{1}})
        for (int k = 0; k < layers; k++)
            EXPECT_EQ(values[static_cast<std::size_t>(k * TwoRuns::voxels + v)], 0.0f)
                << "voxel " << v << " layer " << k;
    // Layer 0 of an ordinary voxel must be positive, or a fit that writes only zeros would pass
    // the loop above.
    EXPECT_GT(values[2], 0.0f);
}

// A voxel's level in a run is the mean of two of its samples: the first and the last in the first
// run, the second and the last in every later run; the smallest level over the runs decides, and
// a level at the threshold (100) counts as dark. Voxel 5 is bright in both runs before a case sets
// some of its samples (run 1 holds time points 0 .. 99, run 2 100 .. 219).
TEST(MultiRunGlm, EveryRunsLevelDecidesWhetherAVoxelIsFitted) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> samples; // time point, signed value
        bool fitted;
    };
    // A single -2000 is enough to make a run dark: with a partner near 1005 the mean is about
    // -498. The last two cases bracket the threshold: (100 + 100) / 2 = 100 is rejected, (100 +
    // 101) / 2 = 100.5 is fitted.
    const std::vector<Case> cases = {
        {"bright in both runs", {}, true},
        {"first run's first sample", {{0, -2000}}, false},
        {"first run's second sample is not its level", {{1, -2000}}, true},
        {"first run's last sample", {{99, -2000}}, false},
        {"second run's first sample is not its level", {{100, -2000}}, true},
        {"second run's second sample", {{101, -2000}}, false},
        {"second run's last sample", {{219, -2000}}, false},
        {"second run dark, the first bright", {{101, 60}, {219, 40}}, false},
        {"a level at the threshold is dark", {{101, 100}, {219, 100}}, false},
        {"a level just above the threshold is bright", {{101, 100}, {219, 101}}, true},
    };
    constexpr qint64 voxel = 5;
    for (const Case& c : cases) {
        // Built anew for each case, so that changed samples do not carry over into the next one.
        TwoRuns r = makeTwoRuns();
        // The casts keep the signed bit pattern: -2000 is stored as 63536.
        for (const auto& [t, value] : c.samples)
            r.volumes[static_cast<std::size_t>(t)][voxel] = static_cast<uint16_t>(static_cast<short>(value));
        const std::vector<float> values = fit(r);
        const int layers = 2 * r.design.nrOfColumns + 3;
        int nonZero = 0;
        // Counting over all layers also catches a voxel that is only partly written or partly
        // cleared.
        for (int k = 0; k < layers; k++)
            nonZero += values[static_cast<std::size_t>(k * TwoRuns::voxels + voxel)] != 0.0f ? 1 : 0;
        if (c.fitted) {
            EXPECT_EQ(nonZero, layers) << c.name;
        } else {
            EXPECT_EQ(nonZero, 0) << c.name;
        }
    }
}

// Each kernel sums the same exact products in the same order: the values agree to the bit, and
// X'y, the sum of squares and the mean are those of the plain sums in double precision.
TEST(MultiRunGlm, EveryKernelGivesTheBitsOfThePlainSums) {
    TwoRuns r = makeTwoRuns();
    // Samples are signed: voxel 7 dips below 0 now and then (never at a sample of its run levels).
    for (int t = 3; t < 219; t += 7)
        if (t != 99 && t != 101)
            r.volumes[static_cast<std::size_t>(t)][7] = static_cast<uint16_t>(static_cast<short>(-300 - t));
    const int n = r.design.nrOfTimePoints;
    const int p = r.design.nrOfColumns;
    const std::vector<float> best = fit(r, MultiRunGlmKernel::best);
    for (MultiRunGlmKernel kernel : {MultiRunGlmKernel::avx2, MultiRunGlmKernel::portable}) {
        const std::vector<float> other = fit(r, kernel);
        ASSERT_EQ(other.size(), best.size());
        // Compares bytes, so even a differing sign of zero fails. The size check before it keeps
        // memcmp within both arrays.
        EXPECT_EQ(std::memcmp(other.data(), best.data(), best.size() * sizeof(float)), 0)
            << "kernel " << static_cast<int>(kernel);
    }
    // Starts at 2 because voxels 0 and 1 are not fitted and hold zeros.
    for (qint64 v = 2; v < TwoRuns::voxels; v++) {
        double sum = 0.0, squares = 0.0;
        std::vector<double> xty(static_cast<std::size_t>(p), 0.0);
        for (int t = 0; t < n; t++) {
            // Without the cast to short, voxel 7 at t = 3 would count as 65233 instead of -303.
            const double y = static_cast<short>(r.volumes[static_cast<std::size_t>(t)][static_cast<std::size_t>(v)]);
            sum += y;
            squares += y * y;
            for (int j = 0; j < p; j++)
                xty[static_cast<std::size_t>(j)] += r.design.matrix[static_cast<std::size_t>(t) * p + j] * y;
        }
        for (int j = 0; j < p; j++)
            EXPECT_EQ(best[static_cast<std::size_t>((2 + p + j) * TwoRuns::voxels + v)],
                      static_cast<float>(xty[static_cast<std::size_t>(j)]))
                << "voxel " << v << " column " << j;
        // This is the sum of squares about the mean over both runs. The samples are integers, so
        // the numerator is exact in double and rounding starts at the division; another form of
        // the formula could differ in the last bit.
        EXPECT_EQ(best[static_cast<std::size_t>(TwoRuns::voxels + v)],
                  static_cast<float>((n * squares - sum * sum) / n))
            << "voxel " << v;
        EXPECT_EQ(best[static_cast<std::size_t>((2 * p + 2) * TwoRuns::voxels + v)], static_cast<float>(sum / n))
            << "voxel " << v;
    }
}

TEST(MultiRunGlm, PredictorNamesEndInOneConstantPerRun) {
    struct Case {
        const char* name;
        QStringList designNames;
        int predictors;
        int studies;
        QStringList expected;
    };
    const QString level = QStringLiteral("Study signal level (confound)");
    // Without design names, the predictors left after one constant per run get a fixed name: 3 - 1
    // = 2 times "Main Condition".
    const std::vector<Case> cases = {
        {"two runs", {"Task A", "Task B"}, 4, 2, {"Task A", "Task B", level, level}},
        {"version-1 designs", {}, 3, 1, {"Main Condition", "Main Condition", level}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(multiRunPredictorNames(c.designNames, c.predictors, c.studies), c.expected) << c.name;
}

TEST(MultiRunGlm, ContrastMapCases) {
    // One voxel per case; P = 2, N = 12, (X'X)+ = identity, so q = c'c.
    struct Case {
        const char* name;
        float r;
        float ss;
        float b0;
        float b1;
        std::vector<std::vector<float>> contrasts;
        bool conjunction;
        float expected;
    };
    // MSE = (SS - R SS R) / 10; with R 0.6 and SS 1000: 64, s = 8 sqrt(q).
    const std::vector<Case> cases = {
        {"R 0 gives 0", 0.0f, 1000.0f, 5.0f, 0.0f, {{1, 0}}, false, 0.0f},
        {"t of the current contrast", 0.6f, 1000.0f, 24.8f, -19.2f, {{1, 0}}, false, 3.1f},
        {"baseline-only contrast", 0.6f, 1000.0f, 24.8f, -19.2f, {{0, 0}}, false, 0.0f},
        {"denominator below 1e-6", 0.6f, 1e-12f, 1.0f, 0.0f, {{1, 0}}, false, 0.0f},
        {"conjunction keeps the smallest magnitude with its sign",
         0.6f,
         1000.0f,
         24.8f,
         -19.2f,
         {{1, 0}, {0, 1}},
         true,
         -2.4f},
        {"conjunction, first contrast smallest", 0.6f, 1000.0f, 8.0f, -19.2f, {{1, 0}, {0, 1}}, true, 1.0f},
    };
    const float inverse[4] = {1, 0, 0, 1};
    for (const Case& c : cases) {
        // The layer order of the fit with one voxel and P = 2; X'y and the mean stay 0, as these
        // cases do not depend on them.
        const float values[7] = {c.r, c.ss, c.b0, c.b1, 0, 0, 0};
        const GlmFitView view{values, 1, 2, 12, inverse};
        // A start value no case expects, so that the cases with result 0 prove the map was
        // written.
        float map = -99.0f;
        computeVoxelwiseContrastMap(view, c.contrasts, 0, c.conjunction, &map);
        EXPECT_NEAR(map, c.expected, 1e-5) << c.name;
    }
}
