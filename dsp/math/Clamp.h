// The engine's one clamp. Its rule for NaN is in its name: a NaN lands on the
// lower limit, so a bad value can never reach a filter, a delay read or a gain.
#pragma once

#include "dsp/math/Lanes.h"

namespace zirlin::dsp
{
/** x limited to [lower, upper] (lower <= upper), at any lane width. NaN, and a value
    equal to the lower limit, give the lower limit. Two selects, each one instruction
    (minss and maxss, or their vector forms). */
template <typename V>
forcedinline V clampNanToLower (V lower, V upper, V x) noexcept
{
    return lanewise::maxOf (lanewise::minOf (upper, x), lower);
}

forcedinline float clampNanToLower (float lower, float upper, float x) noexcept
{
    jassert (lower <= upper);
    return clampNanToLower<float> (lower, upper, x);
}
} // namespace zirlin::dsp
