#pragma once
// The geometry of a run's volumes: blocks of unsigned 16-bit samples, sample (x, y, z) at
// (z * rows + y) * columns + x, and the voxel sizes in mm.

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
    // Positive dimensions and finite, positive voxel sizes.
    bool isUsable() const;
};
