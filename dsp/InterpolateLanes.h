// InterpDelay::read's four-point Catmull-Rom step, eight lanes at a time, with
// the same operations in the same order as the scalar read.
#pragma once

#if defined(__AVX2__) && defined(__FMA__)
 #include <immintrin.h>

namespace zirlin::dsp
{
/** The value between b and c at fraction f, from neighbours a, b, c, e. */
inline __m256 interpolateLanes (__m256 a, __m256 b, __m256 c, __m256 e, __m256 f) noexcept
{
    const auto half = _mm256_set1_ps (0.5f);
    const auto c1 = _mm256_mul_ps (half, _mm256_sub_ps (c, a));
    const auto c2 = _mm256_fmadd_ps (_mm256_set1_ps (-0.5f), e,
                                     _mm256_fmadd_ps (_mm256_set1_ps (2.0f), c,
                                                      _mm256_fmadd_ps (_mm256_set1_ps (-2.5f), b, a)));
    const auto c3 = _mm256_fmadd_ps (half, _mm256_sub_ps (e, a), _mm256_mul_ps (_mm256_set1_ps (1.5f), _mm256_sub_ps (b, c)));
    return _mm256_fmadd_ps (_mm256_fmadd_ps (_mm256_fmadd_ps (c3, f, c2), f, c1), f, b);
}
} // namespace zirlin::dsp
#endif
