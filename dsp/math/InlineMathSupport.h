// What the inline copies of the platform's single-precision functions
// (InlineSinCos.h, InlineExpPow.h) share: when they are built, and how the
// library cuts its argument ranges.
#pragma once

#include <cstdint>
#include <cstring>

// They copy glibc's FMA build, which glibc picks on processors with FMA and AVX2;
// on others it picks builds that can round differently. Both builds of dsp/ use
// the copies, so the sound is the same on every processor: their fused steps are
// std::fma, exact with or without hardware FMA.
#if defined(__GLIBC__) && defined(__x86_64__)
 #define ZIRLIN_INLINE_LIBM 1
#endif

namespace zirlin::dsp::libm
{
/** The exponent and the top three mantissa bits of |x|: the library cuts its ranges on these. */
inline uint32_t top12 (float x) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits >> 20) & 0x7ff;
}
} // namespace zirlin::dsp::libm
