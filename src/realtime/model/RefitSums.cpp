#include "realtime/model/RefitSums.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRION_REFIT_SUMS_AVX2 1
#include <immintrin.h>
#endif

namespace {

// Model columns summed in one walk over a chunk: with two vectors of four voxels each, eight
// accumulators stay in registers and the broadcast of a design value serves two of them.
constexpr int refitColumnGroup = 4;

template <int G> void portableColumns(const RefitSumsBlock& block, int firstColumn) {
    const int m = block.columns;
    for (int i = 0; i < block.stride; i++) {
        double acc[G];
        for (int g = 0; g < G; g++)
            acc[g] = block.xty[(firstColumn + g) * block.stride + i];
        for (int tt = 0; tt < block.volumes; tt++) {
            const double y = block.samples[tt * block.stride + i];
            const double* x = block.design + tt * m + firstColumn;
            for (int g = 0; g < G; g++)
                acc[g] += x[g] * y;
        }
        for (int g = 0; g < G; g++)
            block.xty[(firstColumn + g) * block.stride + i] = acc[g];
    }
}

void portableSums(const RefitSumsBlock& block) {
    for (int i = 0; i < block.stride; i++) {
        double sum = block.sums[i], squares = block.squares[i];
        for (int tt = 0; tt < block.volumes; tt++) {
            const double y = block.samples[tt * block.stride + i];
            sum += y;
            squares += y * y;
        }
        block.sums[i] = sum;
        block.squares[i] = squares;
    }
}

#if defined(KESTRION_REFIT_SUMS_AVX2)

__attribute__((target("avx2,fma"))) inline __m256d samplesAsDoubles(const unsigned short* samples) {
    return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples))));
}

template <int G> __attribute__((target("avx2,fma"))) void avx2Columns(const RefitSumsBlock& block, int firstColumn) {
    const int m = block.columns;
    const int stride = block.stride;
    for (int i = 0; i < stride; i += refitSumsVoxelStep) {
        __m256d low[G], high[G];
        for (int g = 0; g < G; g++) {
            low[g] = _mm256_loadu_pd(block.xty + (firstColumn + g) * stride + i);
            high[g] = _mm256_loadu_pd(block.xty + (firstColumn + g) * stride + i + 4);
        }
        const unsigned short* samples = block.samples + i;
        const double* x = block.design + firstColumn;
        for (int tt = 0; tt < block.volumes; tt++, samples += stride, x += m) {
            const __m256d yLow = samplesAsDoubles(samples);
            const __m256d yHigh = samplesAsDoubles(samples + 4);
            for (int g = 0; g < G; g++) {
                const __m256d value = _mm256_broadcast_sd(x + g);
                low[g] = _mm256_fmadd_pd(value, yLow, low[g]);
                high[g] = _mm256_fmadd_pd(value, yHigh, high[g]);
            }
        }
        for (int g = 0; g < G; g++) {
            _mm256_storeu_pd(block.xty + (firstColumn + g) * stride + i, low[g]);
            _mm256_storeu_pd(block.xty + (firstColumn + g) * stride + i + 4, high[g]);
        }
    }
}

__attribute__((target("avx2,fma"))) void avx2Sums(const RefitSumsBlock& block) {
    const int stride = block.stride;
    for (int i = 0; i < stride; i += refitSumsVoxelStep) {
        __m256d sumLow = _mm256_loadu_pd(block.sums + i), sumHigh = _mm256_loadu_pd(block.sums + i + 4);
        __m256d squaresLow = _mm256_loadu_pd(block.squares + i), squaresHigh = _mm256_loadu_pd(block.squares + i + 4);
        const unsigned short* samples = block.samples + i;
        for (int tt = 0; tt < block.volumes; tt++, samples += stride) {
            const __m256d yLow = samplesAsDoubles(samples);
            const __m256d yHigh = samplesAsDoubles(samples + 4);
            sumLow = _mm256_add_pd(sumLow, yLow);
            sumHigh = _mm256_add_pd(sumHigh, yHigh);
            squaresLow = _mm256_fmadd_pd(yLow, yLow, squaresLow);
            squaresHigh = _mm256_fmadd_pd(yHigh, yHigh, squaresHigh);
        }
        _mm256_storeu_pd(block.sums + i, sumLow);
        _mm256_storeu_pd(block.sums + i + 4, sumHigh);
        _mm256_storeu_pd(block.squares + i, squaresLow);
        _mm256_storeu_pd(block.squares + i + 4, squaresHigh);
    }
}

bool processorHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

#endif

template <bool Vector, int G> void columnsOf(const RefitSumsBlock& block, int firstColumn) {
#if defined(KESTRION_REFIT_SUMS_AVX2)
    if constexpr (Vector) {
        avx2Columns<G>(block, firstColumn);
        return;
    }
#endif
    portableColumns<G>(block, firstColumn);
}

template <bool Vector> void accumulateWith(const RefitSumsBlock& block) {
    for (int j = 0; j < block.columns; j += refitColumnGroup) {
        switch (block.columns - j) {
        case 1:
            columnsOf<Vector, 1>(block, j);
            break;
        case 2:
            columnsOf<Vector, 2>(block, j);
            break;
        case 3:
            columnsOf<Vector, 3>(block, j);
            break;
        default:
            columnsOf<Vector, refitColumnGroup>(block, j);
            break;
        }
    }
#if defined(KESTRION_REFIT_SUMS_AVX2)
    if constexpr (Vector) {
        avx2Sums(block);
        return;
    }
#endif
    portableSums(block);
}

} // namespace

void accumulateRefitSums(const RefitSumsBlock& block, bool portableOnly) {
    if (block.volumes <= 0 || block.stride <= 0)
        return;
#if defined(KESTRION_REFIT_SUMS_AVX2)
    if (!portableOnly && block.stride % refitSumsVoxelStep == 0 && processorHasAvx2()) {
        accumulateWith<true>(block);
        return;
    }
#else
    (void)portableOnly;
#endif
    accumulateWith<false>(block);
}
