// The engine's signal path under test: the dry path at mix 0, the input guard,
// the limiter's ceiling, the blow-up guard, an idle tail running out, and reverb
// measured on impulse responses (decay time, pre-delay, stereo decorrelation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EngineTestSupport.h"

using zirlin::dsp::Engine;
using namespace zirlin::dsp::test;

namespace
{
// quietBirds with only the mix changed.
Engine::Params withMix (float mix)
{
    auto p = quietBirds();
    p.mix = mix;
    return p;
}

// Largest magnitude from index `from` to the end; gives 0 for an empty range.
float peakOf (const std::vector<float>& x, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// A single 0.5 sample on both sides at time zero, followed by silence. The buffers are processed
// in place, so the returned Stereo holds the engine's output.
Stereo impulseResponse (Engine& engine, double seconds, double sampleRate)
{
    Stereo s ((size_t) (seconds * sampleRate));
    s.left[0] = s.right[0] = 0.5f;
    run (engine, s);
    return s;
}

// Index of the first sample whose magnitude exceeds the threshold; returns x.size() when none
// does.
size_t firstArrival (const std::vector<float>& x, float threshold)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) > threshold)
            return i;
    return x.size();
}
} // namespace

TEST (EngineNetwork, MixZeroPassesTheInputUntilTheLimiterEngages)
{
    auto engine = makeEngine (withMix (0.0f));
    Stereo s (9600), input (9600);
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        input.left[i] = s.left[i] = 0.8f * std::sin (0.05f * (float) i);
        input.right[i] = s.right[i] = 0.5f * std::cos (0.031f * (float) i);
    }
    run (*engine, s);
    // With peaks of 0.8 and 0.5 the limiter stays out of the way, so the output must equal the
    // input exactly. The next run continues on the same engine and state.
    EXPECT_EQ (s.left, input.left);
    EXPECT_EQ (s.right, input.right);

    // Full scale: pulled towards -1.5 dB, never above -1 dB.
    for (size_t i = 0; i < s.left.size(); ++i)
        s.left[i] = s.right[i] = std::sin (0.05f * (float) i);
    run (*engine, s);
    EXPECT_LE (peakOf (s.left), EngineProbe::output (*engine).getCeiling());
    // From sample 4800 on, once the gain has settled, the full-scale peak must sit within 0.01 of
    // the limiter's threshold.
    EXPECT_NEAR (peakOf (s.left, 4800), EngineProbe::output (*engine).getThreshold(), 0.01f);
}

TEST (EngineNetwork, OneNonFiniteSampleOnOneSideIsSilencedWithoutSpreading)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (auto value : bad)
    {
        auto p = quietBirds();
        p.birdAmount = 0.4f;
        auto damaged = makeEngine (p);
        auto clean = makeEngine (p);
        juce::Random noise (3);
        Stereo a (9600);
        for (size_t i = 0; i < a.left.size(); ++i)
            a.left[i] = a.right[i] = 0.3f * (noise.nextFloat() - 0.5f);
        Stereo b = a;
        a.left[1000] = value;
        // The reference zeroes both sides at sample 1000, while the damaged input keeps its
        // right-hand noise there. Matching outputs therefore mean the whole frame is silenced, and
        // the nonzero sample at 1001 shows that only this one frame is.
        b.left[1000] = b.right[1000] = 0.0f;

        run (*damaged, a);
        run (*clean, b);
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
        EXPECT_FALSE (EngineProbe::needsReset (*damaged));
        EXPECT_NE (a.left[1001], 0.0f);
    }
}

TEST (EngineNetwork, FullScaleStepsNeverExceedTheCeiling)
{
    struct Row { const char* name; float (*signal) (int); };
    const Row rows[] = {
        { "step to 1", [] (int i) { return i < 2400 ? 0.0f : 1.0f; } },
        { "step to 8", [] (int i) { return i < 2400 ? 0.0f : 8.0f; } },
        { "square 100 Hz", [] (int i) { return (i / 240) % 2 == 0 ? 1.0f : -1.0f; } },
        { "huge square", [] (int i) { return (i / 24) % 2 == 0 ? 1.0e30f : -1.0e30f; } },
    };
    // Three mixes times four signals, up to squares of 1e30: the peak of either side must stay at
    // or under the ceiling.
    for (auto mix : { 0.0f, 0.34f, 1.0f })
        for (const auto& row : rows)
        {
            auto p = withMix (mix);
            p.birdAmount = 0.62f;
            auto engine = makeEngine (p);
            Stereo s (48000);
            for (size_t i = 0; i < s.left.size(); ++i)
                s.left[i] = s.right[i] = row.signal ((int) i);
            run (*engine, s);
            EXPECT_LE (std::max (peakOf (s.left), peakOf (s.right)), EngineProbe::output (*engine).getCeiling()) << row.name << ", mix " << mix;
        }

    // The gain falls with a 0.5 ms time constant: 2 ms into a step it has caught up.
    auto engine = makeEngine (withMix (0.0f));
    Stereo s (4800);
    for (size_t i = 2400; i < s.left.size(); ++i)
        s.left[i] = s.right[i] = 1.0f;
    run (*engine, s);
    // Two milliseconds is four time constants of 0.5 ms, so 96 samples after the step the output
    // should be near the threshold.
    EXPECT_NEAR (s.left[2400 + 96], EngineProbe::output (*engine).getThreshold(), 0.01f);
}

TEST (EngineNetwork, ABlownUpStateIsSilencedAndClearedAtTheNextBlock)
{
    auto engine = makeEngine (withMix (1.0f));
    for (auto& g : EngineProbe::controls (*engine).feedback)
        g = 1.0e20f;
    Stereo s (16384);
    s.left[0] = s.right[0] = 0.5f;
    engine->process (s.left.data(), s.right.data(), (int) s.left.size());
    ASSERT_TRUE (EngineProbe::needsReset (*engine));
    for (size_t i = 0; i < s.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i])) << i;
    EXPECT_EQ (s.left.back(), 0.0f);

    // The next block starts from silence with freshly derived controls.
    Stereo silence (4096);
    // The next block performs the reset: its flag is cleared, its output is silent, and the
    // feedback is derived again, below 1.
    engine->process (silence.left.data(), silence.right.data(), 4096);
    EXPECT_FALSE (EngineProbe::needsReset (*engine));
    EXPECT_EQ (peakOf (silence.left), 0.0f);
    EXPECT_LT (EngineProbe::controls (*engine).feedback[0], 1.0f);
}

// Silence takes every state of a tail to exact zero (denormals flushed): the wet filters
// would otherwise stop short of it, frozen where their steps flush to nothing.
TEST (EngineNetwork, AnIdleTailRunsOutToExactZero)
{
    for (const auto lowCut : { 20.0f, 48.0f, 400.0f })
    {
        auto params = quietBirds();
        params.decay = 0.2f;
        params.lowCutHz = lowCut;
        auto engine = makeEngine (params, 48000.0, 256);
        // Eight seconds in all, with noise only in the first half second; everything from 6 s on
        // must be exactly zero on both sides at each of the three low cuts.
        Stereo s (48000 * 8);
        juce::Random random (7);
        for (size_t i = 0; i < 24000; ++i)
            s.left[i] = s.right[i] = random.nextFloat() - 0.5f;
        run (*engine, s);
        const auto tailFrom = s.left.begin() + 48000 * 6;
        EXPECT_TRUE (std::all_of (tailFrom, s.left.end(), [] (float x) { return x == 0.0f; })) << lowCut << " Hz";
        EXPECT_TRUE (std::all_of (s.right.begin() + 48000 * 6, s.right.end(), [] (float x) { return x == 0.0f; })) << lowCut << " Hz";
    }
}

TEST (EngineReverb, DecayTimeFollowsTheDecayControl)
{
    const double fs = 48000.0;
    double previous = 0.0;
    for (auto decay : { 0.5f, 1.5f, 4.0f })
    {
        auto p = withMix (1.0f);
        p.decay = decay;
        // Damping is set to 0 so that high-frequency loss does not shorten the measured decay.
        // Each response lasts 2.5 × decay + 0.5 s, for example 4.25 s at decay 1.5.
        p.damping = 0.0f;
        auto engine = makeEngine (p, fs);
        const auto t60 = measuredT60 (impulseResponse (*engine, 2.5 * decay + 0.5, fs), fs);
        EXPECT_GT (t60, previous);
        // The measured T60 must grow with the decay setting and fall within 30 % of it.
        EXPECT_NEAR (t60, decay, 0.3 * decay) << "decay " << decay;
        previous = t60;
    }
}

TEST (EngineReverb, PreDelayShiftsTheFirstReflection)
{
    const double fs = 48000.0;
    size_t arrival[2] {};
    const float preDelays[] = { 2.0f, 60.0f };
    for (int i = 0; i < 2; ++i)
    {
        auto p = withMix (1.0f);
        p.preDelayMs = preDelays[i];
        auto engine = makeEngine (p, fs);
        arrival[i] = firstArrival (impulseResponse (*engine, 0.2, fs).left, 1.0e-3f);
    }
    // The pre-delays differ by 58 ms, which is 2784 samples at 48 kHz; the first arrivals must
    // differ by that within 2 samples.
    EXPECT_NEAR ((double) arrival[1] - (double) arrival[0], 0.058 * fs, 2.0);
}

TEST (EngineReverb, MixZeroLeavesNoTail)
{
    auto engine = makeEngine (withMix (0.0f));
    const auto s = impulseResponse (*engine, 1.0, 48000.0);
    // At mix zero the impulse passes unchanged at sample 0, and nothing follows on either side.
    EXPECT_EQ (s.left[0], 0.5f);
    EXPECT_EQ (peakOf (s.left, 1), 0.0f);
    EXPECT_EQ (peakOf (s.right, 1), 0.0f);
}

TEST (EngineReverb, LeftAndRightTailsAreDecorrelated)
{
    const double fs = 48000.0;
    auto engine = makeEngine (withMix (1.0f), fs);
    const auto s = impulseResponse (*engine, 1.0, fs);
    double lr = 0.0, ll = 0.0, rr = 0.0;
    // The first 30 ms (1440 samples) are skipped. The normalised cross-correlation of the rest
    // must stay under 0.3 in magnitude.
    for (auto i = (size_t) (0.03 * fs); i < s.left.size(); ++i)
    {
        lr += (double) s.left[i] * s.right[i];
        ll += (double) s.left[i] * s.left[i];
        rr += (double) s.right[i] * s.right[i];
    }
    // A silent left side would make the normalisation divide by zero.
    ASSERT_GT (ll, 0.0);
    EXPECT_LT (std::abs (lr / std::sqrt (ll * rr)), 0.3);
}
