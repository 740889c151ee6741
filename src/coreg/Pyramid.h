#pragma once
// Image pyramids of byte volumes: each level halves the previous one with the reduce filter of the
// least-squares spline pyramid of the chosen degree. Level 0 is the input cropped to a multiple of
// 2^(levels - 1) along each axis.

#include <cstdint>

int pyramidLevelSizes(int nx, int ny, int nz, int levels, int* nxPerLevel, int* nyPerLevel, int* nzPerLevel);
// The symmetric filter g (g[0] the centre tap) of degree 0, 1 or 3; null for other degrees.
const float* pyramidReduceFilter(int degree, int* length);
void copyIntoVolume(const uint8_t* source, int nx, int ny, int nz, uint8_t* target, int mx, int my, int mz);
void reduceLine(const uint8_t* input, int n, uint8_t* output, const float* g, int gLength);
int reduce2D(const uint8_t* input, int nx, int ny, int nz, uint8_t* output, int mx, int my, int mz, const float* g,
             int gLength);
int reduce3D(const uint8_t* input, int nx, int ny, int nz, uint8_t* output, int mx, int my, int mz, const float* g,
             int gLength);
// Allocates every level (new[]); on failure the levels allocated so far stay for the caller to free.
int buildPyramid(const uint8_t* volume, int levels, uint8_t** pyramid, int* nxPerLevel, int* nyPerLevel,
                 int* nzPerLevel, int nx, int ny, int nz, int zSqueeze, int interpolation);
