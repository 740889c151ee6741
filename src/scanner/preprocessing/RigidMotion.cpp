#include "scanner/preprocessing/RigidMotion.h"

#include "scanner/preprocessing/PreprocessingVectors.h"

#include "core/Geometry.h"
#include "core/StageThreads.h"
#include "core/SvdLeastSquares.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include "core/RoundedAvx512.h"
#include <immintrin.h>
#endif

bool motionFitFailed = false;

namespace {

constexpr int P = MotionParameterCount;

#if defined(__x86_64__)

// The four-lane interpolation of RigidSampler eight columns at a time: lane by lane the same float
// operations in the same order (multiplies and adds stay apart: no fused multiply-add is enabled
// here), so the values are the same. A span of eight columns or more is written whole: its last
// eight columns are computed again where the span is no multiple of eight, which writes the same
// values. Returns the first column it did not write.
struct EightLaneSpan {
    const float* step;   // the source position's change per destination column: x, y, z
    const float* origin; // the source position of destination column 0
    const uint16_t* source;
    int columns, rows;
    std::size_t plane;
};

__attribute__((target("avx2"))) int interpolateEight(const EightLaneSpan& s, int begin, int end, uint16_t* out) {
    if (end - begin < 8)
        return begin;
    const __m256 stepX = _mm256_set1_ps(s.step[0]), stepY = _mm256_set1_ps(s.step[1]),
                 stepZ = _mm256_set1_ps(s.step[2]);
    const __m256 originX = _mm256_set1_ps(s.origin[0]), originY = _mm256_set1_ps(s.origin[1]),
                 originZ = _mm256_set1_ps(s.origin[2]);
    const __m256 lane = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    const __m256i laneStep = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 rowLength = _mm256_set1_ps(static_cast<float>(s.columns));
    const __m256 rowsPerSlice = _mm256_set1_ps(static_cast<float>(s.rows));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i lowHalf = _mm256_set1_epi32(0xFFFF);
    const __m128i middle = _mm_set1_epi32(32768);
    const __m128i signBit = _mm_set1_epi16(static_cast<short>(0x8000));
    const int* base = reinterpret_cast<const int*>(s.source);
    const int* nextRow = reinterpret_cast<const int*>(s.source + s.columns);
    const int* nextSlice = reinterpret_cast<const int*>(s.source + s.plane);
    const int* nextBoth = reinterpret_cast<const int*>(s.source + s.plane + s.columns);
    for (int next = begin; next < end;) {
        const int x = std::min(next, end - 8);
        next = x + 8;
        const __m256 fx = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x)), lane);
        const __m256 sx = _mm256_add_ps(_mm256_mul_ps(stepX, fx), originX);
        const __m256 sy = _mm256_add_ps(_mm256_mul_ps(stepY, fx), originY);
        const __m256 sz = _mm256_add_ps(_mm256_mul_ps(stepZ, fx), originZ);
        const __m256 ix = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(sx));
        const __m256 iy = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(sy));
        const __m256 iz = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(sz));
        const __m256 wx = _mm256_sub_ps(sx, ix);
        const __m256 wy = _mm256_sub_ps(sy, iy);
        const __m256 wz = _mm256_sub_ps(sz, iz);
        const __m256i index = _mm256_cvttps_epi32(
            _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(iz, rowsPerSlice), iy), rowLength), ix));
        __m256 lerpX[4];
        const int firstIndex = _mm256_cvtsi256_si32(index);
        if (_mm256_movemask_epi8(
                _mm256_cmpeq_epi32(index, _mm256_add_epi32(_mm256_set1_epi32(firstIndex), laneStep))) == -1) {
            // Eight neighbouring cells, as along most of a row under a small motion: each of the four
            // rows of neighbours is two overlapping loads of eight samples.
            const uint16_t* corner = s.source + firstIndex;
            const uint16_t* rowsOf[4] = {corner, corner + s.columns, corner + s.plane, corner + s.plane + s.columns};
            for (int p = 0; p < 4; p++) {
                const __m256 first = _mm256_cvtepi32_ps(
                    _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rowsOf[p]))));
                const __m256 second = _mm256_cvtepi32_ps(
                    _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rowsOf[p] + 1))));
                lerpX[p] = _mm256_add_ps(first, _mm256_mul_ps(wx, _mm256_sub_ps(second, first)));
            }
        } else {
            // Scale 2: the index counts 16-bit samples; each gather reads the sample and the next one.
            const __m256i pairs[4] = {_mm256_i32gather_epi32(base, index, 2), _mm256_i32gather_epi32(nextRow, index, 2),
                                      _mm256_i32gather_epi32(nextSlice, index, 2),
                                      _mm256_i32gather_epi32(nextBoth, index, 2)};
            for (int p = 0; p < 4; p++) {
                const __m256 first = _mm256_cvtepi32_ps(_mm256_and_si256(pairs[p], lowHalf));
                const __m256 second = _mm256_cvtepi32_ps(_mm256_srli_epi32(pairs[p], 16));
                lerpX[p] = _mm256_add_ps(first, _mm256_mul_ps(wx, _mm256_sub_ps(second, first)));
            }
        }
        const __m256 z0 = _mm256_add_ps(lerpX[0], _mm256_mul_ps(wy, _mm256_sub_ps(lerpX[1], lerpX[0])));
        const __m256 z1 = _mm256_add_ps(lerpX[2], _mm256_mul_ps(wy, _mm256_sub_ps(lerpX[3], lerpX[2])));
        const __m256i values =
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_add_ps(z0, _mm256_mul_ps(wz, _mm256_sub_ps(z1, z0))), half));
        // 0 .. 65535 into 16 bits: shifted into the signed range, packed, shifted back.
        const __m128i low = _mm_sub_epi32(_mm256_castsi256_si128(values), middle);
        const __m128i high = _mm_sub_epi32(_mm256_extracti128_si256(values, 1), middle);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_xor_si128(_mm_packs_epi32(low, high), signBit));
    }
    return end;
}

// interpolateEight sixteen columns at a time. The multiplies and adds are the rounded forms
// (core/RoundedAvx512.h), which the compiler never fuses.
namespace sixteenLanes {

using roundedAvx512::minus;
using roundedAvx512::plus;
using roundedAvx512::times;

__attribute__((target("avx512f,avx512bw,avx512vl"))) inline __m512i truncated(__m512 a) {
    return _mm512_maskz_cvttps_epi32(0xFFFF, a);
}
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline __m512 asFloat(__m512i a) {
    return _mm512_maskz_cvtepi32_ps(0xFFFF, a);
}
// a + w (b - a), as the scalar interpolation.
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline __m512 lerp(__m512 a, __m512 b, __m512 w) {
    return plus(a, times(w, minus(b, a)));
}

} // namespace sixteenLanes

// A whole row of the reslice, sixteen columns at a time (columns at least 16; the last sixteen again
// where the row is no multiple of sixteen, which writes the same values). Lane by lane the same
// float operations in the same order as RigidSampler::valueAt: trilinear interpolation where all
// eight neighbours lie inside, else the nearest voxel where it lies inside, else 0; so it needs no
// interior span of the row.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void resliceRowSixteen(const EightLaneSpan& s, int slices,
                                                                            uint16_t* out) {
    using namespace sixteenLanes;
    const __m512 stepX = _mm512_set1_ps(s.step[0]), stepY = _mm512_set1_ps(s.step[1]),
                 stepZ = _mm512_set1_ps(s.step[2]);
    const __m512 originX = _mm512_set1_ps(s.origin[0]), originY = _mm512_set1_ps(s.origin[1]),
                 originZ = _mm512_set1_ps(s.origin[2]);
    const __m512 lane = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i laneStep = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512 rowLength = _mm512_set1_ps(static_cast<float>(s.columns));
    const __m512 rowsPerSlice = _mm512_set1_ps(static_cast<float>(s.rows));
    const __m512 zero = _mm512_setzero_ps();
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512 minusOne = _mm512_set1_ps(-1.0f);
    const __m512 size[3] = {rowLength, rowsPerSlice, _mm512_set1_ps(static_cast<float>(slices))};
    const __m512 lastCell[3] = {_mm512_set1_ps(static_cast<float>(s.columns - 1)),
                                _mm512_set1_ps(static_cast<float>(s.rows - 1)),
                                _mm512_set1_ps(static_cast<float>(slices - 1))};
    const __m512i lowHalf = _mm512_set1_epi32(0xFFFF);
    const std::ptrdiff_t offsets[4] = {0, s.columns, static_cast<std::ptrdiff_t>(s.plane),
                                       static_cast<std::ptrdiff_t>(s.plane) + s.columns};
    for (int next = 0; next < s.columns;) {
        const int x = std::min(next, s.columns - 16);
        next = x + 16;
        const __m512 fx = plus(_mm512_set1_ps(static_cast<float>(x)), lane);
        const __m512 position[3] = {plus(times(stepX, fx), originX), plus(times(stepY, fx), originY),
                                    plus(times(stepZ, fx), originZ)};
        // The comparisons of valueAt: NaN and far-away positions fail them.
        __mmask16 inside = 0xFFFF;
        for (int axis = 0; axis < 3; axis++)
            inside = static_cast<__mmask16>(inside & _mm512_cmp_ps_mask(position[axis], zero, _CMP_GE_OQ) &
                                            _mm512_cmp_ps_mask(position[axis], lastCell[axis], _CMP_LT_OQ));
        const __m512 ix = asFloat(truncated(position[0]));
        const __m512 iy = asFloat(truncated(position[1]));
        const __m512 iz = asFloat(truncated(position[2]));
        const __m512i index = truncated(plus(times(plus(times(iz, rowsPerSlice), iy), rowLength), ix));
        __m512i firsts[4] = {}, seconds[4] = {};
        __mmask16 remaining = inside;
        {
            // The cells of a row of neighbours lie next to each other along runs of lanes: the lanes
            // of one run share index - lane. Under a small motion there are one or two runs (a row or
            // slice of the source is crossed): each run is two masked loads per row of neighbours,
            // which read the lanes whose cell lies inside only. More runs (a large rotation) take
            // gathers.
            const __m512i runStart = _mm512_sub_epi32(index, laneStep);
            for (int runs = 0; remaining != 0 && runs < 3; runs++) {
                // The run's first lane: lane 0 (read without a permute) along most of a row.
                const int start = (remaining & 1u) != 0
                                      ? _mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xF, runStart, 0))
                                      : _mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(
                                            0xF,
                                            _mm512_maskz_permutexvar_epi32(
                                                0xFFFF, _mm512_set1_epi32(__builtin_ctz(remaining)), runStart),
                                            0));
                const __mmask16 run = _mm512_mask_cmpeq_epi32_mask(remaining, runStart, _mm512_set1_epi32(start));
                if (run == 0xFFFF) { // one run over all lanes, as along most of a row: plain loads
                    for (int p = 0; p < 4; p++) {
                        const uint16_t* cells = s.source + start + offsets[p];
                        firsts[p] = _mm512_maskz_cvtepu16_epi32(
                            0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells)));
                        seconds[p] = _mm512_maskz_cvtepu16_epi32(
                            0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + 1)));
                    }
                    remaining = 0;
                    break;
                }
                for (int p = 0; p < 4; p++) {
                    const uint16_t* cells = s.source + start + offsets[p];
                    const __m512i first = _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_maskz_loadu_epi16(run, cells));
                    const __m512i second =
                        _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_maskz_loadu_epi16(run, cells + 1));
                    firsts[p] = runs == 0 ? first : _mm512_mask_mov_epi32(firsts[p], run, first);
                    seconds[p] = runs == 0 ? second : _mm512_mask_mov_epi32(seconds[p], run, second);
                }
                remaining = static_cast<__mmask16>(remaining & ~run);
            }
        }
        if (remaining != 0) {
            // Scale 2: the index counts 16-bit samples; each gather reads the sample and the next
            // one, in the lanes whose cell lies inside.
            for (int p = 0; p < 4; p++) {
                const __m512i pairs =
                    _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, index, s.source + offsets[p], 2);
                firsts[p] = _mm512_and_si512(pairs, lowHalf);
                seconds[p] = _mm512_maskz_srli_epi32(0xFFFF, pairs, 16);
            }
        }
        const __m512 wx = minus(position[0], ix);
        const __m512 wy = minus(position[1], iy);
        const __m512 wz = minus(position[2], iz);
        __m512 lerpX[4];
        for (int p = 0; p < 4; p++)
            lerpX[p] = lerp(asFloat(firsts[p]), asFloat(seconds[p]), wx);
        const __m512 z0 = lerp(lerpX[0], lerpX[1], wy);
        const __m512 z1 = lerp(lerpX[2], lerpX[3], wy);
        __m512i values = _mm512_maskz_mov_epi32(inside, truncated(plus(lerp(z0, z1, wz), half)));
        if (inside != 0xFFFF) {
            // The nearest voxel, where it lies inside: truncation toward zero, so positions down to
            // -1.5 still take voxel 0.
            __mmask16 near = static_cast<__mmask16>(~inside);
            __m512i nearest[3];
            for (int axis = 0; axis < 3; axis++) {
                const __m512 n = plus(position[axis], half);
                near = static_cast<__mmask16>(near & _mm512_cmp_ps_mask(n, minusOne, _CMP_GT_OQ) &
                                              _mm512_cmp_ps_mask(n, size[axis], _CMP_LT_OQ));
                nearest[axis] = truncated(n);
            }
            const __m512i nearIndex = _mm512_add_epi32(
                _mm512_mullo_epi32(
                    _mm512_add_epi32(_mm512_mullo_epi32(nearest[2], _mm512_set1_epi32(s.rows)), nearest[1]),
                    _mm512_set1_epi32(s.columns)),
                nearest[0]);
            alignas(64) int indices[16], lanes[16];
            _mm512_store_si512(indices, nearIndex);
            _mm512_store_si512(lanes, values);
            for (unsigned left = near; left != 0; left &= left - 1) {
                const int l = __builtin_ctz(left);
                lanes[l] = s.source[indices[l]];
            }
            values = _mm512_load_si512(lanes);
        }
        // 0 .. 65535: the low halves are the samples.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm512_maskz_cvtepi32_epi16(0xFFFF, values));
    }
}

// The seven positions at which the fit samples a voxel: its own, its neighbours along x (the same
// row one column either side), along y (the rows above and below) and along z (the slices in front
// and behind), in the order of the values fitSamplesSixteen gives.
constexpr int fitPositions = 7;

// Sixteen of the fit's voxels at once, from any rows (lane by lane its column and its rows'
// source positions): where all eight neighbours of all seven positions lie inside, the seven
// resampled values, lane by lane the same float operations in the same order as
// RigidSampler::valueAt. Returns the lanes it computed; the others are the caller's, sample by sample.
struct FitLanes {
    alignas(64) int column[16];
    // The source position of column 0 of the voxel's row, of the rows above and below, and of the
    // slices in front and behind: [row][axis][lane].
    alignas(64) float origin[5][3][16];
};

struct FitVolume {
    const uint16_t* source;
    int columns, rows, slices;
    std::size_t plane;
    float step[3]; // the source position's change per destination column
};

__attribute__((target("avx512f,avx512bw,avx512vl"))) unsigned
fitSamplesSixteen(const FitVolume& r, const FitLanes& voxels, unsigned lanes, int (*values)[16]) {
    using namespace sixteenLanes;
    // The row and the column offset of each of the seven positions.
    constexpr int row[fitPositions] = {0, 0, 0, 1, 2, 3, 4};
    constexpr int offset[fitPositions] = {0, -1, 1, 0, 0, 0, 0};
    const __m512i x = _mm512_load_si512(voxels.column);
    const __m512 zero = _mm512_setzero_ps();
    const __m512 lastCell[3] = {_mm512_set1_ps(static_cast<float>(r.columns - 1)),
                                _mm512_set1_ps(static_cast<float>(r.rows - 1)),
                                _mm512_set1_ps(static_cast<float>(r.slices - 1))};
    __m512 position[fitPositions][3];
    for (int p = 0; p < fitPositions; p++) {
        const __m512 fx = asFloat(_mm512_add_epi32(x, _mm512_set1_epi32(offset[p])));
        for (int axis = 0; axis < 3; axis++)
            position[p][axis] =
                plus(times(_mm512_set1_ps(r.step[axis]), fx), _mm512_load_ps(voxels.origin[row[p]][axis]));
    }
    __mmask16 inside = static_cast<__mmask16>(lanes);
    for (int p = 0; p < fitPositions; p++)
        for (int axis = 0; axis < 3; axis++) {
            inside = static_cast<__mmask16>(inside & _mm512_cmp_ps_mask(position[p][axis], zero, _CMP_GE_OQ) &
                                            _mm512_cmp_ps_mask(position[p][axis], lastCell[axis], _CMP_LT_OQ));
        }
    if (inside == 0)
        return 0;
    const __m512 rowLength = _mm512_set1_ps(static_cast<float>(r.columns));
    const __m512 rowsPerSlice = _mm512_set1_ps(static_cast<float>(r.rows));
    const __m512i lowHalf = _mm512_set1_epi32(0xFFFF);
    const std::ptrdiff_t corners[4] = {0, r.columns, static_cast<std::ptrdiff_t>(r.plane),
                                       static_cast<std::ptrdiff_t>(r.plane) + r.columns};
    for (int p = 0; p < fitPositions; p++) {
        const __m512 sx = position[p][0], sy = position[p][1], sz = position[p][2];
        const __m512 ix = asFloat(truncated(sx));
        const __m512 iy = asFloat(truncated(sy));
        const __m512 iz = asFloat(truncated(sz));
        const __m512i index = truncated(plus(times(plus(times(iz, rowsPerSlice), iy), rowLength), ix));
        const __m512 wx = minus(sx, ix);
        __m512 lerpX[4];
        for (int c = 0; c < 4; c++) {
            // Scale 2: the index counts 16-bit samples; each gather reads the sample and the next one.
            const __m512i pairs =
                _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, index, r.source + corners[c], 2);
            lerpX[c] = lerp(asFloat(_mm512_and_si512(pairs, lowHalf)),
                            asFloat(_mm512_maskz_srli_epi32(0xFFFF, pairs, 16)), wx);
        }
        const __m512 wy = minus(sy, iy);
        const __m512 z0 = lerp(lerpX[0], lerpX[1], wy);
        const __m512 z1 = lerp(lerpX[2], lerpX[3], wy);
        _mm512_storeu_si512(values[p], truncated(plus(lerp(z0, z1, minus(sz, iz)), _mm512_set1_ps(0.5f))));
    }
    return inside;
}
#endif

// Samples the source at the position that a destination voxel maps to. The rigid matrix in mm is
// turned into one affine map in voxel indices once, so that a row of destination voxels moves along
// a straight line of source positions. The full resampling and the fit use this same code, so the
// fit sees exactly the values that the corrected volume will hold.
class RigidSampler {
public:
    struct Row {
        float x, y, z; // source position of destination column 0 of the row
    };

    RigidSampler(const uint16_t* source, const VolumeGrid& grid, const float params[P])
        : source(source), columns(grid.columns), rows(grid.rows), slices(grid.slices),
          plane(static_cast<std::size_t>(grid.rows) * static_cast<std::size_t>(grid.columns)) {
        C3dMatrix rigid;
        rigid.translate(-params[TranslationX], -params[TranslationY], -params[TranslationZ]);
        rigid.rotate(params[RotationX], params[RotationY], params[RotationZ]);
        const double size[3] = {grid.pixelWidth, grid.pixelHeight, grid.sliceDistance};
        const double centre[3] = {(columns - 1) / 2.0, (rows - 1) / 2.0, (slices - 1) / 2.0};
        // s = V^-1 (M (V (i - c))) + c with V the voxel sizes: s = A i + a.
        for (int r = 0; r < 3; r++) {
            double offset = rigid.m[4 * r + 3] / size[r] + centre[r];
            for (int c = 0; c < 3; c++) {
                const double a = rigid.m[4 * r + c] * size[c] / size[r];
                affine[r][c] = static_cast<float>(a);
                offset -= a * centre[c];
            }
            affine[r][3] = static_cast<float>(offset);
        }
    }

    Row rowOrigin(int y, int z) const {
        const float fy = static_cast<float>(y);
        const float fz = static_cast<float>(z);
        return {affine[0][1] * fy + affine[0][2] * fz + affine[0][3],
                affine[1][1] * fy + affine[1][2] * fz + affine[1][3],
                affine[2][1] * fy + affine[2][2] * fz + affine[2][3]};
    }

    int sample(const Row& row, int x) const {
        const float fx = static_cast<float>(x);
        return valueAt(affine[0][0] * fx + row.x, affine[1][0] * fx + row.y, affine[2][0] * fx + row.z);
    }

    // Columns begin .. end - 1 of the row, where every position's eight neighbours lie inside the
    // volume (possibly fewer columns than that: the others take the general path, which gives the
    // same values). Found from the straight line of positions, then checked at both ends with the
    // very comparisons of the general path; positions along a row are monotonic, so the columns
    // between two checked ends pass too.
    void interiorSpan(const Row& row, int& begin, int& end) const {
        double low = 0.0, high = columns; // columns low <= x < high
        const float origin[3] = {row.x, row.y, row.z};
        const int limit[3] = {columns - 1, rows - 1, slices - 1};
        for (int axis = 0; axis < 3; axis++) {
            const double slope = affine[axis][0];
            const double start = origin[axis];
            if (!std::isfinite(slope) || !std::isfinite(start)) {
                begin = end = 0;
                return;
            }
            if (slope == 0.0) {
                if (!(start >= 0.0 && start < limit[axis]))
                    high = low;
                continue;
            }
            const double a = (0.0 - start) / slope;
            const double b = (limit[axis] - start) / slope;
            low = std::max(low, std::ceil(std::min(a, b)));
            high = std::min(high, std::floor(std::max(a, b)) + 1.0);
        }
        begin = static_cast<int>(std::clamp(low, 0.0, static_cast<double>(columns)));
        end = static_cast<int>(std::clamp(high, static_cast<double>(begin), static_cast<double>(columns)));
        while (begin < end && !cellInside(row, begin))
            begin++;
        while (end > begin && !cellInside(row, end - 1))
            end--;
    }

    // Trilinear interpolation along columns begin .. end - 1 of an interior span. Four columns at a
    // time take the same steps as the one at a time (the same float operations in the same order),
    // so both give the same values.
    void interpolateSpan(const Row& row, int begin, int end, uint16_t* out) const {
        int x = begin;
#if defined(__x86_64__)
        if (fourLanesExact() && preprocessingVectors() != PreprocessingVectors::portable) {
            const float step[3] = {affine[0][0], affine[1][0], affine[2][0]};
            const float origin[3] = {row.x, row.y, row.z};
            x = interpolateEight({step, origin, source, columns, rows, plane}, x, end, out);
        }
#endif
#if defined(__SSE2__)
        if (fourLanesExact()) {
            const __m128 stepX = _mm_set1_ps(affine[0][0]), stepY = _mm_set1_ps(affine[1][0]),
                         stepZ = _mm_set1_ps(affine[2][0]);
            const __m128 originX = _mm_set1_ps(row.x), originY = _mm_set1_ps(row.y), originZ = _mm_set1_ps(row.z);
            const __m128i half = _mm_set1_epi32(32768);
            const __m128i signBit = _mm_set1_epi16(static_cast<short>(0x8000));
            const __m128 lane = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
            const FourLanes lanes = fourLanes();
            for (; x + 4 <= end; x += 4) {
                const __m128 fx = _mm_add_ps(_mm_set1_ps(static_cast<float>(x)), lane);
                const __m128i values = interpolateFour(lanes, _mm_add_ps(_mm_mul_ps(stepX, fx), originX),
                                                       _mm_add_ps(_mm_mul_ps(stepY, fx), originY),
                                                       _mm_add_ps(_mm_mul_ps(stepZ, fx), originZ));
                // 0 .. 65535 into 16 bits: shifted into the signed range, packed, shifted back.
                const __m128i shifted = _mm_sub_epi32(values, half);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x),
                                 _mm_xor_si128(_mm_packs_epi32(shifted, shifted), signBit));
            }
        }
#endif
        for (; x < end; x++) {
            const float fx = static_cast<float>(x);
            out[x] = static_cast<uint16_t>(
                interpolate(affine[0][0] * fx + row.x, affine[1][0] * fx + row.y, affine[2][0] * fx + row.z));
        }
    }

#if defined(__x86_64__)
    // A whole row sixteen columns at a time: at least 16 columns, fourLanesExact, and a processor
    // with the sixteen lanes.
    void resliceRowSixteen(const Row& row, uint16_t* out) const {
        const float step[3] = {affine[0][0], affine[1][0], affine[2][0]};
        const float origin[3] = {row.x, row.y, row.z};
        ::resliceRowSixteen({step, origin, source, columns, rows, plane}, slices, out);
    }

    // What fitSamplesSixteen needs of the volume and the map.
    FitVolume fitVolume() const {
        return {source, columns, rows, slices, plane, {affine[0][0], affine[1][0], affine[2][0]}};
    }
#endif

#if defined(__SSE2__)
    // The four-lane interpolation forms the sample index in float: exact while the volume has fewer
    // than 2^24 samples.
    bool fourLanesExact() const {
        return plane * static_cast<std::size_t>(slices) < (std::size_t(1) << 24);
    }

    // The source positions of four lanes: destination columns x[lane] of the rows row[lane]. The same
    // multiply and add per lane as sample().
    struct FourPositions {
        __m128 x, y, z;
    };
    FourPositions positionsOf(const Row* const row[4], const int x[4]) const {
        const __m128 fx = _mm_setr_ps(static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]),
                                      static_cast<float>(x[3]));
        const __m128 ox = _mm_setr_ps(row[0]->x, row[1]->x, row[2]->x, row[3]->x);
        const __m128 oy = _mm_setr_ps(row[0]->y, row[1]->y, row[2]->y, row[3]->y);
        const __m128 oz = _mm_setr_ps(row[0]->z, row[1]->z, row[2]->z, row[3]->z);
        return {_mm_add_ps(_mm_mul_ps(_mm_set1_ps(affine[0][0]), fx), ox),
                _mm_add_ps(_mm_mul_ps(_mm_set1_ps(affine[1][0]), fx), oy),
                _mm_add_ps(_mm_mul_ps(_mm_set1_ps(affine[2][0]), fx), oz)};
    }

    // Whether all eight neighbours of every lane's position lie inside: the comparisons of valueAt.
    bool allInside(const FourPositions& p) const {
        const __m128 zero = _mm_setzero_ps();
        const __m128 inside = _mm_and_ps(
            _mm_and_ps(
                _mm_and_ps(_mm_cmpge_ps(p.x, zero), _mm_cmplt_ps(p.x, _mm_set1_ps(static_cast<float>(columns - 1)))),
                _mm_and_ps(_mm_cmpge_ps(p.y, zero), _mm_cmplt_ps(p.y, _mm_set1_ps(static_cast<float>(rows - 1))))),
            _mm_and_ps(_mm_cmpge_ps(p.z, zero), _mm_cmplt_ps(p.z, _mm_set1_ps(static_cast<float>(slices - 1)))));
        return _mm_movemask_ps(inside) == 0xF;
    }

    // What the four-lane interpolation needs of the volume, set up once per loop.
    struct FourLanes {
        __m128 rowLength, rowsPerSlice;
        __m128i lowHalf;
        const uint16_t* source;
        std::size_t nextRow, plane;
    };
    FourLanes fourLanes() const {
        return {_mm_set1_ps(static_cast<float>(columns)),
                _mm_set1_ps(static_cast<float>(rows)),
                _mm_set1_epi32(0xFFFF),
                source,
                static_cast<std::size_t>(columns),
                plane};
    }

    // interpolate() for four positions whose neighbours all lie inside, lane by lane the same float
    // operations in the same order.
    static __m128i interpolateFour(const FourLanes& v, __m128 sx, __m128 sy, __m128 sz) {
        const __m128 ix = _mm_cvtepi32_ps(_mm_cvttps_epi32(sx));
        const __m128 iy = _mm_cvtepi32_ps(_mm_cvttps_epi32(sy));
        const __m128 iz = _mm_cvtepi32_ps(_mm_cvttps_epi32(sz));
        const __m128 wx = _mm_sub_ps(sx, ix);
        const __m128 wy = _mm_sub_ps(sy, iy);
        const __m128 wz = _mm_sub_ps(sz, iz);
        alignas(16) int index[4];
        _mm_store_si128(
            reinterpret_cast<__m128i*>(index),
            _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(iz, v.rowsPerSlice), iy), v.rowLength), ix)));
        // Each pair of neighbours along x in one 32-bit load: low half at x, high half at x + 1. Put
        // into the vector register by register (not through memory, whose narrow stores a wide load
        // would wait for).
        const std::size_t rowOffsets[4] = {0, v.nextRow, v.plane, v.plane + v.nextRow};
        const auto pair = [&](int lane4, int p) {
            int both;
            std::memcpy(&both, v.source + index[lane4] + rowOffsets[p], 4);
            return both;
        };
        __m128 lerpX[4];
        for (int p = 0; p < 4; p++) {
            const __m128i both = _mm_setr_epi32(pair(0, p), pair(1, p), pair(2, p), pair(3, p));
            const __m128 first = _mm_cvtepi32_ps(_mm_and_si128(both, v.lowHalf));
            const __m128 second = _mm_cvtepi32_ps(_mm_srli_epi32(both, 16));
            lerpX[p] = _mm_add_ps(first, _mm_mul_ps(wx, _mm_sub_ps(second, first)));
        }
        const __m128 z0 = _mm_add_ps(lerpX[0], _mm_mul_ps(wy, _mm_sub_ps(lerpX[1], lerpX[0])));
        const __m128 z1 = _mm_add_ps(lerpX[2], _mm_mul_ps(wy, _mm_sub_ps(lerpX[3], lerpX[2])));
        return _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(z0, _mm_mul_ps(wz, _mm_sub_ps(z1, z0))), _mm_set1_ps(0.5f)));
    }
#endif

private:
    bool cellInside(const Row& row, int x) const {
        const float fx = static_cast<float>(x);
        const float sx = affine[0][0] * fx + row.x;
        const float sy = affine[1][0] * fx + row.y;
        const float sz = affine[2][0] * fx + row.z;
        return sx >= 0.0f && sx < static_cast<float>(columns - 1) && sy >= 0.0f && sy < static_cast<float>(rows - 1) &&
               sz >= 0.0f && sz < static_cast<float>(slices - 1);
    }

    int interpolate(float sx, float sy, float sz) const {
        const int ix = static_cast<int>(sx);
        const int iy = static_cast<int>(sy);
        const int iz = static_cast<int>(sz);
        const float wx = sx - static_cast<float>(ix);
        const float wy = sy - static_cast<float>(iy);
        const float wz = sz - static_cast<float>(iz);
        const uint16_t* c000 = source + (static_cast<std::size_t>(iz) * rows + iy) * columns + ix;
        const uint16_t* c001 = c000 + plane;
        const float y0z0 = c000[0] + wx * (c000[1] - c000[0]);
        const float y1z0 = c000[columns] + wx * (c000[columns + 1] - c000[columns]);
        const float y0z1 = c001[0] + wx * (c001[1] - c001[0]);
        const float y1z1 = c001[columns] + wx * (c001[columns + 1] - c001[columns]);
        const float z0 = y0z0 + wy * (y1z0 - y0z0);
        const float z1 = y0z1 + wy * (y1z1 - y0z1);
        // Linear steps between non-negative samples stay non-negative, so truncation rounds half up.
        return static_cast<int>(z0 + wz * (z1 - z0) + 0.5f);
    }

    // The comparisons are written so that NaN and far-away positions fall through to 0 before any
    // conversion to int.
    int valueAt(float sx, float sy, float sz) const {
        if (sx >= 0.0f && sx < static_cast<float>(columns - 1) && sy >= 0.0f && sy < static_cast<float>(rows - 1) &&
            sz >= 0.0f && sz < static_cast<float>(slices - 1))
            return interpolate(sx, sy, sz);
        const float nx = sx + 0.5f;
        const float ny = sy + 0.5f;
        const float nz = sz + 0.5f;
        // Truncation toward zero: positions down to -1.5 still take voxel 0.
        if (nx > -1.0f && nx < static_cast<float>(columns) && ny > -1.0f && ny < static_cast<float>(rows) &&
            nz > -1.0f && nz < static_cast<float>(slices)) {
            const std::size_t index =
                (static_cast<std::size_t>(static_cast<int>(nz)) * rows + static_cast<int>(ny)) * columns +
                static_cast<int>(nx);
            return source[index];
        }
        return 0;
    }

    const uint16_t* source;
    int columns, rows, slices;
    std::size_t plane;
    float affine[3][4];
};

void toFloatParams(const double oneBased[P + 1], float params[P]) {
    for (int j = 0; j < P; j++)
        params[j] = static_cast<float>(oneBased[j + 1]);
}

void failFit(MotionFitState& state) {
    motionFitFailed = true;
    state.failed = true;
    for (int j = 1; j <= P; j++)
        state.params[j] = 0.0;
}

// The normal equations are sums over the used voxels of products of each voxel's terms: its six
// derivatives (negated) and its residual, in lanes 0 .. 6, lane 7 holding 0. One slot per product:
// the 21 of two derivatives (alpha's lower triangle, row by row), the 6 of the residual with a
// derivative (beta), the residual's square (chi-square), and four that stay 0. Every slot adds its
// voxels' products one at a time in voxel order, however many slots are summed at once, so the sums
// do not depend on the vector width.
constexpr int voxelTermLanes = 8;
constexpr int residualLane = P;
constexpr int normalSumSlots = 32;
constexpr int betaSlot = P * (P + 1) / 2;
constexpr int chiSquareSlot = betaSlot + P;

struct NormalSumFactors {
    int first[normalSumSlots];
    int second[normalSumSlots];
};

constexpr NormalSumFactors normalSumFactors = [] {
    NormalSumFactors factors{};
    int slot = 0;
    for (int j = 0; j < P; j++)
        for (int l = 0; l <= j; l++, slot++) {
            factors.first[slot] = j;
            factors.second[slot] = l;
        }
    for (int j = 0; j < P; j++, slot++) {
        factors.first[slot] = residualLane;
        factors.second[slot] = j;
    }
    factors.first[slot] = factors.second[slot] = residualLane;
    for (slot++; slot < normalSumSlots; slot++)
        factors.first[slot] = factors.second[slot] = voxelTermLanes - 1;
    return factors;
}();

struct alignas(64) VoxelTerms {
    double lane[voxelTermLanes];
};

// Voxels whose terms wait to be added eight slots at a time: added whenever full, and at the end.
constexpr int voxelTermBatch = 16;

#if defined(__x86_64__)
// addVoxelTerms eight slots to a vector, in the rounded forms that are never fused.
__attribute__((target("avx512f"))) void addVoxelTermsEight(const VoxelTerms* voxels, int count,
                                                           double (&sums)[normalSumSlots]) {
    constexpr int vectors = normalSumSlots / 8;
    __m512d slotSums[vectors];
    __m512i first[vectors], second[vectors];
    for (int i = 0; i < vectors; i++) {
        slotSums[i] = _mm512_loadu_pd(sums + 8 * i);
        alignas(64) long long a[8], b[8];
        for (int k = 0; k < 8; k++) {
            a[k] = normalSumFactors.first[8 * i + k];
            b[k] = normalSumFactors.second[8 * i + k];
        }
        first[i] = _mm512_load_si512(a);
        second[i] = _mm512_load_si512(b);
    }
    for (int v = 0; v < count; v++) {
        const __m512d terms = _mm512_load_pd(voxels[v].lane);
        for (int i = 0; i < vectors; i++)
            slotSums[i] = roundedAvx512::plus(
                slotSums[i], roundedAvx512::times(_mm512_maskz_permutexvar_pd(0xFF, first[i], terms),
                                                  _mm512_maskz_permutexvar_pd(0xFF, second[i], terms)));
    }
    for (int i = 0; i < vectors; i++)
        _mm512_storeu_pd(sums + 8 * i, slotSums[i]);
}
#endif

} // namespace

MotionSampling motionSamplingFor(const VolumeGrid& grid) {
    const auto step = [](int size) { return size / 16 >= 2 ? size / 16 : 1; };
    MotionSampling sampling;
    sampling.step[0] = step(grid.columns);
    sampling.step[1] = step(grid.rows);
    sampling.step[2] = step(grid.slices);
    return sampling;
}

void resampleVolumeRigidBody(const uint16_t* source, uint16_t* destination, const VolumeGrid& grid,
                             const float params[P]) {
    const RigidSampler sampler(source, grid, params);
#if defined(__x86_64__)
    const bool sixteen =
        sampler.fourLanesExact() && grid.columns >= 16 && preprocessingVectors() == PreprocessingVectors::avx512;
#endif
    // Every destination voxel is computed on its own: the stage threads take fixed ranges of slices.
    runStageParts([&](int part, int parts) {
        const int firstSlice = static_cast<int>(partBegin(grid.slices, part, parts));
        const int endSlice = static_cast<int>(partBegin(grid.slices, part + 1, parts));
        uint16_t* out = destination + static_cast<std::size_t>(firstSlice) * grid.rows * grid.columns;
        for (int z = firstSlice; z < endSlice; z++) {
            for (int y = 0; y < grid.rows; y++) {
                const RigidSampler::Row row = sampler.rowOrigin(y, z);
#if defined(__x86_64__)
                if (sixteen) {
                    sampler.resliceRowSixteen(row, out);
                    out += grid.columns;
                    continue;
                }
#endif
                int begin = 0, end = 0;
                sampler.interiorSpan(row, begin, end);
                for (int x = 0; x < begin; x++)
                    out[x] = static_cast<uint16_t>(sampler.sample(row, x));
                sampler.interpolateSpan(row, begin, end, out);
                for (int x = end; x < grid.columns; x++)
                    out[x] = static_cast<uint16_t>(sampler.sample(row, x));
                out += grid.columns;
            }
        }
    });
}

int minimumMotionFitVoxels(const uint16_t* target, const VolumeGrid& grid, const MotionSampling& sampling) {
    int count = 0;
    for (int z = 1; z <= grid.slices - 2; z += sampling.step[2])
        for (int y = 2; y <= grid.rows - 3; y += sampling.step[1]) {
            const uint16_t* row = target + (static_cast<std::size_t>(z) * grid.rows + y) * grid.columns;
            for (int x = 2; x <= grid.columns - 3; x += sampling.step[0])
                count += row[x] > sampling.intensityThreshold ? 1 : 0;
        }
    return std::max(static_cast<int>(MotionParameterCount), count / 10);
}

void motionNormalEquations(const uint16_t* target, const uint16_t* source, const VolumeGrid& grid,
                           const MotionSampling& sampling, const double oneBasedParams[P + 1],
                           MotionNormalEquations& out) {
    out = MotionNormalEquations{};
    float params[P];
    toFloatParams(oneBasedParams, params);
    const RigidSampler sampler(source, grid, params);
#if defined(__SSE2__)
    const RigidSampler::FourLanes lanes = sampler.fourLanes();
#endif
#if defined(__x86_64__)
    // Sixteen target voxels at a time where the processor has the lanes.
    const bool sixteen = preprocessingVectors() == PreprocessingVectors::avx512 && sampler.fourLanesExact();
#endif
    const int threshold = sampling.intensityThreshold;
    const int columns = grid.columns;
    const int rows = grid.rows;
    const int slices = grid.slices;

    // Derivatives in the units of the parameters: intensity per mm (halved central differences)
    // and per degree (the lever arm in mm from the volume centre, in radians per degree).
    const float perMmX = 0.5f / grid.pixelWidth;
    const float perMmY = 0.5f / grid.pixelHeight;
    const float perMmZ = 0.5f / grid.sliceDistance;
    const float radiansPerDegree = static_cast<float>(std::numbers::pi / 180.0);
    const float armX = grid.pixelWidth * radiansPerDegree;
    const float armY = grid.pixelHeight * radiansPerDegree;
    const float armZ = grid.sliceDistance * radiansPerDegree;
    const float centreX = (columns - 1) * 0.5f;
    const float centreY = (rows - 1) * 0.5f;
    const float centreZ = (slices - 1) * 0.5f;

    int used = 0;
    // The sums one at a time, in locals of their own that the compiler keeps in registers.
    struct {
        double alpha[P][P] = {};
        double beta[P] = {};
        double chiSquare = 0.0;
    } scalarSums;
#if defined(__x86_64__)
    // Eight at a time, in the slots of normalSumFactors.
    double sums[normalSumSlots] = {};
    VoxelTerms batch[voxelTermBatch];
    int batched = 0;
#endif
    // The rows of a voxel's seven positions: its own, above and below, in front and behind.
    enum { Here, Above, Below, Front, Back, RowCount };
    // The voxel's value and its six neighbours' along the axes, in the order of fitPositions, one
    // position at a time: the general path, which also serves positions near the border.
    const auto sampleVoxel = [&](int x, const RigidSampler::Row(&row)[RowCount], int(&values)[fitPositions]) {
        values[0] = sampler.sample(row[Here], x);
        if (values[0] <= threshold)
            return;
        values[1] = sampler.sample(row[Here], x - 1);
        values[2] = sampler.sample(row[Here], x + 1);
        values[3] = sampler.sample(row[Above], x);
        values[4] = sampler.sample(row[Below], x);
        values[5] = sampler.sample(row[Front], x);
        values[6] = sampler.sample(row[Back], x);
    };
    // A target voxel above the threshold whose resampled value is above it too adds its terms.
    // Sixteen at a time, the voxels' products go to the slots eight at a time (Slots), else one at a time.
    const auto addVoxel = [&]<bool Slots>(std::bool_constant<Slots>, int x, float ny, float nz, int targetValue,
                                          const int(&values)[fitPositions]) {
        const int resampled = values[0];
        if (resampled <= threshold)
            return;
        const float gx = static_cast<float>(values[2] - values[1]) * perMmX;
        const float gy = static_cast<float>(values[4] - values[3]) * perMmY;
        const float gz = static_cast<float>(values[6] - values[5]) * perMmZ;
        const float nx = (static_cast<float>(x) - centreX) * armX;
        // Moving the source by +t moves the image by -t; a rotation moves the voxel along the cross
        // product of the axis with its position.
        const float derivative[P] = {gx, gy, gz, nz * gy - ny * gz, nx * gz - nz * gx, ny * gx - nx * gy};
        used++;
#if defined(__x86_64__)
        if constexpr (Slots) {
            VoxelTerms& terms = batch[batched];
            for (int j = 0; j < P; j++)
                terms.lane[j] = -static_cast<double>(derivative[j]);
            terms.lane[residualLane] = targetValue - resampled;
            terms.lane[voxelTermLanes - 1] = 0.0;
            if (++batched == voxelTermBatch) {
                addVoxelTermsEight(batch, batched, sums);
                batched = 0;
            }
            return;
        }
#endif
        double g[P];
        for (int j = 0; j < P; j++)
            g[j] = -static_cast<double>(derivative[j]);
        const double residual = targetValue - resampled;
        for (int j = 0; j < P; j++) {
            for (int l = 0; l <= j; l++)
                scalarSums.alpha[j][l] += g[j] * g[l];
            scalarSums.beta[j] += residual * g[j];
        }
        scalarSums.chiSquare += residual * residual;
    };

#if defined(__x86_64__)
    // Sixteen target voxels above the threshold at a time, from whatever rows they lie in: most of a
    // sampled row lies outside the head.
    FitLanes lanesOf;
    struct {
        int targetValue;
        float ny, nz;
    } voxelOf[16];
    int waiting = 0;
    const FitVolume fitVolume = sampler.fitVolume();
    const auto sampleWaiting = [&] {
        alignas(64) int values[fitPositions][16];
        const unsigned computed = fitSamplesSixteen(fitVolume, lanesOf, (1u << waiting) - 1u, values);
        for (int lane = 0; lane < waiting; lane++) {
            int voxel[fitPositions] = {};
            const int x = lanesOf.column[lane];
            if ((computed >> lane) & 1u) {
                for (int p = 0; p < fitPositions; p++)
                    voxel[p] = values[p][lane];
            } else {
                RigidSampler::Row row[RowCount];
                for (int r = 0; r < RowCount; r++)
                    row[r] = {lanesOf.origin[r][0][lane], lanesOf.origin[r][1][lane], lanesOf.origin[r][2][lane]};
                sampleVoxel(x, row, voxel);
            }
            addVoxel(std::true_type(), x, voxelOf[lane].ny, voxelOf[lane].nz, voxelOf[lane].targetValue, voxel);
        }
        waiting = 0;
    };
#endif
    for (int z = 1; z <= slices - 2; z += sampling.step[2]) {
        const float nz = (static_cast<float>(z) - centreZ) * armZ;
        for (int y = 2; y <= rows - 3; y += sampling.step[1]) {
            const float ny = (static_cast<float>(y) - centreY) * armY;
            const RigidSampler::Row row[RowCount] = {sampler.rowOrigin(y, z), sampler.rowOrigin(y - 1, z),
                                                     sampler.rowOrigin(y + 1, z), sampler.rowOrigin(y, z - 1),
                                                     sampler.rowOrigin(y, z + 1)};
            const uint16_t* targetRow = target + (static_cast<std::size_t>(z) * rows + y) * columns;
            for (int x = 2; x <= columns - 3; x += sampling.step[0]) {
                const int targetValue = targetRow[x];
                if (targetValue <= threshold)
                    continue;
#if defined(__x86_64__)
                if (sixteen) {
                    lanesOf.column[waiting] = x;
                    for (int r = 0; r < RowCount; r++) {
                        lanesOf.origin[r][0][waiting] = row[r].x;
                        lanesOf.origin[r][1][waiting] = row[r].y;
                        lanesOf.origin[r][2][waiting] = row[r].z;
                    }
                    voxelOf[waiting] = {targetValue, ny, nz};
                    if (++waiting == 16)
                        sampleWaiting();
                    continue;
                }
#endif
                int voxel[fitPositions] = {};
                bool sampled = false;
#if defined(__SSE2__)
                // Where all seven positions lie inside (nearly every voxel), eight lanes at once give
                // the very values of one sample at a time.
                if (sampler.fourLanesExact()) {
                    const RigidSampler::Row* const rowsA[4] = {&row[Here], &row[Here], &row[Here], &row[Above]};
                    const RigidSampler::Row* const rowsB[4] = {&row[Below], &row[Front], &row[Back], &row[Here]};
                    const int columnsA[4] = {x, x - 1, x + 1, x};
                    const int columnsB[4] = {x, x, x, x};
                    const auto a = sampler.positionsOf(rowsA, columnsA);
                    const auto b = sampler.positionsOf(rowsB, columnsB);
                    if (sampler.allInside(a) && sampler.allInside(b)) {
                        alignas(16) int valuesA[4], valuesB[4];
                        _mm_store_si128(reinterpret_cast<__m128i*>(valuesA),
                                        RigidSampler::interpolateFour(lanes, a.x, a.y, a.z));
                        _mm_store_si128(reinterpret_cast<__m128i*>(valuesB),
                                        RigidSampler::interpolateFour(lanes, b.x, b.y, b.z));
                        for (int p = 0; p < 4; p++)
                            voxel[p] = valuesA[p];
                        for (int p = 0; p < 3; p++)
                            voxel[4 + p] = valuesB[p];
                        sampled = true;
                    }
                }
#endif
                if (!sampled)
                    sampleVoxel(x, row, voxel);
                addVoxel(std::false_type(), x, ny, nz, targetValue, voxel);
            }
        }
    }
#if defined(__x86_64__)
    if (waiting > 0)
        sampleWaiting();
#endif
#if defined(__x86_64__)
    if (sixteen) {
        if (batched > 0)
            addVoxelTermsEight(batch, batched, sums);
        for (int slot = 0; slot <= chiSquareSlot; slot++) {
            const int j = normalSumFactors.first[slot], l = normalSumFactors.second[slot];
            if (j == residualLane && l == residualLane)
                scalarSums.chiSquare = sums[slot];
            else if (j == residualLane)
                scalarSums.beta[l] = sums[slot];
            else
                scalarSums.alpha[j][l] = sums[slot];
        }
    }
#endif
    for (int j = 1; j <= P; j++) {
        for (int l = 1; l <= j; l++)
            out.alpha[j][l] = out.alpha[l][j] = scalarSums.alpha[j - 1][l - 1];
        out.beta[j] = scalarSums.beta[j - 1];
    }
    out.chiSquare = scalarSums.chiSquare;
    out.usedVoxels = used;
}

double motionLevenbergMarquardtStep(const uint16_t* target, const uint16_t* source, const VolumeGrid& grid,
                                    const MotionSampling& sampling, MotionFitState& state) {
    if (motionFitFailed) {
        state.failed = true;
        for (int j = 1; j <= P; j++)
            state.params[j] = 0.0;
        return state.previousChiSquare;
    }
    if (state.lambda < 0.0) {
        state.lambda = 0.001;
        state.minimumUsedVoxels = minimumMotionFitVoxels(target, grid, sampling);
        motionNormalEquations(target, source, grid, sampling, state.params, state.current);
        state.previousChiSquare = state.current.chiSquare;
        state.latestUsedVoxels = state.current.usedVoxels;
        if (state.current.usedVoxels < state.minimumUsedVoxels) {
            failFit(state);
            return state.previousChiSquare;
        }
    }

    // The damped normal matrix and the right-hand side, solved in place.
    double covariance[P + 1][P + 1];
    double step[P + 1][2];
    double* covarianceRows[P + 1];
    double* stepRows[P + 1];
    bool allZero = true;
    for (int j = 1; j <= P; j++) {
        for (int l = 1; l <= P; l++) {
            covariance[j][l] = state.current.alpha[j][l];
            allZero = allZero && covariance[j][l] == 0.0;
        }
        covariance[j][j] *= 1.0 + state.lambda;
        step[j][1] = state.current.beta[j];
        covarianceRows[j] = covariance[j];
        stepRows[j] = step[j];
    }
    if (allZero || !gaussjChecked(covarianceRows, P, stepRows, 1)) {
        failFit(state);
        return state.previousChiSquare;
    }

    double trialParams[P + 1] = {};
    for (int j = 1; j <= P; j++)
        trialParams[j] = state.params[j] + step[j][1];
    motionNormalEquations(target, source, grid, sampling, trialParams, state.trial);
    state.latestUsedVoxels = state.trial.usedVoxels;

    if (state.trial.usedVoxels >= state.minimumUsedVoxels && state.trial.chiSquare < state.previousChiSquare) {
        state.lambda = std::max(0.1 * state.lambda, 1e-20);
        state.previousChiSquare = state.trial.chiSquare;
        state.current = state.trial;
        for (int j = 1; j <= P; j++)
            state.params[j] = trialParams[j];
    } else {
        state.lambda = std::min(10.0 * state.lambda, 1e18);
    }
    return state.previousChiSquare;
}

MotionFitResult fitRigidMotion(const uint16_t* target, const uint16_t* source, const VolumeGrid& grid,
                               const MotionSampling& sampling, float params[P]) {
    MotionFitResult result;
    if (!motionFitFailed && !grid.isUsable())
        motionFitFailed = true;
    if (motionFitFailed) {
        std::fill(params, params + P, 0.0f);
        result.failed = true;
        return result;
    }
    MotionFitState state;
    for (int j = 0; j < P; j++)
        state.params[j + 1] = params[j];

    const int lastStep = motionMaxIterations + 1;
    int k = 0;
    double previousError = 0.0;
    while (true) {
        const double chiSquare = motionLevenbergMarquardtStep(target, source, grid, sampling, state);
        if (state.failed)
            break;
        const int used = state.latestUsedVoxels;
        const double error = used > 0 ? chiSquare / used : previousError;
        if (error == 0.0)
            break;
        if (k >= 2 && error <= previousError && previousError - error < 0.0001)
            break;
        k++;
        previousError = error;
        if (k == lastStep)
            break;
    }
    result.iterations = k + 1;
    result.usedVoxels = state.latestUsedVoxels;
    result.failed = state.failed;
    toFloatParams(state.params, params);
    return result;
}

float motionFitSmoothingWidth(const VolumeGrid& grid) {
    return std::max({8.0f, 2.0f * grid.pixelWidth, 2.0f * grid.pixelHeight, 2.0f * grid.sliceDistance});
}

void MotionFitWorkspace::prepare(const VolumeGrid& grid) {
    const std::size_t voxels = grid.voxelCount();
    if (target.size() != voxels) {
        targetSmoothed = false;
        target.assign(voxels, 0);
        smoothedTarget.assign(voxels, 0);
        smoothedSource.assign(voxels, 0);
    }
    smoothing.prepare(grid);
}

MotionFitResult estimateRigidMotion(const uint16_t* target, const uint16_t* source, const VolumeGrid& grid,
                                    const MotionSampling& sampling, float params[P], MotionFitWorkspace& workspace) {
    const std::size_t voxels = grid.voxelCount();
    if (motionFitFailed || !grid.isUsable() || workspace.target.size() != voxels)
        return fitRigidMotion(target, source, grid, sampling, params);
    const float width = motionFitSmoothingWidth(grid);
    if (!workspace.targetSmoothed || !std::equal(target, target + voxels, workspace.target.begin())) {
        std::copy(target, target + voxels, workspace.target.begin());
        workspace.targetSmoothed =
            smoothVolumeGaussian(target, workspace.smoothedTarget.data(), grid, width, workspace.smoothing);
    }
    if (!workspace.targetSmoothed)
        return fitRigidMotion(target, source, grid, sampling, params);
    // Smoothed from the source straight into the workspace: no copy of the source first.
    smoothVolumeGaussian(source, workspace.smoothedSource.data(), grid, width, workspace.smoothing);
    return fitRigidMotion(workspace.smoothedTarget.data(), workspace.smoothedSource.data(), grid, sampling, params);
}
