// Two-channel trapezoidal (TPT) state-variable filter with its response fixed at
// compile time. The arithmetic is juce::dsp::StateVariableTPTFilter's, step for
// step, so the output is the same; the per-sample call is inline and free of
// the type dispatch and vector indirection that dominated the generators' cost.
#pragma once

#include <cmath>

#include <juce_core/juce_core.h>

namespace zirlin::dsp
{
enum class TptResponse
{
    lowpass,
    highpass
};

template <TptResponse response>
class TptFilter
{
public:
    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        update();
        reset();
    }

    void reset() noexcept
    {
        s1 = s2 = Pair {};
    }

    /** The caller keeps the cutoff below half the sample rate. */
    void setCutoffFrequency (float hz)
    {
        jassert (hz > 0.0f && hz < (float) (sampleRate * 0.5));
        cutoff = hz;
        update();
    }

    void setResonance (float newResonance)
    {
        jassert (newResonance > 0.0f);
        resonance = newResonance;
        update();
    }

    float getCutoffFrequency() const noexcept { return cutoff; }

    /** Both channels at once: per lane, the arithmetic of the framework's processSample. */
    forcedinline void processPair (float& left, float& right) noexcept
    {
        const Pair x { left, right };
        const auto ls1 = s1, ls2 = s2;

        const auto yHP = h * (x - ls1 * (g + R2) - ls2);

        const auto yBP = yHP * g + ls1;
        s1 = yHP * g + yBP;

        const auto yLP = yBP * g + ls2;
        s2 = yBP * g + yLP;

        const auto y = response == TptResponse::highpass ? yHP : yLP;
        left = y[0];
        right = y[1];
    }

private:
    using Pair = float __attribute__ ((vector_size (8)));

    void update()
    {
        g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate));
        R2 = static_cast<float> (1.0 / resonance);
        h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
    }

    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    Pair s1 {}, s2 {};
    double sampleRate = 44100.0;
    float cutoff = 1000.0f;
    float resonance = 0.70710677f;
};
} // namespace zirlin::dsp
