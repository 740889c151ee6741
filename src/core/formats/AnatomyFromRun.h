#pragma once
// The 256-cube anatomical volumes built from a run's own slices (the EPI and the in-plane volume):
// trilinear resampling to 1 mm voxels around the cube centre and intensities mapped to 10..225.
// Cube axes: inner (x) = source rows, middle (y) = source slices, outer (z) = source columns.

#include <cstdint>

struct SliceStackSource {
    const uint16_t* samples = nullptr; // (slice x rows + row) x columns + column
    int columns = 0;
    int rows = 0;
    int slices = 0;
    float pixelWidth = 1;    // mm along the columns
    float pixelHeight = 1;   // mm along the rows
    float sliceDistance = 1; // mm, thickness plus gap
    float low = 0;           // intensity window; high <= low counts as low + 1
    float high = 1;
    bool mirrorSlices = false; // mirror the middle axis
};

// Fills the 256^3 cube (all of it: voxels outside the resampled block become 0).
void buildAnatomyCubeFromSlices(const SliceStackSource& source, unsigned char* cube);
