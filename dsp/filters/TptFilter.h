// Two-channel trapezoidal (TPT) state-variable filter with its response fixed at
// compile time. The arithmetic is juce::dsp::StateVariableTPTFilter's, step for
// step, so the output is the same; the per-sample call is inline and free of
// the type dispatch and vector indirection that dominated the generators' cost.
// Each product followed by a sum is one fused multiply-add.
#pragma once

#include <algorithm>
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

    /** Zeroes the states once every one is below `magnitude`. Without input they stop short
        of zero, near 1e-36, where the steps that would take them further flush to nothing. */
    void settleBelow (float magnitude) noexcept
    {
        const auto largest = std::max (std::max (std::abs (s1[0]), std::abs (s1[1])), std::max (std::abs (s2[0]), std::abs (s2[1])));
        if (largest < magnitude)
            reset();
    }

    /** Both channels at once: per lane, the arithmetic of the framework's processSample. */
    forcedinline void processPair (float& left, float& right) noexcept
    {
        const auto y = step (Pair { left, right }, s1, s2, g, h, R2);
        left = y[0];
        right = y[1];
    }

    /** Two filters of one tuning stepped as one, four lanes wide: the first's pair in lanes
        0 and 1, the second's in 2 and 3. Their recurrences' latency is paid once for both.
        Per lane the arithmetic of processPair. */
    class Twin
    {
    public:
        using Quad = float __attribute__ ((vector_size (16)));

        Twin (const TptFilter& first, const TptFilter& second) noexcept
            : s1 { first.s1[0], first.s1[1], second.s1[0], second.s1[1] },
              s2 { first.s2[0], first.s2[1], second.s2[0], second.s2[1] },
              g (first.g), h (first.h), R2 (first.R2)
        {
            jassert (second.g == g && second.h == h && second.R2 == R2);
        }

        forcedinline Quad process (Quad x) noexcept { return step (x, s1, s2, g, h, R2); }

        /** Hands the states back to the filters it was made from. */
        void storeTo (TptFilter& first, TptFilter& second) const noexcept
        {
            first.s1 = Pair { s1[0], s1[1] };
            first.s2 = Pair { s2[0], s2[1] };
            second.s1 = Pair { s1[2], s1[3] };
            second.s2 = Pair { s2[2], s2[3] };
        }

    private:
        Quad s1, s2;
        float g, h, R2;
    };

private:
    using Pair = float __attribute__ ((vector_size (8)));

    template <typename Lanes>
    static forcedinline Lanes step (Lanes x, Lanes& s1, Lanes& s2, float g, float h, float R2) noexcept
    {
        const auto ls1 = s1, ls2 = s2;
        const auto gain = Lanes {} + g;

        const auto yHP = h * (fused (-ls1, Lanes {} + (g + R2), x) - ls2);

        const auto yBP = fused (yHP, gain, ls1);
        s1 = fused (yHP, gain, yBP);

        const auto yLP = fused (yBP, gain, ls2);
        s2 = fused (yBP, gain, yLP);

        return response == TptResponse::highpass ? yHP : yLP;
    }

    /** a × b + c with one rounding, lane by lane (packed fused multiply-adds where the
        processor has them). */
    template <typename Lanes>
    static forcedinline Lanes fused (Lanes a, Lanes b, Lanes c) noexcept
    {
        Lanes result;
        for (int k = 0; k < (int) (sizeof (Lanes) / sizeof (float)); ++k)
            result[k] = std::fma (a[k], b[k], c[k]);
        return result;
    }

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
