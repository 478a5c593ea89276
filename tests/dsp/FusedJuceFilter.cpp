// Compiled with -ffp-contract=fast (tests/CMakeLists.txt); see the header. Nothing
// here may include a header with inline functions the rest of the suite shares:
// their copies from this file would be contracted too.
#include "FusedJuceFilter.h"

#include <cmath>

namespace zirlin::dsp::test
{
FusedJuceFilter::FusedJuceFilter (Output o, double sampleRate, float cutoffFrequency, float resonance)
    : output (o)
{
    const auto pi = 3.141592653589793238;
    g = static_cast<float> (std::tan (pi * cutoffFrequency / sampleRate));
    R2 = static_cast<float> (1.0 / resonance);
    h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
}

bool FusedJuceFilter::available() { return __builtin_cpu_supports ("fma"); }

__attribute__ ((target ("fma"))) float FusedJuceFilter::processSample (int channel, float inputValue) noexcept
{
    auto& ls1 = s1[channel];
    auto& ls2 = s2[channel];

    auto yHP = h * (inputValue - ls1 * (g + R2) - ls2);

    auto yBP = yHP * g + ls1;
    ls1 = yHP * g + yBP;

    auto yLP = yBP * g + ls2;
    ls2 = yBP * g + yLP;

    return output == Output::highpass ? yHP : yLP;
}
} // namespace zirlin::dsp::test
