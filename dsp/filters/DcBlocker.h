// The DC blocker at the engine's input: a zero at DC and a pole just inside it.
// The pole follows the sample rate, so that the corner stays near 38 Hz instead
// of rising with the rate and taking the bass with it.
#pragma once

#include <cmath>

namespace zirlin::dsp
{
/** One-zero, one-pole high-pass: y = x - x1 + pole * y1. */
struct DcBlocker
{
    /** The pole at 48 kHz; its corner, 0.005 * 48000 / 2π, is about 38 Hz. */
    static constexpr float pole48k = 0.995f;
    static constexpr double rate48k = 48000.0;

    /** Up to 48 kHz the pole stays 0.995, so the output at the rates already in use keeps
        its bits; their corners sit at 38 Hz or lower. Above, the pole keeps 48 kHz's time
        constant (the corner stays at 38 Hz): pole = exp (-1 / (T fs)) = 0.995^(48000 / fs). */
    static float poleFor (double sampleRate) noexcept
    {
        if (! (sampleRate > rate48k))
            return pole48k;
        return (float) std::pow ((double) pole48k, rate48k / sampleRate);
    }

    /** One sample through a blocker whose state is {previous input, previous output}. */
    static float step (float x, float (&state)[2], float pole) noexcept
    {
        const auto y = std::fma (pole, state[1], x - state[0]);
        state[0] = x;
        state[1] = y;
        return y;
    }
};
} // namespace zirlin::dsp
