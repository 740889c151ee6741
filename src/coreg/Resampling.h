#pragma once
// Resampling of a byte volume and its mask through a transformation, and the spatial gradients of
// a volume under its B-spline model. An output voxel r takes its value from the input at
// p = A (r - O) + O - d; the output mask is the input mask at the nearest voxel.

#include "coreg/FitVariables.h"

#include <cstdint>

class Progress;

struct GradientVolumes {
    float* gradX = nullptr;
    float* gradY = nullptr;
    float* gradZ = nullptr;
};

// interpolation 0 nearest, 1 linear, 2 cubic. With a progress dialog a cancel returns 0 with the
// output partly written; the caller asks the dialog.
int resampleVolume(const FitVariables* fit, const uint8_t* input, uint8_t* output, const uint8_t* inputMask,
                   uint8_t* outputMask, int nx, int ny, int nz, int applyGreyScaling, int interpolation,
                   Progress* progress);
// Resamples through the inverse of fit; coefficients are the input's cubic B-spline coefficients
// (interpolation 2) and are ignored for linear interpolation (1).
int resampleVolumeInverse(const FitVariables* fit, const uint8_t* input, const double* coefficients, uint8_t* output,
                          const uint8_t* inputMask, uint8_t* outputMask, int nx, int ny, int nz, int interpolation);
// Exact partial derivatives of the linear (1) or cubic (2) spline model at the voxel centres.
int computeSpatialGradients(GradientVolumes* gradients, const uint8_t* input, int nx, int ny, int nz,
                            int interpolation);
