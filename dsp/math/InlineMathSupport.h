// What the inline copies of the platform's single-precision functions
// (InlineSinCos.h, InlineExpPow.h) share: when they are built, and how the
// library cuts its argument ranges.
#pragma once

#include <cstdint>
#include <cstring>

// They copy glibc's FMA build, which glibc picks on every processor with FMA.
#if defined(__FMA__) && defined(__GLIBC__)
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
