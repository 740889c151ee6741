#include "realtime/stored/StandardGlm.h"

#include "core/MatrixKernels.h"
#include "core/SvdLeastSquares.h"
#include "realtime/model/RefitSums.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

int glmLayerCount(int nrOfPredictors, bool serialCorrelationCorrected) {
    return 2 * nrOfPredictors + (serialCorrelationCorrected ? 4 : 3);
}

namespace {

// Row pointers over a dense square row-major block, for the routines that take row-pointer matrices.
std::vector<float*> rowPointers(float* dense, int size) {
    std::vector<float*> pointers(size);
    for (int r = 0; r < size; r++)
        pointers[r] = dense + static_cast<std::size_t>(r) * size;
    return pointers;
}

// Voxels per block (a multiple of refitSumsVoxelStep): the block's sums (P + 2 per voxel) and one
// chunk of its samples stay in the second-level cache while the volumes are summed, a chunk of
// volumes at a time.
constexpr int blockVoxels = 1024;
constexpr int chunkVolumes = 32;

struct FitWorkspace {
    FitWorkspace(const GlmDesign& design, int sliceVoxels)
        : n(design.nrOfTimePoints), p(design.nrOfPredictors), x(design.matrix.begin(), design.matrix.end()),
          inverse(design.inverse.begin(), design.inverse.end()), gram(p * p), centredGram(p * p),
          samples(static_cast<std::size_t>(chunkVolumes) * blockVoxels), xty(p * blockVoxels), beta(p * blockVoxels),
          work1(p * blockVoxels), work2(p * blockVoxels), sum(blockVoxels), sumOfSquares(blockVoxels),
          offsets(sliceVoxels) {
        // X'X and the Gram matrix of the centred columns, in double: the fitted sum of squares
        // about the mean is b' Xc'Xc b, which keeps the constant's large beta out of it.
        std::vector<double> means(p, 0.0);
        for (int t = 0; t < n; t++)
            for (int a = 0; a < p; a++)
                means[a] += x[t * p + a];
        for (int a = 0; a < p; a++)
            means[a] /= n;
        for (int t = 0; t < n; t++) {
            const double* row = x.data() + static_cast<std::size_t>(t) * p;
            for (int a = 0; a < p; a++)
                for (int b = 0; b < p; b++) {
                    gram[a * p + b] += row[a] * row[b];
                    centredGram[a * p + b] += (row[a] - means[a]) * (row[b] - means[b]);
                }
        }
    }

    const int n;
    const int p;
    std::vector<double> x;
    std::vector<double> inverse;
    std::vector<double> gram;
    std::vector<double> centredGram;
    std::vector<unsigned short> samples; // a chunk of volumes' samples of the block, one row per volume
    std::vector<double> xty;
    std::vector<double> beta;
    std::vector<double> work1;
    std::vector<double> work2;
    // Sums of the samples and their squares: whole numbers below 2^53, exact in double.
    std::vector<double> sum;
    std::vector<double> sumOfSquares;
    std::vector<qint64> offsets; // voxels of the slice to fit, relative to the slice start
};

// Fits the voxels offsets[first .. first+count) of the slice starting at sliceStart.
void fitBlock(FitWorkspace& w, const unsigned short* const* volumes, qint64 sliceStart, int first, int count,
              qint64 voxels, bool storeMean, float* values) {
    const int n = w.n;
    const int p = w.p;
    const qint64* offsets = w.offsets.data() + first;
    // The block's rows are padded with zero samples to a whole step of the sums' kernel.
    const int stride = (count + refitSumsVoxelStep - 1) / refitSumsVoxelStep * refitSumsVoxelStep;
    std::fill_n(w.xty.begin(), p * stride, 0.0);
    std::fill_n(w.sum.begin(), stride, 0.0);
    std::fill_n(w.sumOfSquares.begin(), stride, 0.0);
    const bool contiguous = offsets[count - 1] - offsets[0] == count - 1;
    // The block's span of a volume, fetched into the second-level cache a chunk ahead of its use.
    const auto prefetchChunk = [&](int chunkStart) {
        for (int t = chunkStart; t < std::min(chunkStart + chunkVolumes, n); t++) {
            const char* first = reinterpret_cast<const char*>(volumes[t] + sliceStart + offsets[0]);
            const char* last = reinterpret_cast<const char*>(volumes[t] + sliceStart + offsets[count - 1]);
            for (const char* line = first; line <= last; line += 64)
                __builtin_prefetch(line, 0, 2);
            __builtin_prefetch(last, 0, 2);
        }
    };
    prefetchChunk(0);
    // X'Y, the sums and the sums of squares (products and sums exact in double: whole numbers
    // times float design values), a chunk of volumes at a time.
    for (int chunkStart = 0; chunkStart < n; chunkStart += chunkVolumes) {
        const int chunk = std::min(chunkVolumes, n - chunkStart);
        prefetchChunk(chunkStart + chunkVolumes);
        for (int tt = 0; tt < chunk; tt++) {
            const unsigned short* samples = volumes[chunkStart + tt] + sliceStart;
            unsigned short* row = w.samples.data() + static_cast<std::size_t>(tt) * stride;
            if (contiguous) {
                std::copy(samples + offsets[0], samples + offsets[0] + count, row);
            } else {
                for (int j = 0; j < count; j++)
                    row[j] = samples[offsets[j]];
            }
            std::fill(row + count, row + stride, static_cast<unsigned short>(0));
        }
        RefitSumsBlock sums;
        sums.samples = w.samples.data();
        sums.volumes = chunk;
        sums.stride = stride;
        sums.design = w.x.data() + static_cast<std::size_t>(chunkStart) * p;
        sums.columns = p;
        sums.xty = w.xty.data();
        sums.sums = w.sum.data();
        sums.squares = w.sumOfSquares.data();
        accumulateRefitSums(sums);
    }

    // B = (X'X)+ X'Y, refined once: B += (X'X)+ (X'Y - X'X B).
    intel_matrix_matrix_mult_d(w.inverse.data(), w.xty.data(), w.beta.data(), p, stride, p, false, false);
    intel_matrix_matrix_mult_d(w.gram.data(), w.beta.data(), w.work1.data(), p, stride, p, false, false);
    for (int i = 0; i < p * stride; i++)
        w.work1[i] = w.xty[i] - w.work1[i];
    intel_matrix_matrix_mult_d(w.inverse.data(), w.work1.data(), w.work2.data(), p, stride, p, false, false);
    for (int i = 0; i < p * stride; i++)
        w.beta[i] += w.work2[i];
    intel_matrix_matrix_mult_d(w.centredGram.data(), w.beta.data(), w.work1.data(), p, stride, p, false, false);

    // Per voxel the fitted sum of squares over the predictors in order, then the layers one at a
    // time: contiguous stores where the block's voxels are.
    double* fitted = w.work2.data(); // then R
    std::fill_n(fitted, count, 0.0);
    for (int a = 0; a < p; a++) {
        const double* beta = w.beta.data() + static_cast<std::size_t>(a) * stride;
        const double* centred = w.work1.data() + static_cast<std::size_t>(a) * stride;
        for (int j = 0; j < count; j++)
            fitted[j] += beta[j] * centred[j];
    }
    const auto totalOf = [&](int j) { return w.sumOfSquares[j] - w.sum[j] * w.sum[j] / n; };
    for (int j = 0; j < count; j++) {
        const double totalSS = totalOf(j);
        fitted[j] = (fitted[j] < 0.0 || totalSS <= 0.0) ? 0.0 : std::sqrt(fitted[j] / totalSS);
    }
    const auto store = [&](int layer, auto&& value) {
        float* out = values + glmLayerOffset(layer, voxels) + sliceStart;
        if (contiguous) {
            out += offsets[0];
            for (int j = 0; j < count; j++)
                out[j] = static_cast<float>(value(j));
        } else {
            for (int j = 0; j < count; j++)
                out[offsets[j]] = static_cast<float>(value(j));
        }
    };
    store(0, [&](int j) { return fitted[j]; });
    store(1, totalOf);
    for (int a = 0; a < p; a++) {
        const double* beta = w.beta.data() + static_cast<std::size_t>(a) * stride;
        const double* xty = w.xty.data() + static_cast<std::size_t>(a) * stride;
        store(2 + a, [&](int j) { return beta[j]; });
        store(2 + p + a, [&](int j) { return xty[j]; });
    }
    if (storeMean)
        store(2 * p + 2, [&](int j) { return w.sum[j] / n; });
}

} // namespace

GlmDesign buildGlmDesign(const float* const* timeCourses, int nrOfPredictors, int nrOfTimePoints) {
    GlmDesign design;
    const int p = nrOfPredictors;
    const int n = nrOfTimePoints;
    design.nrOfPredictors = p;
    design.nrOfTimePoints = n;
    design.matrix.resize(static_cast<std::size_t>(n) * p);
    for (int t = 0; t < n; t++)
        for (int a = 0; a < p; a++)
            design.matrix[static_cast<std::size_t>(t) * p + a] = timeCourses[a][t];

    design.inverse.resize(static_cast<std::size_t>(p) * p);
    designPseudoInverse(design.matrix.data(), n, p, design.inverse.data());
    return design;
}

void designPseudoInverse(const float* design, int nrOfTimePoints, int nrOfPredictors, float* inverse) {
    const int p = nrOfPredictors;
    std::vector<float> xtx(static_cast<std::size_t>(p) * p);
    intel_matrix_matrix_mult_f(design, design, xtx.data(), p, p, nrOfTimePoints, true, false);
    std::vector<float*> xtxRows = rowPointers(xtx.data(), p);
    std::vector<float*> inverseRows = rowPointers(inverse, p);
    pseudoInverse(xtxRows.data(), inverseRows.data(), p);
}

bool fitStandardGlm(const GlmDesign& design, const unsigned short* const* volumes, const VolumeGrid& grid,
                    const unsigned char* mask, bool storeMean, float* values,
                    const std::function<bool(int slice)>& beforeSlice) {
    const qint64 voxels = grid.voxels();
    const qint64 sliceVoxels = static_cast<qint64>(grid.columns) * grid.rows;
    FitWorkspace workspace(design, static_cast<int>(sliceVoxels));

    for (int z = 1; z < grid.slices - 1; z++) {
        if (beforeSlice && !beforeSlice(z))
            return false;
        const qint64 sliceStart = z * sliceVoxels;
        int count = 0;
        for (qint64 i = 0; i < sliceVoxels; i++)
            if (!mask || mask[sliceStart + i] != 0)
                workspace.offsets[count++] = i;
        for (int first = 0; first < count; first += blockVoxels)
            fitBlock(workspace, volumes, sliceStart, first, std::min(blockVoxels, count - first), voxels, storeMean,
                     values);
    }
    return true;
}
