// The coefficient of the reverb lines' damping low-pass. An impulse-invariant one-pole
// takes more treble off each pass at high rates than at 48 kHz, so above 48 kHz the
// coefficient is chosen to give 48 kHz's response instead, and the tail's highs decay alike.
#pragma once

#include <cmath>

#include "dsp/math/InlineExpPow.h"

namespace zirlin::dsp
{
/** One-pole low-pass: y += coeff * (x - y). */
struct LineDamping
{
    static constexpr double rate48k = 48000.0;
    /** Where the rates above 48 kHz match 48 kHz's magnitude. A one-pole cannot follow
        48 kHz's shape everywhere; matched here, each octave's decay from 125 Hz to 8 kHz
        stays closest to 48 kHz's across the tones. */
    static constexpr double matchedHz = 5000.0;

    /** Up to 48 kHz: 1 - exp (-2π fc / fs), as always, so those rates keep their bits.
        Above: the coefficient whose magnitude at matchedHz is 48 kHz's. With g² that
        squared magnitude and w = 2π matchedHz / fs, |H|² = a² / (1 - 2 (1 - a) cos w + (1 - a)²)
        = g² is (1 - g²) a² + k a - k = 0, k = 2 g² (1 - cos w), whose positive root is
        2k / (k + sqrt (k² + 4 (1 - g²) k)): no cancellation, and 1 when g reaches 1. */
    static float coefficientFor (float cutoffHz, double sampleRate) noexcept
    {
        constexpr float twoPi = 6.2831855f;
        if (! (sampleRate > rate48k))
            return 1.0f - inlineExp (-twoPi * cutoffHz / (float) sampleRate);

        const auto g2 = squaredMagnitude (1.0 - std::exp (-2.0 * pi * cutoffHz / rate48k), matchedHz / rate48k);
        // 1 - cos w = 2 sin²(w / 2), which keeps its digits where w is small.
        const auto sinHalfW = std::sin (pi * matchedHz / sampleRate);
        const auto k = 4.0 * g2 * sinHalfW * sinHalfW;
        return (float) (2.0 * k / (k + std::sqrt (k * std::fma (4.0, 1.0 - g2, k))));
    }

    /** |H|² of the low-pass with coefficient `coeff` at `frequency` cycles per sample. */
    static double squaredMagnitude (double coeff, double frequency) noexcept
    {
        const auto p = 1.0 - coeff;
        return coeff * coeff / std::fma (p, p - 2.0 * std::cos (2.0 * pi * frequency), 1.0);
    }

private:
    static constexpr double pi = 3.141592653589793;
};
} // namespace zirlin::dsp
