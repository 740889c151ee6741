/*
 * Adds chunks of 16-bit samples into running per-voxel sums and later takes a fitted model's share
 * out of them. accumulateRefitSums picks an instruction set at run time and hands it on as a
 * template argument, through accumulateWith, groupedColumns and columnsOf, down to a kernel that
 * walks the volumes in order. subtractFittedSums works on sums already accumulated and changes
 * them in place, so calling it twice takes the fit out twice. Results live in the caller's arrays;
 * the file itself keeps just the cached processor checks.
 */
#include "realtime/model/RefitSums.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRION_REFIT_SUMS_X86 1
#include "core/RoundedAvx512.h"
#include <immintrin.h>
#endif

namespace {

// The instruction sets of the kernels.
enum class SumsIsa { portable, avx2, avx512 };

// Model columns summed in one walk over a chunk: with two vectors of four voxels each, eight
// accumulators stay in registers and the broadcast of a design value serves two of them.
constexpr int refitColumnGroup = 4;
// The AVX-512 kernel has registers for twice as many.
constexpr int wideColumnGroup = 8;

// Volume tt of the chunk, from the block's voxel 0 on.
inline const unsigned short* chunkRow(const RefitSumsBlock& block, int tt) {
    // With rows set, samples is not read. The cast comes before the product because tt * stride
    // can pass the int range: 50000 volumes of 65536 voxels start beyond 3.2 billion.
    return block.rows ? block.rows[tt] : block.samples + static_cast<std::ptrdiff_t>(tt) * block.stride;
}

// The distance between one column's X'y and the next.
inline std::ptrdiff_t columnStride(const RefitSumsBlock& block) {
    // A separate distance lets the block's X'y lie inside a wider array while the samples stay
    // compact; zero or less falls back to the samples' stride.
    return block.xtyStride > 0 ? block.xtyStride : block.stride;
}

// Takes one voxel at a time through all volumes with G running sums, so it works for any stride,
// also one that is no multiple of refitSumsVoxelStep.
template <int G> void portableColumns(const RefitSumsBlock& block, int firstColumn) {
    const int m = block.columns;
    for (int i = 0; i < block.stride; i++) {
        double acc[G];
        for (int g = 0; g < G; g++)
            acc[g] = block.xty[(firstColumn + g) * columnStride(block) + i];
        for (int tt = 0; tt < block.volumes; tt++) {
            const double y = chunkRow(block, tt)[i];
            // The design holds one row per volume, so a group of columns is contiguous: with 6
            // columns, volume 2 and first column 4, x points at value 16.
            const double* x = block.design + tt * m + firstColumn;
            for (int g = 0; g < G; g++)
                acc[g] += x[g] * y;
        }
        for (int g = 0; g < G; g++)
            block.xty[(firstColumn + g) * columnStride(block) + i] = acc[g];
    }
}

// Starts from the stored totals, not from zero, which is what lets successive chunks add up. A
// squared sample is at most 65535 * 65535, below 2^32, so whole-number totals stay exact in a
// double for about two million volumes.
void portableSums(const RefitSumsBlock& block) {
    for (int i = 0; i < block.stride; i++) {
        double sum = block.sums[i], squares = block.squares[i];
        for (int tt = 0; tt < block.volumes; tt++) {
            const double y = chunkRow(block, tt)[i];
            sum += y;
            squares += y * y;
        }
        block.sums[i] = sum;
        block.squares[i] = squares;
    }
}

#if defined(KESTRION_REFIT_SUMS_X86)

// Reads exactly four samples. They are widened without sign, as 40000 would otherwise turn into
// -25536; after that the signed conversion to double is right for the whole 16-bit range.
__attribute__((target("avx2,fma"))) inline __m256d samplesAsDoubles(const unsigned short* samples) {
    return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples))));
}

// Needs a stride that is a multiple of eight, which accumulateRefitSums checks: each step loads
// and stores eight voxels whole, so a shorter tail would run into the next row or past the end.
template <int G> __attribute__((target("avx2,fma"))) void avx2Columns(const RefitSumsBlock& block, int firstColumn) {
    const int m = block.columns;
    const int stride = block.stride;
    for (int i = 0; i < stride; i += refitSumsVoxelStep) {
        // For a group of four this makes eight accumulators; with the two sample vectors and the
        // broadcast value, eleven of the sixteen vector registers are in use and nothing is
        // spilled inside the volume loop.
        __m256d low[G], high[G];
#pragma GCC unroll 8
        for (int g = 0; g < G; g++) {
            // The totals are loaded once before the volumes and stored once after them. The
            // unaligned forms let a block start at any element of the arrays.
            low[g] = _mm256_loadu_pd(block.xty + (firstColumn + g) * columnStride(block) + i);
            high[g] = _mm256_loadu_pd(block.xty + (firstColumn + g) * columnStride(block) + i + 4);
        }
        const double* x = block.design + firstColumn;
        for (int tt = 0; tt < block.volumes; tt++, x += m) {
            const unsigned short* samples = chunkRow(block, tt) + i;
            const __m256d yLow = samplesAsDoubles(samples);
            const __m256d yHigh = samplesAsDoubles(samples + 4);
#pragma GCC unroll 8
            for (int g = 0; g < G; g++) {
                const __m256d value = _mm256_broadcast_sd(x + g);
                // Fusing is harmless here: a float has 24 significant bits and a sample 16, so the
                // product needs at most 40 of a double's 53 bits and the addition is the one
                // rounding either way.
                low[g] = _mm256_fmadd_pd(value, yLow, low[g]);
                high[g] = _mm256_fmadd_pd(value, yHigh, high[g]);
            }
        }
#pragma GCC unroll 8
        for (int g = 0; g < G; g++) {
            _mm256_storeu_pd(block.xty + (firstColumn + g) * columnStride(block) + i, low[g]);
            _mm256_storeu_pd(block.xty + (firstColumn + g) * columnStride(block) + i + 4, high[g]);
        }
    }
}

// A second walk over the samples, apart from the columns, so it must run once per chunk and not
// once per column group.
__attribute__((target("avx2,fma"))) void avx2Sums(const RefitSumsBlock& block) {
    const int stride = block.stride;
    for (int i = 0; i < stride; i += refitSumsVoxelStep) {
        __m256d sumLow = _mm256_loadu_pd(block.sums + i), sumHigh = _mm256_loadu_pd(block.sums + i + 4);
        __m256d squaresLow = _mm256_loadu_pd(block.squares + i), squaresHigh = _mm256_loadu_pd(block.squares + i + 4);
        for (int tt = 0; tt < block.volumes; tt++) {
            const unsigned short* samples = chunkRow(block, tt) + i;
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
    // Both features are asked for because the kernels are compiled for both. The static keeps the
    // answer, so the processor is queried on the first call alone.
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

// Reads eight samples, widened without sign as in the four-sample form. The mask 0xFF selects all
// eight lanes, so none is zeroed.
__attribute__((target("avx512f"))) inline __m512d samplesAsDoubles512(const unsigned short* samples) {
    // The masked form: the plain one starts from an undefined vector, which GCC 12 warns about.
    return _mm512_maskz_cvtepi32_pd(0xFF,
                                    _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples))));
}

// Up to eight model columns at a time: with two vectors of eight voxels each, sixteen accumulators
// stay in registers; a last step of eight voxels takes one vector. The walk of the first columns
// also sums the samples and their squares, so that the samples are read once.
template <int G, bool Sums>
__attribute__((target("avx512f"))) void avx512Columns(const RefitSumsBlock& block, int firstColumn) {
    const int m = block.columns;
    const int stride = block.stride;
    // Shared by both loops: the second goes on where the first stops. With a stride of 24 the
    // first takes voxels 0 to 15 and the second 16 to 23.
    int i = 0;
    for (; i + 2 * refitSumsVoxelStep <= stride; i += 2 * refitSumsVoxelStep) {
        __m512d low[G], high[G];
#pragma GCC unroll 8
        for (int g = 0; g < G; g++) {
            low[g] = _mm512_loadu_pd(block.xty + (firstColumn + g) * columnStride(block) + i);
            high[g] = _mm512_loadu_pd(block.xty + (firstColumn + g) * columnStride(block) + i + 8);
        }
        // Without Sums these zeros are neither added to nor stored, so the block's sums stay
        // untouched by the later column groups.
        __m512d sumLow = _mm512_setzero_pd(), sumHigh = sumLow, squaresLow = sumLow, squaresHigh = sumLow;
        if constexpr (Sums) {
            sumLow = _mm512_loadu_pd(block.sums + i);
            sumHigh = _mm512_loadu_pd(block.sums + i + 8);
            squaresLow = _mm512_loadu_pd(block.squares + i);
            squaresHigh = _mm512_loadu_pd(block.squares + i + 8);
        }
        // Moves on by a full design row per volume, in step with tt, whichever columns the group
        // covers.
        const double* x = block.design + firstColumn;
        for (int tt = 0; tt < block.volumes; tt++, x += m) {
            const unsigned short* samples = chunkRow(block, tt) + i;
            const __m512d yLow = samplesAsDoubles512(samples);
            const __m512d yHigh = samplesAsDoubles512(samples + 8);
#pragma GCC unroll 8
            for (int g = 0; g < G; g++) {
                const __m512d value = _mm512_set1_pd(x[g]);
                low[g] = _mm512_fmadd_pd(value, yLow, low[g]);
                high[g] = _mm512_fmadd_pd(value, yHigh, high[g]);
            }
            // Reuses the sample vectors just converted for the columns, which saves the separate
            // walk that the AVX2 path makes.
            if constexpr (Sums) {
                sumLow = _mm512_add_pd(sumLow, yLow);
                sumHigh = _mm512_add_pd(sumHigh, yHigh);
                squaresLow = _mm512_fmadd_pd(yLow, yLow, squaresLow);
                squaresHigh = _mm512_fmadd_pd(yHigh, yHigh, squaresHigh);
            }
        }
#pragma GCC unroll 8
        for (int g = 0; g < G; g++) {
            _mm512_storeu_pd(block.xty + (firstColumn + g) * columnStride(block) + i, low[g]);
            _mm512_storeu_pd(block.xty + (firstColumn + g) * columnStride(block) + i + 8, high[g]);
        }
        if constexpr (Sums) {
            _mm512_storeu_pd(block.sums + i, sumLow);
            _mm512_storeu_pd(block.sums + i + 8, sumHigh);
            _mm512_storeu_pd(block.squares + i, squaresLow);
            _mm512_storeu_pd(block.squares + i + 8, squaresHigh);
        }
    }
    // Runs at most once for a stride that is a multiple of eight, since the loop above leaves
    // fewer than sixteen voxels.
    for (; i < stride; i += refitSumsVoxelStep) {
        __m512d acc[G];
#pragma GCC unroll 8
        for (int g = 0; g < G; g++)
            acc[g] = _mm512_loadu_pd(block.xty + (firstColumn + g) * columnStride(block) + i);
        __m512d sum = _mm512_setzero_pd(), squares = sum;
        if constexpr (Sums) {
            sum = _mm512_loadu_pd(block.sums + i);
            squares = _mm512_loadu_pd(block.squares + i);
        }
        const double* x = block.design + firstColumn;
        for (int tt = 0; tt < block.volumes; tt++, x += m) {
            const unsigned short* samples = chunkRow(block, tt) + i;
            const __m512d y = samplesAsDoubles512(samples);
#pragma GCC unroll 8
            for (int g = 0; g < G; g++)
                acc[g] = _mm512_fmadd_pd(_mm512_set1_pd(x[g]), y, acc[g]);
            if constexpr (Sums) {
                sum = _mm512_add_pd(sum, y);
                squares = _mm512_fmadd_pd(y, y, squares);
            }
        }
#pragma GCC unroll 8
        for (int g = 0; g < G; g++)
            _mm512_storeu_pd(block.xty + (firstColumn + g) * columnStride(block) + i, acc[g]);
        if constexpr (Sums) {
            _mm512_storeu_pd(block.sums + i, sum);
            _mm512_storeu_pd(block.squares + i, squares);
        }
    }
}

// Needed just for a block without columns; otherwise the walk of the first column group has
// already added these sums, and running this as well would count the chunk twice.
__attribute__((target("avx512f"))) void avx512Sums(const RefitSumsBlock& block) {
    const int stride = block.stride;
    for (int i = 0; i < stride; i += refitSumsVoxelStep) {
        __m512d sum = _mm512_loadu_pd(block.sums + i);
        __m512d squares = _mm512_loadu_pd(block.squares + i);
        for (int tt = 0; tt < block.volumes; tt++) {
            const unsigned short* samples = chunkRow(block, tt) + i;
            const __m512d y = samplesAsDoubles512(samples);
            sum = _mm512_add_pd(sum, y);
            squares = _mm512_fmadd_pd(y, y, squares);
        }
        _mm512_storeu_pd(block.sums + i, sum);
        _mm512_storeu_pd(block.squares + i, squares);
    }
}

// Eight voxels at a time, their sums held in registers over all columns. The rounded forms
// (core/RoundedAvx512.h) keep the compiler from fusing a multiply and an add, so the bits are the
// portable kernel's.
using roundedAvx512::minus;
using roundedAvx512::plus;
using roundedAvx512::times;

// G vectors of eight voxels side by side: each voxel's sums take the same operations in the same
// order, while the independent chains of the vectors hide the latency of the additions.
template <int G>
__attribute__((target("avx512f"))) inline void avx512FittedVoxels(const RefitResidualBlock& block, int i) {
    const int m = block.columns;
    const int stride = block.stride;
    const __m512d two = _mm512_set1_pd(2.0);
    __m512d sum[G], squares[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; g++) {
        // G vectors cover 8 * G neighbouring voxels from i on; the caller must see to it that the
        // arrays reach that far.
        sum[g] = _mm512_loadu_pd(block.sums + i + 8 * g);
        squares[g] = _mm512_loadu_pd(block.squares + i + 8 * g);
    }
    for (int j = 0; j < m; j++) {
        // Here X'y has the same stride as the betas; there is no separate column distance as in
        // the accumulation.
        const double* betas = block.betas + j * stride + i;
        const double* xty = block.xty + j * stride + i;
        const __m512d columnSum = _mm512_set1_pd(block.columnSums[j]);
        __m512d b[G];
#pragma GCC unroll 4
        for (int g = 0; g < G; g++) {
            b[g] = _mm512_loadu_pd(betas + 8 * g);
            sum[g] = minus(sum[g], times(columnSum, b[g]));
            // The grouping is part of the result: these products are not exact, so changing the
            // order of factors, or fusing, could change the last bits against portableFittedSums.
            squares[g] = minus(squares[g], times(times(two, b[g]), _mm512_loadu_pd(xty + 8 * g)));
        }
        // Walks the upper triangle of X'X alone, so three columns take six products instead of
        // nine. The factor 2 stands for the mirrored entry, which relies on X'X being symmetric.
        for (int l = j; l < m; l++) {
            const __m512d weight = _mm512_set1_pd((l == j ? 1.0 : 2.0) * block.cross[j * m + l]);
            const double* other = block.betas + l * stride + i;
#pragma GCC unroll 4
            for (int g = 0; g < G; g++)
                squares[g] = plus(squares[g], times(times(weight, b[g]), _mm512_loadu_pd(other + 8 * g)));
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; g++) {
        _mm512_storeu_pd(block.sums + i + 8 * g, sum[g]);
        _mm512_storeu_pd(block.squares + i + 8 * g, squares[g]);
    }
}

// Takes 32 voxels at a time, then eight: a count of 72 gives two wide steps and one narrow one.
// The last step is always eight voxels wide, so the count is expected to be a multiple of eight;
// the rounded-up end stays inside a row because the stride is one.
__attribute__((target("avx512f"))) void avx512FittedSums(const RefitResidualBlock& block) {
    constexpr int side = 4;
    int i = 0;
    for (; i + side * refitSumsVoxelStep <= block.count; i += side * refitSumsVoxelStep)
        avx512FittedVoxels<side>(block, i);
    for (; i < block.count; i += refitSumsVoxelStep)
        avx512FittedVoxels<1>(block, i);
}

bool processorHasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

#endif

// Over tiles whose betas and X'y stay in the first-level cache while the columns (columns + 1) / 2
// products of the betas are summed.
constexpr int residualTileBytes = 24 * 1024;
constexpr int residualTileVoxels = 256; // the longest tile

// Each voxel goes through the operations in the same order as in the vector kernel. Tiling changes
// only which voxels are worked together, so the tile length has no effect on the results.
void portableFittedSums(const RefitResidualBlock& block) {
    const int m = block.columns;
    const int stride = block.stride;
    // Per voxel a tile touches 2 * m + 2 doubles: betas and X'y for each column, plus the two
    // sums. Ten columns give 24576 / 176 = 139, rounded down to 136; four give 304, cut to 256;
    // very many columns round to 0 and are raised to 8.
    const int tileVoxels = std::clamp(residualTileBytes / (static_cast<int>(sizeof(double)) * (2 * m + 2)) /
                                          refitSumsVoxelStep * refitSumsVoxelStep,
                                      refitSumsVoxelStep, residualTileVoxels);
    for (int tile = 0; tile < block.count; tile += tileVoxels) {
        // The last tile is cut at count, so voxels between count and stride are not changed.
        const int tileEnd = std::min(block.count, tile + tileVoxels);
        double* sum = block.sums;
        double* squares = block.squares;
        for (int j = 0; j < m; j++) {
            const double columnSum = block.columnSums[j];
            const double* b = block.betas + j * stride;
            const double* xty = block.xty + j * stride;
            for (int i = tile; i < tileEnd; i++) {
                sum[i] -= columnSum * b[i];
                squares[i] -= 2.0 * b[i] * xty[i];
            }
            for (int l = j; l < m; l++) {
                // Read from row j of X'X with l >= j, doubled off the diagonal as in the vector
                // kernel.
                const double weight = (l == j ? 1.0 : 2.0) * block.cross[j * m + l];
                const double* other = block.betas + l * stride;
                for (int i = tile; i < tileEnd; i++)
                    squares[i] += weight * b[i] * other[i];
            }
        }
    }
}

// Chooses the kernel at compile time, so the unused branches are not instantiated.
template <SumsIsa Isa, int G> void columnsOf(const RefitSumsBlock& block, int firstColumn) {
#if defined(KESTRION_REFIT_SUMS_X86)
    if constexpr (Isa == SumsIsa::avx512) {
        // Column 0 marks the first group, the one that also sums the samples. It must come up
        // exactly once per chunk, which the loop in groupedColumns ensures.
        if (firstColumn == 0)
            avx512Columns<G, true>(block, firstColumn);
        else
            avx512Columns<G, false>(block, firstColumn);
        return;
    } else if constexpr (Isa == SumsIsa::avx2) {
        avx2Columns<G>(block, firstColumn);
        return;
    }
#endif
    portableColumns<G>(block, firstColumn);
}

// The columns in groups of Group, the last group of what remains.
template <SumsIsa Isa, int Group> void groupedColumns(const RefitSumsBlock& block) {
    for (int j = 0; j < block.columns; j += Group) {
        // Turns the run-time number of remaining columns into a template argument: the fold
        // compares it with 1 to Group and calls the one instance that matches. Ten columns in
        // groups of 4 run as 4, 4 and 2; in groups of 8 as 8 and 2.
        [&]<int... Sizes>(std::integer_sequence<int, Sizes...>) {
            const int left = std::min(Group, block.columns - j);
            ((left == Sizes + 1 ? columnsOf<Isa, Sizes + 1>(block, j) : void()), ...);
        }
        (std::make_integer_sequence<int, Group>());
    }
}

// Runs the column groups and then the sample sums, for one instruction set.
template <SumsIsa Isa> void accumulateWith(const RefitSumsBlock& block) {
#if defined(KESTRION_REFIT_SUMS_X86)
    if constexpr (Isa == SumsIsa::avx512) {
        // The first group of columns sums the samples too.
        groupedColumns<Isa, wideColumnGroup>(block);
        // Without columns no group has run, so the samples have not been summed yet.
        if (block.columns <= 0)
            avx512Sums(block);
        return;
    } else if constexpr (Isa == SumsIsa::avx2) {
        groupedColumns<Isa, refitColumnGroup>(block);
        avx2Sums(block);
        return;
    }
#endif
    groupedColumns<SumsIsa::portable, refitColumnGroup>(block);
    portableSums(block);
}

} // namespace

// Answers for the avx2 kernel by asking the processor, or with false on builds without the x86
// kernels. The other two are available everywhere because best falls back as far as portable.
bool refitSumsKernelAvailable(RefitSumsKernel kernel) {
#if defined(KESTRION_REFIT_SUMS_X86)
    if (kernel == RefitSumsKernel::avx2)
        return processorHasAvx2();
#else
    if (kernel == RefitSumsKernel::avx2)
        return false;
#endif
    return true;
}

void accumulateRefitSums(const RefitSumsBlock& block, RefitSumsKernel kernel) {
    // An empty chunk leaves all sums as they were. Zero columns is not a reason to stop: the
    // samples are still summed.
    if (block.volumes <= 0 || block.stride <= 0)
        return;
#if defined(KESTRION_REFIT_SUMS_X86)
    // A stride that is no multiple of eight goes to the portable kernel, whatever was asked for.
    // Otherwise best tries AVX-512, then AVX2, then portable, while a request for avx2 never gets
    // AVX-512.
    if (kernel != RefitSumsKernel::portable && block.stride % refitSumsVoxelStep == 0) {
        if (kernel == RefitSumsKernel::best && processorHasAvx512()) {
            accumulateWith<SumsIsa::avx512>(block);
            return;
        }
        if (processorHasAvx2()) {
            accumulateWith<SumsIsa::avx2>(block);
            return;
        }
    }
#else
    (void)kernel;
#endif
    accumulateWith<SumsIsa::portable>(block);
}

void subtractFittedSums(const RefitResidualBlock& block, RefitSumsKernel kernel) {
    if (block.count <= 0 || block.columns <= 0)
        return;
#if defined(KESTRION_REFIT_SUMS_X86)
    // There is no AVX2 form of this step, so a request for avx2, or best on a processor without
    // AVX-512, runs the portable code.
    if (kernel == RefitSumsKernel::best && block.stride % refitSumsVoxelStep == 0 && processorHasAvx512()) {
        avx512FittedSums(block);
        return;
    }
#else
    (void)kernel;
#endif
    portableFittedSums(block);
}
