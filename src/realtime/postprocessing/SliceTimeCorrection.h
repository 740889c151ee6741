#pragma once
// Slice scan-time correction of a stored run: every voxel's time course is resampled so that all
// slices of a volume refer to the acquisition time of the first slice acquired.

#include "core/VolumeGrid.h"

enum class SliceInterleaving {
    None,            // slices acquired in scanning order
    FromFirstSlice,  // the first slice of the scanning direction, then every second one
    FromSecondSlice, // the second slice of the scanning direction first (even slice counts)
};

enum class SliceTimeInterpolation { Linear, CubicSpline, Sinc };

struct SliceTimingOptions {
    bool descending = false; // scanning direction; ascending otherwise
    SliceInterleaving interleaving = SliceInterleaving::None;
    SliceTimeInterpolation interpolation = SliceTimeInterpolation::Linear;
    float TR = 0.0f;             // ms
    float interSliceTime = 0.0f; // ms
};

// 0-based place in acquisition order of slice `slice` (0-based) of nrOfSlices.
int sliceAcquisitionPosition(int slice, int nrOfSlices, bool descending, SliceInterleaving interleaving);

// The shift of a slice in volumes: position x interSliceTime / TR.
float sliceTimeShift(int slice, int nrOfSlices, const SliceTimingOptions& options);

// The six weights of the tapered-sinc kernel for a shift, normalised to sum 1.
void sincKernel(float shift, float weights[6]);

// True when the slices of one volume fit into one TR (nrOfSlices x interSliceTime <= TR).
bool sliceTimingFits(int nrOfSlices, float interSliceTime, float TR);

// Rewrites volumes 1 .. nrOfVolumes-1 in place (volume 0 never changes); samples are read as
// signed 16-bit values and the results limited to 0..65535. volumes[t] holds grid.voxelCount()
// samples.
void correctSliceScanTimes(unsigned short* const* volumes, int nrOfVolumes, const VolumeGrid& grid,
                           const SliceTimingOptions& options);
