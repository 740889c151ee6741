#pragma once
// The GLM of several runs together over their combined design (MultiRunDesign.h), fitted voxel by
// voxel from one slice of every time point at a time, and the t maps computed from its values.
// The value layers are those of the standard GLM (StandardGlm.h): R, the total sum of squares, the
// P betas, the P entries of X'y and the mean, each M floats.

#include "realtime/stored/ContrastMaps.h"

#include <QtGlobal>

#include <vector>

struct MultiRunGlmDesign {
    int nrOfTimePoints = 0;         // T
    int nrOfPredictors = 0;         // P, the constants included
    const float* matrix = nullptr;  // T x P row-major
    const float* inverse = nullptr; // the pseudo-inverse of X'X, P x P row-major
    std::vector<int> studyVolumes;  // the runs' time points, adding up to T
};

// Fits every voxel of one slice. samples[t] is time point t's slice image (voxels samples, read as
// signed 16-bit values); the voxel s of the slice is voxel firstVoxel + s of the value layers
// (M = voxels per volume). A voxel whose smallest run level is at most intensityThreshold, or whose
// time course is constant, gets 0 in every layer; the level of the first run is the mean of its
// first and last samples, of every later run the mean of its second and last samples.
void fitMultiRunGlmSlice(const MultiRunGlmDesign& design, const short* const* samples, qint64 sliceVoxels,
                         qint64 firstVoxel, qint64 voxels, float intensityThreshold, float* values);

// Predictor names of the fitted design: the task columns by the first design file's names ("Main
// Condition" when it has none), each run's constant "Study signal level (confound)".
QStringList multiRunPredictorNames(const QStringList& designNames, int nrOfPredictors, int nrOfStudies);

// t map of contrast `current` of contrasts (each P weights) into map: c'b / sqrt(c'(X'X)+c MSE),
// MSE = (SS - R SS R) / (N - P); 0 where R <= 0, N <= P or the denominator is below 1e-6. With
// conjunction every contrast's t is formed and the one of smallest magnitude kept, with its sign.
void computeVoxelwiseContrastMap(const GlmFitView& fit, const std::vector<std::vector<float>>& contrasts, int current,
                                 bool conjunction, float* map);
