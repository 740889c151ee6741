/*
 * Checks the correction that moves the time courses of the slices to a common moment within the
 * volume. A slice's place in the acquisition order, times the time between slices over TR, gives
 * the shift at which its samples are interpolated, and the volumes are overwritten in place. The
 * order, the TR check and the sinc weights are tested alone; the whole correction is compared with
 * a reference script and with numbers worked out by hand. SmallRun yields the same samples at
 * every construction, so a second instance serves as the uncorrected original.
 */
#include "realtime/postprocessing/SliceTimeCorrection.h"
#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <numeric>
#include <vector>

namespace {

struct OrderCase {
    const char* name;
    int nrOfSlices;
    bool descending;
    SliceInterleaving interleaving;
    // Entry s is the number of slices acquired before slice s.
    std::vector<int> positions; // of slices 0 .. N-1
};

TEST(SliceTimeCorrection, AcquisitionPositionsFollowTheScanningOrder) {
    // Positions p of slices 1..N: acquisition order "slices 1, 3, 5, 2, 4, 6" gives p = 0, 3, 1, 4, 2, 5.
    const std::vector<OrderCase> cases = {
        {"five ascending interleaved", 5, false, SliceInterleaving::FromFirstSlice, {0, 3, 1, 4, 2}},
        {"five ascending from second", 5, false, SliceInterleaving::FromSecondSlice, {2, 0, 3, 1, 4}},
        {"six ascending interleaved", 6, false, SliceInterleaving::FromFirstSlice, {0, 3, 1, 4, 2, 5}},
        {"six ascending from second", 6, false, SliceInterleaving::FromSecondSlice, {3, 0, 4, 1, 5, 2}},
        {"six descending interleaved", 6, true, SliceInterleaving::FromFirstSlice, {5, 2, 4, 1, 3, 0}},
        {"six descending from second", 6, true, SliceInterleaving::FromSecondSlice, {2, 5, 1, 4, 0, 3}},
        {"four ascending sequential", 4, false, SliceInterleaving::None, {0, 1, 2, 3}},
        {"four descending sequential", 4, true, SliceInterleaving::None, {3, 2, 1, 0}},
    };
    // A descending order is the ascending one mirrored over the slices: for six interleaved slices
    // 0, 3, 1, 4, 2, 5 turns into 5, 2, 4, 1, 3, 0. Starting from the second slice of five gives
    // the order 2, 4, 1, 3, 5, so the first slice has position 2.
    for (const OrderCase& c : cases) {
        std::vector<int> positions;
        for (int s = 0; s < c.nrOfSlices; ++s)
            positions.push_back(sliceAcquisitionPosition(s, c.nrOfSlices, c.descending, c.interleaving));
        EXPECT_EQ(positions, c.positions) << c.name;
    }
}

TEST(SliceTimeCorrection, SliceTimingMustFitIntoOneTR) {
    // 24 slices of 100 fill 2400 exactly, which still fits; a 25th would need 2500.
    EXPECT_TRUE(sliceTimingFits(24, 100.0f, 2400.0f));
    EXPECT_FALSE(sliceTimingFits(25, 100.0f, 2400.0f));
}

TEST(SliceTimeCorrection, SincKernelIsNormalisedAndIdentityWithoutShift) {
    float weights[6];
    sincKernel(0.0f, weights);
    // Index 3 is the sample at the volume itself, so it takes the whole weight when nothing is
    // shifted.
    EXPECT_NEAR(weights[3], 1.0f, 1e-6f);
    for (int j : {0, 1, 2, 4, 5})
        EXPECT_NEAR(weights[j], 0.0f, 1e-6f) << j;
    sincKernel(0.4f, weights);
    // Weights that add up to 1 keep a constant time course at its level.
    EXPECT_NEAR(std::accumulate(weights, weights + 6, 0.0f), 1.0f, 1e-6f);
    // A shift toward the earlier sample weights it more than the later one.
    EXPECT_GT(weights[3], weights[4]);
    EXPECT_GT(weights[2], 0.0f);
}

// Three columns, two rows, four slices; volume t holds a smooth wave plus the voxel's level.
struct SmallRun {
    VolumeGrid grid{3, 2, 4};
    int T = 14;
    std::vector<std::vector<unsigned short>> volumes;
    std::vector<unsigned short*> pointers;

    // The samples depend on t and v alone. They stay between 610 and 1841, far from 0 and from
    // 32768, where a stored sample would be read as negative.
    SmallRun() {
        volumes.assign(T, std::vector<unsigned short>(grid.voxelCount()));
        for (int t = 0; t < T; ++t)
            for (std::size_t v = 0; v < grid.voxelCount(); ++v)
                volumes[t][v] = static_cast<unsigned short>(
                    800 + 37 * v + std::lround(150.0 * std::sin(0.7 * t + 0.3 * v) + 40.0 * std::cos(1.9 * t)));
        // Addresses are taken once the buffers have their final size; resizing a volume later
        // could leave them dangling.
        for (auto& volume : volumes)
            pointers.push_back(volume.data());
    }
};

struct MethodCase {
    const char* name;
    SliceTimeInterpolation method;
    const char* referenceMethod;
    bool descending;
    SliceInterleaving interleaving;
};

// The corrected run equals scipy's clamped CubicSpline or numpy.interp at t - shift, with the
// slice positions computed by the script from the acquisition order.
TEST(SliceTimeCorrection, MethodsEqualTheReferenceInterpolation) {
    const std::vector<MethodCase> cases = {
        {"spline ascending interleaved", SliceTimeInterpolation::CubicSpline, "spline", false,
         SliceInterleaving::FromFirstSlice},
        {"spline descending from second", SliceTimeInterpolation::CubicSpline, "spline", true,
         SliceInterleaving::FromSecondSlice},
        {"linear ascending sequential", SliceTimeInterpolation::Linear, "linear", false, SliceInterleaving::None},
        {"linear descending interleaved", SliceTimeInterpolation::Linear, "linear", true,
         SliceInterleaving::FromFirstSlice},
        {"sinc ascending interleaved", SliceTimeInterpolation::Sinc, "sinc", false, SliceInterleaving::FromFirstSlice},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const MethodCase& c : cases) {
        SmallRun run;
        const SmallRun original;
        SliceTimingOptions options;
        options.descending = c.descending;
        options.interleaving = c.interleaving;
        options.interpolation = c.method;
        options.TR = 2000.0f;
        // Each position adds a shift of 450 / 2000 = 0.225 volumes, up to 0.675 for the last of
        // four slices, which together need 1800 of the 2000.
        options.interSliceTime = 450.0f;
        correctSliceScanTimes(run.pointers.data(), run.T, run.grid, options);
        // The first volume has no earlier sample to interpolate with and keeps its values in every
        // slice.
        EXPECT_EQ(run.volumes[0], original.volumes[0]) << c.name;

        const QString path = dir.filePath(QStringLiteral("slicetiming.txt"));
        QFile file(path);
        // Truncating lets the cases share one file name without leftovers from the case before.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream out(&file);
        // Codes for the interleaving that go to the script in the header line.
        const int mode = c.interleaving == SliceInterleaving::None             ? 0
                         : c.interleaving == SliceInterleaving::FromFirstSlice ? 1
                                                                               : 2;
        // One header line, then a line per volume: first the 14 original volumes, then the 14
        // corrected ones.
        out << c.referenceMethod << ' ' << run.grid.columns << ' ' << run.grid.rows << ' ' << run.grid.slices << ' '
            << run.T << ' ' << (c.descending ? 1 : 0) << ' ' << mode << ' ' << options.TR << ' '
            << options.interSliceTime << '\n';
        const std::vector<std::vector<unsigned short>>* written[] = {&original.volumes, &run.volumes};
        for (const auto* volumes : written)
            for (const auto& volume : *volumes) {
                for (unsigned short sample : volume)
                    out << sample << ' ';
                out << '\n';
            }
        file.close();
        const ReferenceResult result =
            runReferenceScript(QStringLiteral("tests/realtime/postprocessing/reference/check_slice_timing.py"), {path});
        EXPECT_EQ(result.exitCode, 0) << c.name << "\n" << result.output.toStdString();
    }
}

TEST(SliceTimeCorrection, FirstAcquiredSliceIsUnchangedByEveryMethod) {
    for (SliceTimeInterpolation method :
         {SliceTimeInterpolation::Linear, SliceTimeInterpolation::CubicSpline, SliceTimeInterpolation::Sinc}) {
        SmallRun run;
        const SmallRun original;
        SliceTimingOptions options;
        options.interleaving = SliceInterleaving::FromFirstSlice;
        options.interpolation = method;
        options.TR = 2000.0f;
        options.interSliceTime = 450.0f;
        correctSliceScanTimes(run.pointers.data(), run.T, run.grid, options);
        // Without this a correction that did nothing would pass. Slice 1 comes third in the order
        // 0, 2, 1, 3, so its shift is 0.45 volumes.
        bool laterSliceChanged = false;
        for (int t = 0; t < run.T; ++t)
            for (int y = 0; y < run.grid.rows; ++y)
                for (int x = 0; x < run.grid.columns; ++x) {
                    // Slice 0 is acquired first (shift 0).
                    EXPECT_EQ(run.volumes[t][run.grid.index(x, y, 0)], original.volumes[t][run.grid.index(x, y, 0)])
                        << static_cast<int>(method) << " t " << t;
                    laterSliceChanged = laterSliceChanged || run.volumes[t][run.grid.index(x, y, 1)] !=
                                                                 original.volumes[t][run.grid.index(x, y, 1)];
                }
        EXPECT_TRUE(laterSliceChanged) << static_cast<int>(method);
    }
}

TEST(SliceTimeCorrection, NegativeStoredSamplesInterpolateAsSignedAndClampAtZero) {
    // One voxel, two slices; slice 1 is acquired half a volume later. A stored 65436 is -100.
    VolumeGrid grid{1, 1, 2};
    std::vector<std::vector<unsigned short>> volumes = {{0, 300}, {0, 65436}, {0, 100}, {0, 500}};
    std::vector<unsigned short*> pointers;
    for (auto& volume : volumes)
        pointers.push_back(volume.data());
    // Order and method stay at their defaults, which the expected numbers rely on.
    SliceTimingOptions options;
    options.TR = 2000.0f;
    options.interSliceTime = 1000.0f;
    correctSliceScanTimes(pointers.data(), 4, grid, options);
    // Linear with shift 0.5: (300 - 100) / 2 = 100, (-100 + 100) / 2 = 0, (100 + 500) / 2 = 300.
    EXPECT_EQ(volumes[0][1], 300);
    EXPECT_EQ(volumes[1][1], 100);
    // This needs the stored -100 of volume 1. Taking the value 100 already written there would
    // give 100 instead, so the interpolation must work from the samples as they were.
    EXPECT_EQ(volumes[2][1], 0);
    EXPECT_EQ(volumes[3][1], 300);
    // A stored -100 next to 0 interpolates to -50, which is stored as 0.
    std::vector<std::vector<unsigned short>> low = {{0, 0}, {0, 65436}};
    std::vector<unsigned short*> lowPointers = {low[0].data(), low[1].data()};
    correctSliceScanTimes(lowPointers.data(), 2, grid, options);
    // Without the limit, -50 would be stored as 65486.
    EXPECT_EQ(low[1][1], 0);
}

TEST(SliceTimeCorrection, SingleVolumeStaysAsItIs) {
    VolumeGrid grid{1, 1, 2};
    std::vector<unsigned short> volume = {700, 900};
    unsigned short* pointer = volume.data();
    for (SliceTimeInterpolation method :
         {SliceTimeInterpolation::Linear, SliceTimeInterpolation::CubicSpline, SliceTimeInterpolation::Sinc}) {
        SliceTimingOptions options;
        options.interpolation = method;
        options.TR = 2000.0f;
        options.interSliceTime = 1000.0f;
        // Slice 1 would have a shift of 0.5, but a single volume offers no neighbour in time. The
        // address of the one pointer serves as an array of length 1.
        correctSliceScanTimes(&pointer, 1, grid, options);
        EXPECT_EQ(volume, (std::vector<unsigned short>{700, 900}));
    }
}

} // namespace
