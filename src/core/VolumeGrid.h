#pragma once
// The grid of one volume: columns, rows and slices, voxel (x, y, z) at (z * rows + y) * columns + x,
// and, where a computation needs them, the voxel sizes in mm.

#include <QtGlobal>

#include <cmath>
#include <cstddef>

struct VolumeGrid {
    int columns = 0;
    int rows = 0;
    int slices = 0;
    float pixelWidth = 0.0f;    // mm along x
    float pixelHeight = 0.0f;   // mm along y
    float sliceDistance = 0.0f; // mm along z: slice thickness plus gap

    std::size_t voxelCount() const {
        return static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * static_cast<std::size_t>(slices);
    }
    qint64 voxels() const { return static_cast<qint64>(columns) * rows * slices; }
    qint64 index(int x, int y, int z) const { return (static_cast<qint64>(z) * rows + y) * columns + x; }
    bool contains(int x, int y, int z) const {
        return x >= 0 && x < columns && y >= 0 && y < rows && z >= 0 && z < slices;
    }
    // Positive dimensions and finite, positive voxel sizes.
    bool isUsable() const {
        const auto positive = [](float size) { return std::isfinite(size) && size > 0.0f; };
        return columns > 0 && rows > 0 && slices > 0 && positive(pixelWidth) && positive(pixelHeight) &&
               positive(sliceDistance);
    }
};
