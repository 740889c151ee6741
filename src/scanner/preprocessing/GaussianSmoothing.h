#pragma once
// Separable three-dimensional Gaussian smoothing of one 16-bit volume in place.

#include "core/CacheAlignedVector.h"
#include "core/VolumeGrid.h"

#include <cstdint>
#include <vector>

constexpr int maxSmoothingKernelLength = 101;

struct SmoothingKernel {
    int halfWidth = 0;
    double sigma = 0.0; // voxels
    // taps[halfWidth + i] weighs offset i; they sum to 1.
    float taps[maxSmoothingKernelLength] = {};

    int length() const { return 2 * halfWidth + 1; }
};

// The kernel for a full width at half maximum of widthInVoxels: half-width round(0.9 * width),
// sigma width / sqrt(8 ln 2). False when it would be longer than 101 taps or the width is not a
// finite number of at least 0.
bool makeSmoothingKernel(float widthInVoxels, SmoothingKernel& kernel);

// The working storage of the smoothing, sized once per run. The passes hold their rounded 16-bit
// results as floats (exact for integers up to 65535), so that no pass converts its input sample by
// sample. On cache-line boundaries: the passes read and write them 64 bytes at a time.
struct SmoothingScratch {
    CacheAlignedVector<float> input;  // one slice of the volume
    CacheAlignedVector<float> rows;   // that slice smoothed along x
    CacheAlignedVector<float> slices; // a ring of slices smoothed along x and y; room for every slice

    // Allocates for the grid unless already sized for it (std::bad_alloc when memory runs out).
    void prepare(const VolumeGrid& grid);
};

// Smooths volume along x, then y, then z, storing each pass rounded to 16 bits and limited to
// 0 .. 65535. A neighbour outside the volume counts with the voxel's own value. The passes run
// slice by slice in one sweep over the volume: a slice is written once the z kernel has passed it. False, with the
// volume unchanged, when a kernel would be longer than 101 taps or the grid has no positive size;
// a width of 0 or less leaves the volume unchanged and counts as done. scratch must be prepared.
bool smoothVolumeGaussian(uint16_t* volume, const VolumeGrid& grid, float fwhmMillimetres, SmoothingScratch& scratch);

// The same from source into volume (the same samples, or another volume of the grid's size that
// does not overlap it): source is left as it is. A width of 0 or less copies it.
bool smoothVolumeGaussian(const uint16_t* source, uint16_t* volume, const VolumeGrid& grid, float fwhmMillimetres,
                          SmoothingScratch& scratch);
