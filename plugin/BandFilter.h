// One octave-band analyser of the listening state: a trapezoidal state-variable
// band-pass (Q 1.4) whose output energy the processor measures per block.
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

    /** One sample in; the band-pass output. */
    float process (float x)
    {
        const auto v3 = x - ic2;
        const auto v1 = std::fma (a2, v3, a1 * ic1);
        const auto v2 = std::fma (a3, v3, std::fma (a2, ic1, ic2));
        ic1 = std::fma (2.0f, v1, -ic1);
        ic2 = std::fma (2.0f, v2, -ic2);
        return v1;
    }
};
} // namespace zirlin
