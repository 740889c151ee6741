#include "IncrementalGlm.h"

#include "MatrixKernels.h"
#include "SvdLeastSquares.h"

#include <algorithm>
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int refitBlockVoxels = 256;
// The update walks the volume in blocks and each model column's slot through a whole block at a
// time: the slots lie a multiple of 4 KiB apart, and a voxel-by-voxel walk across all of them
// makes the caches evict one slot's line for the next.
constexpr int updateBlockVoxels = 256;
constexpr float onsetThreshold = 0.1f;

// c . b accumulated in float in index order, as dotProduct, but inlined into the voxel loops.
inline float floatDot(const float* c, const float* b, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; i++)
        sum += c[i] * b[i];
    return sum;
}

} // namespace

void findFirstOnsets(const float* const* predictors, int taskPredictors, int nrOfVolumes, int* firstOnsets,
                     int* onsetOrder) {
    std::fill(firstOnsets, firstOnsets + taskPredictors, noOnsetVolume);
    std::fill(onsetOrder, onsetOrder + taskPredictors, -1);
    int found = 0;
    for (int t = 0; t < nrOfVolumes && found < taskPredictors; t++) {
        for (int p = 0; p < taskPredictors; p++) {
            if (firstOnsets[p] == noOnsetVolume && std::fabs(predictors[p][t]) > onsetThreshold) {
                firstOnsets[p] = t;
                onsetOrder[found++] = p;
            }
        }
    }
}

void inclusionVolumesFromOnsets(const int* firstOnsets, const int* onsetOrder, int entries, int emptyEntry,
                                int* inclusionVolumes) {
    int previous = 10;
    for (int i = 0; i < entries; i++) {
        if (onsetOrder[i] < 0) {
            inclusionVolumes[i] = emptyEntry;
            continue;
        }
        inclusionVolumes[i] = std::max(previous + 1, firstOnsets[onsetOrder[i]]);
        previous = inclusionVolumes[i];
    }
}

IncrementalGlm::~IncrementalGlm() {
    release();
}

void IncrementalGlm::release() {
    betaSlots = nullptr;
    limits = Limits();
    for (auto* buffer : {&inverse, &design, &cross, &residualMatrix, &correction, &regressors, &inverseTimesRegressors,
                         &gain, &blockData, &blockXty, &blockBetas, &blockFitted, &blockSum, &blockSquares,
                         &updateResiduals})
        std::vector<double>().swap(*buffer);
    for (auto* buffer : {&inverseFloat, &crossFloat, &contrastRows, &contrastVariance, &work, &voxelBetas,
                         &updateBetas, &updateVariances, &updateContrasts})
        std::vector<float>().swap(*buffer);
    for (auto* rows : {&inverseRows, &crossRows, &contrastRowPointers})
        std::vector<float*>().swap(*rows);
    std::vector<int>().swap(modelColumns);
    std::vector<int>().swap(columnOfPredictor);
    std::vector<long long>().swap(blockVoxels);
    columns = 1;
    usableCount = 0;
}

bool IncrementalGlm::allocate(const Limits& newLimits, double* betas) {
    release();
    if (!betas || newLimits.voxels < 0 || newLimits.nrOfVolumes < 0 || newLimits.maxColumns < 1)
        return false;
    try {
        const size_t p = static_cast<size_t>(newLimits.maxColumns);
        const size_t timePoints = static_cast<size_t>(std::max(newLimits.nrOfVolumes, 1));
        const size_t contrastCapacity = static_cast<size_t>(std::max(newLimits.maxContrasts, 1));
        modelColumns.assign(p, 0);
        columnOfPredictor.assign(p, -1);
        inverse.assign(p * p, 0.0);
        inverseFloat.assign(p * p, 0.0f);
        inverseRows.assign(p, nullptr);
        design.assign(timePoints * p, 0.0);
        cross.assign(p * p, 0.0);
        crossFloat.assign(p * p, 0.0f);
        crossRows.assign(p, nullptr);
        residualMatrix.assign(p * p, 0.0);
        correction.assign(p * p, 0.0);
        regressors.assign(p, 0.0);
        inverseTimesRegressors.assign(p, 0.0);
        gain.assign(p, 0.0);
        contrastRows.assign(contrastCapacity * p, 0.0f);
        contrastRowPointers.assign(contrastCapacity, nullptr);
        contrastVariance.assign(contrastCapacity, 0.0f);
        work.assign(p, 0.0f);
        blockVoxels.assign(refitBlockVoxels, 0);
        blockData.assign(timePoints * refitBlockVoxels, 0.0);
        blockXty.assign(p * refitBlockVoxels, 0.0);
        blockBetas.assign(p * refitBlockVoxels, 0.0);
        blockFitted.assign(timePoints * refitBlockVoxels, 0.0);
        blockSum.assign(refitBlockVoxels, 0.0);
        blockSquares.assign(refitBlockVoxels, 0.0);
        voxelBetas.assign(p, 0.0f);
        updateResiduals.assign(updateBlockVoxels, 0.0);
        updateBetas.assign(p * updateBlockVoxels, 0.0f);
        updateVariances.assign(updateBlockVoxels, 0.0f);
        updateContrasts.assign(updateBlockVoxels, 0.0f);
    } catch (const std::bad_alloc&) {
        release();
        return false;
    }
    limits = newLimits;
    betaSlots = betas;
    nextEntry = 0;
    passedEntries = 0;
    lastRefit = noOnsetVolume;
    refitPending = false;
    columns = 1;
    usableCount = 0;
    return true;
}

GlmStepResult IncrementalGlm::step(int n, const GlmDesignInput& designInput, const GlmContrastInput& contrasts,
                                   const GlmVoxelInput& data, float* maps) {
    GlmStepResult result;
    if (!betaSlots || n < 0 || n >= limits.nrOfVolumes || designInput.taskPredictors < 0 ||
        designInput.confoundPredictors < 0 ||
        designInput.taskPredictors + designInput.confoundPredictors > limits.maxColumns)
        return result;
    taskPredictors = designInput.taskPredictors;
    confoundPredictors = designInput.confoundPredictors;

    if (prepareRefit(n, designInput))
        result.refitted = true;
    else if (n > lastRefit)
        updateInverse(n, designInput);

    if (n == lastRefit || (n > lastRefit && contrasts.changedDuringRun)) {
        setupContrasts(contrasts);
        result.contrastsSetUp = true;
    }

    if (n >= lastRefit && columns > 0) {
        computeContrastVariances();
        if (result.refitted)
            refitVoxels(n, data, maps, contrasts.conjunction);
        else
            updateVoxels(n, data, maps, contrasts.conjunction);
        result.mapsComputed = true;
    }
    result.tMaps = n == lastRefit && nextEntry <= 1;
    return result;
}

bool IncrementalGlm::prepareRefit(int n, const GlmDesignInput& input) {
    // A design without task predictors has no inclusion entries: its confounds are fitted from volume 0.
    const int entry = input.nrOfInclusionVolumes > 0 ? input.inclusionVolumes[nextEntry] : 0;
    const bool scheduled = n == entry;
    if (!scheduled && !refitPending)
        return false;
    lastRefit = n;
    if (scheduled && passedEntries < input.nrOfInclusionVolumes - 1) {
        passedEntries++;
        nextEntry++;
    }

    int m = 0;
    std::fill(columnOfPredictor.begin(), columnOfPredictor.end(), -1);
    for (int p = 0; p < input.taskPredictors; p++) {
        if (n >= input.firstOnsets[p]) {
            columnOfPredictor[static_cast<size_t>(p)] = m;
            modelColumns[static_cast<size_t>(m++)] = p;
        }
    }
    for (int c = 0; c < input.confoundPredictors; c++) {
        columnOfPredictor[static_cast<size_t>(input.taskPredictors + c)] = m;
        modelColumns[static_cast<size_t>(m++)] = input.taskPredictors + c;
    }
    columns = m;
    if (m == 0)
        return true;

    const int timePoints = n + 1;
    for (int t = 0; t < timePoints; t++)
        for (int j = 0; j < m; j++)
            design[static_cast<size_t>(t) * m + j] = input.predictors[modelColumns[static_cast<size_t>(j)]][t];
    intel_matrix_matrix_mult_d(design.data(), design.data(), cross.data(), m, m, timePoints, true, false);
    for (int i = 0; i < m; i++) {
        for (int j = 0; j < m; j++)
            crossFloat[static_cast<size_t>(i) * m + j] = static_cast<float>(cross[static_cast<size_t>(i) * m + j]);
        crossRows[static_cast<size_t>(i)] = crossFloat.data() + static_cast<size_t>(i) * m;
        inverseRows[static_cast<size_t>(i)] = inverseFloat.data() + static_cast<size_t>(i) * m;
    }
    pseudoInverse(crossRows.data(), inverseRows.data(), m);
    for (size_t i = 0; i < static_cast<size_t>(m) * m; i++)
        inverse[i] = inverseFloat[i];

    // trace(X'X pinv(X'X)) is the rank of the design. The recursive update can never leave the
    // subspace of a rank-deficient start (as with fewer volumes than columns), so such a fit is
    // repeated at the next volume instead of being updated.
    double trace = 0.0;
    for (int i = 0; i < m; i++)
        for (int j = 0; j < m; j++)
            trace += cross[static_cast<size_t>(i) * m + j] * inverse[static_cast<size_t>(j) * m + i];
    refitPending = std::floor(trace + 0.5) < m;
    if (!refitPending)
        refineInverse();
    return true;
}

void IncrementalGlm::refineInverse() {
    // Newton-Schulz steps P <- P + P (I - A P), which square the error of P each time.
    const int m = columns;
    const size_t size = static_cast<size_t>(m) * m;
    double previous = HUGE_VAL;
    for (int iteration = 0; iteration < 8; iteration++) {
        intel_matrix_matrix_mult_d(cross.data(), inverse.data(), residualMatrix.data(), m, m, m, false, false);
        double largest = 0.0;
        for (int i = 0; i < m; i++) {
            for (int j = 0; j < m; j++) {
                double& r = residualMatrix[static_cast<size_t>(i) * m + j];
                r = (i == j ? 1.0 : 0.0) - r;
                largest = std::max(largest, std::fabs(r));
            }
        }
        if (largest < 1e-14 || largest >= previous)
            break;
        previous = largest;
        intel_matrix_matrix_mult_d(inverse.data(), residualMatrix.data(), correction.data(), m, m, m, false, false);
        for (size_t i = 0; i < size; i++)
            inverse[i] += correction[i];
    }
    for (int i = 0; i < m; i++) {
        for (int j = i + 1; j < m; j++) {
            const double mean =
                0.5 * (inverse[static_cast<size_t>(i) * m + j] + inverse[static_cast<size_t>(j) * m + i]);
            inverse[static_cast<size_t>(i) * m + j] = inverse[static_cast<size_t>(j) * m + i] = mean;
        }
    }
}

void IncrementalGlm::updateInverse(int n, const GlmDesignInput& input) {
    const int m = columns;
    for (int j = 0; j < m; j++)
        regressors[static_cast<size_t>(j)] = input.predictors[modelColumns[static_cast<size_t>(j)]][n];
    double quadratic = 0.0;
    for (int i = 0; i < m; i++) {
        double sum = 0.0;
        for (int j = 0; j < m; j++)
            sum += inverse[static_cast<size_t>(i) * m + j] * regressors[static_cast<size_t>(j)];
        inverseTimesRegressors[static_cast<size_t>(i)] = sum;
        quadratic += regressors[static_cast<size_t>(i)] * sum;
    }
    gainDenominator = 1.0 + quadratic;
    for (int i = 0; i < m; i++)
        gain[static_cast<size_t>(i)] = inverseTimesRegressors[static_cast<size_t>(i)] / gainDenominator;
    for (int i = 0; i < m; i++) {
        for (int j = i; j < m; j++) {
            double& entry = inverse[static_cast<size_t>(i) * m + j];
            entry -= gain[static_cast<size_t>(i)] * inverseTimesRegressors[static_cast<size_t>(j)];
            inverse[static_cast<size_t>(j) * m + i] = entry;
        }
    }
}

void IncrementalGlm::setupContrasts(const GlmContrastInput& input) {
    const int predictors = taskPredictors + confoundPredictors;
    int usable = 0;
    for (int c = 0; c < input.nrOfContrasts; c++) {
        const long long row = static_cast<long long>(c) * predictors;
        int state = input.selected[c];
        if (row + predictors > input.weightCount) {
            state = 0; // a contrast without weights over this design tests nothing
        } else if (state != 0) {
            for (int p = 0; p < taskPredictors; p++) {
                if (input.weights[row + p] != 0 && columnOfPredictor[static_cast<size_t>(p)] < 0) {
                    state = 0;
                    break;
                }
            }
        }
        input.usable[c] = state;
        if (state > 0)
            usable++;
    }

    const size_t m = static_cast<size_t>(columns);
    const size_t rowLength = static_cast<size_t>(limits.maxColumns);
    if (contrastVariance.size() < static_cast<size_t>(usable)) {
        contrastRows.resize(static_cast<size_t>(usable) * rowLength);
        contrastRowPointers.resize(static_cast<size_t>(usable));
        contrastVariance.resize(static_cast<size_t>(usable));
    }
    int r = 0;
    for (int c = 0; c < input.nrOfContrasts; c++) {
        if (input.usable[c] <= 0)
            continue;
        float* row = contrastRows.data() + static_cast<size_t>(r) * rowLength;
        contrastRowPointers[static_cast<size_t>(r)] = row;
        std::fill(row, row + m, 0.0f);
        for (size_t j = 0; j < m; j++)
            row[j] = static_cast<float>(input.weights[static_cast<long long>(c) * predictors + modelColumns[j]]);
        r++;
    }
    usableCount = usable;
}

void IncrementalGlm::computeContrastVariances() {
    const int m = columns;
    for (size_t i = 0; i < static_cast<size_t>(m) * m; i++)
        inverseFloat[i] = static_cast<float>(inverse[i]);
    for (int i = 0; i < m; i++)
        inverseRows[static_cast<size_t>(i)] = inverseFloat.data() + static_cast<size_t>(i) * m;
    for (int r = 0; r < usableCount; r++) {
        const float* row = contrastRowPointers[static_cast<size_t>(r)];
        matVecMul(inverseRows.data(), row, work.data(), m, m);
        contrastVariance[static_cast<size_t>(r)] = dotProduct(row, work.data(), m);
    }
}

void IncrementalGlm::voxelTValues(const float* b, double rss, int nrOfTimePoints, long long voxel, float* maps,
                                  bool conjunction) const {
    if (usableCount == 0)
        return;
    const int m = columns;
    const int degrees = nrOfTimePoints - m;
    const float variance = degrees > 0 ? static_cast<float>(rss) / static_cast<float>(degrees) : 0.0f;
    const long long voxels = limits.voxels;
    for (int r = 0; r < usableCount; r++) {
        const float factor = contrastVariance[static_cast<size_t>(r)];
        float t = 0.0f;
        // No t without residual degrees of freedom, residual variance or contrast variance.
        if (degrees > 0 && variance >= 1e-5f && factor > 0.0f)
            t = floatDot(contrastRowPointers[static_cast<size_t>(r)], b, m) / std::sqrt(variance * factor);
        maps[r * voxels + voxel] = t;
    }
    if (conjunction)
        combineConjunction(voxel, maps);
}

void IncrementalGlm::combineConjunction(long long voxel, float* maps) const {
    const long long voxels = limits.voxels;
    if (usableCount < 2 || maps[voxel] == 0.0f)
        return;
    float value = maps[voxel];
    for (int r = 1; r < usableCount; r++) {
        const float other = maps[r * voxels + voxel];
        if (value > 0.0f && other > 0.0f) {
            value = std::min(value, other);
        } else if (value < 0.0f && other < 0.0f) {
            value = std::max(value, other);
        } else {
            value = 0.0f;
            break;
        }
    }
    maps[voxel] = value;
}

void IncrementalGlm::refitVoxels(int n, const GlmVoxelInput& data, float* maps, bool conjunction) {
    const int m = columns;
    const int timePoints = n + 1;
    const long long voxels = limits.voxels;
    double* const rssSlot = betaSlots + m * voxels;
    long long v = 0;
    while (v < voxels) {
        int count = 0;
        for (; v < voxels && count < refitBlockVoxels; v++)
            if (data.mask[v])
                blockVoxels[static_cast<size_t>(count++)] = v;
        if (count == 0)
            break;
        for (int t = 0; t < timePoints; t++) {
            const unsigned short* volume = data.volumes[t];
            double* row = blockData.data() + static_cast<size_t>(t) * count;
            for (int i = 0; i < count; i++)
                row[i] = volume[blockVoxels[static_cast<size_t>(i)]];
        }
        // X'y, b = P X'y and the fitted values, for the whole block at once.
        intel_matrix_matrix_mult_d(design.data(), blockData.data(), blockXty.data(), m, count, timePoints, true, false);
        intel_matrix_matrix_mult_d(inverse.data(), blockXty.data(), blockBetas.data(), m, count, m, false, false);
        intel_matrix_matrix_mult_d(design.data(), blockBetas.data(), blockFitted.data(), timePoints, count, m, false,
                                   false);
        std::fill(blockSum.begin(), blockSum.begin() + count, 0.0);
        std::fill(blockSquares.begin(), blockSquares.begin() + count, 0.0);
        for (int t = 0; t < timePoints; t++) {
            const double* y = blockData.data() + static_cast<size_t>(t) * count;
            const double* fitted = blockFitted.data() + static_cast<size_t>(t) * count;
            for (int i = 0; i < count; i++) {
                const double e = y[i] - fitted[i];
                blockSum[static_cast<size_t>(i)] += e;
                blockSquares[static_cast<size_t>(i)] += e * e;
            }
        }
        for (int i = 0; i < count; i++) {
            const long long voxel = blockVoxels[static_cast<size_t>(i)];
            for (int j = 0; j < m; j++) {
                const double b = blockBetas[static_cast<size_t>(j) * count + i];
                voxelBetas[static_cast<size_t>(j)] = static_cast<float>(b);
                betaSlots[j * voxels + voxel] = b;
            }
            const double sum = blockSum[static_cast<size_t>(i)];
            const double rss = blockSquares[static_cast<size_t>(i)] - sum * sum / timePoints;
            rssSlot[voxel] = rss;
            voxelTValues(voxelBetas.data(), rss, timePoints, voxel, maps, conjunction);
        }
    }
}

// Per voxel the same operations in the same order as voxel by voxel (the sums over the model
// columns in column order), so the betas, residual sums and t values are the same to the bit. A
// voxel outside the mask keeps what its slots and maps hold.
void IncrementalGlm::updateVoxels(int n, const GlmVoxelInput& data, float* maps, bool conjunction) {
    const int m = columns;
    const long long voxels = limits.voxels;
    const unsigned short* volume = data.volumes[n];
    const double* x = regressors.data();
    const double* k = gain.data();
    const double d = gainDenominator;
    double* residual = updateResiduals.data();
    for (long long start = 0; start < voxels; start += updateBlockVoxels) {
        const int count = static_cast<int>(std::min<long long>(updateBlockVoxels, voxels - start));
        const unsigned char* mask = data.mask + start;
        if (std::all_of(mask, mask + count, [](unsigned char inside) { return inside == 0; }))
            continue;
        std::fill(residual, residual + count, 0.0);
        for (int j = 0; j < m; j++) {
            const double* b = betaSlots + j * voxels + start;
            const double xj = x[j];
            for (int i = 0; i < count; i++)
                residual[i] += xj * b[i];
        }
        for (int i = 0; i < count; i++)
            residual[i] = static_cast<double>(volume[start + i]) - residual[i];
        for (int j = 0; j < m; j++) {
            double* b = betaSlots + j * voxels + start;
            float* bFloat = updateBetas.data() + static_cast<size_t>(j) * updateBlockVoxels;
            const double kj = k[j];
            for (int i = 0; i < count; i++) {
                const double updated = b[i] + kj * residual[i];
                b[i] = mask[i] ? updated : b[i];
                bFloat[i] = static_cast<float>(updated);
            }
        }
        double* rss = betaSlots + m * voxels + start;
        for (int i = 0; i < count; i++) {
            const double updated = rss[i] + residual[i] * residual[i] / d;
            rss[i] = mask[i] ? updated : rss[i];
        }
        blockTValues(start, count, mask, n + 1, maps);
        if (conjunction)
            for (int i = 0; i < count; i++)
                if (mask[i])
                    combineConjunction(start + i, maps);
    }
}

void IncrementalGlm::blockTValues(long long start, int count, const unsigned char* mask, int nrOfTimePoints,
                                  float* maps) {
    if (usableCount == 0)
        return;
    const int m = columns;
    const long long voxels = limits.voxels;
    const int degrees = nrOfTimePoints - m;
    const double* rss = betaSlots + m * voxels + start;
    float* variance = updateVariances.data();
    for (int i = 0; i < count; i++)
        variance[i] = degrees > 0 ? static_cast<float>(rss[i]) / static_cast<float>(degrees) : 0.0f;
    float* dot = updateContrasts.data();
    for (int r = 0; r < usableCount; r++) {
        const float* row = contrastRowPointers[static_cast<size_t>(r)];
        const float factor = contrastVariance[static_cast<size_t>(r)];
        std::fill(dot, dot + count, 0.0f);
        for (int j = 0; j < m; j++) {
            const float* b = updateBetas.data() + static_cast<size_t>(j) * updateBlockVoxels;
            const float c = row[j];
            for (int i = 0; i < count; i++)
                dot[i] += c * b[i];
        }
        float* map = maps + r * voxels + start;
        // No t without residual degrees of freedom, residual variance or contrast variance.
        const bool possible = degrees > 0 && factor > 0.0f;
        int i = 0;
#if defined(__SSE2__)
        const __m128 factors = _mm_set1_ps(factor);
        const __m128 least = _mm_set1_ps(1e-5f);
        for (; possible && i + 4 <= count; i += 4) {
            const __m128 v = _mm_loadu_ps(variance + i);
            const __m128 t = _mm_div_ps(_mm_loadu_ps(dot + i), _mm_sqrt_ps(_mm_mul_ps(v, factors)));
            const __m128 kept = _mm_and_ps(t, _mm_cmpge_ps(v, least));
            // The mask bytes widened to lanes of all ones where the voxel is analysed.
            int inside[4];
            for (int lane = 0; lane < 4; lane++)
                inside[lane] = mask[i + lane] ? -1 : 0;
            const __m128 analysed =
                _mm_castsi128_ps(_mm_set_epi32(inside[3], inside[2], inside[1], inside[0]));
            const __m128 old = _mm_loadu_ps(map + i);
            _mm_storeu_ps(map + i, _mm_or_ps(_mm_and_ps(analysed, kept), _mm_andnot_ps(analysed, old)));
        }
#endif
        for (; i < count; i++) {
            if (!mask[i])
                continue;
            float t = 0.0f;
            if (possible && variance[i] >= 1e-5f)
                t = dot[i] / std::sqrt(variance[i] * factor);
            map[i] = t;
        }
    }
}
