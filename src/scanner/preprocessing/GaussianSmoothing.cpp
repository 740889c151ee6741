#include "scanner/preprocessing/GaussianSmoothing.h"

#include "scanner/preprocessing/PreprocessingVectors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

float roundedSample(float sum) {
    const float limited = std::clamp(sum, 0.0f, 65535.0f);
    return static_cast<float>(static_cast<int>(limited + 0.5f));
}

// out[x] = the rounded sum over k of taps[k] * sources[k][x], for x = 0 .. count - 1. Each sum
// starts at 0 and adds its products in kernel order: the same sums, bit for bit, however many
// voxels are summed at once.
#if defined(__SSE2__)
// Sums of Blocks x 4 voxels from x on, with the taps as vectors: each tap is loaded once for all of
// them. Length is the kernel's length, a constant for the common short kernels so that their taps
// stay in registers over a row.
template <int Blocks, typename Length>
void sumOfTaps(const float* const* sources, const __m128* taps, Length length, int x, __m128 (&sums)[Blocks]) {
    for (int b = 0; b < Blocks; b++)
        sums[b] = _mm_setzero_ps();
    for (int k = 0; k < length; k++) {
        const float* source = sources[k] + x;
        for (int b = 0; b < Blocks; b++)
            sums[b] = _mm_add_ps(sums[b], _mm_mul_ps(taps[k], _mm_loadu_ps(source + 4 * b)));
    }
}

__m128i roundedSamples(__m128 sum) {
    const __m128 limited = _mm_min_ps(_mm_max_ps(sum, _mm_setzero_ps()), _mm_set1_ps(65535.0f));
    return _mm_cvttps_epi32(_mm_add_ps(limited, _mm_set1_ps(0.5f)));
}

template <int Blocks> void storeRounded(const __m128 (&sums)[Blocks], float* out) {
    for (int b = 0; b < Blocks; b++)
        _mm_storeu_ps(out + 4 * b, _mm_cvtepi32_ps(roundedSamples(sums[b])));
}

// Blocks is even: the 16-bit samples are packed eight at a time. 0 .. 65535 is moved into the
// signed 16-bit range for the pack, and back.
template <int Blocks> void storeRounded(const __m128 (&sums)[Blocks], uint16_t* out) {
    const __m128i half = _mm_set1_epi32(32768);
    const __m128i signBit = _mm_set1_epi16(static_cast<short>(0x8000));
    for (int b = 0; b < Blocks; b += 2) {
        const __m128i low = _mm_sub_epi32(roundedSamples(sums[b]), half);
        const __m128i high = _mm_sub_epi32(roundedSamples(sums[b + 1]), half);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * b), _mm_xor_si128(_mm_packs_epi32(low, high), signBit));
    }
}
#endif

#if defined(__x86_64__)
// Eight sums rounded to samples, as roundedSample.
template <typename Out> __attribute__((target("avx2"))) void storeRoundedEight(__m256 sum, Out* out) {
    const __m256 limited = _mm256_min_ps(_mm256_max_ps(sum, _mm256_setzero_ps()), _mm256_set1_ps(65535.0f));
    const __m256i rounded = _mm256_cvttps_epi32(_mm256_add_ps(limited, _mm256_set1_ps(0.5f)));
    if constexpr (std::is_same_v<Out, float>) {
        _mm256_storeu_ps(out, _mm256_cvtepi32_ps(rounded));
    } else {
        // 0 .. 65535 into 16 bits: moved into the signed range for the pack, and back.
        const __m128i half = _mm_set1_epi32(32768);
        const __m128i low = _mm_sub_epi32(_mm256_castsi256_si128(rounded), half);
        const __m128i high = _mm_sub_epi32(_mm256_extracti128_si256(rounded, 1), half);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_xor_si128(_mm_packs_epi32(low, high), _mm_set1_epi16(static_cast<short>(0x8000))));
    }
}

// Calls run(std::integral_constant<int, vectors>()) for vectors 1 .. 8: a vector count known to the
// compiler, so that the sums stay in registers.
template <typename Run> void withVectors(int vectors, const Run& run) {
    [&]<int... V>(std::integer_sequence<int, V...>) {
        ((vectors == V + 1 ? run(std::integral_constant<int, V + 1>()) : void()), ...);
    }
    (std::make_integer_sequence<int, 8>());
}

// The sums of sumOfTaps eight voxels to a vector: lane by lane the same multiplies and adds in the
// same order (no fused multiply-add is enabled here), so the same values. Vectors vectors side by
// side, the last one starting at last (which may overlap the one before: it computes the same
// sums again); independent sums keep the adds from waiting on each other.
template <int Vectors, typename Out, typename Length>
__attribute__((target("avx2"))) void sumTapsEightAt(const float* const* sources, const __m256* taps, Length length,
                                                    int x, int last, Out* out) {
    __m256 sums[Vectors];
    for (int b = 0; b < Vectors; b++)
        sums[b] = _mm256_setzero_ps();
    for (int k = 0; k < length; k++) {
        const float* source = sources[k];
        for (int b = 0; b < Vectors; b++)
            sums[b] = _mm256_add_ps(
                sums[b], _mm256_mul_ps(taps[k], _mm256_loadu_ps(source + (b + 1 < Vectors ? x + 8 * b : last))));
    }
    for (int b = 0; b < Vectors; b++)
        storeRoundedEight(sums[b], out + (b + 1 < Vectors ? x + 8 * b : last));
}

// Up to eight vectors of eight voxels at a time (the output is never one of the sources); returns
// the first voxel not written.
template <typename Out, typename Length>
__attribute__((target("avx2"))) int sumTapsEight(const float* const* sources, const float* taps, Length length,
                                                 int count, Out* out) {
    if (count < 8)
        return 0;
    __m256 tapVectors[maxSmoothingKernelLength];
    for (int k = 0; k < length; k++)
        tapVectors[k] = _mm256_set1_ps(taps[k]);
    for (int x = 0; x < count;) {
        const int vectors = std::min((count - x + 7) / 8, 8);
        const int end = std::min(x + 8 * vectors, count);
        const int last = end - 8;
        withVectors(vectors, [&](auto v) { sumTapsEightAt<v()>(sources, tapVectors, length, x, last, out); });
        x = end;
    }
    return count;
}

// The same sums sixteen voxels to a vector. The multiplies and adds are written in their explicitly
// rounded forms, which the compiler never fuses (these instructions include the fused multiply-add).
constexpr int nearestEven = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

// Sixteen sums rounded to samples, as roundedSample.
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline __m512i roundedSixteen(__m512 sum) {
    // (The masked forms: the plain ones start from an undefined vector, which GCC 12 warns about.)
    const __m512 limited =
        _mm512_maskz_min_ps(0xFFFF, _mm512_maskz_max_ps(0xFFFF, sum, _mm512_setzero_ps()), _mm512_set1_ps(65535.0f));
    return _mm512_maskz_cvttps_epi32(0xFFFF,
                                     _mm512_maskz_add_round_ps(0xFFFF, limited, _mm512_set1_ps(0.5f), nearestEven));
}

template <typename Out>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void storeRoundedSixteen(__m512 sum, Out* out) {
    const __m512i rounded = roundedSixteen(sum);
    if constexpr (std::is_same_v<Out, float>)
        _mm512_storeu_ps(out, _mm512_maskz_cvtepi32_ps(0xFFFF, rounded));
    else // 0 .. 65535: the low halves are the samples
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_maskz_cvtepi32_epi16(0xFFFF, rounded));
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) inline __m512 plusProduct(__m512 sum, __m512 tap,
                                                                               const float* source) {
    return _mm512_maskz_add_round_ps(
        0xFFFF, sum, _mm512_maskz_mul_round_ps(0xFFFF, tap, _mm512_loadu_ps(source), nearestEven), nearestEven);
}

// As sumTapsEightAt, sixteen voxels to a vector.
template <int Vectors, typename Out, typename Length>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void
sumTapsSixteenAt(const float* const* sources, const __m512* taps, Length length, int x, int last, Out* out) {
    __m512 sums[Vectors];
    for (int b = 0; b < Vectors; b++)
        sums[b] = _mm512_setzero_ps();
    for (int k = 0; k < length; k++) {
        const float* source = sources[k];
        for (int b = 0; b < Vectors; b++)
            sums[b] = plusProduct(sums[b], taps[k], source + (b + 1 < Vectors ? x + 16 * b : last));
    }
    for (int b = 0; b < Vectors; b++)
        storeRoundedSixteen(sums[b], out + (b + 1 < Vectors ? x + 16 * b : last));
}

// Up to eight vectors of sixteen voxels at a time; returns the first voxel not written.
template <typename Out, typename Length>
__attribute__((target("avx512f,avx512bw,avx512vl"))) int sumTapsSixteen(const float* const* sources, const float* taps,
                                                                        Length length, int count, Out* out) {
    if (count < 16)
        return 0;
    __m512 tapVectors[maxSmoothingKernelLength];
    for (int k = 0; k < length; k++)
        tapVectors[k] = _mm512_set1_ps(taps[k]);
    for (int x = 0; x < count;) {
        const int vectors = std::min((count - x + 15) / 16, 8);
        const int end = std::min(x + 16 * vectors, count);
        const int last = end - 16;
        withVectors(vectors, [&](auto v) { sumTapsSixteenAt<v()>(sources, tapVectors, length, x, last, out); });
        x = end;
    }
    return count;
}

// The border voxels of a row along x, both ends in one vector: lanes 0 .. h - 1 the first h columns,
// lanes h .. 2h - 1 the last h (h at most 8, columns at least 16). Lane by lane the sums of
// smoothRow's border voxels, each tap's samples picked from the first and the last sixteen columns
// by the table of RowBorderLanes.
struct RowBorderLanes {
    int halfWidth = 0;
    int columns = 0;
    // Per tap k, per lane: the sample of offset k - halfWidth, as an index into the first sixteen
    // columns (0 .. 15) followed by the last sixteen (16 .. 31).
    alignas(64) int pick[2 * 8 + 1][16] = {};
};

bool makeRowBorderLanes(int halfWidth, int columns, RowBorderLanes& lanes) {
    // One border voxel a side costs less summed alone than through the table.
    if (halfWidth < 2 || halfWidth > 8 || columns < 16)
        return false;
    lanes.halfWidth = halfWidth;
    lanes.columns = columns;
    for (int k = 0; k <= 2 * halfWidth; k++)
        for (int lane = 0; lane < 16; lane++) {
            const bool left = lane < halfWidth;
            const int x = left ? lane : columns - 2 * halfWidth + std::min(lane, 2 * halfWidth - 1);
            const int neighbour = x + k - halfWidth;
            const int sample = neighbour >= 0 && neighbour < columns ? neighbour : x;
            lanes.pick[k][lane] = left ? std::min(sample, 15) : 16 + sample - (columns - 16);
        }
    return true;
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void
bordersSixteen(const float* row, float* out, const float* taps, const RowBorderLanes& lanes) {
    const int h = lanes.halfWidth;
    const __m512 first = _mm512_loadu_ps(row);
    const __m512 last = _mm512_loadu_ps(row + lanes.columns - 16);
    __m512 sum = _mm512_setzero_ps();
    for (int k = 0; k <= 2 * h; k++) {
        const __m512 samples = _mm512_maskz_permutex2var_ps(
            0xFFFF, first, _mm512_load_si512(reinterpret_cast<const __m512i*>(lanes.pick[k])), last);
        sum = _mm512_maskz_add_round_ps(
            0xFFFF, sum, _mm512_maskz_mul_round_ps(0xFFFF, _mm512_set1_ps(taps[k]), samples, nearestEven), nearestEven);
    }
    // Lanes 0 .. h - 1 to the first h columns, lanes h .. 2h - 1 to the last h.
    const __m512 samples = _mm512_maskz_cvtepi32_ps(0xFFFF, roundedSixteen(sum));
    const unsigned firstLanes = (1u << h) - 1u;
    const unsigned bothLanes = (1u << (2 * h)) - 1u;
    _mm512_mask_storeu_ps(out, static_cast<__mmask16>(firstLanes), samples);
    _mm512_mask_storeu_ps(out + lanes.columns - 2 * h, static_cast<__mmask16>(bothLanes & ~firstLanes), samples);
}
#endif

template <typename Out, typename Length>
void sumTapsOfLength(const float* const* sources, const float* taps, Length length, int count, Out* out) {
    int x = 0;
#if defined(__x86_64__)
    const PreprocessingVectors vectors = preprocessingVectors();
    if (vectors == PreprocessingVectors::avx512)
        x = sumTapsSixteen(sources, taps, length, count, out);
    if (vectors != PreprocessingVectors::portable && x < count)
        x = sumTapsEight(sources, taps, length, count, out);
#endif
#if defined(__SSE2__)
    __m128 tapVectors[maxSmoothingKernelLength];
    for (int k = 0; k < length; k++)
        tapVectors[k] = _mm_set1_ps(taps[k]);
    for (; x + 16 <= count; x += 16) { // (a CPU without the eight lanes)
        __m128 sums[4];
        sumOfTaps(sources, tapVectors, length, x, sums);
        storeRounded(sums, out + x);
    }
    for (; x + 8 <= count; x += 8) {
        __m128 sums[2];
        sumOfTaps(sources, tapVectors, length, x, sums);
        storeRounded(sums, out + x);
    }
    if constexpr (std::is_same_v<Out, float>) {
        for (; x + 4 <= count; x += 4) {
            __m128 sums[1];
            sumOfTaps(sources, tapVectors, length, x, sums);
            storeRounded(sums, out + x);
        }
    }
#endif
    for (; x < count; x++) {
        float sum = 0.0f;
        for (int k = 0; k < length; k++)
            sum += taps[k] * sources[k][x];
        out[x] = static_cast<Out>(roundedSample(sum));
    }
}

template <typename Out> void sumTaps(const float* const* sources, const float* taps, int length, int count, Out* out) {
    switch (length) {
    case 3:
        sumTapsOfLength(sources, taps, std::integral_constant<int, 3>(), count, out);
        break;
    case 5:
        sumTapsOfLength(sources, taps, std::integral_constant<int, 5>(), count, out);
        break;
    case 7:
        sumTapsOfLength(sources, taps, std::integral_constant<int, 7>(), count, out);
        break;
    case 9: // the motion fit's 8 mm on 2 mm voxels
        sumTapsOfLength(sources, taps, std::integral_constant<int, 9>(), count, out);
        break;
    default:
        sumTapsOfLength(sources, taps, length, count, out);
        break;
    }
}

// One slice along x: offsets that leave a row take the voxel's own sample. The interior voxels of
// every row are summed in one run over the slice, as if its rows were one long row; the voxels that
// this gives sums across the end of a row are each a row's border voxels, summed again after it.
// borderLanes, when given, computes the border voxels of a row sixteen lanes at a time.
void smoothSliceAlongX(const float* slice, float* out, int columns, int rows, const SmoothingKernel& kernel,
                       [[maybe_unused]] const RowBorderLanes* borderLanes) {
    const int h = kernel.halfWidth;
    const int sliceSize = columns * rows;
    if (sliceSize > 2 * h) {
        const float* sources[maxSmoothingKernelLength];
        for (int k = 0; k < kernel.length(); k++)
            sources[k] = slice + k;
        sumTaps(sources, kernel.taps, kernel.length(), sliceSize - 2 * h, out + h);
    }
    const int interiorBegin = std::min(h, columns);
    const int interiorEnd = std::max(columns - h, interiorBegin);
    for (int y = 0; y < rows; y++) {
        const float* row = slice + static_cast<std::size_t>(y) * columns;
        float* rowOut = out + static_cast<std::size_t>(y) * columns;
#if defined(__x86_64__)
        if (borderLanes) {
            bordersSixteen(row, rowOut, kernel.taps, *borderLanes);
            continue;
        }
#endif
        const auto sample = [&](int x, int i) {
            const int neighbour = x + i;
            return row[neighbour >= 0 && neighbour < columns ? neighbour : x];
        };
        // The border voxels four at a time, each sum still in kernel order: lanes of their own keep the
        // adds of one voxel from waiting on another's.
        const auto borders = [&](int begin, int end) {
            int x = begin;
#if defined(__SSE2__)
            for (; x + 4 <= end; x += 4) {
                __m128 sum = _mm_setzero_ps();
                for (int i = -h; i <= h; i++)
                    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kernel.taps[h + i]),
                                                     _mm_setr_ps(sample(x, i), sample(x + 1, i), sample(x + 2, i),
                                                                 sample(x + 3, i))));
                _mm_storeu_ps(rowOut + x, _mm_cvtepi32_ps(roundedSamples(sum)));
            }
#endif
            for (; x < end; x++) {
                float sum = 0.0f;
                for (int i = -h; i <= h; i++)
                    sum += kernel.taps[h + i] * sample(x, i);
                rowOut[x] = roundedSample(sum);
            }
        };
        borders(0, interiorBegin);
        borders(interiorEnd, columns);
    }
}

} // namespace

bool makeSmoothingKernel(float widthInVoxels, SmoothingKernel& kernel) {
    if (!std::isfinite(widthInVoxels) || widthInVoxels < 0.0f)
        return false;
    const double halfWidth = std::floor(widthInVoxels * 1.8 * 0.5 + 0.5);
    if (2.0 * halfWidth + 1.0 > maxSmoothingKernelLength)
        return false;
    kernel.halfWidth = static_cast<int>(halfWidth);
    kernel.sigma = widthInVoxels / std::sqrt(8.0 * std::log(2.0));
    float sum = 0.0f;
    for (int i = -kernel.halfWidth; i <= kernel.halfWidth; i++) {
        // The centre tap is 1 even when sigma underflows to 0.
        const float tap = i == 0 ? 1.0f : static_cast<float>(std::exp(-(i * i) / (2.0 * kernel.sigma * kernel.sigma)));
        kernel.taps[kernel.halfWidth + i] = tap;
        sum += tap;
    }
    for (int k = 0; k < kernel.length(); k++)
        kernel.taps[k] = sum > 0.0f ? kernel.taps[k] / sum : 0.0f;
    return true;
}

void SmoothingScratch::prepare(const VolumeGrid& grid) {
    const std::size_t columns = static_cast<std::size_t>(std::max(grid.columns, 0));
    const std::size_t slice = columns * static_cast<std::size_t>(std::max(grid.rows, 0));
    if (slices.size() != grid.voxelCount()) {
        slices.assign(grid.voxelCount(), 0.0f);
        rows.assign(slice, 0.0f);
    }
    if (input.size() != slice)
        input.assign(slice, 0.0f);
}

bool smoothVolumeGaussian(uint16_t* volume, const VolumeGrid& grid, float fwhmMillimetres, SmoothingScratch& scratch) {
    return smoothVolumeGaussian(volume, volume, grid, fwhmMillimetres, scratch);
}

bool smoothVolumeGaussian(const uint16_t* source, uint16_t* volume, const VolumeGrid& grid, float fwhmMillimetres,
                          SmoothingScratch& scratch) {
    if (!grid.isUsable())
        return false;
    if (fwhmMillimetres <= 0.0f) {
        if (source != volume)
            std::copy(source, source + grid.voxelCount(), volume);
        return true;
    }
    SmoothingKernel kernelX, kernelY, kernelZ;
    if (!makeSmoothingKernel(fwhmMillimetres / grid.pixelWidth, kernelX) ||
        !makeSmoothingKernel(fwhmMillimetres / grid.pixelHeight, kernelY) ||
        !makeSmoothingKernel(fwhmMillimetres / grid.sliceDistance, kernelZ))
        return false;

    const int columns = grid.columns;
    const int rows = grid.rows;
    const int slices = grid.slices;
    const std::size_t sliceSize = static_cast<std::size_t>(columns) * rows;
    // Slice z along x and y goes to ring slot z mod ringSlices; slice z - halfWidth along z is
    // written once slice z is in the ring, which holds every slice its kernel reaches. The slices
    // that a written slice took its samples from have all been read before, so the volume may be
    // smoothed in place.
    const int ringSlices = std::min(kernelZ.length(), slices);
    const auto ringRow = [&](int z, int y) {
        return scratch.slices.data() + static_cast<std::size_t>(z % ringSlices) * sliceSize +
               static_cast<std::size_t>(y) * columns;
    };
    const float* sources[maxSmoothingKernelLength];

    // Every slice's rows are next to each other, in the ring as in the volume: a slice along z is
    // one run of sums.
    const auto smoothAlongZ = [&](int z) {
        for (int k = 0; k < kernelZ.length(); k++) {
            const int neighbour = z + k - kernelZ.halfWidth;
            sources[k] = ringRow(neighbour >= 0 && neighbour < slices ? neighbour : z, 0);
        }
        sumTaps(sources, kernelZ.taps, kernelZ.length(), static_cast<int>(sliceSize),
                volume + static_cast<std::size_t>(z) * sliceSize);
    };
    // Along y, count voxels from row y on: the rows whose kernel stays inside the slice are one run
    // too, the others are summed row by row.
    const int hY = kernelY.halfWidth;
    const auto smoothAlongY = [&](int z, int y, int count) {
        for (int k = 0; k < kernelY.length(); k++) {
            const int neighbour = y + k - hY;
            sources[k] = scratch.rows.data() +
                         static_cast<std::size_t>(neighbour >= 0 && neighbour < rows ? neighbour : y) * columns;
        }
        sumTaps(sources, kernelY.taps, kernelY.length(), count, ringRow(z, y));
    };

    const RowBorderLanes* borderLanes = nullptr;
#if defined(__x86_64__)
    RowBorderLanes sixteenBorders;
    if (preprocessingVectors() == PreprocessingVectors::avx512 &&
        makeRowBorderLanes(kernelX.halfWidth, columns, sixteenBorders))
        borderLanes = &sixteenBorders;
#endif
    const int interiorRowsBegin = std::min(hY, rows);
    const int interiorRowsEnd = std::max(rows - hY, interiorRowsBegin);
    for (int z = 0; z < slices; z++) {
        const uint16_t* slice = source + static_cast<std::size_t>(z) * sliceSize;
        std::copy(slice, slice + sliceSize, scratch.input.begin());
        smoothSliceAlongX(scratch.input.data(), scratch.rows.data(), columns, rows, kernelX, borderLanes);
        for (int y = 0; y < interiorRowsBegin; y++)
            smoothAlongY(z, y, columns);
        if (interiorRowsEnd > interiorRowsBegin)
            smoothAlongY(z, interiorRowsBegin, (interiorRowsEnd - interiorRowsBegin) * columns);
        for (int y = interiorRowsEnd; y < rows; y++)
            smoothAlongY(z, y, columns);
        if (z >= kernelZ.halfWidth)
            smoothAlongZ(z - kernelZ.halfWidth);
    }
    for (int z = std::max(slices - kernelZ.halfWidth, 0); z < slices; z++)
        smoothAlongZ(z);
    return true;
}
