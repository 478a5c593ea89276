// The engine's control smoother: juce::SmoothedValue's linear ramp, except that
// skip() moves the value by step x n in one fused multiply-add, as every product
// followed by a sum in the engine is, on every processor. (The framework writes the
// sum out and leaves fusing to the compiler, which can fuse only where FMA exists.)
#pragma once

#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

namespace zirlin::dsp
{
class LinearSmoother : public juce::SmoothedValue<float>
{
public:
    /** The framework's setTargetValue, keeping a copy of the step it works out. */
    void setTargetValue (float newValue) noexcept
    {
        const auto moves = newValue != target;
        SmoothedValue::setTargetValue (newValue);
        if (moves && isSmoothing())
            step = (target - currentValue) / (float) countdown;
    }

    /** The framework's skip(), with the step's multiple added in one rounding. */
    float skip (int numSamples) noexcept
    {
        if (numSamples >= countdown)
        {
            setCurrentAndTargetValue (target);
            return target;
        }
        currentValue = std::fma (step, (float) numSamples, currentValue);
        countdown -= numSamples;
        return currentValue;
    }

private:
    float step = 0.0f;
};
} // namespace zirlin::dsp
