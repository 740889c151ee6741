#pragma once
// The GLM of several runs together over their combined design (MultiRunDesign.h), fitted voxel by
// voxel from one slice of every time point at a time, and the t maps computed from its values.
// The value layers are those of the standard GLM (StandardGlm.h): R, the total sum of squares, the
// P betas, the P entries of X'y and the mean, each M floats.

#include "realtime/stored/ContrastMaps.h"

#include <QtGlobal>

#include <vector>

#include <cstdint>

struct MultiRunGlmDesign {
    int nrOfTimePoints = 0;         // T
    int nrOfPredictors = 0;         // P, the constants included
    const float* matrix = nullptr;  // T x P row-major
    const float* inverse = nullptr; // the pseudo-inverse of X'X, P x P row-major
    std::vector<int> studyVolumes;  // the runs' time points, adding up to T
};

// The fit of one design to many voxels. What depends on the design alone (X'X, the column sums,
// the inverse in double precision, the work space) is made once. fitVoxels then walks the time
// points of eight neighbouring voxels at a time, gathering X'y, the sum and the sum of squares in
// registers (as many design columns per walk as the registers hold: all of them for a few runs);
// the rest of each voxel's fit is P x P work.
// The distance, in samples, between the slice images of consecutive time points in the block the
// fit reads fastest: a whole number of cache lines and never a multiple of 4096 bytes, so that the
// rows of one voxel column fall into different cache sets.
qint64 multiRunSliceImageStride(qint64 sliceSamples);

// The instruction sets of the walk over the samples; all give the same bits.
enum class MultiRunGlmKernel {
    best,     // the widest the processor has
    avx2,     // AVX2 and FMA at most
    portable, // no vector instructions of its own
};

class MultiRunGlmFit {
public:
    // A kernel the processor lacks falls back to the widest one below it.
    explicit MultiRunGlmFit(const MultiRunGlmDesign& design, MultiRunGlmKernel kernel = MultiRunGlmKernel::best);

    // samples[t] + offset is time point t's image of the voxels to fit (count samples, read as
    // signed 16-bit values); sample s is voxel firstVoxel + s of the value layers (M = voxels per
    // volume). A voxel whose smallest run level is at most intensityThreshold, or whose time course
    // is constant, gets 0 in every layer; the level of the first run is the mean of its first and
    // last samples, of every later run the mean of its second and last samples.
    void fitVoxels(const uint16_t* const* samples, qint64 offset, qint64 count, qint64 firstVoxel, qint64 voxels,
                   float intensityThreshold, float* values);

private:
    MultiRunGlmDesign design;
    MultiRunGlmKernel kernel;
    std::vector<double> matrix;     // the design in double precision (exactly its float values)
    std::vector<double> xtx;        // X'X, P x P
    std::vector<double> inverse;    // the pseudo-inverse, P x P
    std::vector<double> columnSums; // 1'X, P
    std::vector<int> levelSamples;  // per run: the two time points whose mean is its level
    // Work space of one block: X'y (P x 8), the sums, and the per-voxel vectors.
    std::vector<double> xty, sums, squares, b, residual, correction, voxelXty;
};

// Predictor names of the fitted design: the task columns by the first design file's names ("Main
// Condition" when it has none), each run's constant "Study signal level (confound)".
QStringList multiRunPredictorNames(const QStringList& designNames, int nrOfPredictors, int nrOfStudies);

// t map of contrast `current` of contrasts (each P weights) into map: c'b / sqrt(c'(X'X)+c MSE),
// MSE = (SS - R SS R) / (N - P); 0 where R <= 0, N <= P or the denominator is below 1e-6. With
// conjunction every contrast's t is formed and the one of smallest magnitude kept, with its sign.
void computeVoxelwiseContrastMap(const GlmFitView& fit, const std::vector<std::vector<float>>& contrasts, int current,
                                 bool conjunction, float* map);
