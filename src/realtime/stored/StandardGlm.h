#pragma once
// The standard general linear model of a whole run: ordinary least squares of every voxel's time
// course on the full design, fitted at once after the run.
//
// The values of a fit are float layers of M voxels each (layer k of voxel v at k * M + v):
// 0 R, 1 the total sum of squares about the mean, 2 .. P+1 the betas, P+2 .. 2P+1 X'y, 2P+2 the
// mean. A voxel that is not fitted keeps 0 in every layer.

#include "core/VolumeGrid.h"

#include <QtGlobal>

#include <functional>
#include <vector>

// 2P + 3 layers, or 2P + 4 when the run was corrected for serial correlation (no mean layer then).
int glmLayerCount(int nrOfPredictors, bool serialCorrelationCorrected);
// Index of the first value of layer `layer`.
inline qint64 glmLayerOffset(int layer, qint64 voxels) {
    return static_cast<qint64>(layer) * voxels;
}

struct GlmDesign {
    int nrOfTimePoints = 0;     // N
    int nrOfPredictors = 0;     // P
    std::vector<float> matrix;  // X, N x P row-major: row t is time point t
    std::vector<float> inverse; // the pseudo-inverse of X'X, P x P row-major
};

// inverse (P x P row-major) = the pseudo-inverse of X'X for the design X (N x P row-major), with
// singular values below 1e-6 of the largest dropped.
void designPseudoInverse(const float* design, int nrOfTimePoints, int nrOfPredictors, float* inverse);

// X[t][p] = timeCourses[p][t]; the inverse is the pseudo-inverse of X'X (singular values below
// 1e-6 of the largest dropped). Needs P >= 1 and N >= 1.
GlmDesign buildGlmDesign(const float* const* timeCourses, int nrOfPredictors, int nrOfTimePoints);

// Fits the design to every voxel of the slices 1 .. slices-2 whose mask byte is not 0 (every voxel
// of them without a mask); the first and the last slice are never fitted. volumes[t] is volume t
// (N of them), samples read as unsigned. values holds glmLayerCount(P, !storeMean) * M floats and
// is zeroed by the caller; the mean layer is written only with storeMean. beforeSlice(z), when
// given, runs before slice z and returns false to abort the fit; the result is then false and
// values is partly written.
//
// The data are read once in memory order, a block of voxels of one slice at a time; X'y, the sums and
// the sums of squares are exact sums of exact double products (RefitSums.h), the betas come from
// them in double precision with one step of refinement against X'X, so that the float values differ
// from the exact least-squares fit only by their own rounding.
bool fitStandardGlm(const GlmDesign& design, const unsigned short* const* volumes, const VolumeGrid& grid,
                    const unsigned char* mask, bool storeMean, float* values,
                    const std::function<bool(int slice)>& beforeSlice);
