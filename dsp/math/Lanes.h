// The handful of operations the engine's shared kernels are written in, for one
// float and for vectors of four and eight. A kernel written once over these runs
// at every width with the same operations in the same order, so every width
// gives the same bits: a product followed by a sum is one fused multiply-add,
// and min and max choose as the processor's own instructions do.
#pragma once

#include <cmath>

#include <juce_core/juce_core.h>

#if defined(__AVX2__) && defined(__FMA__)
 #include <immintrin.h>
 #define ZIRLIN_LANES_AVX 1
#endif

namespace zirlin::dsp::lanewise
{
template <typename V> V splat (float x) noexcept;

template <> forcedinline float splat<float> (float x) noexcept { return x; }
forcedinline float add (float a, float b) noexcept { return a + b; }
forcedinline float sub (float a, float b) noexcept { return a - b; }
forcedinline float mul (float a, float b) noexcept { return a * b; }
/** a × b + c, rounded once. */
forcedinline float fmadd (float a, float b, float c) noexcept { return std::fma (a, b, c); }
/** a < b ? a : b: b when either is NaN. */
forcedinline float minOf (float a, float b) noexcept { return a < b ? a : b; }
/** a > b ? a : b: b when either is NaN. */
forcedinline float maxOf (float a, float b) noexcept { return a > b ? a : b; }
forcedinline bool lessThan (float a, float b) noexcept { return a < b; }
forcedinline float select (bool condition, float ifTrue, float ifFalse) noexcept { return condition ? ifTrue : ifFalse; }

#if ZIRLIN_LANES_AVX
template <> forcedinline __m128 splat<__m128> (float x) noexcept { return _mm_set1_ps (x); }
forcedinline __m128 add (__m128 a, __m128 b) noexcept { return _mm_add_ps (a, b); }
forcedinline __m128 sub (__m128 a, __m128 b) noexcept { return _mm_sub_ps (a, b); }
forcedinline __m128 mul (__m128 a, __m128 b) noexcept { return _mm_mul_ps (a, b); }
forcedinline __m128 fmadd (__m128 a, __m128 b, __m128 c) noexcept { return _mm_fmadd_ps (a, b, c); }
forcedinline __m128 minOf (__m128 a, __m128 b) noexcept { return _mm_min_ps (a, b); }
forcedinline __m128 maxOf (__m128 a, __m128 b) noexcept { return _mm_max_ps (a, b); }
forcedinline __m128 lessThan (__m128 a, __m128 b) noexcept { return _mm_cmp_ps (a, b, _CMP_LT_OQ); }
forcedinline __m128 select (__m128 condition, __m128 ifTrue, __m128 ifFalse) noexcept { return _mm_blendv_ps (ifFalse, ifTrue, condition); }

template <> forcedinline __m256 splat<__m256> (float x) noexcept { return _mm256_set1_ps (x); }
forcedinline __m256 add (__m256 a, __m256 b) noexcept { return _mm256_add_ps (a, b); }
forcedinline __m256 sub (__m256 a, __m256 b) noexcept { return _mm256_sub_ps (a, b); }
forcedinline __m256 mul (__m256 a, __m256 b) noexcept { return _mm256_mul_ps (a, b); }
forcedinline __m256 fmadd (__m256 a, __m256 b, __m256 c) noexcept { return _mm256_fmadd_ps (a, b, c); }
forcedinline __m256 minOf (__m256 a, __m256 b) noexcept { return _mm256_min_ps (a, b); }
forcedinline __m256 maxOf (__m256 a, __m256 b) noexcept { return _mm256_max_ps (a, b); }
forcedinline __m256 lessThan (__m256 a, __m256 b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LT_OQ); }
forcedinline __m256 select (__m256 condition, __m256 ifTrue, __m256 ifFalse) noexcept { return _mm256_blendv_ps (ifFalse, ifTrue, condition); }
#endif
} // namespace zirlin::dsp::lanewise
