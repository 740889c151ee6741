#pragma once
// Whole-volume 16-bit buffers, the intensity statistics that set the display window of the slice
// images, the statistics of a volume's central block, and the grey image of one slice.

#include <QImage>

#include <cstddef>
#include <cstdint>

// slices x rows x columns, or 0 when a dimension is negative or the count does not fit in memory.
std::size_t volumeSampleCount(int slices, int rows, int columns);
// A zeroed block of that many samples, allocated with the C allocator (the document frees its
// buffers with free); nullptr when it cannot be had.
uint16_t* allocateZeroedVolume(int slices, int rows, int columns);

struct IntensityStatistics {
    uint16_t minimum = 65535; // smallest sample
    uint16_t maximum = 0;     // largest sample that did not lower the minimum
    float mean = 0;           // of the samples of at least 100
    float sd = 0;
    int low = 0; // display window: mean -/+ 2 SD
    int high = 0;
};
// One pass in storage order; sums in single precision, the count starting at 1.
IntensityStatistics computeIntensityStatistics(const uint16_t* samples, std::size_t count);

struct CentralBlockStatistics {
    int minimum = 65535;
    int maximum = 0;
    int median = 0;
};
// Over the middle half of the columns and rows, and of the slices when there are 16 or more.
// Throws std::bad_alloc when the block's copy cannot be had.
CentralBlockStatistics computeCentralBlockStatistics(const uint16_t* volume, int columns, int rows, int slices);

// The grey level 0-215 of a sample in the window [low, high]; a level that is not a number counts as 215.
int greyLevel(uint16_t sample, int low, int high);
// The 32-bit RGB image (width x height) of one slice, each pixel the colour of the grey table
// (red, green and blue rows of 216 levels) at the sample's level.
QImage sliceToImage(const uint16_t* slice, int low, int high, int height, int width, const unsigned char (*lut)[216]);
