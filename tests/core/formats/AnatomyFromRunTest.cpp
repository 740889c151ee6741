/*
 * Builds 256 x 256 x 256 byte cubes from stacks of 16-bit slices and checks them in two ways. A
 * synthetic volume is resampled and handed, with its source, to a Python script that judges the
 * result by its exit code. Small or constant stacks, whose voxels can be worked out by hand, pin
 * down the covered block, the end slices, the grey window and mirroring.
 */
#include "core/formats/AnatomyFromRun.h"
#include "core/ByteOrder.h"
#include "support/FormatsTestSupport.h"
#include "core/formats/VmrFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Cube = std::vector<unsigned char>;

unsigned char at(const Cube& cube, int inner, int middle, int outer) {
    // The inner index runs fastest and the outer one slowest.
    return cube[(static_cast<size_t>(outer) * 256 + middle) * 256 + inner];
}

// A smooth head-like volume with values above 32767 in its bright core.
std::vector<uint16_t> phantom(int columns, int rows, int slices) {
    std::vector<uint16_t> samples(static_cast<size_t>(columns) * rows * slices);
    size_t i = 0;
    for (int s = 0; s < slices; s++)
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < columns; c++) {
                const double dx = (c - columns / 2.0) / columns, dy = (r - rows / 2.0) / rows;
                const double dz = (s - slices / 2.0) / slices;
                const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                // Inside the radius the values stay between 9000 and 36970, so the cast to 16 bits
                // can't overflow. The modulo term adds 0 to 970 in steps of 97, which gives
                // neighbouring samples different values and breaks the symmetry of the sphere.
                samples[i++] =
                    static_cast<uint16_t>(d < 0.45 ? 36000 - 60000 * d + 97 * ((c * 7 + r * 3 + s) % 11) : 50);
            }
    return samples;
}

Cube build(const SliceStackSource& source) {
    // Filled with a non-zero byte so that a voxel the build leaves unwritten shows up where the
    // tests expect 0.
    Cube cube(static_cast<size_t>(anatomyCubeBytes), 0x5a);
    buildAnatomyCubeFromSlices(source, cube.data());
    return cube;
}

ReferenceResult checkWithScipy(const SliceStackSource& s, const Cube& cube) {
    // The directory is deleted on return, so the script has to finish with both files before then.
    QTemporaryDir dir;
    const QString cubePath = dir.filePath(QStringLiteral("cube.raw"));
    const QString sourcePathName = dir.filePath(QStringLiteral("source.raw"));
    const qint64 count = static_cast<qint64>(s.columns) * s.rows * s.slices;
    QByteArray raw(count * 2, Qt::Uninitialized);
    samplesToLittleEndian(s.samples, count, raw.data());
    if (!writeBytes(cubePath, QByteArray(reinterpret_cast<const char*>(cube.data()), anatomyCubeBytes)) ||
        !writeBytes(sourcePathName, raw))
        return {};
    // Nine significant digits are enough to give back the same float when the script parses the
    // text.
    auto number = [](float v) { return QString::number(static_cast<double>(v), 'g', 9); };
    return runReferenceScript(QStringLiteral("tests/core/formats/reference/check_epi_vmr.py"),
                              {cubePath, sourcePathName, QString::number(s.columns), QString::number(s.rows),
                               QString::number(s.slices), number(s.pixelWidth), number(s.pixelHeight),
                               number(s.sliceDistance), number(s.low), number(s.high),
                               s.mirrorSlices ? QStringLiteral("1") : QStringLiteral("0")});
}

TEST(AnatomyFromRun, MatchesScipyTrilinearResampling) {
    struct Case {
        std::string name;
        int columns, rows, slices;
        float pixelWidth, pixelHeight, sliceDistance;
        bool mirror;
    };
    // The in-plane sizes lie on both sides of the cube's edge: 64 pixels of 3.5 mm cover 224
    // voxels, while 96 pixels of 3 mm would need 288.
    const std::vector<Case> cases = {
        {"64 x 64 x 30, 3.5 mm pixels, 4 mm slices", 64, 64, 30, 3.5f, 3.5f, 4.0f, false},
        {"mirrored, unequal pixels", 80, 64, 12, 3.0f, 3.75f, 5.5f, true},
        {"in-plane 256 x 256 of 0.875 mm", 256, 256, 6, 0.875f, 0.875f, 4.0f, false},
        {"wider than the cube", 96, 96, 8, 3.0f, 3.0f, 3.0f, false},
    };
    for (const Case& c : cases) {
        const std::vector<uint16_t> samples = phantom(c.columns, c.rows, c.slices);
        SliceStackSource source;
        source.samples = samples.data();
        source.columns = c.columns;
        source.rows = c.rows;
        source.slices = c.slices;
        source.pixelWidth = c.pixelWidth;
        source.pixelHeight = c.pixelHeight;
        source.sliceDistance = c.sliceDistance;
        // The background of 50 lies below this window and the brightest samples above it, so
        // values beyond both ends are tried.
        source.low = 2000;
        source.high = 33000;
        source.mirrorSlices = c.mirror;
        const Cube cube = build(source);
        const ReferenceResult check = checkWithScipy(source, cube);
        EXPECT_EQ(check.exitCode, 0) << c.name << "\n" << check.output.toStdString();
    }
}

TEST(AnatomyFromRun, CoveredBlockOfThe64By30Run) {
    // Every sample is 1000, which the window maps to 110, so a non-zero voxel marks exactly the
    // covered block.
    const std::vector<uint16_t> samples(64 * 64 * 30, 1000);
    SliceStackSource source{samples.data(), 64, 64, 30, 3.5f, 3.5f, 4.0f, 0, 2150, false};
    const Cube cube = build(source);
    int lowest[3] = {256, 256, 256}, highest[3] = {-1, -1, -1};
    for (int o = 0; o < 256; o++)
        for (int m = 0; m < 256; m++)
            for (int i = 0; i < 256; i++)
                if (at(cube, i, m, o) != 0) {
                    const int idx[3] = {i, m, o};
                    for (int a = 0; a < 3; a++) {
                        lowest[a] = std::min(lowest[a], idx[a]);
                        highest[a] = std::max(highest[a], idx[a]);
                    }
                }
    // The loops cover inner and outer 16..239 (hc = hr = 112) and middle 66..189 (hs = 62); at the
    // edges of those ranges a neighbour falls outside the slices (or beyond half a slice), so the
    // voxels computed are inner and outer 18..237 and middle 68..187.
    EXPECT_EQ(lowest[0], 18);
    // In the plane the block ends at the outer pixel centres: 63 steps of 3.5 mm are 220.5 mm,
    // which hold 220 voxels. Across the slices it reaches half a slice further, so 30 slices of 4
    // mm fill all 120 voxels.
    EXPECT_EQ(highest[0], 237);
    EXPECT_EQ(lowest[2], 18);
    EXPECT_EQ(highest[2], 237);
    EXPECT_EQ(lowest[1], 68);
    EXPECT_EQ(highest[1], 187);
    EXPECT_EQ(at(cube, 128, 128, 128), 110) << "1000 in the window 0..2150: trunc(100 + 10.5)";
}

TEST(AnatomyFromRun, HalfASliceBeyondTheEndsTakesTheEndSlice) {
    // Slices of 50, 100 and 150, 10 mm apart; the window 0.25..215.25 maps a value v to trunc(v + 10.25).
    std::vector<uint16_t> samples(3 * 4 * 4);
    for (int s = 0; s < 3; s++)
        std::fill(samples.begin() + s * 16, samples.begin() + (s + 1) * 16, static_cast<uint16_t>(50 * (s + 1)));
    SliceStackSource source{samples.data(), 4, 4, 3, 1.0f, 1.0f, 10.0f, 0.25f, 215.25f, false};
    const Cube cube = build(source);
    struct Case {
        int middle;
        unsigned char expected;
        const char* why;
    };
    // Voxel m lies at slice position (m - 127.5) / 10 + 1. For 127 that is 0.95, so the value is
    // 50 + 0.95 * 50 = 97.5, and 97.5 + 10.25 = 107.75 is truncated to 107; rounding would give
    // 108.
    for (const Case& c : {Case{112, 0, "0.55 slices before the first"}, Case{113, 60, "0.45 slices before the first"},
                          Case{127, 107, "0.95 of the way from slice 0 to 1"},
                          Case{142, 160, "0.45 slices after the last"}, Case{143, 0, "0.55 slices after the last"}})
        EXPECT_EQ(at(cube, 127, c.middle, 127), c.expected) << c.why;
}

TEST(AnatomyFromRun, WindowAndMirror) {
    const std::vector<uint16_t> samples = phantom(32, 32, 10);
    SliceStackSource source{samples.data(), 32, 32, 10, 4.0f, 4.0f, 5.0f, 3000, 3000, false};
    SliceStackSource widened = source;
    widened.high = 3001;
    EXPECT_EQ(build(source), build(widened)) << "high equal to low counts as low + 1";

    SliceStackSource mirrored = source;
    mirrored.mirrorSlices = true;
    const Cube plain = build(source), flipped = build(mirrored);
    // Collected in one flag so that a wrong build gives one failure instead of thousands. The
    // steps of 3 and 5 only thin out the comparison, while the mirrored middle axis is checked in
    // full.
    bool mirroredEverywhere = true;
    for (int o = 0; o < 256; o += 3)
        for (int m = 0; m < 256; m++)
            for (int i = 0; i < 256; i += 5)
                mirroredEverywhere = mirroredEverywhere && at(plain, i, m, o) == at(flipped, i, 255 - m, o);
    EXPECT_TRUE(mirroredEverywhere);
    // Without this check, a build that ignored the flag could pass on a volume that is symmetric
    // along the slices.
    EXPECT_NE(plain, flipped);
}

} // namespace
