// Tests of the lines' damping coefficient: the treble it takes off each pass at
// every rate against 48 kHz's, and the coefficient the rates up to 48 kHz keep.
#include <cmath>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "dsp/filters/LineDamping.h"

using zirlin::dsp::LineDamping;

namespace
{
/** The damping low-pass's gain in dB for a sine of `frequency` at `sampleRate`, run in float
    as the lines run it, once settled: the output's component over whole cycles. */
double gainDb (float cutoffHz, double sampleRate, double frequency)
{
    const auto coeff = LineDamping::coefficientFor (cutoffHz, sampleRate);
    const auto step = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const auto settle = (int) (0.01 * sampleRate);
    const auto measured = (int) (0.25 * sampleRate); // a whole number of cycles at 1, 4 and 8 kHz
    auto y = 0.0f;
    double inPhase = 0.0, quadrature = 0.0;
    for (int i = 0; i < settle + measured; ++i)
    {
        const auto phase = step * i;
        y = std::fma (coeff, 0.5f * (float) std::sin (phase) - y, y);
        if (i >= settle)
        {
            inPhase += y * std::sin (phase);
            quadrature += y * std::cos (phase);
        }
    }
    return 20.0 * std::log10 (2.0 * std::hypot (inPhase, quadrature) / measured / 0.5);
}
} // namespace

TEST (LineDamping, TrebleLostPerPassAboveFortyEightKilohertzIsFortyEightKilohertzs)
{
    // Matched at 5 kHz; elsewhere a one-pole cannot follow 48 kHz's shape exactly, and at
    // 8 kHz the darkest tone keeps up to 0.2 dB of its 8.1 dB per pass. The impulse-invariant
    // coefficient lost 0.08 to 0.15 dB more at 5 kHz, and 0.2 to 0.39 dB more at 8 kHz.
    const double rates[] = { 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };
    const float cutoffs[] = { 3240.0f, 6000.0f, 10572.0f, 16500.0f };
    struct Probe { double frequency, toleranceDb; };
    const Probe probes[] = { { 1000.0, 0.015 }, { 4000.0, 0.04 }, { 5000.0, 0.001 }, { 8000.0, 0.25 } };

    for (auto fs : rates)
        for (auto fc : cutoffs)
            for (const auto& probe : probes)
                EXPECT_NEAR (gainDb (fc, fs, probe.frequency), gainDb (fc, 48000.0, probe.frequency), probe.toleranceDb)
                    << fc << " Hz cutoff, " << probe.frequency << " Hz at " << fs;
}

TEST (LineDamping, RatesUpToFortyEightKilohertzKeepTheImpulseInvariantCoefficient)
{
    for (auto fs : { 22050.0, 44100.0, 48000.0 })
        for (auto fc : { 3240.0f, 10572.0f, 16500.0f })
            EXPECT_EQ (LineDamping::coefficientFor (fc, fs), 1.0f - std::exp (-6.2831855f * fc / (float) fs)) << fc << " at " << fs;
}
