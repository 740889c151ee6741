#pragma once

// Arithmetic on 512-bit vectors in the explicitly rounded forms (round to nearest, no exceptions).
// The compiler never fuses these into a multiply-add, so a vector kernel built from them keeps the
// bits of the portable loop it stands for. The masked forms, because the plain ones start from an
// undefined vector, which GCC 12 warns about. x86-64 only; callers choose the kernel at run time.

#include <immintrin.h>

namespace roundedAvx512 {

constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

__attribute__((target("avx512f"))) inline __m512d times(__m512d a, __m512d b) {
    return _mm512_maskz_mul_round_pd(0xFF, a, b, nearest);
}
__attribute__((target("avx512f"))) inline __m512d plus(__m512d a, __m512d b) {
    return _mm512_maskz_add_round_pd(0xFF, a, b, nearest);
}
__attribute__((target("avx512f"))) inline __m512d minus(__m512d a, __m512d b) {
    return _mm512_maskz_sub_round_pd(0xFF, a, b, nearest);
}
__attribute__((target("avx512f"))) inline __m512d over(__m512d a, __m512d b) {
    return _mm512_maskz_div_round_pd(0xFF, a, b, nearest);
}
__attribute__((target("avx512f"))) inline __m512 times(__m512 a, __m512 b) {
    return _mm512_maskz_mul_round_ps(0xFFFF, a, b, nearest);
}
__attribute__((target("avx512f"))) inline __m512 plus(__m512 a, __m512 b) {
    return _mm512_maskz_add_round_ps(0xFFFF, a, b, nearest);
}
__attribute__((target("avx512f"))) inline __m512 minus(__m512 a, __m512 b) {
    return _mm512_maskz_sub_round_ps(0xFFFF, a, b, nearest);
}
__attribute__((target("avx512f"))) inline __m512 over(__m512 a, __m512 b) {
    return _mm512_maskz_div_round_ps(0xFFFF, a, b, nearest);
}
__attribute__((target("avx512f"))) inline __m512 root(__m512 a) {
    return _mm512_maskz_sqrt_round_ps(0xFFFF, a, nearest);
}

} // namespace roundedAvx512
