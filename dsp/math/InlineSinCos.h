// Single-precision sine and cosine that give exactly what the platform's sinf and
// cosf give (glibc's FMA build: a double-precision polynomial after reducing by
// multiples of pi/2), inline. The generators call them at every sample inside
// loops that keep their state in vector registers; a library call there costs
// more than its own work, since every vector register has to be saved around it.
// Arguments of magnitude 120 or more, and non-finite ones, go to the library.
// Elsewhere, and without hardware FMA, these are std::sin and std::cos.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/math/InlineMathSupport.h"

#if ZIRLIN_INLINE_LIBM
 #include <immintrin.h>
#endif

namespace zirlin::dsp
{
#if ZIRLIN_INLINE_LIBM
namespace sincos
{
    /** One quadrant pair's coefficients, paired as the two lanes take them (cosine, sine):
        the cosine's are negated in the second table. */
    struct alignas (16) Table
    {
        double c4, s3, c3, s2, c2, s1, c1, c0;
    };
    inline constexpr Table tables[2] {
        { 0x1.99343027bf8c3p-16, -0x1.994eb3774cf24p-13, -0x1.6c087e89a359dp-10, 0x1.1107605230bc4p-7,
          0x1.55553e1068f19p-5, -0x1.555545995a603p-3, -0x1.ffffffd0c621cp-2, 0x1p+0 },
        { -0x1.99343027bf8c3p-16, -0x1.994eb3774cf24p-13, 0x1.6c087e89a359dp-10, 0x1.1107605230bc4p-7,
          -0x1.55553e1068f19p-5, -0x1.555545995a603p-3, 0x1.ffffffd0c621cp-2, -0x1p+0 }
    };
    inline constexpr double signs[4] { 1.0, -1.0, -1.0, 1.0 };
    inline constexpr double twoOverPiScaled = 0x1.45f306dc9c883p+23; // 2/pi x 2^24
    inline constexpr double halfPi = 0x1.921fb54442d18p+0;

    /** sin (y) when `cosine` is false, cos (y) when true, for y with top12 (y) in (0x397, 0x42e].
        Below 0x3f4, n is 0 and this is the library's small-argument polynomial, to the bit.
        Both polynomials are worked out, side by side in one vector: which one a phase that
        turns sample by sample needs changes too often for a branch to be predicted. Lane by
        lane, the library's operations in its order:
            cosine: c = fma (x4, c2, fma (x2, c1, c0)); fma (x6, fma (x2, c4, c3), c)
            sine:   s = fma (x3, s1, x);                fma (x7, fma (x2, s3, s2), s) */
    inline float reduced (float y, bool cosine) noexcept
    {
        const auto x = (double) y;
        const auto n = ((int32_t) (x * twoOverPiScaled) + 0x800000) >> 24;
        const auto r = std::fma (-(double) n, halfPi, x);
        const auto& p = tables[(n >> 1) & 1];
        const auto odd = ((n & 1) != 0) != cosine;
        const auto r2 = r * r;
        const auto sineX = r * signs[n & 3];

        const auto x2 = _mm_set1_pd (r2);
        const auto inner = _mm_fmadd_pd (x2, _mm_load_pd (&p.c4), _mm_load_pd (&p.c3));
        const auto lower = _mm_mul_pd (x2, _mm_setr_pd (r2, sineX)); // x4, x3
        const auto higher = _mm_mul_pd (lower, x2);                  // x6, x7
        const auto start = _mm_setr_pd (std::fma (r2, p.c1, p.c0), sineX);
        const auto both = _mm_cvtpd_ps (_mm_fmadd_pd (higher, inner, _mm_fmadd_pd (lower, _mm_load_pd (&p.c2), start)));
        return _mm_cvtss_f32 (_mm_permutevar_ps (both, _mm_cvtsi32_si128 (odd ? 0 : 1)));
    }
} // namespace sincos

inline float inlineSin (float y) noexcept
{
    const auto top = libm::top12 (y);
    if (top <= 0x397)
        return y;
    return top <= 0x42e ? sincos::reduced (y, false) : std::sin (y);
}

inline float inlineCos (float y) noexcept
{
    const auto top = libm::top12 (y);
    if (top <= 0x397)
        return 1.0f;
    return top <= 0x42e ? sincos::reduced (y, true) : std::cos (y);
}
#else
inline float inlineSin (float y) noexcept { return std::sin (y); }
inline float inlineCos (float y) noexcept { return std::cos (y); }
#endif
} // namespace zirlin::dsp
