#pragma once
// An analytic head for the motion benchmarks, written for them and evaluated in closed form at any
// position, so that a moved copy is the head evaluated at moved positions: no resampler of the
// program touches it. Each voxel averages 3 x 3 x 3 points of its box (partial volumes at the
// edges), or takes the head at its centre alone; Rician noise is added as a magnitude image has it.

#include "scanner/preprocessing/RigidMotion.h"

#include <cstdint>
#include <vector>

// The rigid map of the parameters in mm from the volume centre: p -> R p - t with
// R = Rx(rx) Ry(ry) Rz(rz), the map under which a fit finds the target's voxels in the source.
struct RigidMap {
    double rotation[3][3];
    double translation[3];
    explicit RigidMap(const float params[MotionParameterCount]);
    void apply(const double p[3], double out[3]) const;
};

// The head's noise-free intensity at p (mm from the volume centre).
double phantomIntensity(const double p[3]);

// The head as the scanner sees it after the head moved by params: voxel u holds the head at
// R^T (u + t), so that fitting this volume to the unmoved one returns params. noiseSigma 0 gives
// the noise-free volume; the seed picks the noise.
std::vector<uint16_t> phantomVolume(const VolumeGrid& grid, const float params[MotionParameterCount], double noiseSigma,
                                    unsigned seed);

// How a voxel takes the head: the mean of 3 x 3 x 3 points of its box (partial volumes), or the
// head at its centre alone (sharp edges that alias, as a scanner without partial-volume blur).
enum class PhantomVoxels { BoxAverage, Centre };
std::vector<uint16_t> phantomVolume(const VolumeGrid& grid, const float params[MotionParameterCount], double noiseSigma,
                                    unsigned seed, PhantomVoxels voxels);

// The voxels whose position error counts: the brain (inside the skull), as a list of voxel
// centres in mm from the volume centre.
std::vector<double> brainPositions(const VolumeGrid& grid);

// The largest distance, over the brain positions, between where the estimated and the true
// parameters put a voxel in the source (mm).
double largestPositionError(const std::vector<double>& brain, const float estimated[MotionParameterCount],
                            const float truth[MotionParameterCount]);
