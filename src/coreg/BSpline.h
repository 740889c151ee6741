#pragma once
// Centred B-splines of degree 0 to 7, the direct B-spline transform (recursive prefilter), a short
// FIR convolution of a line, and the readers and writers that move one line of voxels between a
// volume and a work line. Volumes are flat with x fastest: index x + nx * (y + ny * z). Every line
// is extended mirror-symmetrically with period 2n - 2 (the end samples are not repeated).
// Routines that can fail return 0 for success and 1 after showing their message.

#include <cstdint>

// i mapped into 0..n-1 by the whole-sample mirror rule; every index maps to 0 when n is 1.
inline int mirrorIndex(int i, int n) {
    if (n <= 1)
        return 0;
    const int period = 2 * n - 2;
    int m = (i < 0 ? -i : i) % period;
    return m >= n ? period - m : m;
}

// Rounded to the nearest integer (halves up) and clamped to the registration's grey range 0..225.
uint8_t roundToGreyByte(double v);

double bsplineWeight(int degree, int k, double x);

// Poles (at most three) and gain of the interpolation prefilter of a degree 2..7; 0 poles otherwise.
int bsplinePoles(int degree, double poles[3], double* gain);

void filterLineMirror(const double* input, double* output, int n, double gain, const double* poles, int poleCount);
void filterLineFinite(const double* input, double* output, int n, double gain, const double* poles, int poleCount);
void filterLinePeriodic(const double* input, double* output, int n, double gain, const double* poles, int poleCount);

// boundary: 0 finite, 1 mirror, 2 periodic. Input and output may be the same volume.
int directBSplineTransform(const double* input, double* output, int nx, int ny, int nz, int degree, int boundary);
int directBSplineTransformMirror(const double* input, double* output, int nx, int ny, int nz, int degree);

void convolveLineMirror(const double* input, float* output, int n, int origin, const double* kernel, int kernelLength);

void getRowU8(const uint8_t* volume, int x, int y, int z, int nx, int ny, double* line, int count);
void getColumnU8(const uint8_t* volume, int x, int y, int z, int nx, int ny, double* line, int count);
void getTowerU8(const uint8_t* volume, int x, int y, int z, int nx, int ny, double* line, int count);
void getColumnFloat(const float* volume, int x, int y, int z, int nx, int ny, double* line, int count);
void getTowerFloat(const float* volume, int x, int y, int z, int nx, int ny, double* line, int count);
void putColumnFloat(float* volume, int x, int y, int z, int nx, int ny, const float* line, int count);
void putRowU8(uint8_t* volume, int x, int y, int z, int nx, int ny, const double* line, int count);
void putColumnU8(uint8_t* volume, int x, int y, int z, int nx, int ny, const double* line, int count);
void putTowerU8(uint8_t* volume, int x, int y, int z, int nx, int ny, const double* line, int count);
