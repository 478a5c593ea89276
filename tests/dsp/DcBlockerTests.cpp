// Tests of the input DC blocker: its bass response at each sample rate against
// 48 kHz's, and the pole the rates up to 48 kHz keep.
#include <cmath>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "dsp/filters/DcBlocker.h"

using zirlin::dsp::DcBlocker;

namespace
{
/** The blocker's gain in dB for a sine of `frequency` at `sampleRate`, once settled:
    the output's component at that frequency over a whole number of cycles. */
double gainDb (double sampleRate, double frequency)
{
    const auto pole = DcBlocker::poleFor (sampleRate);
    float state[2] {};
    const auto step = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const auto settle = (int) (0.25 * sampleRate);
    const auto measured = (int) (0.25 * sampleRate); // 10, 20 or 40 cycles
    double inPhase = 0.0, quadrature = 0.0;
    for (int i = 0; i < settle + measured; ++i)
    {
        const auto phase = step * i;
        const auto y = DcBlocker::step (0.5f * (float) std::sin (phase), state, pole);
        if (i >= settle)
        {
            inPhase += y * std::sin (phase);
            quadrature += y * std::cos (phase);
        }
    }
    const auto amplitude = 2.0 * std::hypot (inPhase, quadrature) / measured;
    return 20.0 * std::log10 (amplitude / 0.5);
}
} // namespace

TEST (DcBlocker, BassResponseAtEveryRateIsFortyEightKilohertzs)
{
    // Up to 48 kHz the pole stays 0.995, which keeps the output of those rates exact; their
    // corner lies lower than 48 kHz's 38 Hz, so they pass more bass, never less: at 44.1 kHz
    // 0.34 dB more at 40 Hz (-2.47 dB against -2.80 dB), 0.13 dB at 80 Hz. Above 48 kHz the
    // corner is held at 38 Hz and the response matches 48 kHz's either way.
    struct Case { double sampleRate; bool keepsPole; double toleranceDb; };
    const Case cases[] = {
        { 22050.0, true, 2.1 },   // corner 17.5 Hz
        { 44100.0, true, 0.35 },  // corner 35 Hz
        { 48000.0, true, 0.0 },
        { 88200.0, false, 0.2 },
        { 96000.0, false, 0.2 },
        { 176400.0, false, 0.2 },
        { 192000.0, false, 0.2 },
        { 384000.0, false, 0.2 },
    };
    const double frequencies[] = { 40.0, 80.0, 160.0 };

    for (const auto& c : cases)
    {
        if (c.keepsPole)
        {
            EXPECT_EQ (DcBlocker::poleFor (c.sampleRate), 0.995f) << c.sampleRate;
        }

        for (auto f : frequencies)
        {
            const auto deviation = gainDb (c.sampleRate, f) - gainDb (48000.0, f);
            EXPECT_LE (std::abs (deviation), c.toleranceDb + 1.0e-9) << f << " Hz at " << c.sampleRate;
            if (c.keepsPole)
            {
                EXPECT_GE (deviation, -1.0e-9) << "less bass than at 48 kHz: " << f << " Hz at " << c.sampleRate;
            }
        }
    }
}

TEST (DcBlocker, RemovesAConstantInput)
{
    // At the highest rate the pole is closest to 1; a step still dies away within 0.1 s.
    for (auto sampleRate : { 44100.0, 192000.0, 384000.0 })
    {
        const auto pole = DcBlocker::poleFor (sampleRate);
        float state[2] {};
        auto y = 0.0f;
        for (int i = 0; i < (int) (0.1 * sampleRate); ++i)
            y = DcBlocker::step (1.0f, state, pole);
        EXPECT_LT (std::abs (y), 1.0e-4f) << sampleRate;
    }
}
