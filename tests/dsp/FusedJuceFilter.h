// juce::dsp::StateVariableTPTFilter<float>'s arithmetic with every product that is
// followed by a sum fused, as the engine's filters compute it. The lines are the
// framework's own (JUCE 7.0.5, juce_StateVariableTPTFilter.cpp: update() and
// processSample()); FusedJuceFilter.cpp is compiled with contraction allowed and
// its processing for processors with FMA, so the compiler, not a hand copy, decides
// which steps fuse. The framework's filter itself is compiled without contraction.
#pragma once

namespace zirlin::dsp::test
{
class FusedJuceFilter
{
public:
    enum class Output
    {
        lowpass,
        highpass
    };

    FusedJuceFilter (Output output, double sampleRate, float cutoff, float resonance);

    /** Whether this processor has FMA, which processSample() needs. */
    static bool available();

    float processSample (int channel, float inputValue) noexcept;

private:
    Output output;
    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    float s1[4] {}, s2[4] {};
};
} // namespace zirlin::dsp::test
