// The fractional delay read, written once for one sample and for lanes of four or
// eight: the limit on the delay, the read position in the ring, and the four-point
// Catmull-Rom step. InterpDelay's reads, the runs along one line and the batches
// across lines all use these, so every one of them gives the same bits.
#pragma once

#include "dsp/math/Clamp.h"
#include "dsp/math/Lanes.h"

namespace zirlin::dsp::delay
{
/** The shortest delay a read uses: the four-point read reaches one entry past the
    delay point, which must not be the slot the next push fills. */
constexpr float minimumDelay = 2.0f;

/** A requested delay as a read uses it: limited to [2, maxDelay]; NaN reads at 2. */
template <typename V>
forcedinline V limitDelay (V delay, V maxDelay) noexcept
{
    return clampNanToLower (lanewise::splat<V> (minimumDelay), maxDelay, delay);
}

/** Where a limited delay behind `slot` lies in a ring of `size` entries, in [0, size). */
template <typename V>
forcedinline V readPosition (V slot, V limitedDelay, V size) noexcept
{
    using namespace lanewise;
    const auto position = sub (slot, limitedDelay);
    return select (lessThan (position, splat<V> (0.0f)), add (position, size), position);
}

/** The value at fraction f between b and c, from their neighbours a and e: Catmull-Rom,
    which passes through every stored sample (f = 0 gives b exactly) and reproduces
    straight lines. */
template <typename V>
forcedinline V catmullRom (V a, V b, V c, V e, V f) noexcept
{
    using namespace lanewise;
    const auto c1 = mul (splat<V> (0.5f), sub (c, a));
    const auto c2 = fmadd (splat<V> (-0.5f), e, fmadd (splat<V> (2.0f), c, fmadd (splat<V> (-2.5f), b, a)));
    const auto c3 = fmadd (splat<V> (0.5f), sub (e, a), mul (splat<V> (1.5f), sub (b, c)));
    return fmadd (fmadd (fmadd (c3, f, c2), f, c1), f, b);
}
} // namespace zirlin::dsp::delay
