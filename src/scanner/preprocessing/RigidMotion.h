#pragma once
// Rigid-body motion of one 16-bit volume: the volume grid, the trilinear resampling with six
// parameters, and the Levenberg-Marquardt fit of those parameters to a target volume.
//
// Volumes are blocks of unsigned 16-bit samples, sample (x, y, z) at (z * rows + y) * columns + x.
// The parameters are, in this order, translations x, y, z in mm and rotations about x, y, z in
// degrees. Resampling with them writes at destination voxel p (in mm from the volume centre) the
// source at Rx(rx) * Ry(ry) * Rz(rz) * p - t: a fit that returns them has found where the target's
// voxels lie in the source.

#include "core/VolumeGrid.h"
#include "scanner/preprocessing/GaussianSmoothing.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum MotionParameter {
    TranslationX,
    TranslationY,
    TranslationZ,
    RotationX,
    RotationY,
    RotationZ,
    MotionParameterCount
};

// Which voxels the fit uses.
struct MotionSampling {
    int step[3] = {1, 1, 1};      // along x, y, z
    int intensityThreshold = 100; // a voxel is used when target and resampled source both exceed it
};

// Every 16th of the matrix along each axis, at least every voxel: 4, 4, 1 for 64 x 64 x 30.
MotionSampling motionSamplingFor(const VolumeGrid& grid);

// The fit makes at most this many steps after the first; the log header states it.
constexpr int motionMaxIterations = 10;

// Writes source moved by params into destination (both grid.voxelCount() samples, not overlapping).
// Where all eight neighbours of the source position lie inside the volume the value is their
// trilinear interpolation, rounded half up; elsewhere the nearest voxel when it lies inside, else 0.
void resampleVolumeRigidBody(const uint16_t* source, uint16_t* destination, const VolumeGrid& grid,
                             const float params[MotionParameterCount]);

// The normal equations of the fit at one set of parameters. Arrays are one-based (index 0 unused)
// so that the Gauss-Jordan routine takes their rows directly.
struct MotionNormalEquations {
    double alpha[MotionParameterCount + 1][MotionParameterCount + 1] = {};
    double beta[MotionParameterCount + 1] = {};
    double chiSquare = 0.0;
    int usedVoxels = 0;
};

// Evaluates the fit at params over the sampled voxels (slices 1 .. slices - 2, rows and columns
// 2 .. size - 3) that exceed the intensity threshold in the target and in the resampled source.
// The derivatives of the resampled intensity with respect to the parameters, per mm and per
// degree, come from its central differences along x, y and z and, for the rotations, their cross
// products with the voxel's position from the volume centre. Only the used voxels are resampled.
void motionNormalEquations(const uint16_t* target, const uint16_t* source, const VolumeGrid& grid,
                           const MotionSampling& sampling, const double params[MotionParameterCount + 1],
                           MotionNormalEquations& out);

// Working state of one fit: no heap, so that a fit per volume allocates nothing.
struct MotionFitState {
    double params[MotionParameterCount + 1] = {}; // one-based
    double lambda = -1.0;                         // negative before the first step
    double previousChiSquare = 0.0;
    MotionNormalEquations current;
    MotionNormalEquations trial;
    int minimumUsedVoxels = 0; // set by the first step
    int latestUsedVoxels = 0;  // of the latest evaluation, accepted or not
    bool failed = false;
};

// The fewest voxels a fit may rest on: a tenth of the sampled target voxels above the intensity
// threshold, and never fewer than the six parameters. A volume that offers fewer (nothing, or a
// single bright spot) gives no fit; a trial that loses more cannot count as a better fit, since
// the residual sums over the used voxels only.
int minimumMotionFitVoxels(const uint16_t* target, const VolumeGrid& grid, const MotionSampling& sampling);

// One Levenberg-Marquardt step. Returns the chi-square of the accepted parameters. Sets
// state.failed (and the process-wide motionFitFailed, with all parameters 0) when the start uses
// fewer than the minimum of voxels, or the normal matrix is all zero or singular. A trial that
// uses fewer than the minimum is rejected.
double motionLevenbergMarquardtStep(const uint16_t* target, const uint16_t* source, const VolumeGrid& grid,
                                    const MotionSampling& sampling, MotionFitState& state);

struct MotionFitResult {
    int iterations = 0; // the log's count: k + 1 for the loop counter k; 0 when no fit took place
    int usedVoxels = 0; // of the latest evaluation
    bool failed = false;
};

// Fits params (in: the start, out: the result) so that the resampled source matches the target.
// A failed fit, a grid that is not usable, or any fit while motionFitFailed is set gives all
// parameters 0.
MotionFitResult fitRigidMotion(const uint16_t* target, const uint16_t* source, const VolumeGrid& grid,
                               const MotionSampling& sampling, float params[MotionParameterCount]);

// The width (full width at half maximum, mm) of the Gaussian that target and source pass through
// before estimateRigidMotion fits them: 8 mm, or two of the largest voxel size when that is more.
// The coarse voxels of a run undersample the fine structure of a head; trilinear interpolation of
// that content gives a rugged chi-square whose steps stop far from the true motion (about 1 mm
// off at 3.5 x 3.5 x 4 mm voxels), and differences of neighbours that do not follow it. Smoothed
// alike, the volumes still differ by the same rigid motion, and the fit meets a smooth chi-square.
float motionFitSmoothingWidth(const VolumeGrid& grid);

// The working storage of estimateRigidMotion, sized once per run.
struct MotionFitWorkspace {
    std::vector<uint16_t> target;                // the target that smoothedTarget was made from
    CacheAlignedVector<uint16_t> smoothedTarget; // valid when targetSmoothed
    CacheAlignedVector<uint16_t> smoothedSource;
    SmoothingScratch smoothing;
    bool targetSmoothed = false;

    // Allocates for the grid unless already sized for it (std::bad_alloc when memory runs out).
    void prepare(const VolumeGrid& grid);
};

// fitRigidMotion of the source to the target, both smoothed with motionFitSmoothingWidth (as read
// when that width needs a kernel longer than 101 taps). The smoothed target is kept and made again
// only when the target's samples changed. workspace must be prepared for the grid.
MotionFitResult estimateRigidMotion(const uint16_t* target, const uint16_t* source, const VolumeGrid& grid,
                                    const MotionSampling& sampling, float params[MotionParameterCount],
                                    MotionFitWorkspace& workspace);

// Set by a fit that found too few usable voxels or a singular normal matrix; from then on every
// fit gives zero parameters. The main window reports it once after the run and clears it.
extern bool motionFitFailed;
