// juce::jlimit for floats, written as the two selects the processor has single
// instructions for (minss and maxss): jlimit's own form tests the input twice,
// which compiles to compares and blends.
#pragma once

#include <juce_core/juce_core.h>

namespace zirlin::dsp
{
/** juce::jlimit (lowerLimit, upperLimit, x), bit for bit, NaN and signed zeros included,
    for lowerLimit <= upperLimit: below the lower limit x is also below the upper one, so
    testing the upper limit's result against the lower one is testing x. */
forcedinline float limitTo (float lowerLimit, float upperLimit, float x) noexcept
{
    jassert (lowerLimit <= upperLimit);
    const auto upper = upperLimit < x ? upperLimit : x;
    return lowerLimit > upper ? lowerLimit : upper;
}
} // namespace zirlin::dsp
