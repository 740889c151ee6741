/*
 * Adds one new volume to a running least-squares fit and computes the t maps in the same pass, so
 * each voxel's data is loaded once for all results. For each voxel the prediction from the old
 * coefficients gives a residual, which corrects the coefficients through the gain and raises the
 * residual sum of squares; the t values then use the updated numbers. updateRunsInOneWalk picks a
 * vector or a portable walk, and both must keep the same order of arithmetic to give equal bits.
 * Results are written in place, so a voxel covered by two runs would be updated twice.
 */
#include "realtime/model/GlmUpdateWalk.h"

#include <cmath>
#include <type_traits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// This only decides whether the vector code is compiled. Whether it runs is decided by
// walkHasAvx512 on the processor at hand.
#define KESTRION_UPDATE_WALK_X86 1
#include "core/RoundedAvx512.h"
#include <immintrin.h>
#endif

namespace {

constexpr float leastVariance = 1e-5f; // no t value below this residual variance
constexpr int walkLineBytes = 64;
// The lines of the run this many runs ahead are fetched while a run is updated: the runs are
// short (a row of the head), too short for the processor to find each of the state' streams itself.
constexpr int runsAhead = 2;

inline void fetchRange(const void* first, long long bytes) {
#if defined(__SSE2__)
    const char* begin = static_cast<const char*>(first);
    for (long long offset = 0; offset < bytes; offset += walkLineBytes)
        _mm_prefetch(begin + offset, _MM_HINT_T0);
    // The range need not start on a line boundary, so the stride can miss its last line. For 100
    // bytes starting 60 into a line, the strides touch bytes 60 and 124, and only the last byte,
    // 159, reaches the third line.
    if (bytes > 0)
        _mm_prefetch(begin + bytes - 1, _MM_HINT_T0);
#else
    (void)first;
    (void)bytes;
#endif
}

// Every line that run r reads or writes.
void fetchRun(const GlmUpdateRuns& u, int r) {
    const long long start = u.starts[r];
    const long long length = u.lengths[r];
    // The bound is inclusive because the state holds one block more than there are columns: the
    // residual sums of squares follow the coefficients.
    for (int j = 0; j <= u.columns; j++)
        fetchRange(u.state + j * u.voxels + start, length * static_cast<long long>(sizeof(double)));
    fetchRange(u.volume + start, length * static_cast<long long>(sizeof(unsigned short)));
    for (int c = 0; c < u.contrasts; c++)
        fetchRange(u.maps + c * u.voxels + start, length * static_cast<long long>(sizeof(float)));
}

// Voxels first .. first + count - 1 one at a time.
template <int M> void portableVoxels(const GlmUpdateRuns& u, long long first, int count) {
    // Coefficient j of voxel v is at j * voxels + v, so the values of one voxel lie a whole block
    // apart. M equals u.columns, which fixes the loop lengths at compile time.
    const double* x = u.regressors;
    const double* k = u.gain;
    const long long voxels = u.voxels;
    for (long long v = first; v < first + count; v++) {
        double b[M];
        for (int j = 0; j < M; j++)
            b[j] = u.state[j * voxels + v];
        double sum = 0.0;
        for (int j = 0; j < M; j++)
            sum += x[j] * b[j];
        // The residual must come from the coefficients before their correction. For a sample of
        // 110 and a prediction of 100 it is 10; a gain of 0.2 then moves a coefficient by 2, and a
        // denominator of 1.25 adds 100 / 1.25 = 80 to the sum of squares.
        const double r = static_cast<double>(u.volume[v]) - sum;
        float floats[M];
        for (int j = 0; j < M; j++) {
            b[j] = b[j] + k[j] * r;
            u.state[j * voxels + v] = b[j];
            floats[j] = static_cast<float>(b[j]);
        }
        double& rss = u.state[M * voxels + v];
        rss = rss + r * r / u.denominator;
        if (u.contrasts == 0)
            continue;
        // The fit stays in double, while the maps are computed in float from rounded copies.
        // Without degrees of freedom, t is 0.
        const float variance = u.degrees > 0 ? static_cast<float>(rss) / static_cast<float>(u.degrees) : 0.0f;
        for (int c = 0; c < u.contrasts; c++) {
            const float factor = u.contrastVariances[c];
            float t = 0.0f;
            // A contrast without a positive variance factor keeps t at 0, which also avoids a
            // division by zero. With a sum of squares of 200, 50 degrees and a factor of 0.25, the
            // variance is 4, the root is 1 and t equals the dot product.
            if (u.degrees > 0 && factor > 0.0f) {
                const float* row = u.contrastRows[c];
                float dot = 0.0f;
                for (int j = 0; j < M; j++)
                    dot += row[j] * floats[j];
                t = variance >= leastVariance ? dot / std::sqrt(variance * factor) : 0.0f;
            }
            u.maps[c * voxels + v] = t;
        }
    }
}

template <int M> void portableWalk(const GlmUpdateRuns& u) {
    for (int r = 0; r < u.runs; r++) {
        // Run 0 fetches run 2, run 1 fetches run 3, and so on; the last two runs have nothing left
        // to fetch.
        if (r + runsAhead < u.runs)
            fetchRun(u, r + runsAhead);
        portableVoxels<M>(u, u.starts[r], u.lengths[r]);
    }
}

#if defined(KESTRION_UPDATE_WALK_X86)

// The attribute enables AVX-512 for single functions, so the rest of the file still runs on
// processors without it.
#define KESTRION_AVX512 __attribute__((target("avx512f")))

// The rounded forms (core/RoundedAvx512.h) give the portable walk's bits. The float values take the
// low half of a 16-lane vector.
using roundedAvx512::minus;
using roundedAvx512::over;
using roundedAvx512::plus;
using roundedAvx512::root;
using roundedAvx512::times;

// Eight doubles rounded to floats in the low half, zeros above.
KESTRION_AVX512 inline __m512 asFloats(__m512d a) {
    return _mm512_castsi512_ps(_mm512_maskz_broadcast_i64x4(0x0F, _mm256_castps_si256(_mm512_maskz_cvtpd_ps(0xFF, a))));
}

// Eight voxels from first on (lanes of mask), all of them in registers between load and store.
template <int M> KESTRION_AVX512 void avx512Voxels(const GlmUpdateRuns& u, long long first, __mmask8 mask) {
    const long long voxels = u.voxels;
    __m512d y;
    // A full block can read its eight 16-bit samples at once. For a partial block that load could
    // pass the end of the volume, and AVX-512F has no masked load for 16-bit values, so the
    // samples are copied singly and the other lanes stay 0.
    if (mask == 0xFF) {
        y = _mm512_maskz_cvtepi32_pd(
            0xFF, _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u.volume + first))));
    } else {
        alignas(16) unsigned short samples[8] = {};
        for (int i = 0; i < 8; i++)
            if (mask & (1u << i))
                samples[i] = u.volume[first + i];
        y = _mm512_maskz_cvtepi32_pd(0xFF, _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<__m128i*>(samples))));
    }
    // Masked loads read nothing outside the run and put 0 in the unused lanes.
    __m512d b[M];
#pragma GCC unroll 8
    for (int j = 0; j < M; j++)
        b[j] = _mm512_maskz_loadu_pd(mask, u.state + j * voxels + first);
    __m512d sum = _mm512_setzero_pd();
#pragma GCC unroll 8
    for (int j = 0; j < M; j++)
        sum = plus(sum, times(_mm512_set1_pd(u.regressors[j]), b[j]));
    const __m512d r = minus(y, sum);
    __m512 floats[M];
#pragma GCC unroll 8
    for (int j = 0; j < M; j++) {
        b[j] = plus(b[j], times(_mm512_set1_pd(u.gain[j]), r));
        // The masked store leaves the neighbours behind the end of a run unchanged.
        _mm512_mask_storeu_pd(u.state + j * voxels + first, mask, b[j]);
        floats[j] = asFloats(b[j]);
    }
    double* rssSlot = u.state + M * voxels + first;
    const __m512d rss = plus(_mm512_maskz_loadu_pd(mask, rssSlot), over(times(r, r), _mm512_set1_pd(u.denominator)));
    _mm512_mask_storeu_pd(rssSlot, mask, rss);
    if (u.contrasts == 0)
        return;
    const __m512 variance =
        u.degrees > 0 ? over(asFloats(rss), _mm512_set1_ps(static_cast<float>(u.degrees))) : _mm512_setzero_ps();
    // The upper eight lanes hold zeros and fail this test, as does a NaN, just as in the portable
    // comparison.
    const __mmask16 enough = _mm512_cmp_ps_mask(variance, _mm512_set1_ps(leastVariance), _CMP_GE_OQ);
    for (int c = 0; c < u.contrasts; c++) {
        const float factor = u.contrastVariances[c];
        __m512 t = _mm512_setzero_ps();
        if (u.degrees > 0 && factor > 0.0f) {
            const float* row = u.contrastRows[c];
            __m512 dot = _mm512_setzero_ps();
#pragma GCC unroll 8
            for (int j = 0; j < M; j++)
                dot = plus(dot, times(_mm512_set1_ps(row[j]), floats[j]));
            // The quotient is computed in every lane and then zeroed where the variance is too
            // small, which replaces the portable walk's choice per voxel.
            t = _mm512_maskz_mov_ps(enough, over(dot, root(times(variance, _mm512_set1_ps(factor)))));
        }
        _mm512_mask_storeu_ps(u.maps + c * voxels + first, mask, t);
    }
}

template <int M> KESTRION_AVX512 void avx512Walk(const GlmUpdateRuns& u) {
    for (int r = 0; r < u.runs; r++) {
        if (r + runsAhead < u.runs)
            fetchRun(u, r + runsAhead);
        const long long start = u.starts[r];
        const int length = u.lengths[r];
        int i = 0;
        // A run of 19 voxels takes two full blocks, then 3 remain and the mask is (1 << 3) - 1 =
        // 7, which selects lanes 0 to 2.
        for (; i + 8 <= length; i += 8)
            avx512Voxels<M>(u, start + i, 0xFF);
        if (i < length)
            avx512Voxels<M>(u, start + i, static_cast<__mmask8>((1u << (length - i)) - 1u));
    }
}

bool walkHasAvx512() {
    // The static local asks the processor once and keeps the answer for later calls.
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

#endif

// f(std::integral_constant<int, columns>) for columns 1 .. fusedUpdateColumns (the largest above).
template <int Columns = 1, typename F> void withColumns(int columns, F&& f) {
    // Each level compares the count with its own number and passes larger ones on, so 3 goes
    // through levels 1 and 2 before f is called. The compile-time condition ends the recursion at
    // fusedUpdateColumns.
    if constexpr (Columns < fusedUpdateColumns) {
        if (columns > Columns) {
            withColumns<Columns + 1>(columns, f);
            return;
        }
    }
    f(std::integral_constant<int, Columns>());
}

} // namespace

bool glmUpdateKernelUsesVectors() {
#if defined(KESTRION_UPDATE_WALK_X86)
    return walkHasAvx512();
#else
    return false;
#endif
}

void updateRunsInOneWalk(const GlmUpdateRuns& runs, GlmUpdateKernel kernel) {
    // A column count out of range returns with state and maps unchanged and without a signal to
    // the caller. Without this check, withColumns would treat 0 as 1 and a count too large as the
    // maximum.
    if (runs.columns < 1 || runs.columns > fusedUpdateColumns || runs.runs <= 0)
        return;
#if defined(KESTRION_UPDATE_WALK_X86)
    if (kernel == GlmUpdateKernel::best && walkHasAvx512()) {
        // The count arrives as a type, so columns() is a constant expression and can serve as the
        // template argument.
        withColumns(runs.columns, [&](auto columns) { avx512Walk<columns()>(runs); });
        return;
    }
#else
    (void)kernel;
#endif
    // This is reached when the vector walk is not compiled, not supported by the processor or not
    // asked for.
    withColumns(runs.columns, [&](auto columns) { portableWalk<columns()>(runs); });
}
