#pragma once
// The document's display tables and per-voxel masks, on plain arrays. Volumes are stored slice
// after slice, row after row: voxel (x, y, z) at (z * rows + y) * columns + x.

#include <cstddef>

inline constexpr int greyLevels = 216;
inline constexpr int mapColors = 20;

// Grey levels 0..215 from the display contrast angle (degrees), brightness offset and the R, G, B
// factors, in single precision as the views expect them.
void fillGreyLookUpTable(unsigned char table[3][greyLevels], int contrastAngle, int brightness,
                         const float colorFactor[3]);
// Ten colours from orange to yellow, then ten from blue to green.
void fillMapColorRamp(unsigned char ramp[3][mapColors]);

// mask[v] = 1 where volume[v] > threshold, for the slices 1 .. slices - 2; everything else 0.
void buildIntensityMask(const unsigned short* volume, int columns, int rows, int slices, unsigned short threshold,
                        unsigned char* mask);

// Voxels equal to label & 255, or below 255 for label -1.
std::size_t countLabelledVoxels(const unsigned char* volume, std::size_t voxels, int label);
