#include "realtime/stored/StandardGlm.h"

#include "core/MatrixKernels.h"
#include "core/SvdLeastSquares.h"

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

// Voxels per block: one block of time courses (N x block doubles) stays in the cache while the
// products run over it.
constexpr int blockVoxels = 256;

struct FitWorkspace {
    FitWorkspace(const GlmDesign& design, int sliceVoxels)
        : n(design.nrOfTimePoints), p(design.nrOfPredictors), x(design.matrix.begin(), design.matrix.end()),
          inverse(design.inverse.begin(), design.inverse.end()), gram(p * p), centredGram(p * p),
          y(static_cast<std::size_t>(n) * blockVoxels), xty(p * blockVoxels), beta(p * blockVoxels),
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
    std::vector<double> y; // N x block, row t = time point t
    std::vector<double> xty;
    std::vector<double> beta;
    std::vector<double> work1;
    std::vector<double> work2;
    // Sums of the samples and their squares: whole numbers below 2^53, exact in double.
    std::vector<double> sum;
    std::vector<double> sumOfSquares;
    std::vector<qint64> offsets; // voxels of the slice to fit, relative to the slice start
};

// Time point t of a block of voxels into its row of the block, with the sums of the samples and
// of their squares. The pointers do not overlap, which lets the compiler vectorise the loops.
void gatherContiguous(const unsigned short* samples, int count, double* __restrict row, double* __restrict sum,
                      double* __restrict sumOfSquares) {
    for (int j = 0; j < count; j++) {
        const double value = samples[j];
        row[j] = value;
        sum[j] += value;
        sumOfSquares[j] += value * value;
    }
}

void gatherScattered(const unsigned short* samples, const qint64* offsets, int count, double* __restrict row,
                     double* __restrict sum, double* __restrict sumOfSquares) {
    for (int j = 0; j < count; j++) {
        const double value = samples[offsets[j]];
        row[j] = value;
        sum[j] += value;
        sumOfSquares[j] += value * value;
    }
}

// Fits the voxels offsets[first .. first+count) of the slice starting at sliceStart.
void fitBlock(FitWorkspace& w, const unsigned short* const* volumes, qint64 sliceStart, int first, int count,
              qint64 voxels, bool storeMean, float* values) {
    const int n = w.n;
    const int p = w.p;
    const qint64* offsets = w.offsets.data() + first;
    std::fill_n(w.sum.begin(), count, 0.0);
    std::fill_n(w.sumOfSquares.begin(), count, 0.0);
    const bool contiguous = offsets[count - 1] - offsets[0] == count - 1;
    for (int t = 0; t < n; t++) {
        const unsigned short* samples = volumes[t] + sliceStart;
        double* row = w.y.data() + static_cast<std::size_t>(t) * count;
        if (contiguous)
            gatherContiguous(samples + offsets[0], count, row, w.sum.data(), w.sumOfSquares.data());
        else
            gatherScattered(samples, offsets, count, row, w.sum.data(), w.sumOfSquares.data());
    }

    // X'Y, then B = (X'X)+ X'Y, refined once: B += (X'X)+ (X'Y - X'X B).
    intel_matrix_matrix_mult_d(w.x.data(), w.y.data(), w.xty.data(), p, count, n, true, false);
    intel_matrix_matrix_mult_d(w.inverse.data(), w.xty.data(), w.beta.data(), p, count, p, false, false);
    intel_matrix_matrix_mult_d(w.gram.data(), w.beta.data(), w.work1.data(), p, count, p, false, false);
    for (int i = 0; i < p * count; i++)
        w.work1[i] = w.xty[i] - w.work1[i];
    intel_matrix_matrix_mult_d(w.inverse.data(), w.work1.data(), w.work2.data(), p, count, p, false, false);
    for (int i = 0; i < p * count; i++)
        w.beta[i] += w.work2[i];
    intel_matrix_matrix_mult_d(w.centredGram.data(), w.beta.data(), w.work1.data(), p, count, p, false, false);

    for (int j = 0; j < count; j++) {
        const qint64 v = sliceStart + offsets[j];
        const double sum = w.sum[j];
        const double totalSS = w.sumOfSquares[j] - sum * sum / n;
        double fittedSS = 0.0;
        for (int a = 0; a < p; a++)
            fittedSS += w.beta[a * count + j] * w.work1[a * count + j];
        const double r = (fittedSS < 0.0 || totalSS <= 0.0) ? 0.0 : std::sqrt(fittedSS / totalSS);

        values[glmLayerOffset(0, voxels) + v] = static_cast<float>(r);
        values[glmLayerOffset(1, voxels) + v] = static_cast<float>(totalSS);
        for (int a = 0; a < p; a++) {
            values[glmLayerOffset(2 + a, voxels) + v] = static_cast<float>(w.beta[a * count + j]);
            values[glmLayerOffset(2 + p + a, voxels) + v] = static_cast<float>(w.xty[a * count + j]);
        }
        if (storeMean)
            values[glmLayerOffset(2 * p + 2, voxels) + v] = static_cast<float>(sum / n);
    }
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
