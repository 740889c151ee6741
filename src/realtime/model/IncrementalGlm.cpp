#include "realtime/model/IncrementalGlm.h"

#include "core/MatrixKernels.h"
#include "core/StageThreads.h"
#include "core/SvdLeastSquares.h"
#include "realtime/model/GlmUpdateWalk.h"
#include "realtime/model/RefitSums.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRION_BLOCK_WALK_X86 1
#include "core/RoundedAvx512.h"
#include <immintrin.h>
#endif

namespace {

// A refit takes the volumes so far in chunks of this many, for blocks of analysed voxels whose
// sums (one per model column, the sum and the sum of squares) take up to refitSumsBytes: the
// block's samples of one chunk are gathered into compact rows while those of the next chunk are
// fetched.
constexpr int refitChunkVolumes = 32;
constexpr int refitSumsBytes = 384 * 1024;
constexpr int refitBlockVoxels = 4096; // the largest block
constexpr int minimumRefitBlock = 512;
// The recursive update works on blocks of analysed voxels whose slots fit the second-level cache
// together: the block's voxel count shrinks as the model grows.
constexpr int updateBlockBytes = 128 * 1024;
constexpr int updateBlockVoxels = 2048; // the largest block
constexpr int minimumUpdateBlock = 256;
constexpr int cacheLineBytes = 64;
// The update sums and updates this many model columns in one walk over a block, and fetches the
// next group's slots meanwhile.
constexpr int columnGroup = 4;
constexpr float onsetThreshold = 0.1f;

// The first voxel from from on (before end) whose mask entry is inside (non-zero) or outside
// (zero) as asked; end when there is none.
long long nextMaskValue(const unsigned char* mask, long long from, long long end, bool inside) {
    long long i = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= end; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        const unsigned hits = inside ? ~zeros & 0xFFFFu : zeros;
        if (hits != 0)
            return i + std::countr_zero(hits);
    }
#endif
    for (; i < end; i++)
        if ((mask[i] != 0) == inside)
            return i;
    return end;
}

inline void prefetchLine(const char* address) {
#if defined(__SSE2__)
    _mm_prefetch(address, _MM_HINT_T0);
#else
    (void)address;
#endif
}

// Into the second-level cache: lines needed a chunk of work later.
inline void prefetchLineToOuterCache(const char* address) {
#if defined(__SSE2__)
    _mm_prefetch(address, _MM_HINT_T1);
#else
    (void)address;
#endif
}

// Every cache line of bytes at first.
inline void prefetchRange(const char* first, long long bytes) {
    if (bytes <= 0)
        return;
    for (const char* line = first; line < first + bytes; line += cacheLineBytes)
        prefetchLine(line);
    prefetchLine(first + bytes - 1);
}

// f(first voxel, length, offset in the block's compact arrays) for every run of the block.
template <typename Block, typename F> void forEachRun(const Block& block, F&& f) {
    int offset = 0;
    for (int r = 0; r < block.runs; r++) {
        f(block.starts[r], block.lengths[r], offset);
        offset += block.lengths[r];
    }
}

// f(voxel, offset in the block's compact arrays) for every voxel of the block.
template <typename Block, typename F> void forEachVoxel(const Block& block, F&& f) {
    forEachRun(block, [&](long long start, int length, int offset) {
        for (int i = 0; i < length; i++)
            f(start + i, offset + i);
    });
}

// The next block of analysed voxels from cursor on: runs of the mask up to the block's capacity,
// the last run cut there. False when no analysed voxel is left.
template <typename Block>
bool collectRuns(const unsigned char* mask, long long voxels, long long& cursor, Block& block) {
    block.runs = 0;
    block.count = 0;
    while (cursor < voxels && block.count < block.capacity) {
        const long long first = nextMaskValue(mask, cursor, voxels, true);
        if (first == voxels) {
            cursor = voxels;
            break;
        }
        const long long last =
            nextMaskValue(mask, first, std::min(voxels, first + block.capacity - block.count), false);
        block.starts[block.runs] = first;
        block.lengths[block.runs] = static_cast<int>(last - first);
        block.runs++;
        block.count += static_cast<int>(last - first);
        cursor = last;
    }
    return block.count > 0;
}

// f(std::integral_constant<int, size>) for a column group's size 1 .. columnGroup.
template <typename F> void withGroupSize(int size, F&& f) {
    switch (size) {
    case 1:
        f(std::integral_constant<int, 1>());
        break;
    case 2:
        f(std::integral_constant<int, 2>());
        break;
    case 3:
        f(std::integral_constant<int, 3>());
        break;
    default:
        f(std::integral_constant<int, 4>());
        break;
    }
}

// residual += x[g] b_g for the group's slots, g in order: per voxel the same sums in the same order
// as one column at a time.
template <int G, typename Block>
void sumColumns(const Block& block, const double* const* columnSlots, const double* x, double* residual) {
    forEachRun(block, [&](long long start, int length, int offset) {
        double* rRun = residual + offset;
        for (int i = 0; i < length; i++) {
            double sum = rRun[i];
            for (int g = 0; g < G; g++)
                sum += x[g] * columnSlots[g][start + i];
            rRun[i] = sum;
        }
    });
}

// b_g += k[g] residual for the group's slots, and the updated betas as floats.
template <int G, typename Block>
void updateColumns(const Block& block, double* const* columnSlots, float* const* floats, const double* k,
                   const double* residual) {
    forEachRun(block, [&](long long start, int length, int offset) {
        const double* rRun = residual + offset;
        int i = 0;
#if defined(__SSE2__)
        // Two voxels at a time: the same multiply, add and rounding to float as below, so the bits do
        // not depend on which voxels of a run fall into the vector part.
        __m128d gains[G];
        for (int g = 0; g < G; g++)
            gains[g] = _mm_set1_pd(k[g]);
        for (; i + 2 <= length; i += 2) {
            const __m128d r = _mm_loadu_pd(rRun + i);
            for (int g = 0; g < G; g++) {
                double* slot = columnSlots[g] + start + i;
                const __m128d updated = _mm_add_pd(_mm_loadu_pd(slot), _mm_mul_pd(gains[g], r));
                _mm_storeu_pd(slot, updated);
                _mm_storel_pi(reinterpret_cast<__m64*>(floats[g] + offset + i), _mm_cvtpd_ps(updated));
            }
        }
#endif
        for (; i < length; i++) {
            const double r = rRun[i];
            for (int g = 0; g < G; g++) {
                const double updated = columnSlots[g][start + i] + k[g] * r;
                columnSlots[g][start + i] = updated;
                floats[g][offset + i] = static_cast<float>(updated);
            }
        }
    });
}

#if defined(KESTRION_BLOCK_WALK_X86)

#define KESTRION_BLOCK_AVX512 __attribute__((target("avx512f,avx512vl")))

// The block walk's passes eight voxels at a time, the last ones of a run masked: per voxel the
// multiplies, adds and roundings of the loops above in the same order (the rounded forms never fuse),
// so the bits are theirs.
template <int G, typename Block>
KESTRION_BLOCK_AVX512 void sumColumnsAvx512(const Block& block, const double* const* columnSlots, const double* x,
                                            double* residual) {
    __m512d regressor[G];
    for (int g = 0; g < G; g++)
        regressor[g] = _mm512_set1_pd(x[g]);
    int offset = 0;
    for (int run = 0; run < block.runs; run++) {
        const long long start = block.starts[run];
        const int length = block.lengths[run];
        double* rRun = residual + offset;
        for (int i = 0; i < length; i += 8) {
            const __mmask8 mask = length - i >= 8 ? 0xFF : static_cast<__mmask8>((1u << (length - i)) - 1u);
            __m512d sum = _mm512_maskz_loadu_pd(mask, rRun + i);
            for (int g = 0; g < G; g++)
                sum = roundedAvx512::plus(
                    sum, roundedAvx512::times(regressor[g], _mm512_maskz_loadu_pd(mask, columnSlots[g] + start + i)));
            _mm512_mask_storeu_pd(rRun + i, mask, sum);
        }
        offset += length;
    }
}

template <int G, typename Block>
KESTRION_BLOCK_AVX512 void updateColumnsAvx512(const Block& block, double* const* columnSlots, float* const* floats,
                                               const double* k, const double* residual) {
    __m512d gains[G];
    for (int g = 0; g < G; g++)
        gains[g] = _mm512_set1_pd(k[g]);
    int offset = 0;
    for (int run = 0; run < block.runs; run++) {
        const long long start = block.starts[run];
        const int length = block.lengths[run];
        const double* rRun = residual + offset;
        for (int i = 0; i < length; i += 8) {
            const __mmask8 mask = length - i >= 8 ? 0xFF : static_cast<__mmask8>((1u << (length - i)) - 1u);
            const __m512d r = _mm512_maskz_loadu_pd(mask, rRun + i);
            for (int g = 0; g < G; g++) {
                double* slot = columnSlots[g] + start + i;
                const __m512d updated =
                    roundedAvx512::plus(_mm512_maskz_loadu_pd(mask, slot), roundedAvx512::times(gains[g], r));
                _mm512_mask_storeu_pd(slot, mask, updated);
                _mm256_mask_storeu_ps(floats[g] + offset + i, mask, _mm512_cvtpd_ps(updated));
            }
        }
        offset += length;
    }
}

bool blockWalkHasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    return has;
}

#endif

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
    for (auto* buffer : {&inverse, &design, &designColumnSums, &cross, &residualMatrix, &correction, &regressors,
                         &inverseTimesRegressors, &gain, &blockXty, &blockBetas, &blockSum, &blockSquares,
                         &updateResiduals, &runningXty, &runningSum, &runningSquares, &runningChunkDesign})
        std::vector<double>().swap(*buffer);
    for (auto* buffer :
         {&inverseFloat, &crossFloat, &contrastRows, &contrastVariance, &work, &refitFloatBetas, &refitVariances,
          &refitContrasts, &updateBetas, &updateVariances, &updateContrasts, &runningDesign})
        std::vector<float>().swap(*buffer);
    for (auto* rows : {&inverseRows, &crossRows, &contrastRowPointers})
        std::vector<float*>().swap(*rows);
    std::vector<int>().swap(modelColumns);
    std::vector<int>().swap(columnOfPredictor);
    std::vector<unsigned short>().swap(refitSamples);
    std::vector<long long>().swap(runStarts);
    std::vector<int>().swap(runLengths);
    std::vector<unsigned char>().swap(runningMask);
    std::vector<long long>().swap(runningRunStarts);
    std::vector<long long>().swap(runningRunOffsets);
    std::vector<int>().swap(runningRunLengths);
    std::vector<unsigned short>().swap(recentSamplesRows);
    std::vector<int>().swap(recentVolume);
    runningActive = false;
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
        designColumnSums.assign(p, 0.0);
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
        refitSamples.assign(static_cast<size_t>(refitChunkVolumes) * refitBlockVoxels, 0);
        blockXty.assign(p * refitBlockVoxels, 0.0);
        blockBetas.assign(p * refitBlockVoxels, 0.0);
        blockSum.assign(refitBlockVoxels, 0.0);
        blockSquares.assign(refitBlockVoxels, 0.0);
        refitFloatBetas.assign(p * refitBlockVoxels, 0.0f);
        refitVariances.assign(refitBlockVoxels, 0.0f);
        refitContrasts.assign(refitBlockVoxels, 0.0f);
        // One set of update scratch per stage thread.
        const size_t parts = maximumStageThreads;
        updateResiduals.assign(parts * updateBlockVoxels, 0.0);
        updateBetas.assign(parts * p * updateBlockVoxels, 0.0f);
        updateVariances.assign(parts * updateBlockVoxels, 0.0f);
        updateContrasts.assign(parts * updateBlockVoxels, 0.0f);
        const size_t runs = std::max(parts * updateBlockVoxels, static_cast<size_t>(refitBlockVoxels));
        runStarts.assign(runs, 0);
        runLengths.assign(runs, 0);
    } catch (const std::bad_alloc&) {
        release();
        return false;
    }
    limits = newLimits;
    betaSlots = betas;
    // Written once now, so that a refit that brings a new column (and moves the residual sums to a
    // slot of their own) does not take the first touch of those slots' pages.
    std::fill(betas, betas + static_cast<size_t>(newLimits.maxColumns + 1) * static_cast<size_t>(newLimits.voxels),
              0.0);
    nextEntry = 0;
    passedEntries = 0;
    lastRefit = noOnsetVolume;
    refitPending = false;
    columns = 1;
    usableCount = 0;
    runningWanted = newLimits.runningSums;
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

    if (n == 0)
        startRunningSums(designInput, data);
    advanceRunningSums(n, designInput, data);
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
            refitVoxels(n, designInput, data, maps, contrasts.conjunction);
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
    for (int j = 0; j < m; j++) {
        double sum = 0.0;
        for (int t = 0; t < timePoints; t++)
            sum += design[static_cast<size_t>(t) * m + j];
        designColumnSums[static_cast<size_t>(j)] = sum;
    }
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

void IncrementalGlm::refitVoxels(int n, const GlmDesignInput& designInput, const GlmVoxelInput& data, float* maps,
                                 bool conjunction) {
    const int m = columns;
    const int timePoints = n + 1;
    const long long voxels = limits.voxels;
    double* const rssSlot = betaSlots + m * voxels;
    const int capacity = std::clamp(refitSumsBytes / (static_cast<int>(sizeof(double)) * (m + 2)) / refitSumsVoxelStep *
                                        refitSumsVoxelStep,
                                    minimumRefitBlock, refitBlockVoxels);
    UpdateBlock block{nullptr, nullptr, nullptr, nullptr, runStarts.data(), runLengths.data(), capacity, 0, 0};
    const auto prefetchVolume = [&](int t) {
        const unsigned short* volume = data.volumes[t];
        forEachRun(block, [&](long long start, int length, int) {
            const char* first = reinterpret_cast<const char*>(volume + start);
            const long long bytes = static_cast<long long>(length) * static_cast<long long>(sizeof(unsigned short));
            for (const char* line = first; line < first + bytes; line += cacheLineBytes)
                prefetchLineToOuterCache(line);
            prefetchLineToOuterCache(first + bytes - 1);
        });
    };
    // From the running sums when they hold: the voxels of their parts of the chunk in progress
    // are summed through that chunk, the others up to it; a block takes voxels of one kind only.
    const bool fromRunning = runningSumsHold(designInput, data);
    const int summedVolumes = fromRunning ? runningChunks * runningChunkVolumes : 0;
    const long long partsEnd = fromRunning && runningParts > 0 ? runningPartBegin(runningParts) : 0;
    long long cursor = 0;
    long long analysedBefore = 0; // analysed voxels before the block, in mask order
    for (;;) {
        block.capacity = analysedBefore < partsEnd
                             ? static_cast<int>(std::min<long long>(capacity, partsEnd - analysedBefore))
                             : capacity;
        if (!collectRuns(data.mask, voxels, cursor, block))
            break;
        const int count = block.count;
        const int stride = (count + refitSumsVoxelStep - 1) / refitSumsVoxelStep * refitSumsVoxelStep;
        const size_t sums = static_cast<size_t>(stride);
        std::fill(blockXty.begin(), blockXty.begin() + static_cast<std::ptrdiff_t>(m * sums), 0.0);
        std::fill(blockSum.begin(), blockSum.begin() + stride, 0.0);
        std::fill(blockSquares.begin(), blockSquares.begin() + stride, 0.0);
        int from = 0;
        if (fromRunning) {
            from = summedVolumes + (analysedBefore < partsEnd ? runningChunkVolumes : 0);
            const size_t at = static_cast<size_t>(analysedBefore);
            for (int j = 0; j < m; j++) {
                const double* running =
                    runningXty.data() + static_cast<size_t>(modelColumns[static_cast<size_t>(j)]) * runningStride + at;
                std::copy(running, running + count, blockXty.begin() + static_cast<std::ptrdiff_t>(j * sums));
            }
            std::copy(runningSum.begin() + static_cast<std::ptrdiff_t>(at),
                      runningSum.begin() + static_cast<std::ptrdiff_t>(at) + count, blockSum.begin());
            std::copy(runningSquares.begin() + static_cast<std::ptrdiff_t>(at),
                      runningSquares.begin() + static_cast<std::ptrdiff_t>(at) + count, blockSquares.begin());
        }
        const long long blockFirst = analysedBefore;
        analysedBefore += count;
        // X'y, the sum and the sum of squares of each voxel, a chunk of volumes at a time: the
        // block's runs of each volume are copied into a compact row (the rows padded with zeros),
        // and the runs of the next chunk's volumes are fetched meanwhile; the latest volumes'
        // samples come compact with the running sums.
        const auto recent = [&](int t) { return fromRunning ? recentSamples(t) : nullptr; };
        for (int t = from; t < std::min(from + refitChunkVolumes, timePoints); t++)
            if (!recent(t))
                prefetchVolume(t);
        for (int first = from; first < timePoints; first += refitChunkVolumes) {
            const int chunk = std::min(refitChunkVolumes, timePoints - first);
            for (int tt = 0; tt < chunk; tt++) {
                if (first + refitChunkVolumes + tt < timePoints && !recent(first + refitChunkVolumes + tt))
                    prefetchVolume(first + refitChunkVolumes + tt);
                unsigned short* row = refitSamples.data() + static_cast<size_t>(tt) * sums;
                if (const unsigned short* samples = recent(first + tt)) {
                    std::copy(samples + blockFirst, samples + blockFirst + count, row);
                } else {
                    const unsigned short* volume = data.volumes[first + tt];
                    forEachRun(block, [&](long long start, int length, int offset) {
                        std::copy(volume + start, volume + start + length, row + offset);
                    });
                }
                std::fill(row + count, row + stride, static_cast<unsigned short>(0));
            }
            RefitSumsBlock sumsBlock;
            sumsBlock.samples = refitSamples.data();
            sumsBlock.volumes = chunk;
            sumsBlock.stride = stride;
            sumsBlock.design = design.data() + static_cast<size_t>(first) * m;
            sumsBlock.columns = m;
            sumsBlock.xty = blockXty.data();
            sumsBlock.sums = blockSum.data();
            sumsBlock.squares = blockSquares.data();
            accumulateRefitSums(sumsBlock);
        }
        // b = P X'y for the whole block at once; the residuals' sum of squares from
        // y'y - 2 b'X'y + b'X'Xb and their sum from 1'y - (1'X) b, so that the fitted values are
        // never formed (both hold for any b, also where P is only the pseudo-inverse).
        intel_matrix_matrix_mult_d(inverse.data(), blockXty.data(), blockBetas.data(), m, stride, m, false, false);
        RefitResidualBlock residual;
        residual.betas = blockBetas.data();
        residual.xty = blockXty.data();
        residual.stride = stride;
        residual.count = count;
        residual.columns = m;
        residual.columnSums = designColumnSums.data();
        residual.cross = cross.data();
        residual.sums = blockSum.data();
        residual.squares = blockSquares.data();
        subtractFittedSums(residual);
        // The betas into their slots column by column, run by run (each slot written in runs, not
        // voxel by voxel across all slots), as floats for the t values; then the residual sums and
        // the t values of the whole block, per voxel the same operations as voxel by voxel.
        UpdateBlock values = block;
        values.betas = refitFloatBetas.data();
        values.variances = refitVariances.data();
        values.contrasts = refitContrasts.data();
        for (int j = 0; j < m; j++) {
            const double* b = blockBetas.data() + static_cast<size_t>(j) * sums;
            double* slot = betaSlots + j * voxels;
            float* floats = values.betas + static_cast<size_t>(j) * values.capacity;
            forEachRun(block, [&](long long start, int length, int offset) {
                std::copy(b + offset, b + offset + length, slot + start);
                for (int i = offset; i < offset + length; i++)
                    floats[i] = static_cast<float>(b[i]);
            });
        }
        forEachRun(block, [&](long long start, int length, int offset) {
            for (int i = offset; i < offset + length; i++) {
                const double sum = blockSum[static_cast<size_t>(i)];
                // Rounding can leave a perfect fit a hair below zero.
                rssSlot[start + (i - offset)] =
                    std::max(0.0, blockSquares[static_cast<size_t>(i)] - sum * sum / timePoints);
            }
        });
        blockTValues(values, timePoints, maps);
        if (conjunction)
            forEachVoxel(block, [&](long long voxel, int) { combineConjunction(voxel, maps); });
    }
}

void IncrementalGlm::startRunningSums(const GlmDesignInput& input, const GlmVoxelInput& data) {
    runningActive = false;
    runningChunks = 0;
    runningParts = 0;
    const long long voxels = limits.voxels;
    const int predictors = input.taskPredictors + input.confoundPredictors;
    if (!runningWanted || !data.mask || predictors < 1)
        return;
    try {
        runningMask.assign(data.mask, data.mask + voxels);
        runningRunStarts.clear();
        runningRunOffsets.clear();
        runningRunLengths.clear();
        long long analysed = 0;
        for (long long cursor = 0; cursor < voxels;) {
            const long long first = nextMaskValue(data.mask, cursor, voxels, true);
            if (first == voxels)
                break;
            const long long last = nextMaskValue(data.mask, first, voxels, false);
            runningRunStarts.push_back(first);
            runningRunOffsets.push_back(analysed);
            runningRunLengths.push_back(static_cast<int>(last - first));
            analysed += last - first;
            cursor = last;
        }
        runningVoxels = analysed;
        runningStride = (analysed + refitSumsVoxelStep - 1) / refitSumsVoxelStep * refitSumsVoxelStep;
        runningPredictors = predictors;
        const size_t stride = static_cast<size_t>(runningStride);
        runningXty.assign(static_cast<size_t>(predictors) * stride, 0.0);
        runningSum.assign(stride, 0.0);
        runningSquares.assign(stride, 0.0);
        runningDesign.assign(static_cast<size_t>(std::max(limits.nrOfVolumes, 1)) * static_cast<size_t>(predictors),
                             0.0f);
        runningChunkDesign.assign(static_cast<size_t>(runningChunkVolumes) * static_cast<size_t>(predictors), 0.0);
        recentSamplesRows.assign(static_cast<size_t>(recentVolumes) * stride, 0);
        recentVolume.assign(recentVolumes, -1);
    } catch (const std::bad_alloc&) {
        // Without the memory every refit reads all volumes so far, as it would without the sums.
        for (auto* buffer : {&runningXty, &runningSum, &runningSquares, &runningChunkDesign})
            std::vector<double>().swap(*buffer);
        std::vector<float>().swap(runningDesign);
        std::vector<unsigned short>().swap(recentSamplesRows);
        return;
    }
    runningActive = runningVoxels > 0;
}

// The first analysed voxel (in mask order) of a part of the running sums: runningChunkVolumes
// parts, each a whole number of the sums kernel's steps.
long long IncrementalGlm::runningPartBegin(int part) const {
    if (part >= runningChunkVolumes)
        return runningVoxels;
    return partBegin(runningVoxels, part, runningChunkVolumes) / refitSumsVoxelStep * refitSumsVoxelStep;
}

void IncrementalGlm::gatherAnalysed(const unsigned short* volume, long long first, int count,
                                    unsigned short* row) const {
    // The run holding the first voxel, then run after run.
    size_t r = static_cast<size_t>(std::upper_bound(runningRunOffsets.begin(), runningRunOffsets.end(), first) -
                                   runningRunOffsets.begin()) -
               1;
    long long done = 0;
    while (done < count) {
        const long long into = first + done - runningRunOffsets[r];
        const long long length = std::min<long long>(runningRunLengths[r] - into, count - done);
        const unsigned short* samples = volume + runningRunStarts[r] + into;
        std::copy(samples, samples + length, row + done);
        done += length;
        r++;
    }
}

const unsigned short* IncrementalGlm::recentSamples(int t) const {
    const size_t row = static_cast<size_t>(t % recentVolumes);
    return recentVolume[row] == t ? recentSamplesRows.data() + row * static_cast<size_t>(runningStride) : nullptr;
}

void IncrementalGlm::analysedSamples(const GlmVoxelInput& data, int t, long long first, int count,
                                     unsigned short* row) const {
    if (const unsigned short* recent = recentSamples(t))
        std::copy(recent + first, recent + first + count, row);
    else
        gatherAnalysed(data.volumes[t], first, count, row);
}

// Each volume keeps its analysed samples compact and sums one part of the voxels over the oldest
// chunk not yet summed, once the chunk is complete; two parts when more than one complete chunk
// waits, so that the sums catch up.
void IncrementalGlm::advanceRunningSums(int n, const GlmDesignInput& input, const GlmVoxelInput& data) {
    if (!runningActive)
        return;
    if (input.taskPredictors + input.confoundPredictors != runningPredictors) {
        runningActive = false;
        return;
    }
    const size_t recentRow = static_cast<size_t>(n % recentVolumes);
    gatherAnalysed(data.volumes[n], 0, static_cast<int>(runningVoxels),
                   recentSamplesRows.data() + recentRow * static_cast<size_t>(runningStride));
    recentVolume[recentRow] = n;
    for (int round = 0; round < 2; round++) {
        const int chunkStart = runningChunks * runningChunkVolumes;
        const int chunkEnd = chunkStart + runningChunkVolumes;
        if (chunkEnd > n + 1 || (round > 0 && chunkEnd + runningChunkVolumes > n + 1))
            return;
        if (runningParts == 0) {
            // The predictors' values the chunk is summed with, for all its parts.
            const int p = runningPredictors;
            for (int t = chunkStart; t < chunkEnd; t++)
                for (int j = 0; j < p; j++)
                    runningDesign[static_cast<size_t>(t) * p + j] = input.predictors[j][t];
            for (size_t i = 0; i < static_cast<size_t>(runningChunkVolumes) * p; i++)
                runningChunkDesign[i] = runningDesign[static_cast<size_t>(chunkStart) * p + i];
        }
        sumRunningPart(runningParts, data);
        if (++runningParts == runningChunkVolumes) {
            runningParts = 0;
            runningChunks++;
        }
    }
}

void IncrementalGlm::sumRunningPart(int part, const GlmVoxelInput& data) {
    const int p = runningPredictors;
    const int chunkStart = runningChunks * runningChunkVolumes;
    const long long end = runningPartBegin(part + 1);
    // The kernel adds onto the running sums where they lie and reads the chunk's compact samples
    // where they are kept; a volume that is not kept is gathered, a block at a time.
    const unsigned short* rows[runningChunkVolumes];
    bool kept = true;
    for (int tt = 0; tt < runningChunkVolumes; tt++)
        kept = (rows[tt] = recentSamples(chunkStart + tt)) != nullptr && kept;
    const long long begin = runningPartBegin(part);
    const long long capacity = kept ? end - begin : refitBlockVoxels; // the whole part at once when kept
    for (long long first = begin; first < end; first += capacity) {
        const int count = static_cast<int>(std::min<long long>(capacity, end - first));
        const int stride = (count + refitSumsVoxelStep - 1) / refitSumsVoxelStep * refitSumsVoxelStep;
        const unsigned short* blockRows[runningChunkVolumes];
        for (int tt = 0; tt < runningChunkVolumes; tt++) {
            if (kept) {
                blockRows[tt] = rows[tt] + first;
                continue;
            }
            unsigned short* row = refitSamples.data() + static_cast<size_t>(tt) * static_cast<size_t>(stride);
            gatherAnalysed(data.volumes[chunkStart + tt], first, count, row);
            std::fill(row + count, row + stride, static_cast<unsigned short>(0));
            blockRows[tt] = row;
        }
        RefitSumsBlock sums;
        sums.rows = blockRows;
        sums.volumes = runningChunkVolumes;
        sums.stride = stride;
        sums.design = runningChunkDesign.data();
        sums.columns = p;
        sums.xty = runningXty.data() + first;
        sums.xtyStride = static_cast<std::ptrdiff_t>(runningStride);
        sums.sums = runningSum.data() + first;
        sums.squares = runningSquares.data() + first;
        accumulateRefitSums(sums);
    }
}

// The running sums hold for a refit while the mask and the number of predictors are those they
// were summed with and no predictor changed its value at a summed volume; otherwise they are
// dropped for the rest of the run.
bool IncrementalGlm::runningSumsHold(const GlmDesignInput& input, const GlmVoxelInput& data) {
    if (!runningActive)
        return false;
    const int p = runningPredictors;
    bool hold = input.taskPredictors + input.confoundPredictors == p && data.mask &&
                std::equal(runningMask.begin(), runningMask.end(), data.mask);
    const int summed = runningChunks * runningChunkVolumes + (runningParts > 0 ? runningChunkVolumes : 0);
    for (int j = 0; j < p && hold; j++) {
        const float* values = input.predictors[j];
        for (int t = 0; t < summed && hold; t++)
            hold = std::bit_cast<unsigned>(values[t]) ==
                   std::bit_cast<unsigned>(runningDesign[static_cast<size_t>(t) * p + j]);
    }
    runningActive = hold;
    return hold;
}

// Per voxel the same operations in the same order as voxel by voxel (the sums over the model
// columns in column order), so the betas, residual sums and t values are the same to the bit. A
// voxel outside the mask keeps what its slots and maps hold.
//
// The volume is walked in blocks of analysed voxels (runs of the mask), each model column's slot
// through a whole block at a time: the columnSlots lie a multiple of 4 KiB apart, and a voxel-by-voxel
// walk across all of them makes the caches evict one slot's line for the next. Only the cache
// lines of analysed voxels are touched, and the next columnSlots' lines of the block are fetched while
// the current slot is summed, so that the columnSlots' short runs do not each wait for memory.
void IncrementalGlm::updateVoxels(int n, const GlmVoxelInput& data, float* maps, bool conjunction) {
    const int m = columns;
    const long long voxels = limits.voxels;
    const int blockCapacity = std::clamp(updateBlockBytes / (static_cast<int>(sizeof(double)) * (m + 1)),
                                         minimumUpdateBlock, updateBlockVoxels);
    // Each stage thread takes a fixed range of the volume; a voxel's update does not depend on the
    // blocks it falls into, so the result is the same for any number of threads.
    runStageParts([&](int part, int parts) {
        const size_t scratch = static_cast<size_t>(part) * updateBlockVoxels;
        UpdateBlock block{updateResiduals.data() + scratch,
                          updateBetas.data() + scratch * static_cast<size_t>(limits.maxColumns),
                          updateVariances.data() + scratch,
                          updateContrasts.data() + scratch,
                          runStarts.data() + scratch,
                          runLengths.data() + scratch,
                          blockCapacity,
                          0,
                          0};
        long long cursor = partBegin(voxels, part, parts);
        const long long end = partBegin(voxels, part + 1, parts);
        const bool oneWalk = m <= fusedUpdateColumns && updateWalk != UpdateWalk::blocks;
        while (collectRuns(data.mask, end, cursor, block)) {
            if (oneWalk) {
                updateBlockInOneWalk(data.volumes[n], block, n + 1, maps);
            } else {
                updateBlock(data.volumes[n], block);
                blockTValues(block, n + 1, maps);
            }
            if (conjunction)
                forEachVoxel(block, [&](long long voxel, int) { combineConjunction(voxel, maps); });
        }
    });
}

void IncrementalGlm::updateBlock(const unsigned short* volume, const UpdateBlock& block) {
    const int m = columns;
    const long long voxels = limits.voxels;
    const double* x = regressors.data();
    const double* k = gain.data();
    const double d = gainDenominator;
    double* residual = block.residuals;
#if defined(KESTRION_BLOCK_WALK_X86)
    const bool vectors = updateWalk == UpdateWalk::best && blockWalkHasAvx512();
#endif
    const auto prefetchSlot = [&](int j) {
        const char* slot = reinterpret_cast<const char*>(betaSlots + j * voxels);
        forEachRun(block, [&](long long start, int length, int) {
            prefetchRange(slot + start * static_cast<long long>(sizeof(double)),
                          static_cast<long long>(length) * static_cast<long long>(sizeof(double)));
        });
    };
    for (int j = 0; j < std::min(columnGroup, m + 1); j++)
        prefetchSlot(j);
    std::fill(residual, residual + block.count, 0.0);
    for (int j = 0; j < m; j += columnGroup) {
        const int group = std::min(columnGroup, m - j);
        for (int ahead = j + columnGroup; ahead < std::min(j + 2 * columnGroup, m + 1); ahead++)
            prefetchSlot(ahead); // the residual sums' slot (m) last
        const double* groupSlots[columnGroup];
        for (int g = 0; g < group; g++)
            groupSlots[g] = betaSlots + (j + g) * voxels;
        withGroupSize(group, [&](auto size) {
#if defined(KESTRION_BLOCK_WALK_X86)
            if (vectors) {
                sumColumnsAvx512<size()>(block, groupSlots, x + j, residual);
                return;
            }
#endif
            sumColumns<size()>(block, groupSlots, x + j, residual);
        });
    }
    forEachRun(block, [&](long long start, int length, int offset) {
        const unsigned short* y = volume + start;
        double* rRun = residual + offset;
        for (int i = 0; i < length; i++)
            rRun[i] = static_cast<double>(y[i]) - rRun[i];
    });
    for (int j = 0; j < m; j += columnGroup) {
        const int group = std::min(columnGroup, m - j);
        // Fetched back from the outer caches where the slots of the block evicted each other.
        for (int ahead = j + columnGroup; ahead < std::min(j + 2 * columnGroup, m + 1); ahead++)
            prefetchSlot(ahead);
        double* groupSlots[columnGroup];
        float* groupFloats[columnGroup];
        for (int g = 0; g < group; g++) {
            groupSlots[g] = betaSlots + (j + g) * voxels;
            groupFloats[g] = block.betas + static_cast<size_t>(j + g) * block.capacity;
        }
        withGroupSize(group, [&](auto size) {
#if defined(KESTRION_BLOCK_WALK_X86)
            if (vectors) {
                updateColumnsAvx512<size()>(block, groupSlots, groupFloats, k + j, residual);
                return;
            }
#endif
            updateColumns<size()>(block, groupSlots, groupFloats, k + j, residual);
        });
    }
    double* rss = betaSlots + m * voxels;
    forEachRun(block, [&](long long start, int length, int offset) {
        double* sRun = rss + start;
        const double* rRun = residual + offset;
        for (int i = 0; i < length; i++)
            sRun[i] = sRun[i] + rRun[i] * rRun[i] / d;
    });
}

void IncrementalGlm::updateBlockInOneWalk(const unsigned short* volume, const UpdateBlock& block, int nrOfTimePoints,
                                          float* maps) {
    GlmUpdateRuns runs;
    runs.state = betaSlots;
    runs.voxels = limits.voxels;
    runs.columns = columns;
    runs.volume = volume;
    runs.regressors = regressors.data();
    runs.gain = gain.data();
    runs.denominator = gainDenominator;
    runs.degrees = nrOfTimePoints - columns;
    runs.contrasts = usableCount;
    runs.contrastRows = contrastRowPointers.data();
    runs.contrastVariances = contrastVariance.data();
    runs.maps = maps;
    runs.starts = block.starts;
    runs.lengths = block.lengths;
    runs.runs = block.runs;
    updateRunsInOneWalk(runs,
                        updateWalk == UpdateWalk::oneWalkPortable ? GlmUpdateKernel::portable : GlmUpdateKernel::best);
}

void IncrementalGlm::blockTValues(const UpdateBlock& block, int nrOfTimePoints, float* maps) {
    if (usableCount == 0)
        return;
    const int m = columns;
    const long long voxels = limits.voxels;
    const int count = block.count;
    const int degrees = nrOfTimePoints - m;
    const double* rss = betaSlots + m * voxels;
    float* variance = block.variances;
    forEachRun(block, [&](long long start, int length, int offset) {
        for (int i = 0; i < length; i++)
            variance[offset + i] =
                degrees > 0 ? static_cast<float>(rss[start + i]) / static_cast<float>(degrees) : 0.0f;
    });
    float* dot = block.contrasts;
    for (int r = 0; r < usableCount; r++) {
        const float* row = contrastRowPointers[static_cast<size_t>(r)];
        const float factor = contrastVariance[static_cast<size_t>(r)];
        std::fill(dot, dot + count, 0.0f);
        for (int j = 0; j < m; j += columnGroup) {
            const int group = std::min(columnGroup, m - j);
            withGroupSize(group, [&](auto size) {
                constexpr int G = size();
                const float* b[G];
                for (int g = 0; g < G; g++)
                    b[g] = block.betas + static_cast<size_t>(j + g) * block.capacity;
                for (int i = 0; i < count; i++) {
                    float sum = dot[i];
                    for (int g = 0; g < G; g++)
                        sum += row[j + g] * b[g][i];
                    dot[i] = sum;
                }
            });
        }
        // No t without residual degrees of freedom, residual variance or contrast variance.
        if (degrees > 0 && factor > 0.0f) {
            int i = 0;
#if defined(__SSE2__)
            const __m128 factors = _mm_set1_ps(factor);
            const __m128 least = _mm_set1_ps(1e-5f);
            for (; i + 4 <= count; i += 4) {
                const __m128 v = _mm_loadu_ps(variance + i);
                const __m128 t = _mm_div_ps(_mm_loadu_ps(dot + i), _mm_sqrt_ps(_mm_mul_ps(v, factors)));
                _mm_storeu_ps(dot + i, _mm_and_ps(t, _mm_cmpge_ps(v, least)));
            }
#endif
            for (; i < count; i++)
                dot[i] = variance[i] >= 1e-5f ? dot[i] / std::sqrt(variance[i] * factor) : 0.0f;
        } else {
            std::fill(dot, dot + count, 0.0f);
        }
        float* map = maps + r * voxels;
        forEachRun(block, [&](long long start, int length, int offset) {
            std::copy(dot + offset, dot + offset + length, map + start);
        });
    }
}
