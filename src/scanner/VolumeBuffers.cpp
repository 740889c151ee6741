/*
 * Allocates sample buffers, measures their intensities and turns slices into colour images. The
 * display path runs from computeIntensityStatistics, whose low and high form a window, through
 * greyLevel, which maps a sample into that window, to sliceToImage, which looks the level up in a
 * colour table. The central block statistics are separate and work on a copy of the samples. The
 * functions share no state and do not check the sample pointers they are given.
 */
#include "scanner/VolumeBuffers.h"

#include "core/Statistics.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

std::size_t volumeSampleCount(int slices, int rows, int columns) {
    if (slices < 0 || rows < 0 || columns < 0)
        return 0;
    // Half the ptrdiff_t range, because each sample takes two bytes and the block's byte size must
    // stay within that range too.
    const auto limit = static_cast<unsigned __int128>(std::numeric_limits<std::ptrdiff_t>::max() / 2);
    // Three factors of at most 31 bits give at most 93, so the 128-bit product cannot overflow
    // before it is compared.
    const unsigned __int128 count =
        static_cast<unsigned __int128>(slices) * static_cast<unsigned>(rows) * static_cast<unsigned>(columns);
    return count > limit ? 0 : static_cast<std::size_t>(count);
}

uint16_t* allocateZeroedVolume(int slices, int rows, int columns) {
    const std::size_t count = volumeSampleCount(slices, rows, columns);
    // A count of 0 stands for an empty volume as well as for a refused size; the dimensions tell
    // which.
    const bool empty = slices == 0 || rows == 0 || columns == 0;
    if (count == 0 && !empty)
        return nullptr;
    // An empty volume still gets a block of its own, so that null always means failure.
    return static_cast<uint16_t*>(std::calloc(count > 0 ? count : 1, sizeof(uint16_t)));
}

IntensityStatistics computeIntensityStatistics(const uint16_t* samples, std::size_t count) {
    IntensityStatistics stats;
    float sum = 0;
    float sumOfSquares = 0;
    std::size_t counted = 1; // starts at 1, as the display window always has
    for (std::size_t i = 0; i < count; i++) {
        const uint16_t sample = samples[i];
        if (sample < stats.minimum)
            stats.minimum = sample;
        else if (sample > stats.maximum)
            stats.maximum = sample;
        // Darker samples still count for minimum and maximum, but stay out of the mean and SD.
        if (sample >= 100) {
            const auto value = static_cast<float>(sample);
            sum += value;
            sumOfSquares += value * value;
            counted++;
        }
    }
    // Never 0, so a buffer without samples of 100 or more gets mean 0 and SD 0.
    const auto n = static_cast<float>(counted);
    stats.mean = sum / n;
    // Single-precision sums can make a near-zero variance negative; that is a spread of 0.
    const float variance = sumOfSquares / n - stats.mean * stats.mean;
    stats.sd = variance > 0 ? std::sqrt(variance) : 0.0f;
    // Both parts are truncated before they are combined. Two samples of 200 give n = 3, mean 133.3
    // and SD 94.3, so the window is 133 - 188 = -55 to 133 + 188 = 321.
    const int mean = static_cast<int>(stats.mean);
    const int twoSD = static_cast<int>(2.0 * static_cast<double>(stats.sd));
    stats.low = mean - twoSD;
    stats.high = twoSD + mean;
    return stats;
}

CentralBlockStatistics computeCentralBlockStatistics(const uint16_t* volume, int columns, int rows, int slices) {
    // The upper bounds are exclusive: 64 columns give x from 16 to 47.
    const int x0 = static_cast<int>(0.25 * columns), x1 = static_cast<int>(0.75 * columns);
    const int y0 = static_cast<int>(0.25 * rows), y1 = static_cast<int>(0.75 * rows);
    const bool thick = slices >= 16;
    const int z0 = thick ? static_cast<int>(0.25 * slices) : 0;
    const int z1 = thick ? static_cast<int>(0.75 * slices) : slices;

    std::vector<uint16_t> block; // one-based for the selection: block[0] is unused
    block.reserve(static_cast<std::size_t>(std::max(0, x1 - x0)) * std::max(0, y1 - y0) * std::max(0, z1 - z0) + 1);
    block.push_back(0);
    CentralBlockStatistics stats;
    for (int z = z0; z < z1; z++)
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const uint16_t sample = volume[(static_cast<std::size_t>(z) * rows + y) * columns + x];
                block.push_back(sample);
                if (sample < stats.minimum)
                    stats.minimum = sample;
                else if (sample > stats.maximum)
                    stats.maximum = sample;
            }
    const auto n = static_cast<unsigned int>(block.size() - 1);
    // Asks for rank n / 2, the fifth of 10 samples; the lower limit of 1 keeps the rank valid for
    // a single sample.
    if (n > 0)
        stats.median = selectKthU16(std::max(1u, n / 2), n, block.data());
    return stats;
}

int greyLevel(uint16_t sample, int low, int high) {
    // Widened to 64 bits because the difference of two extreme ints does not fit an int.
    const int64_t above = int64_t(sample) - low;
    const int64_t width = int64_t(high) - low;
    // An empty window: x / 0 is +infinity above low, -infinity below it and not a number at it.
    if (width == 0)
        return above >= 0 ? 215 : 0;
    // In the window 100 to 300, sample 200 gives 100 / 200 * 215 = 107.5, returned as 107.
    const float level = static_cast<float>(above) / static_cast<float>(width) * 215.0f;
    if (std::isnan(level) || level > 215.0f)
        return 215;
    if (level <= 0.0f)
        return 0;
    return static_cast<int>(level);
}

QImage sliceToImage(const uint16_t* slice, int low, int high, int height, int width, const unsigned char (*lut)[216]) {
    QImage image(width, height, QImage::Format_RGB32);
    // Qt gives a null image for an invalid size or a failed allocation; callers have to test for
    // it.
    if (image.isNull())
        return image;
    for (int y = 0; y < height; y++) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uint16_t* samples = slice + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; x++) {
            const int level = greyLevel(samples[x], low, high);
            // greyLevel stays within 0 to 215, which keeps these lookups inside the 216 entries of
            // each colour row.
            line[x] = qRgb(lut[0][level], lut[1][level], lut[2][level]);
        }
    }
    return image;
}
