/*
 * Checks the Gaussian kernel and the smoothing of 16-bit volumes along x, y and z against the
 * closed formula, a numpy script and a plain voxel-by-voxel loop. A width in millimetres is
 * divided by the voxel size of each axis to give that axis its kernel. Every smoothing call needs
 * a scratch that was prepared for the same grid. The volume is overwritten in place unless a
 * separate destination is given, so the tests save or write out the input first. Refused widths
 * must leave the output as it was.
 */
#include "scanner/preprocessing/GaussianSmoothing.h"

#include "support/PreprocessingTestVolumes.h"
#include "support/ReferenceScript.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace preprocessing_test;

namespace {

TEST(SmoothingKernel, HalfWidthAndSigmaFollowTheWidthInVoxels) {
    struct Case {
        const char* name;
        float width;
        bool ok;
        int halfWidth;
        double sigma; // 0: not checked
    };
    // Widths are in voxels, and a kernel has 2 * halfWidth + 1 taps. Half-width 50 gives the 101
    // taps that are still accepted; 51 gives 103 and is refused.
    const std::vector<Case> cases = {
        {"4 mm on 3 mm pixels", 4.0f / 3.0f, true, 1, 0.0},
        {"4 mm on 3.5 mm slice distance", 4.0f / 3.5f, true, 1, 0.0},
        {"8 mm on 2 mm pixels", 4.0f, true, 4, 1.699},
        {"8 mm on 3 mm pixels", 8.0f / 3.0f, true, 2, 1.132},
        {"the longest kernel, 101 taps", 55.0f, true, 50, 0.0},
        {"one half-width more, 103 taps", 56.2f, false, 0, 0.0},
        {"60 mm on 1 mm pixels, 109 taps", 60.0f, false, 0, 0.0},
        {"not a number", std::nanf(""), false, 0, 0.0},
    };
    for (const Case& c : cases) {
        SmoothingKernel kernel;
        ASSERT_EQ(makeSmoothingKernel(c.width, kernel), c.ok) << c.name;
        // After a refusal the contents of the kernel are not looked at.
        if (!c.ok)
            continue;
        EXPECT_EQ(kernel.halfWidth, c.halfWidth) << c.name;
        if (c.sigma > 0.0) {
            EXPECT_NEAR(kernel.sigma, c.sigma, 1e-3) << c.name;
        }
        float sum = 0.0f;
        for (int i = 0; i < kernel.length(); i++)
            sum += kernel.taps[i];
        // With a sum of 1 the kernel keeps the brightness of a uniform region.
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << c.name;
        for (int i = 1; i <= kernel.halfWidth; i++) {
            // Compared exactly, not within a tolerance: both sides must hold the same float.
            EXPECT_EQ(kernel.taps[kernel.halfWidth - i], kernel.taps[kernel.halfWidth + i]) << c.name;
            // Dividing by the middle tap cancels the normalisation, so this checks the shape
            // alone. For a width of 4 voxels sigma is 1.699, and the tap at offset 2, half the
            // width, is half the middle one.
            EXPECT_NEAR(kernel.taps[kernel.halfWidth + i] / kernel.taps[kernel.halfWidth],
                        std::exp(-i * i / (2.0 * kernel.sigma * kernel.sigma)), 1e-6)
                << c.name << " offset " << i;
        }
    }
}

TEST(GaussianSmoothing, MatchesANumpyReferenceWithTheBorderRule) {
    struct Case {
        const char* name;
        VolumeGrid grid;
        float fwhm;
    };
    // Samples over the whole 16-bit range: nothing above 32767 may be cut.
    const std::vector<Case> cases = {
        {"8 mm on 2 x 3 mm pixels", {17, 13, 9, 2.0f, 3.0f, 3.5f}, 8.0f},
        {"one slice, 4 mm on 3 mm", {12, 10, 1, 3.0f, 3.0f, 3.0f}, 4.0f},
        {"kernels wider than the volume", {6, 5, 3, 1.0f, 1.0f, 1.0f}, 8.0f},
        {"6 mm on 2 x 3 x 2.5 mm: 7, 5 and 5 taps", {15, 11, 6, 2.0f, 3.0f, 2.5f}, 6.0f},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        std::vector<uint16_t> volume = randomVolume(c.grid, 0, 65535, 11);
        // The input has to be written before smoothing, which overwrites the volume.
        ASSERT_TRUE(writeRaw(folder.filePath("in.raw"), volume));
        SmoothingScratch scratch;
        scratch.prepare(c.grid);
        ASSERT_TRUE(smoothVolumeGaussian(volume.data(), c.grid, c.fwhm, scratch)) << c.name;
        ASSERT_TRUE(writeRaw(folder.filePath("out.raw"), volume));
        const ReferenceResult result =
            runReferenceScript("tests/scanner/preprocessing/reference/check_gaussian_smoothing.py",
                               {QString::number(c.grid.columns), QString::number(c.grid.rows),
                                QString::number(c.grid.slices), QString::number(c.grid.pixelWidth),
                                QString::number(c.grid.pixelHeight), QString::number(c.grid.sliceDistance),
                                QString::number(c.fwhm), folder.filePath("in.raw"), folder.filePath("out.raw")});
        EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.output.toStdString();
    }
}

TEST(GaussianSmoothing, AConstantVolumeStaysConstantUpToItsBorder) {
    const VolumeGrid grid{11, 9, 7, 2.0f, 3.0f, 3.5f};
    // Near the border a neighbour outside the volume is replaced by the voxel itself, so the taps
    // still add up to the full value; padding with zeros would darken the edges. 40000 does not
    // fit a signed 16-bit number, and 65535 would wrap to 0 if rounding went past the top.
    for (uint16_t value : {uint16_t(0), uint16_t(1234), uint16_t(40000), uint16_t(65535)}) {
        std::vector<uint16_t> volume(grid.voxelCount(), value);
        SmoothingScratch scratch;
        scratch.prepare(grid);
        ASSERT_TRUE(smoothVolumeGaussian(volume.data(), grid, 8.0f, scratch));
        EXPECT_EQ(volume, std::vector<uint16_t>(grid.voxelCount(), value)) << "value " << value;
    }
}

TEST(GaussianSmoothing, WidthsItCannotApplyLeaveTheVolumeUnchanged) {
    struct Case {
        const char* name;
        VolumeGrid grid;
        float fwhm;
        bool result;
    };
    // False means that the width cannot be applied, true with an unchanged volume that there was
    // nothing to do. With pixel height 0 the x kernel is valid and only y fails, so all three
    // kernels have to be settled before the first pass writes anything.
    const std::vector<Case> cases = {
        {"kernel beyond 101 taps", {9, 8, 6, 1.0f, 1.0f, 1.0f}, 60.0f, false},
        {"not a number", {9, 8, 6, 3.0f, 3.0f, 3.0f}, std::nanf(""), false},
        {"pixel height 0", {9, 8, 6, 3.0f, 0.0f, 3.0f}, 4.0f, false},
        {"width 0: no smoothing", {9, 8, 6, 3.0f, 3.0f, 3.0f}, 0.0f, true},
        {"negative width: no smoothing", {9, 8, 6, 3.0f, 3.0f, 3.0f}, -2.0f, true},
    };
    for (const Case& c : cases) {
        const std::vector<uint16_t> original = randomVolume(c.grid, 0, 65535, 4);
        std::vector<uint16_t> volume = original;
        SmoothingScratch scratch;
        scratch.prepare(c.grid);
        EXPECT_EQ(smoothVolumeGaussian(volume.data(), c.grid, c.fwhm, scratch), c.result) << c.name;
        EXPECT_EQ(volume, original) << c.name;
    }
}

TEST(GaussianSmoothing, ScratchIsAllocatedOnceForVolumesOfOneSize) {
    const VolumeGrid grid{16, 12, 8, 3.0f, 3.0f, 3.0f};
    SmoothingScratch scratch;
    scratch.prepare(grid);
    // The addresses are taken after the first prepare. Preparing again for the same grid, and
    // smoothing itself, must neither reallocate nor swap these buffers.
    const float* slices = scratch.slices.data();
    const float* rows = scratch.rows.data();
    std::vector<uint16_t> volume = randomVolume(grid, 0, 4000, 9);
    for (int v = 0; v < 3; v++) {
        scratch.prepare(grid);
        ASSERT_TRUE(smoothVolumeGaussian(volume.data(), grid, 6.0f, scratch));
    }
    EXPECT_EQ(scratch.slices.data(), slices);
    EXPECT_EQ(scratch.rows.data(), rows);
}

// Every voxel's sums start at 0 and add their products in kernel order, whether it is summed alone
// or in a vector of four, eight or sixteen: the volume equals, to the bit, the passes written out one
// voxel at a time, with every vector width the processor runs. Rows of 45, 37 and 150 columns run
// every width of vector, a last vector that overlaps the one before, rows longer than the eight
// vectors summed side by side, and the single voxels after them; 2 x 11 border voxels on each row
// of the 23-tap kernel. The interior of a slice is summed as one run across its rows, along x and
// along y: rows and slices shorter than the kernel, and a row with a single interior voxel, check
// that every sum across the end of a row is replaced by the row's own.
TEST(GaussianSmoothing, EqualsTheVoxelByVoxelPassesToTheBit) {
    struct Case {
        const char* name;
        VolumeGrid grid;
        float fwhm;
    };
    // The interior of a row is its length less twice the half-width. With 9 taps, 9 columns leave
    // one such voxel, 10 rows leave two and 6 columns leave none.
    const std::vector<Case> cases = {
        {"8 mm on 2 mm: 9 taps", {45, 21, 11, 2.0f, 2.0f, 2.0f}, 8.0f},
        {"4 mm on 2.5 x 2 x 3.5 mm: 3, 5 and 3 taps", {37, 12, 6, 2.5f, 2.0f, 3.5f}, 4.0f},
        {"8 mm on 3.5 x 3.5 x 4 mm: 5 taps", {45, 9, 7, 3.5f, 3.5f, 4.0f}, 8.0f},
        {"4 mm on 2.5 mm, 150 columns: 3 taps", {150, 6, 5, 2.5f, 2.5f, 2.5f}, 4.0f},
        {"12 mm on 1 mm: 23 taps", {150, 24, 24, 1.0f, 1.0f, 1.0f}, 12.0f},
        {"8 mm on 2.5 mm: 7 taps", {40, 14, 9, 2.5f, 2.5f, 2.5f}, 8.0f},
        {"8 mm on 2 mm: 6 x 5 x 4 voxels, shorter than the 9 taps", {6, 5, 4, 2.0f, 2.0f, 2.0f}, 8.0f},
        {"8 mm on 2 mm: rows of 9 columns, one interior voxel", {9, 10, 3, 2.0f, 2.0f, 2.0f}, 8.0f},
        {"8 mm on 2 mm: 17 columns, two interior rows", {17, 10, 12, 2.0f, 2.0f, 2.0f}, 8.0f},
        {"8 mm on 2 mm: slices of 12 voxels, fewer than sixteen", {3, 4, 12, 2.0f, 2.0f, 2.0f}, 8.0f},
    };
    for (const auto& [width, widthName] : availableVectorWidths())
        for (const Case& c : cases) {
            // A named object, so that it lives to the end of this iteration and covers the
            // smoothing call below.
            const VectorWidthFor limit(width);
            SCOPED_TRACE(widthName);
            const VolumeGrid& g = c.grid;
            std::vector<uint16_t> volume = randomVolume(g, 0, 65535, 21);
            SmoothingKernel kernels[3];
            const float sizes[3] = {g.pixelWidth, g.pixelHeight, g.sliceDistance};
            for (int axis = 0; axis < 3; axis++)
                ASSERT_TRUE(makeSmoothingKernel(c.fwhm / sizes[axis], kernels[axis])) << c.name;
            const int extent[3] = {g.columns, g.rows, g.slices};
            // Distance in the array between neighbours along each axis. For 37 columns and 12 rows
            // these are 1, 37 and 444.
            const std::size_t stride[3] = {1, static_cast<std::size_t>(g.columns),
                                           static_cast<std::size_t>(g.columns) * static_cast<std::size_t>(g.rows)};
            // Floats hold every 16-bit value exactly, so the copy loses nothing.
            std::vector<float> pass(volume.begin(), volume.end()), next(pass.size());
            // The order x, y, z is part of the expected result: each pass rounds its output, so
            // another order could differ in the last unit.
            for (int axis = 0; axis < 3; axis++) {
                const SmoothingKernel& k = kernels[axis];
                for (int z = 0; z < g.slices; z++)
                    for (int y = 0; y < g.rows; y++)
                        for (int x = 0; x < g.columns; x++) {
                            const int at[3] = {x, y, z};
                            const std::size_t i = voxelIndex(g, x, y, z);
                            float sum = 0.0f;
                            for (int o = -k.halfWidth; o <= k.halfWidth; o++) {
                                const int n = at[axis] + o;
                                // The forward step is added before the half-width is taken off
                                // again, so no negative number is converted to size_t: offset -2
                                // of a half-width of 4 adds 2 strides and subtracts 4. Outside the
                                // volume the centre voxel stands in. At x = 0 with 9 taps it
                                // therefore takes the weight of the four left taps besides its
                                // own.
                                const float sample =
                                    n >= 0 && n < extent[axis]
                                        ? pass[i + static_cast<std::size_t>(o + k.halfWidth) * stride[axis] -
                                               static_cast<std::size_t>(k.halfWidth) * stride[axis]]
                                        : pass[i];
                                // The float sum depends on the order of its additions, so the taps
                                // are added strictly from first to last.
                                sum += k.taps[k.halfWidth + o] * sample;
                            }
                            // Clamping comes first, so the largest value before the cut is
                            // 65535.5, which becomes 65535 and still fits. Adding a half and
                            // cutting rounds to the nearest integer, after each axis and not just
                            // at the end.
                            next[i] = static_cast<float>(static_cast<int>(std::clamp(sum, 0.0f, 65535.0f) + 0.5f));
                        }
                // The output of this axis becomes the input of the next; after the third swap pass
                // holds the final volume.
                pass.swap(next);
            }
            SmoothingScratch scratch;
            scratch.prepare(g);
            ASSERT_TRUE(smoothVolumeGaussian(volume.data(), g, c.fwhm, scratch)) << c.name;
            // Differences are counted, so a failure reports one number and not two whole volumes.
            std::size_t differing = 0;
            for (std::size_t i = 0; i < volume.size(); i++)
                differing += volume[i] != static_cast<uint16_t>(pass[i]) ? 1 : 0;
            EXPECT_EQ(differing, 0u) << c.name;
        }
}

// Smoothed from a source into another volume: the volume that smoothing in place gives, the source
// as it was; a width of 0 copies it, and a kernel that is too long writes nothing.
TEST(GaussianSmoothing, FromASourceIntoAnotherVolumeEqualsSmoothingInPlace) {
    const VolumeGrid grid{37, 12, 9, 2.0f, 2.5f, 3.0f};
    const std::vector<uint16_t> source = randomVolume(grid, 0, 65535, 8);
    struct Case {
        const char* name;
        float fwhm;
        bool done;
        bool smooths;
    };
    // 120 mm is 60 voxels along x but only 48 along y and 40 along z, so the x axis alone makes
    // the kernel too long.
    const std::vector<Case> cases = {{"8 mm", 8.0f, true, true},
                                     {"width 0", 0.0f, true, false},
                                     {"kernel longer than 101 taps", 120.0f, false, false}};
    // One scratch serves all cases and both forms of the call, so what an earlier call left in it
    // must not affect a later one.
    SmoothingScratch scratch;
    scratch.prepare(grid);
    for (const Case& c : cases) {
        std::vector<uint16_t> inPlace = source;
        EXPECT_EQ(smoothVolumeGaussian(inPlace.data(), grid, c.fwhm, scratch), c.done) << c.name;
        // A fill value that makes writes visible: after a refusal the destination must still hold
        // it everywhere.
        const std::vector<uint16_t> untouched(grid.voxelCount(), 0xBEEF);
        std::vector<uint16_t> destination = untouched;
        const std::vector<uint16_t> sourceBefore = source;
        EXPECT_EQ(smoothVolumeGaussian(source.data(), destination.data(), grid, c.fwhm, scratch), c.done) << c.name;
        // For width 0 the in-place volume is still the source, so this comparison also demands a
        // full copy into the destination.
        EXPECT_EQ(destination, c.done ? inPlace : untouched) << c.name;
        EXPECT_EQ(source, sourceBefore) << c.name;
        if (c.done) {
            // Guards against both forms agreeing merely because neither of them smoothed: at 8 mm
            // the result has to differ from the source.
            EXPECT_EQ(destination != source, c.smooths) << c.name;
        }
    }
}

} // namespace
