/*
 * Checks how a volume is cropped and halved into a pyramid of levels, from the sizes alone up to
 * the filtered voxels. A full reduction is written to disk and judged by an external reference
 * script, while constants and very short lines are checked directly. buildPyramid fills the
 * caller's pointer and size arrays, and the caller then frees each level with delete[].
 */
#include "coreg/Pyramid.h"

#include "coreg/CoregTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/ReferenceScript.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(PyramidSizes, CropToTheCoarsestMultipleAndHalve) {
    struct Case {
        const char* name;
        int n[3];
        int levels;
        std::vector<int> x, z;
    };
    // Sizes are cut to a multiple of 2^(levels - 1) so that every halving is exact: with 3 levels,
    // 250 drops to 248, then 124 and 62. An axis shorter than that multiple becomes 1 throughout.
    const std::vector<Case> cases = {
        {"256 cube, 4 levels", {256, 256, 256}, 4, {256, 128, 64, 32}, {256, 128, 64, 32}},
        {"250 over 3 levels", {250, 16, 1}, 3, {248, 124, 62}, {1, 1, 1}},
        {"one level", {37, 5, 3}, 1, {37}, {3}},
        {"axis too short", {3, 3, 3}, 3, {1, 1, 1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<int> x(static_cast<size_t>(c.levels)), y(x.size()), z(x.size());
        EXPECT_EQ(pyramidLevelSizes(c.n[0], c.n[1], c.n[2], c.levels, x.data(), y.data(), z.data()), c.levels);
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(z, c.z) << c.name;
    }
}

TEST(PyramidReduction, LevelOneEqualsScipyCorrelationThenEverySecondSample) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int n = 32;
    std::vector<uint8_t> volume(static_cast<size_t>(n) * n * n);
    QRandomGenerator random(12);
    size_t i = 0;
    // Values stay between 40 and 179, so the cast to a byte cannot wrap, and the fixed seed
    // repeats the same volume on each run.
    for (int z = 0; z < n; z++)
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++, i++)
                volume[i] = static_cast<uint8_t>(100 + 60 * std::sin(x * 0.3) * std::cos(y * 0.2 + z * 0.25) +
                                                 random.bounded(20));
    std::vector<uint8_t*> levels(2, nullptr);
    int nx[2], ny[2], nz[2];
    ASSERT_EQ(buildPyramid(volume.data(), 2, levels.data(), nx, ny, nz, n, n, n, 1, 2), 0);
    ASSERT_TRUE(writeRaw(dir.filePath("level0.u8"), volume));
    ASSERT_TRUE(
        writeRaw(dir.filePath("level1.u8"), std::vector<uint8_t>(levels[1], levels[1] + (n / 2) * (n / 2) * (n / 2))));
    EXPECT_EQ(std::vector<uint8_t>(levels[0], levels[0] + volume.size()), volume);
    // Level 0 is a separate copy of the input, so it is freed as well.
    for (uint8_t* level : levels)
        delete[] level;
    const ReferenceResult r =
        runReferenceScript("tests/coreg/reference/check_resampling.py", {"pyramid", dir.path(), QString::number(n)});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

TEST(PyramidReduction, ConstantsStayAndShortLinesFollowTheMirrorRule) {
    for (int interpolation : {0, 1, 2}) {
        std::vector<uint8_t> constant(16 * 8 * 4, 77);
        std::vector<uint8_t*> levels(3, nullptr);
        int nx[3], ny[3], nz[3];
        ASSERT_EQ(buildPyramid(constant.data(), 3, levels.data(), nx, ny, nz, 16, 8, 4, 0, interpolation), 0);
        EXPECT_EQ(nz[2], 4); // 2-D mode keeps the slices
        for (int level = 0; level < 3; level++) {
            // Rounding after filtering may shift a constant by one grey level.
            for (int v = 0; v < nx[level] * ny[level] * nz[level]; v++)
                ASSERT_NEAR(levels[static_cast<size_t>(level)][v], 77, 1) << "level " << level;
            delete[] levels[static_cast<size_t>(level)];
        }
    }
    const uint8_t five[5] = {10, 20, 30, 40, 51};
    uint8_t out[3];
    int length = 0;
    const float* pair = pyramidReduceFilter(0, &length);
    reduceLine(five, 5, out, pair, length);
    // Beyond the end the line is mirrored about its last sample without repeating it, so 51 pairs
    // with 40; repeating it would give 51. Five samples yield three.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{15, 35, 46})); // last: (51 + 40) / 2 rounded
    const uint8_t one[1] = {200};
    reduceLine(one, 1, out, pyramidReduceFilter(3, &length), length);
    // With a single sample, every filter tap falls on it.
    EXPECT_EQ(out[0], 200);
}

TEST(PyramidReduction, BadDegreeAndIncoherentSizesAreReported) {
    RecordingDialogHandler dialogs;
    std::vector<uint8_t> v(8, 1), out(8);
    std::vector<uint8_t*> levels(2, nullptr);
    int nx[2], ny[2], nz[2];
    EXPECT_EQ(buildPyramid(v.data(), 2, levels.data(), nx, ny, nz, 2, 2, 2, 1, 5), 1);
    // The degree is refused before any level is allocated, so there is nothing to free.
    EXPECT_EQ(levels[0], nullptr);
    int length = 0;
    const float* g = pyramidReduceFilter(1, &length);
    // Halving 2 x 2 to 1 x 1 is fine, but a 2-D reduction must keep both slices and the output has
    // one.
    EXPECT_EQ(reduce2D(v.data(), 2, 2, 2, out.data(), 1, 1, 1, g, length), 1);
    EXPECT_EQ(dialogs.texts(), (QStringList{"ERROR - Invalid interpolation degree for pyramid computation",
                                            "ERROR - Incoherent 2D pyramid reduction parameters"}));
}
