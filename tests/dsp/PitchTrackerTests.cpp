// Tests of the pitch tracker: decimation and lag ranges, settling on sines and
// following a fall at every rate, the octave-jump guard, and what silence, low
// tones and non-finite input do.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "dsp/analysis/PitchTracker.h"

using zirlin::dsp::PitchTracker;

namespace
{
/** Input samples between two analyses. */
int analysisHop (const PitchTracker& tracker)
{
    return PitchTracker::hopLength * tracker.decimation;
}

/** Feeds a sine (plus optional white noise) one analysis at a time. */
struct SineFeeder
{
    double sampleRate;
    double frequency;
    float amplitude = 0.5f;
    float noise = 0.0f;
    double phase = 0.0;
    juce::Random random { 7 };

    void feed (PitchTracker& tracker, int samples)
    {
        const auto step = juce::MathConstants<double>::twoPi * frequency / sampleRate;
        for (int i = 0; i < samples; ++i)
        {
            const auto n = noise * (2.0f * random.nextFloat() - 1.0f);
            tracker.pushSample (amplitude * (float) std::sin (phase) + n);
            phase += step;
        }
    }
};

PitchTracker preparedTracker (double sampleRate)
{
    PitchTracker tracker;
    tracker.prepare (sampleRate);
    return tracker;
}
} // namespace

TEST (PitchTracker, DecimationAndLagRangeFollowTheSampleRate)
{
    // At the usual rates the decimated rate is 11.025 or 12 kHz: lags, window and hop are
    // then the same in seconds everywhere. Lower rates keep a decimation of 4.
    struct Case { double sampleRate; int decimation, minLag, maxLag; bool usual; };
    const Case cases[] = {
        { 8000.0, 4, 2, 29, false },
        { 22050.0, 4, 3, 79, false },
        { 44100.0, 4, 6, 158, true },
        { 48000.0, 4, 7, 171, true },
        { 64000.0, 4, 9, 229, false },
        { 88200.0, 8, 6, 158, true },
        { 96000.0, 8, 7, 171, true },
        { 176400.0, 16, 6, 158, true },
        { 192000.0, 16, 7, 171, true },
        { 352800.0, 32, 6, 158, true },
        { 384000.0, 32, 7, 171, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        const auto tracker = preparedTracker (c.sampleRate);
        EXPECT_EQ (tracker.decimation, c.decimation);
        EXPECT_EQ (tracker.minLag, c.minLag);
        EXPECT_EQ (tracker.maxLag, c.maxLag);
        EXPECT_EQ (tracker.decimatedRate, (float) c.sampleRate / (float) c.decimation);
        EXPECT_GE (tracker.ring.size(), 2u * PitchTracker::ringSize);
        if (c.usual)
        {
            const auto windowSeconds = PitchTracker::ringSize * c.decimation / c.sampleRate;
            EXPECT_GT (windowSeconds, 0.042);
            EXPECT_LT (windowSeconds, 0.047);
        }
    }
}

TEST (PitchTracker, DecimatedSignalIsTheSameAtMultiplesOfARate)
{
    // The pre-filter and the mean over each decimation make the signal the analysis sees;
    // at twice the rate (twice the decimation) its level must be what it was, from the
    // bass to above the highest pitch. Tones of whole cycles in the window, so the RMS
    // of the ring's window is exact.
    const auto windowRms = [] (double sampleRate, double frequency)
    {
        auto tracker = preparedTracker (sampleRate);
        SineFeeder sine { sampleRate, frequency };
        sine.feed (tracker, 2 * PitchTracker::ringSize * tracker.decimation);
        double sum = 0.0;
        for (int j = 0; j < PitchTracker::ringSize; ++j)
            sum += juce::square ((double) tracker.ring[(size_t) j]);
        return std::sqrt (sum / PitchTracker::ringSize);
    };

    for (auto baseRate : { 44100.0, 48000.0 })
        for (auto cycles : { 8, 43, 77, 128 }) // about 0.2, 1, 1.8 and 3 kHz
        {
            const auto frequency = cycles * baseRate / PitchTracker::baseDecimation / PitchTracker::ringSize;
            const auto reference = windowRms (baseRate, frequency);
            for (auto multiple : { 2, 4, 8 })
            {
                const auto db = 20.0 * std::log10 (windowRms (multiple * baseRate, frequency) / reference);
                EXPECT_LT (std::abs (db), 0.15) << frequency << " Hz at " << multiple * baseRate;
            }
        }
}

TEST (PitchTracker, SinesSettleWithinOnePercent)
{
    struct Case { double sampleRate; std::vector<double> frequencies; };
    const Case cases[] = {
        { 44100.0, { 80, 110, 196, 330, 440, 700, 1000, 1500 } },
        { 48000.0, { 80, 123, 261.6, 440, 880, 1250, 1500 } },
        { 88200.0, { 80, 110, 196, 330, 700, 1500 } },
        { 96000.0, { 80, 100, 150, 440, 987, 1500 } },
        { 176400.0, { 80, 123, 440, 1000, 1500 } },
        { 192000.0, { 80, 110, 261.6, 880, 1500 } },
    };

    for (const auto& c : cases)
        for (auto frequency : c.frequencies)
        {
            auto tracker = preparedTracker (c.sampleRate);
            SineFeeder sine { c.sampleRate, frequency };

            // The ring fills after 8 analyses; a few more let the smoothing settle.
            sine.feed (tracker, 14 * analysisHop (tracker));
            EXPECT_NEAR (tracker.pitch, frequency, 0.01 * frequency) << c.sampleRate << " Hz rate";
            EXPECT_GT (tracker.confidence, 0.9f) << frequency << " Hz at " << c.sampleRate;

            // And it stays there.
            sine.feed (tracker, 20 * analysisHop (tracker));
            EXPECT_NEAR (tracker.pitch, frequency, 0.01 * frequency) << c.sampleRate << " Hz rate, later";
        }
}

TEST (PitchTracker, FollowsAFallFrom330To110HzWithinHalfASecondAtEveryRate)
{
    for (auto sampleRate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (sampleRate);
        auto tracker = preparedTracker (sampleRate);
        SineFeeder sine { sampleRate, 330.0 };
        sine.feed (tracker, (int) (0.5 * sampleRate));
        ASSERT_NEAR (tracker.pitch, 330.0f, 3.3f);

        // The phase runs on: the fall has no click. The pitch must be within 1 % of 110 Hz
        // from some analysis on and stay there for a second.
        sine.frequency = 110.0;
        const auto hop = analysisHop (tracker);
        auto settledAt = -1;
        for (int fed = 0; fed < (int) (1.5 * sampleRate); fed += hop)
        {
            sine.feed (tracker, hop);
            const auto near = std::abs (tracker.pitch - 110.0f) < 1.1f;
            if (! near)
                settledAt = -1;
            else if (settledAt < 0)
                settledAt = fed + hop;
        }
        ASSERT_GE (settledAt, 0) << "never settled; pitch " << tracker.pitch;
        EXPECT_LE (settledAt / sampleRate, 0.5);
    }
}

TEST (PitchTracker, FirstVoicedFrameSetsThePitchDirectly)
{
    auto tracker = preparedTracker (44100.0);
    SineFeeder sine { 44100.0, 440.0 };
    while (tracker.pitch == 0.0f)
        sine.feed (tracker, analysisHop (tracker));

    // No smoothing from 0: the first estimate is already close.
    EXPECT_NEAR (tracker.pitch, 440.0f, 10.0f);
}

TEST (PitchTracker, OctaveJumpGuardBothWays)
{
    // A noisy tone gives frames of varied confidence. Before each analysis the
    // tracker is copied twice: a probe whose pitch is far from anything reveals
    // the frame's frequency f and confidence c; a copy held an octave away from
    // f (above, then below) must stay put when c < 0.78 and move 42 % of the
    // way otherwise.
    constexpr double rate = 44100.0;
    constexpr float farAway = 5000.0f;

    auto tracker = preparedTracker (rate);
    SineFeeder sine { rate, 660.0, 0.5f, 0.95f };
    sine.feed (tracker, 10 * analysisHop (tracker));

    // Counts per direction (octave above, octave below) of frames held and moved.
    int held[2] {}, moved[2] {};
    for (int frame = 0; frame < 120; ++frame)
    {
        auto probe = tracker;
        probe.pitch = farAway;
        auto probeFeeder = sine;
        probeFeeder.feed (probe, analysisHop (probe));
        const auto c = probe.confidence;
        const auto voiced = c > 0.42f && probe.pitch != farAway;
        const auto f = farAway + (probe.pitch - farAway) / (c > 0.75f ? 0.42f : 0.18f);

        for (int direction = 0; voiced && direction < 2; ++direction)
        {
            // Below 60 Hz the tracker takes a new estimate unsmoothed.
            const auto start = f * (direction == 0 ? 2.0f : 0.5f);
            if (start < 60.0f)
                continue;

            auto copy = tracker;
            copy.pitch = start;
            auto feeder = sine;
            feeder.feed (copy, analysisHop (copy));
            ASSERT_EQ (copy.confidence, c);

            if (c < 0.78f)
            {
                EXPECT_EQ (copy.pitch, start) << "frame " << frame << ", f " << f << ", c " << c;
                ++held[direction];
            }
            else
            {
                EXPECT_NEAR (copy.pitch, start + (f - start) * 0.42f, 0.01f * f) << "frame " << frame << ", c " << c;
                ++moved[direction];
            }
        }
        sine.feed (tracker, analysisHop (tracker));
    }

    for (int direction = 0; direction < 2; ++direction)
    {
        EXPECT_GT (held[direction], 5) << "direction " << direction;
        EXPECT_GT (moved[direction], 5) << "direction " << direction;
    }
}

TEST (PitchTracker, UnpitchedInputOnlyDecaysConfidence)
{
    // Silence decays by 0.9 per analysis, a tone below 70 Hz (no lag found) by 0.88.
    struct Case { const char* name; double frequency; float amplitude; float decay; };
    const Case cases[] = {
        { "silence", 440.0, 0.0f, 0.9f },
        { "50 Hz", 50.0, 0.5f, 0.88f },
        { "30 Hz", 30.0, 0.5f, 0.88f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tracker = preparedTracker (44100.0);
        SineFeeder voiced { 44100.0, 440.0 };
        voiced.feed (tracker, 16 * analysisHop (tracker));
        ASSERT_NEAR (tracker.pitch, 440.0f, 4.4f);

        // Eight analyses replace the whole ring; frames before that still hold the tone.
        SineFeeder unpitched { 44100.0, c.frequency, c.amplitude };
        unpitched.feed (tracker, 8 * analysisHop (tracker));
        const auto pitch = tracker.pitch;
        EXPECT_NEAR (pitch, 440.0f, 13.2f);
        ASSERT_GT (tracker.confidence, 0.2f);

        for (int i = 0; i < 20; ++i)
        {
            const auto before = tracker.confidence;
            unpitched.feed (tracker, analysisHop (tracker));
            EXPECT_EQ (tracker.pitch, pitch) << "analysis " << i;
            EXPECT_EQ (tracker.confidence, before * c.decay) << "analysis " << i;
        }
    }
}

TEST (PitchTracker, NonFiniteInputCountsAsSilence)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    auto tracker = preparedTracker (48000.0);
    SineFeeder sine { 48000.0, 220.0 };
    sine.feed (tracker, 16 * analysisHop (tracker));

    for (int i = 0; i < 4 * analysisHop (tracker); ++i)
        tracker.pushSample ((i % 3 == 0) ? nan : (i % 3 == 1 ? inf : -inf));
    for (int i = 0; i < analysisHop (tracker); ++i)
        tracker.pushSample (1.0e30f);

    EXPECT_TRUE (std::isfinite (tracker.pitch));
    EXPECT_TRUE (std::isfinite (tracker.confidence));
    EXPECT_TRUE (std::isfinite (tracker.smooth));
    EXPECT_TRUE (std::isfinite (tracker.accumulator));
    for (auto v : tracker.ring)
        ASSERT_TRUE (std::isfinite (v));

    sine.frequency = 330.0;
    sine.feed (tracker, 30 * analysisHop (tracker));
    EXPECT_NEAR (tracker.pitch, 330.0f, 3.3f);
}
