// Single-precision sine and cosine that give exactly what the platform's sinf and
// cosf give (glibc's FMA build: a double-precision polynomial after reducing by
// multiples of pi/2), inline. The generators call them at every sample inside
// loops that keep their state in vector registers; a library call there costs
// more than its own work, since every vector register has to be saved around it.
// Infinities and NaN go to the library.
// Without glibc on x86-64, these are std::sin and std::cos.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/math/InlineMathSupport.h"

#if ZIRLIN_INLINE_LIBM && defined(__FMA__) && defined(__AVX__)
 #include <immintrin.h>
 #define ZIRLIN_SINCOS_LANES 1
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

    /** 2/pi to 192 bits; entry i holds bits 8i .. 8i + 31 from the top, so that three entries
        four apart make a 96-bit window without unaligned loads. */
    inline constexpr uint32_t twoOverPiBits[24] {
        0xa2, 0xa2f9, 0xa2f983, 0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
        0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
        0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041
    };
    inline constexpr double twoPiScaled = 0x1.921fb54442d18p-62; // 2 pi x 2^-64

    /** The polynomial of the reduced argument r: `quadrant` picks the signs and the table,
        `odd` the cosine's polynomial. Both polynomials are worked out, side by side in one
        vector: which one a phase that turns sample by sample needs changes too often for a
        branch to be predicted. Lane by lane, the library's operations in its order:
            cosine: c = fma (x4, c2, fma (x2, c1, c0)); fma (x6, fma (x2, c4, c3), c)
            sine:   s = fma (x3, s1, x);                fma (x7, fma (x2, s3, s2), s) */
    inline float polynomial (double r, int quadrant, bool odd) noexcept
    {
        const auto& p = tables[(quadrant >> 1) & 1];
        const auto r2 = r * r;
        const auto sineX = r * signs[quadrant & 3];
       #if ZIRLIN_SINCOS_LANES
        const auto x2 = _mm_set1_pd (r2);
        const auto inner = _mm_fmadd_pd (x2, _mm_load_pd (&p.c4), _mm_load_pd (&p.c3));
        const auto lower = _mm_mul_pd (x2, _mm_setr_pd (r2, sineX)); // x4, x3
        const auto higher = _mm_mul_pd (lower, x2);                  // x6, x7
        const auto start = _mm_setr_pd (std::fma (r2, p.c1, p.c0), sineX);
        const auto both = _mm_cvtpd_ps (_mm_fmadd_pd (higher, inner, _mm_fmadd_pd (lower, _mm_load_pd (&p.c2), start)));
        return _mm_cvtss_f32 (_mm_permutevar_ps (both, _mm_cvtsi32_si128 (odd ? 0 : 1)));
       #else
        // The lane the vector path keeps, alone.
        if (odd)
        {
            const auto x4 = r2 * r2;
            return (float) std::fma (x4 * r2, std::fma (r2, p.c4, p.c3), std::fma (x4, p.c2, std::fma (r2, p.c1, p.c0)));
        }
        const auto x3 = r2 * sineX;
        return (float) std::fma (x3 * r2, std::fma (r2, p.s3, p.s2), std::fma (x3, p.s1, sineX));
       #endif
    }

    /** sin (y) when `cosine` is false, cos (y) when true, for y with top12 (y) in (0x397, 0x42e]:
        y less the nearest multiple n of pi/2, then the polynomial. Below 0x3f4, n is 0 and this
        is the library's small-argument polynomial, to the bit. */
    inline float reduced (float y, bool cosine) noexcept
    {
        const auto x = (double) y;
        const auto n = ((int32_t) (x * twoOverPiScaled) + 0x800000) >> 24;
        return polynomial (std::fma (-(double) n, halfPi, x), n, ((n & 1) != 0) != cosine);
    }

    /** reduced() for finite y with top12 (y) above 0x42e: the library's exact reduction of
        |y| by a fixed-point product with 2/pi. Out of line: the audio path's phases stay small. */
    [[gnu::cold, gnu::noinline]] inline float reducedLarge (float y, bool cosine) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &y, sizeof bits);
        const auto* window = &twoOverPiBits[(bits >> 26) & 15];
        auto mantissa = ((bits & 0xffffff) | 0x800000) << ((bits >> 23) & 7);
        const uint64_t low = mantissa * window[0];
        const auto middle = (uint64_t) mantissa * window[4];
        const auto high = (uint64_t) mantissa * window[8];
        auto fraction = ((high >> 32) | (low << 32)) + middle;
        const auto n = (fraction + (1ull << 61)) >> 62;
        fraction -= n << 62;
        const auto r = (double) (int64_t) fraction * twoPiScaled;
        // Sine is odd: a negative y moves its quadrant by one (and the signs table does the rest).
        const auto quadrant = (int) n + (cosine ? 0 : (int) (bits >> 31));
        return polynomial (r, quadrant, ((n & 1) != 0) != cosine);
    }
} // namespace sincos

inline float inlineSin (float y) noexcept
{
    const auto top = libm::top12 (y);
    if (top <= 0x397)
        return y;
    if (top <= 0x42e)
        return sincos::reduced (y, false);
    return top < 0x7f8 ? sincos::reducedLarge (y, false) : std::sin (y);
}

inline float inlineCos (float y) noexcept
{
    const auto top = libm::top12 (y);
    if (top <= 0x397)
        return 1.0f;
    if (top <= 0x42e)
        return sincos::reduced (y, true);
    return top < 0x7f8 ? sincos::reducedLarge (y, true) : std::cos (y);
}
#else
inline float inlineSin (float y) noexcept { return std::sin (y); }
inline float inlineCos (float y) noexcept { return std::cos (y); }
#endif
} // namespace zirlin::dsp
