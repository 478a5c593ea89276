// Single-precision exp, exp2 and pow that give exactly what the platform's expf,
// exp2f and powf give (glibc's FMA build: a table of 2^(i/32) and short double
// polynomials), inline. Controls are derived from these once per chunk, a handful
// at a time: inline, they overlap one another and the work around them, where
// library calls run one by one and save every vector register around each.
// Arguments near overflow or underflow, zeros, infinities, NaNs, negative or
// subnormal bases go to the library. Elsewhere, and without hardware FMA, these
// are std::exp, std::exp2 and std::pow.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/math/InlineMathSupport.h"

namespace zirlin::dsp
{
#if ZIRLIN_INLINE_LIBM
namespace exp2table
{
    /** 2^(i/32) as bits, less i << 47: adding k << 47 scales by 2^(k/32) for any k of the same i. */
    inline constexpr uint64_t scaled[32] {
        0x3ff0000000000000ull, 0x3fefd9b0d3158574ull, 0x3fefb5586cf9890full, 0x3fef9301d0125b51ull,
        0x3fef72b83c7d517bull, 0x3fef54873168b9aaull, 0x3fef387a6e756238ull, 0x3fef1e9df51fdee1ull,
        0x3fef06fe0a31b715ull, 0x3feef1a7373aa9cbull, 0x3feedea64c123422ull, 0x3feece086061892dull,
        0x3feebfdad5362a27ull, 0x3feeb42b569d4f82ull, 0x3feeab07dd485429ull, 0x3feea47eb03a5585ull,
        0x3feea09e667f3bcdull, 0x3fee9f75e8ec5f74ull, 0x3feea11473eb0187ull, 0x3feea589994cce13ull,
        0x3feeace5422aa0dbull, 0x3feeb737b0cdc5e5ull, 0x3feec49182a3f090ull, 0x3feed503b23e255dull,
        0x3feee89f995ad3adull, 0x3feeff76f2fb5e47ull, 0x3fef199bdd85529cull, 0x3fef3720dcef9069ull,
        0x3fef5818dcfba487ull, 0x3fef7c97337b9b5full, 0x3fefa4afa2a490daull, 0x3fefd0765b6e4540ull
    };
    /** Rounds to a multiple of 1/32 when added. */
    inline constexpr double shift32 = 0x1.8p+47;
    /** Rounds to a whole number when added. */
    inline constexpr double shift = 0x1.8p+52;
    /** 2^r - 1 over r in [-1/64, 1/64], for exp2: then for exp in units of 1/32 of log 2. */
    inline constexpr double poly[3] { 0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1 };
    inline constexpr double polyScaled[3] { 0x1.c6af84b912394p-20, 0x1.ebfce50fac4f3p-13, 0x1.62e42ff0c52d6p-6 };
    inline constexpr double thirtyTwoOverLn2 = 0x1.71547652b82fep+5;

    inline uint64_t bits (double x) noexcept
    {
        uint64_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    inline double fromBits (uint64_t b) noexcept
    {
        double x;
        std::memcpy (&x, &b, sizeof x);
        return x;
    }

    /** 2^(kd / 32 + r) for kd the shifted sum (whose low bits hold k), with poly `c`. */
    inline float finish (double kdShifted, double r, const double (&c)[3]) noexcept
    {
        const auto k = bits (kdShifted);
        const auto s = fromBits (scaled[k % 32] + (k << 47));
        const auto z = std::fma (r, c[0], c[1]);
        const auto r2 = r * r;
        auto y = std::fma (r, c[2], 1.0);
        y = std::fma (z, r2, y);
        return (float) (y * s);
    }

    /** 2^x for |x| below about 126, x a double. */
    inline float exp2Core (double x) noexcept
    {
        auto kd = x + shift32;
        const auto shifted = kd;
        kd -= shift32;
        return finish (shifted, x - kd, poly);
    }
} // namespace exp2table

inline float inlineExp2 (float x) noexcept
{
    if (libm::top12 (x) > 0x42f)
        return std::exp2 (x);
    return exp2table::exp2Core ((double) x);
}

inline float inlineExp (float x) noexcept
{
    using namespace exp2table;
    if (libm::top12 (x) > 0x42a)
        return std::exp (x);
    const auto xd = (double) x;
    auto kd = std::fma (thirtyTwoOverLn2, xd, shift);
    const auto shifted = kd;
    kd -= shift;
    return finish (shifted, std::fma (thirtyTwoOverLn2, xd, -kd), polyScaled);
}

namespace log2table
{
    /** Per sixteenth of the octave around 1: 1/c, and log2 (c). */
    struct Entry { double inverse, log2; };
    inline constexpr Entry entries[16] {
        { 0x1.661ec79f8f3bep+0, -0x1.efec65b963019p-2 }, { 0x1.571ed4aaf883dp+0, -0x1.b0b6832d4fca4p-2 },
        { 0x1.49539f0f010b0p+0, -0x1.7418b0a1fb77bp-2 }, { 0x1.3c995b0b80385p+0, -0x1.39de91a6dcf7bp-2 },
        { 0x1.30d190c8864a5p+0, -0x1.01d9bf3f2b631p-2 }, { 0x1.25e227b0b8ea0p+0, -0x1.97c1d1b3b7af0p-3 },
        { 0x1.1bb4a4a1a343fp+0, -0x1.2f9e393af3c9fp-3 }, { 0x1.12358f08ae5bap+0, -0x1.960cbbf788d5cp-4 },
        { 0x1.0953f419900a7p+0, -0x1.a6f9db6475fcep-5 }, { 0x1p+0, 0.0 },
        { 0x1.e608cfd9a47acp-1, 0x1.338ca9f24f53dp-4 }, { 0x1.ca4b31f026aa0p-1, 0x1.476a9543891bap-3 },
        { 0x1.b2036576afce6p-1, 0x1.e840b4ac4e4d2p-3 }, { 0x1.9c2d163a1aa2dp-1, 0x1.40645f0c6651cp-2 },
        { 0x1.886e6037841edp-1, 0x1.88e9c2c1b9ff8p-2 }, { 0x1.767dcf5534862p-1, 0x1.ce0a44eb17bccp-2 }
    };
    inline constexpr double poly[5] { 0x1.27616c9496e0bp-2, -0x1.71969a075c67ap-2, 0x1.ec70a6ca7baddp-2,
                                      -0x1.7154748bef6c8p-1, 0x1.71547652ab82bp+0 };

    /** log2 of a positive normal float given by its bits. */
    inline double log2 (uint32_t ix) noexcept
    {
        const auto offset = ix - 0x3f330000u;
        const auto& e = entries[(offset >> 19) % 16];
        const auto top = offset & 0xff800000u;
        uint32_t zBits = ix - top;
        float z;
        std::memcpy (&z, &zBits, sizeof z);
        const auto k = (double) ((int32_t) top >> 23);

        const auto r = std::fma ((double) z, e.inverse, -1.0);
        const auto y0 = e.log2 + k;
        const auto r2 = r * r;
        auto y = std::fma (r, poly[0], poly[1]);
        const auto p = std::fma (r, poly[2], poly[3]);
        const auto q = std::fma (r2, p, std::fma (r, poly[4], y0));
        return std::fma (r2 * r2, y, q);
    }
} // namespace log2table

inline float inlinePow (float x, float y) noexcept
{
    uint32_t ix, iy;
    std::memcpy (&ix, &x, sizeof ix);
    std::memcpy (&iy, &y, sizeof iy);
    // Bases that are not positive normal numbers, and exponents that are zero, infinite or NaN.
    if (ix - 0x800000u > 0x7effffffu || 2u * iy - 1u > 0xfefffffeu)
        return std::pow (x, y);

    const auto ylogx = (double) y * log2table::log2 (ix);
    // Near overflow or underflow.
    if (((exp2table::bits (ylogx) >> 47) & 0xffff) > 0x80be)
        return std::pow (x, y);
    return exp2table::exp2Core (ylogx);
}
#else
inline float inlineExp2 (float x) noexcept { return std::exp2 (x); }
inline float inlineExp (float x) noexcept { return std::exp (x); }
inline float inlinePow (float x, float y) noexcept { return std::pow (x, y); }
#endif
} // namespace zirlin::dsp
