/*
 * Makes 16-bit volumes in memory, random or smooth, stores and reads them as little-endian
 * samples, and limits the vector width for a scope. A volume is a flat vector of grid.voxelCount()
 * samples, with x running fastest, then y, then z. A test can loop over availableVectorWidths()
 * and hold a VectorWidthFor in each pass, so that the same input goes through each width the
 * processor has.
 */
#pragma once
// Synthetic volumes and raw-file helpers of the preprocessing tests.

#include "scanner/preprocessing/PreprocessingVectors.h"
#include "scanner/preprocessing/RigidMotion.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace preprocessing_test {

// With 4 columns and 3 rows, voxel (1, 2, 1) is at (1 * 3 + 2) * 4 + 1 = 21. The cast of z comes
// first so that the products are formed in size_t. Coordinates are not range-checked.
inline std::size_t voxelIndex(const VolumeGrid& grid, int x, int y, int z) {
    return (static_cast<std::size_t>(z) * grid.rows + y) * grid.columns + x;
}

// Both limits are inclusive and must fit in 16 bits, with low not above high. The same seed
// repeats the same volume within one standard library.
inline std::vector<uint16_t> randomVolume(const VolumeGrid& grid, int low, int high, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> value(low, high);
    std::vector<uint16_t> volume(grid.voxelCount());
    for (uint16_t& sample : volume)
        sample = static_cast<uint16_t>(value(generator));
    return volume;
}

// A smooth head-like blob with some inner structure, background 0: enough texture for a fit.
inline std::vector<uint16_t> texturedBlob(const VolumeGrid& grid) {
    std::vector<uint16_t> volume(grid.voxelCount());
    // The centre falls between two voxels when a size is even: 64 columns give 31.5.
    const double cx = (grid.columns - 1) / 2.0, cy = (grid.rows - 1) / 2.0, cz = (grid.slices - 1) / 2.0;
    for (int z = 0; z < grid.slices; z++)
        for (int y = 0; y < grid.rows; y++)
            for (int x = 0; x < grid.columns; x++) {
                // Distances are scaled to an ellipsoid whose surface is at r2 = 1; with 64 columns
                // it lies 24.32 voxels from the centre along x.
                const double u = (x - cx) / (0.38 * grid.columns), v = (y - cy) / (0.42 * grid.rows),
                             w = (z - cz) / (0.4 * grid.slices);
                const double r2 = u * u + v * v + w * w;
                // A soft edge: nearly 1 at the centre, 0.5 at r2 = 1 and about 0.000006 at r2 = 2,
                // where the sample rounds to 0.
                const double envelope = 1.0 / (1.0 + std::exp((r2 - 1.0) * 12.0));
                // The texture stays between 0.55 and 1.45, so samples are never negative and at
                // most 1305.
                const double texture = 1.0 + 0.25 * std::sin(2.1 * u * 3.0 + 0.7) * std::cos(1.7 * v * 3.0) +
                                       0.2 * std::sin(2.9 * w * 2.0 + 1.3 * u);
                volume[voxelIndex(grid, x, y, z)] = static_cast<uint16_t>(std::lround(900.0 * envelope * texture));
            }
    return volume;
}

inline bool writeRaw(const QString& path, const std::vector<uint16_t>& volume) {
    QByteArray bytes(static_cast<qsizetype>(volume.size() * 2), '\0');
    // Splitting by shifts puts the low byte first whatever the host's byte order: 0x0102 is stored
    // as 02 01.
    for (std::size_t i = 0; i < volume.size(); i++) {
        bytes[static_cast<qsizetype>(2 * i)] = static_cast<char>(volume[i] & 0xff);
        bytes[static_cast<qsizetype>(2 * i + 1)] = static_cast<char>(volume[i] >> 8);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Empty when the file does not hold exactly voxels little-endian samples.
inline std::vector<uint16_t> readRaw(const QString& path, std::size_t voxels) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The exact size is also what keeps the indexing below within the bytes.
    if (static_cast<std::size_t>(bytes.size()) != voxels * 2)
        return {};
    std::vector<uint16_t> volume(voxels);
    // Each byte goes through uint8_t first, because a signed char such as 0xFF would become -1 and
    // fill the upper bits.
    for (std::size_t i = 0; i < voxels; i++)
        volume[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[static_cast<qsizetype>(2 * i)]) |
                                          (static_cast<uint8_t>(bytes[static_cast<qsizetype>(2 * i + 1)]) << 8));
    return volume;
}

// An unreadable file and an empty one both give an empty array.
inline QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every vector width the processor runs, with its name: portable first.
inline std::vector<std::pair<PreprocessingVectors, const char*>> availableVectorWidths() {
    std::vector<std::pair<PreprocessingVectors, const char*>> widths;
    for (const auto& width :
         {std::pair{PreprocessingVectors::portable, "portable"}, std::pair{PreprocessingVectors::avx2, "AVX2"},
          std::pair{PreprocessingVectors::avx512, "AVX-512"}})
        if (preprocessingVectorsAvailable(width.first))
            widths.push_back(width);
    return widths;
}

// Limits the vector width for one scope, and goes back to the widest the processor runs after it.
class VectorWidthFor {
public:
    explicit VectorWidthFor(PreprocessingVectors widest) { limitPreprocessingVectors(widest); }
    // The limit goes to the widest setting, not to the one before, so nested scopes would end the
    // outer limit early. Copying is deleted for the same reason: a copy's destructor would lift
    // the limit.
    ~VectorWidthFor() { limitPreprocessingVectors(PreprocessingVectors::avx512); }
    VectorWidthFor(const VectorWidthFor&) = delete;
    VectorWidthFor& operator=(const VectorWidthFor&) = delete;
};

} // namespace preprocessing_test
