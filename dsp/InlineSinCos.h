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
#include <cstring>

#include "dsp/InlineMathSupport.h"

namespace zirlin::dsp
{
#if ZIRLIN_INLINE_LIBM
namespace sincos
{
    /** One quadrant pair's coefficients: the cosine's are negated in the second. */
    struct Table
    {
        double c0, c1, c2, c3, c4, s1, s2, s3;
    };
    inline constexpr Table tables[2] {
        { 0x1p+0, -0x1.ffffffd0c621cp-2, 0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10, 0x1.99343027bf8c3p-16,
          -0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13 },
        { -0x1p+0, 0x1.ffffffd0c621cp-2, -0x1.55553e1068f19p-5, 0x1.6c087e89a359dp-10, -0x1.99343027bf8c3p-16,
          -0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13 }
    };
    inline constexpr double signs[4] { 1.0, -1.0, -1.0, 1.0 };
    inline constexpr double twoOverPiScaled = 0x1.45f306dc9c883p+23; // 2/pi x 2^24
    inline constexpr double halfPi = 0x1.921fb54442d18p+0;

    inline float sinPolynomial (double x, double x2, const Table& p) noexcept
    {
        const auto x3 = x * x2;
        const auto s1 = std::fma (x2, p.s3, p.s2);
        const auto x7 = x3 * x2;
        const auto s = std::fma (x3, p.s1, x);
        return (float) std::fma (x7, s1, s);
    }

    inline float cosPolynomial (double x2, const Table& p) noexcept
    {
        const auto x4 = x2 * x2;
        const auto c2 = std::fma (x2, p.c4, p.c3);
        const auto c1 = std::fma (x2, p.c1, p.c0);
        const auto x6 = x4 * x2;
        const auto c = std::fma (x4, p.c2, c1);
        return (float) std::fma (x6, c2, c);
    }

    /** a when `first`, else b, without a branch. */
    inline float select (bool first, float a, float b) noexcept
    {
        uint32_t bitsA, bitsB;
        std::memcpy (&bitsA, &a, sizeof a);
        std::memcpy (&bitsB, &b, sizeof b);
        const auto mask = 0u - (uint32_t) first;
        const auto bits = (bitsA & mask) | (bitsB & ~mask);
        float r;
        std::memcpy (&r, &bits, sizeof r);
        return r;
    }

    /** sin (y) when `cosine` is false, cos (y) when true, for y with top12 (y) in (0x397, 0x42e].
        Below 0x3f4, n is 0 and this is the library's small-argument polynomial, to the bit.
        Both polynomials are worked out: which one a phase that turns sample by sample needs
        changes too often for the branch to be predicted. */
    inline float reduced (float y, bool cosine) noexcept
    {
        const auto x = (double) y;
        const auto n = ((int32_t) (x * twoOverPiScaled) + 0x800000) >> 24;
        const auto r = std::fma (-(double) n, halfPi, x);
        const auto& p = tables[(n >> 1) & 1];
        const auto odd = ((n & 1) != 0) != cosine;
        const auto r2 = r * r;
        return select (odd, cosPolynomial (r2, p), sinPolynomial (r * signs[n & 3], r2, p));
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
