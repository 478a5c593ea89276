// One octave-band analyser of the listening state: the coefficients and states
// of a trapezoidal state-variable band-pass (Q 1.4). The engine runs all seven
// side by side over the raw input (dsp/analysis/InputBands.h); the processor turns their
// output energy into levels once per block.
#pragma once

#include <cmath>

namespace zirlin
{
struct BandFilter
{
    static constexpr float inverseQ = 0.7142857f;

    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float ic1 = 0.0f, ic2 = 0.0f;

    /** Tunes to a centre frequency (which the caller keeps below Nyquist) and clears the states. */
    void tune (float centreHz, float sampleRate)
    {
        const auto g = std::tan (3.1415927f * centreHz / sampleRate);
        a1 = 1.0f / std::fma (g, g + inverseQ, 1.0f);
        a2 = g * a1;
        a3 = g * a2;
        ic1 = ic2 = 0.0f;
    }
};
} // namespace zirlin
