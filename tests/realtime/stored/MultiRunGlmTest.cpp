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
    std::vector<std::vector<short>> volumes; // T volumes of M samples
    std::vector<int> studyVolumes = {100, 120};

    MultiRunGlmDesign view() const {
        return MultiRunGlmDesign{design.nrOfTimePoints, design.nrOfColumns, design.matrix.data(), inverse.data(),
                                 studyVolumes};
    }
};

DesignMatrixData runDesign(int points, int shift) {
    DesignMatrixData d;
    d.fileVersion = 2;
    d.nrOfPredictors = 2;
    d.nrOfDataPoints = points;
    d.names = {"Task A", "Task B"};
    const std::vector<float> kernel = multiRunResponseKernel(2000, false);
    std::vector<float> a(static_cast<std::size_t>(points), 0.0f), b(a);
    for (int t = 0; t < points; t++) {
        a[static_cast<std::size_t>(t)] = ((t + shift) / 10) % 3 == 1 ? 1.0f : 0.0f;
        b[static_cast<std::size_t>(t)] = ((t + shift) / 10) % 3 == 2 ? 1.0f : 0.0f;
    }
    convolveVolumeColumn(a.data(), points, kernel);
    convolveVolumeColumn(b.data(), points, kernel);
    for (int t = 0; t < points; t++) {
        d.values.push_back(a[static_cast<std::size_t>(t)]);
        d.values.push_back(b[static_cast<std::size_t>(t)]);
    }
    return d;
}

TwoRuns makeTwoRuns() {
    TwoRuns r;
    EXPECT_EQ(combineStudyDesigns({runDesign(100, 0), runDesign(120, 7)}, r.studyVolumes, r.design),
              CombinedDesignStatus::Ok);
    const int n = r.design.nrOfTimePoints;
    const int p = r.design.nrOfColumns;
    r.inverse.resize(static_cast<std::size_t>(p) * p);
    designPseudoInverse(r.design.matrix.data(), n, p, r.inverse.data());
    unsigned state = 12345u;
    auto noise = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % 41) - 20;
    };
    r.volumes.assign(static_cast<std::size_t>(n), std::vector<short>(TwoRuns::voxels, 0));
    for (qint64 v = 0; v < TwoRuns::voxels; v++) {
        const float effectA = static_cast<float>(v % 5) * 12.0f;
        const float effectB = static_cast<float>(v % 3) * -9.0f + 4.0f;
        for (int t = 0; t < n; t++) {
            const float* row = &r.design.matrix[static_cast<std::size_t>(t) * p];
            const float level = row[2] > 0 ? 1000.0f + v : 1150.0f - v;
            r.volumes[static_cast<std::size_t>(t)][static_cast<std::size_t>(v)] =
                static_cast<short>(std::lround(level + effectA * row[0] + effectB * row[1] + noise()));
        }
    }
    // Voxel 0 is dark in the first run only; voxel 1 is constant (fitted exactly by the constants).
    for (int t = 0; t < 100; t++)
        r.volumes[static_cast<std::size_t>(t)][0] = 80;
    for (int t = 0; t < n; t++)
        r.volumes[static_cast<std::size_t>(t)][1] = 500;
    return r;
}

std::vector<float> fit(const TwoRuns& r) {
    const int layers = 2 * r.design.nrOfColumns + 3;
    std::vector<float> values(static_cast<std::size_t>(layers) * TwoRuns::voxels, -1.0f);
    for (int z = 0; z < TwoRuns::slices; z++) {
        std::vector<const short*> samples;
        for (const auto& volume : r.volumes)
            samples.push_back(volume.data() + z * TwoRuns::sliceVoxels);
        fitMultiRunGlmSlice(r.view(), samples.data(), TwoRuns::sliceVoxels, z * TwoRuns::sliceVoxels, TwoRuns::voxels,
                            100.0f, values.data());
    }
    return values;
}

template <class T> void append(QByteArray& bytes, const T* data, qint64 count) {
    bytes.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count * sizeof(T)));
}

} // namespace

TEST(MultiRunGlm, BetasAndTMapsEqualNumpyAndStatsmodels) {
    const TwoRuns r = makeTwoRuns();
    const std::vector<float> values = fit(r);
    const int n = r.design.nrOfTimePoints;
    const int p = r.design.nrOfColumns;
    const std::vector<std::vector<float>> contrasts = {{1, 0, 0, 0}, {1, -1, 0, 0}, {0, 1, 0, 0}};
    const int k = static_cast<int>(contrasts.size());
    const GlmFitView view{values.data(), TwoRuns::voxels, p, n, r.inverse.data()};
    std::vector<float> maps(static_cast<std::size_t>(k) * TwoRuns::voxels);
    for (int c = 0; c < k; c++)
        computeVoxelwiseContrastMap(view, contrasts, c, false, maps.data() + c * TwoRuns::voxels);

    std::vector<unsigned char> fitted(TwoRuns::voxels, 1);
    fitted[0] = 0;
    fitted[1] = 0;
    QByteArray bytes;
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
    EXPECT_GT(values[2], 0.0f);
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
        const float values[7] = {c.r, c.ss, c.b0, c.b1, 0, 0, 0};
        const GlmFitView view{values, 1, 2, 12, inverse};
        float map = -99.0f;
        computeVoxelwiseContrastMap(view, c.contrasts, 0, c.conjunction, &map);
        EXPECT_NEAR(map, c.expected, 1e-5) << c.name;
    }
}
