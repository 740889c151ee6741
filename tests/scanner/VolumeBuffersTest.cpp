// Intensity statistics, the central block and the slice images; the display window and the
// images are checked against a numpy recomputation.
#include "scanner/VolumeBuffers.h"
#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdlib>
#include <vector>

namespace {

// A colour table of three channels with 216 levels each. Level 0 gives (0, 215, 0) and level 215
// gives (255, 0, 150), so a swapped channel or a level off by one changes the pixel.
struct GreyTable {
    unsigned char lut[3][216];
    GreyTable() {
        // Three different channels, so that a channel mix-up shows.
        for (int level = 0; level < 216; level++) {
            lut[0][level] = static_cast<unsigned char>(level * 255 / 215);
            lut[1][level] = static_cast<unsigned char>(215 - level);
            lut[2][level] = static_cast<unsigned char>(level % 7 * 30);
        }
    }
};

// Writes the bytes as they lie in memory, in the machine's own byte order. A short write counts as
// failure, and the file is closed on return, so it is complete before the script reads it.
bool writeRaw(const QString& path, const void* data, qint64 bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(static_cast<const char*>(data), bytes) == bytes;
}

// Writes the volume, the table, the statistics and the images of every slice for the reference script.
void checkAgainstNumpy(const std::vector<uint16_t>& volume, int columns, int rows, int slices) {
    // The folder and its files are removed when this function returns, so the script has to run
    // inside it.
    QTemporaryDir dir;
    const GreyTable grey;
    const IntensityStatistics stats = computeIntensityStatistics(volume.data(), volume.size());
    std::vector<uint32_t> pixels;
    for (int z = 0; z < slices; z++) {
        // All slices share the window of the whole volume. The offset is computed in size_t from
        // the first factor on, so that a large volume does not overflow int.
        const QImage image = sliceToImage(volume.data() + std::size_t(z) * rows * columns, stats.low, stats.high, rows,
                                          columns, grey.lut);
        // A failed ASSERT leaves only this helper; the calling test goes on after it.
        ASSERT_EQ(image.format(), QImage::Format_RGB32);
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < columns; x++)
                pixels.push_back(image.pixel(x, y));
    }
    ASSERT_TRUE(writeRaw(dir.filePath("volume.u16"), volume.data(), qint64(volume.size() * 2)));
    ASSERT_TRUE(writeRaw(dir.filePath("lut.u8"), grey.lut, sizeof(grey.lut)));
    ASSERT_TRUE(writeRaw(dir.filePath("image.u32"), pixels.data(), qint64(pixels.size() * 4)));
    QFile text(dir.filePath("results.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The order of these fields is what the script relies on. Nine significant digits carry a
    // float through text without loss. The temporary stream is flushed at the end of the
    // statement, before the file is closed.
    QTextStream(&text) << columns << ' ' << rows << ' ' << slices << '\n'
                       << stats.minimum << ' ' << stats.maximum << ' '
                       << QString::asprintf("%.9g %.9g", stats.mean, stats.sd) << ' ' << stats.low << ' ' << stats.high
                       << '\n';
    text.close();
    const ReferenceResult result = runReferenceScript("tests/scanner/reference/check_intensity.py", {dir.path()});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST(VolumeBuffers, AllZeroVolumeMatchesNumpy) {
    const std::vector<uint16_t> zeros(16 * 12 * 3, 0);
    const IntensityStatistics stats = computeIntensityStatistics(zeros.data(), zeros.size());
    EXPECT_EQ(stats.minimum, 0);
    EXPECT_EQ(stats.maximum, 0);
    EXPECT_EQ(stats.mean, 0.0f);
    EXPECT_EQ(stats.sd, 0.0f);
    // The window of an all-zero volume is empty, from 0 to 0, so the images made from it also
    // cover the case where its width cannot be a divisor.
    EXPECT_EQ(stats.low, 0);
    EXPECT_EQ(stats.high, 0);
    checkAgainstNumpy(zeros, 16, 12, 3);
}

TEST(VolumeBuffers, RampVolumeMatchesNumpy) {
    const int columns = 64, rows = 48, slices = 6;
    std::vector<uint16_t> ramp(std::size_t(columns) * rows * slices);
    for (std::size_t i = 0; i < ramp.size(); i++)
        ramp[i] = static_cast<uint16_t>((i * 3) % 4000);
    checkAgainstNumpy(ramp, columns, rows, slices);
}

TEST(VolumeBuffers, StatisticsQuirks) {
    struct Case {
        const char* name;
        std::vector<uint16_t> samples;
        uint16_t minimum, maximum;
        float mean;
    };
    // The mean divides the sum of the samples from 100 up by their count plus one. For 500, 100,
    // 200 that is 800 / 4, although 500 is left out of the maximum; for 99, 100 it is 100 / 2. The
    // extra one also keeps the empty volume from dividing by zero.
    const std::vector<Case> cases = {
        {"the first sample only sets the minimum", {500, 100, 200}, 100, 200, 800.0f / 4},
        {"samples of 99 are not in the mean", {99, 99}, 99, 99, 0.0f},
        {"samples of 100 are, over a count that starts at 1", {99, 100}, 99, 100, 50.0f},
        {"an empty volume", {}, 65535, 0, 0.0f},
    };
    for (const Case& c : cases) {
        const IntensityStatistics stats = computeIntensityStatistics(c.samples.data(), c.samples.size());
        EXPECT_EQ(stats.minimum, c.minimum) << c.name;
        EXPECT_EQ(stats.maximum, c.maximum) << c.name;
        EXPECT_FLOAT_EQ(stats.mean, c.mean) << c.name;
    }
    // A constant volume: window mean -/+ int(2 SD), the SD of the count that starts at 1.
    const std::vector<uint16_t> constant(99, 1000);
    const IntensityStatistics stats = computeIntensityStatistics(constant.data(), constant.size());
    EXPECT_FLOAT_EQ(stats.mean, 990.0f);
    EXPECT_NEAR(stats.sd, 99.4987f, 0.01f);
    EXPECT_EQ(stats.low, 990 - 198);
    EXPECT_EQ(stats.high, 990 + 198);
}

TEST(VolumeBuffers, CentralBlock) {
    struct Case {
        int slices;
        int minimum, maximum, median;
    };
    // Inside the block (columns and rows 16-47) the samples are 1000 + slice, outside 7.
    for (const Case& c : {Case{12, 1000, 1011, 1005}, Case{16, 1004, 1011, 1007}}) {
        std::vector<uint16_t> volume(std::size_t(64) * 64 * c.slices);
        for (int z = 0; z < c.slices; z++)
            for (int y = 0; y < 64; y++)
                for (int x = 0; x < 64; x++) {
                    const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48 && (c.slices < 16 || (z >= 4 && z < 12));
                    volume[(std::size_t(z) * 64 + y) * 64 + x] = static_cast<uint16_t>(inside ? 1000 + z : 7);
                }
        const CentralBlockStatistics stats = computeCentralBlockStatistics(volume.data(), 64, 64, c.slices);
        EXPECT_EQ(stats.minimum, c.minimum) << c.slices << " slices";
        EXPECT_EQ(stats.maximum, c.maximum) << c.slices << " slices";
        EXPECT_EQ(stats.median, c.median) << c.slices << " slices";
    }
}

TEST(VolumeBuffers, GreyLevels) {
    struct Case {
        const char* name;
        uint16_t sample;
        int low, high, level;
    };
    // Levels run from 0 to 215 and fractions are cut: 100 * 215 / 200 = 107.5 gives 107. An empty
    // window turns into a threshold, with 215 from its value upwards. In the reversed window both
    // differences are negative and their quotient is 107 again, where comparing the sample with
    // high alone would give 215.
    const std::vector<Case> cases = {
        {"at high", 300, 100, 300, 215},          {"halfway", 200, 100, 300, 107},
        {"above high", 4000, 100, 300, 215},      {"at low", 100, 100, 300, 0},
        {"below low", 50, 100, 300, 0},           {"empty window, above", 101, 100, 100, 215},
        {"empty window, at", 100, 100, 100, 215}, {"empty window, below", 99, 100, 100, 0},
        {"negative low", 0, -50, 50, 107},        {"reversed window", 200, 300, 100, 107},
    };
    for (const Case& c : cases)
        EXPECT_EQ(greyLevel(c.sample, c.low, c.high), c.level) << c.name;
}

TEST(VolumeBuffers, ZeroedBlocksAndImpossibleSizes) {
    EXPECT_EQ(volumeSampleCount(30, 64, 64), std::size_t(30 * 64 * 64));
    // A negative size and a product too large for size_t both count as 0 samples.
    EXPECT_EQ(volumeSampleCount(-1, 64, 64), 0u);
    EXPECT_EQ(volumeSampleCount(2147483647, 2147483647, 2147483647), 0u);
    uint16_t* block = allocateZeroedVolume(3, 5, 7);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 3 * 5 * 7; i++)
        ASSERT_EQ(block[i], 0) << i;
    // The block belongs to the caller and is released with std::free, so it must come from the
    // malloc family and not from new.
    std::free(block);
    EXPECT_EQ(allocateZeroedVolume(2147483647, 2147483647, 2147483647), nullptr);
    EXPECT_EQ(allocateZeroedVolume(-3, 5, 7), nullptr);
    // Zero slices are a valid empty volume and give a pointer that is not null, unlike a negative
    // size. A sample count of 0 alone therefore does not mean failure.
    uint16_t* empty = allocateZeroedVolume(0, 64, 64);
    EXPECT_NE(empty, nullptr);
    std::free(empty);
}

} // namespace
