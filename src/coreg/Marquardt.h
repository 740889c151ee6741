#pragma once
// The Marquardt-Levenberg fit of one pyramid level: the mean squared difference between the test
// level and the reference level resampled onto the test grid (through the inverse transformation)
// is minimised over the flagged parameters. The test level is the fixed image: its gradients and
// the Hessian approximation are computed once per level.

#include "coreg/FitVariables.h"
#include "coreg/Resampling.h"

#include <cstdint>

class Progress;
struct RegistrationParameters;

constexpr int fitParameterCount = 13;

// a (m x n, row-major) becomes U, w the n singular values (not sorted), v (n x n) with a = U diag(w) V^T.
int svdcmp(double* a, int m, int n, double* w, double* v);
// x = V diag(1/w) U^T b, leaving out the terms with w = 0.
int svbksb(const double* u, const double* w, const double* v, int m, int n, const double* b, double* x);
double pythag(double a, double b);

// True in the rotation model (any rotation flag or isoScaling, no skew flag).
bool usesRotationModel(const RegistrationParameters* parameters);

// alpha (13 x 13) = (1/N) sum J J^T over the voxels where mask is non-zero.
void hessianRotation(double* alpha, const uint8_t* test, const GradientVolumes* g, const uint8_t* mask, int nx, int ny,
                     int nz, const double origin[3]);
void hessianAffine(double* alpha, const uint8_t* test, const GradientVolumes* g, const uint8_t* mask, int nx, int ny,
                   int nz, const double origin[3]);
// beta = (1/N) sum J (r - t) and mse = (1/N) sum (r - t)^2 with r the resampled reference.
void gradientRotation(double* beta, double* mse, const uint8_t* test, const uint8_t* resampled,
                      const GradientVolumes* g, const uint8_t* mask, int nx, int ny, int nz, const double origin[3]);
void gradientAffine(double* beta, double* mse, const uint8_t* test, const uint8_t* resampled, const GradientVolumes* g,
                    const uint8_t* mask, int nx, int ny, int nz, const double origin[3]);

int marquardtStep(RegistrationParameters* parameters, FitVariables* fit, double* err, double* lambda,
                  const uint8_t* testLevel, const uint8_t* referenceLevel, const double* referenceCoefficients,
                  const uint8_t* testMaskLevel, const uint8_t* referenceMaskLevel, uint8_t* combinedMask,
                  uint8_t* resampled, const GradientVolumes* gradients, int* accepted, const int* flags,
                  const double* alpha, double* beta, double firstLambda, double lambdaFactor, double epsilon,
                  double minGain, int nx, int ny, int nz);

// 0 on convergence and after the user's abort, 1 after a reported failure.
int optimizeLevel(FitVariables* fit, RegistrationParameters* parameters, const int* flags, const uint8_t* testLevel,
                  const uint8_t* referenceLevel, const uint8_t* testMaskLevel, const uint8_t* referenceMaskLevel,
                  uint8_t* resampled, uint8_t* combinedMask, double* lambda, double firstLambda, double lambdaFactor,
                  double epsilon, double minGain, int nx, int ny, int nz, Progress* progress, int level, int levels,
                  int lastLevel);
