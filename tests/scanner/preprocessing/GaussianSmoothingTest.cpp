#include "scanner/preprocessing/GaussianSmoothing.h"

#include "support/PreprocessingTestVolumes.h"
#include "support/ReferenceScript.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        if (!c.ok)
            continue;
        EXPECT_EQ(kernel.halfWidth, c.halfWidth) << c.name;
        if (c.sigma > 0.0) {
            EXPECT_NEAR(kernel.sigma, c.sigma, 1e-3) << c.name;
        }
        float sum = 0.0f;
        for (int i = 0; i < kernel.length(); i++)
            sum += kernel.taps[i];
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << c.name;
        for (int i = 1; i <= kernel.halfWidth; i++) {
            EXPECT_EQ(kernel.taps[kernel.halfWidth - i], kernel.taps[kernel.halfWidth + i]) << c.name;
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

} // namespace
