// Tests of the bird generator's signal path: silence when it should be silent,
// what each kind puts out, every sample rate, and non-finite input.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include "GeneratorHarness.h"

using zirlin::dsp::BirdShimmer;
using namespace zirlin::dsp::test;

namespace
{
bool allZero (const std::vector<float>& v, size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    for (size_t i = from; i < std::min (to, v.size()); ++i)
        if (v[i] != 0.0f)
            return false;
    return true;
}

float peak (const std::vector<float>& v)
{
    auto p = 0.0f;
    for (auto x : v)
        p = std::max (p, std::abs (x));
    return p;
}

/** Share of a signal's energy between lo and hi Hz (Hann-windowed 4096-point frames). */
double bandEnergyFraction (const std::vector<float>& signal, double sampleRate, double lo, double hi)
{
    constexpr int order = 12, size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> frame (2 * size);
    double inside = 0.0, total = 0.0;

    for (size_t start = 0; start + size <= signal.size(); start += size / 2)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::copy (signal.begin() + (long) start, signal.begin() + (long) start + size, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), (size_t) size);
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int bin = 1; bin < size / 2; ++bin)
        {
            const auto power = (double) frame[(size_t) bin] * frame[(size_t) bin];
            const auto hz = bin * sampleRate / size;
            total += power;
            if (hz >= lo && hz <= hi)
                inside += power;
        }
    }
    return total > 0.0 ? inside / total : 1.0;
}
} // namespace

TEST (BirdShimmer, AmountZeroIsExactSilenceWhileListeningGoesOn)
{
    constexpr double rate = 48000.0;
    for (int kind : { 0, 1 })
    {
        SCOPED_TRACE (testing::Message() << "kind " << kind);
        auto g = makeGenerator (kind, rate);
        const auto singing = render (*g, tone (440.0, rate, 0.5f), 48000);
        ASSERT_FALSE (singing.events.empty());
        ASSERT_GT (peak (singing.left), 0.001f);

        // Silenced mid-song, resonators still ringing, while the input changes.
        BirdShimmer::Controls silent;
        silent.amount = 0.0f;
        g->applyControls (silent);
        Rendered quiet;
        render (*g, tone (220.0, rate, 0.25f), 48000, 48000, 256, quiet);

        EXPECT_TRUE (allZero (quiet.left));
        EXPECT_TRUE (allZero (quiet.right));
        EXPECT_TRUE (quiet.events.empty());

        // The followers, tracker and history went on with the new input (a whistle keeps no
        // history: it has no grains to read one).
        EXPECT_NEAR (g->listener.now().slow, 0.25f * 2.0f / juce::MathConstants<float>::pi, 0.01f);
        EXPECT_NEAR (g->listener.now().pitch, 220.0f, 2.2f);
        if (kind == 0)
        {
            EXPECT_GT (std::abs (BirdShimmerProbe::historyLeft (*g).read (2.0f)) + std::abs (BirdShimmerProbe::historyLeft (*g).read (30.0f)), 0.01f);
        }
    }
}

TEST (BirdShimmer, SilentUntilTheFirstNoteAfterReset)
{
    constexpr double rate = 44100.0;
    for (int kind : { 0, 1 })
    {
        SCOPED_TRACE (testing::Message() << "kind " << kind);
        auto g = makeGenerator (kind, rate, 11);
        const auto input = noisyTone (300.0, rate, 0.4f, 0.1f);
        Rendered before;
        render (*g, input, 0, 44100, 128, before);
        ASSERT_FALSE (before.events.empty());

        g->reset();
        Rendered after;
        render (*g, input, 44100, 3 * 44100, 128, after);
        ASSERT_FALSE (after.events.empty());

        const auto first = (size_t) (after.events.front().sample - 44100);
        EXPECT_TRUE (allZero (after.left, 0, first)) << "first note at " << first;
        EXPECT_TRUE (allZero (after.right, 0, first));
        EXPECT_FALSE (allZero (after.left, first, first + 2000)) << "the first note sounds";
    }
}

TEST (BirdShimmer, EachKindSoundsOnlyItsOwnVoice)
{
    // Broadband noise fills the history. Whistles without glide (as the
    // engine's whistle generator sings them) are sines in their register,
    // 1.7-3.4 kHz give or take a semitone of vibrato, so nearly all their
    // energy stays there; resonated grains glide far above it.
    constexpr double rate = 48000.0;
    const auto input = noisyTone (200.0, rate, 0.3f, 0.3f);

    BirdShimmer::Controls noGlide;
    noGlide.glideBase = 0.0f;
    auto whistle = makeGenerator (1, rate, 5, noGlide);
    const auto sines = render (*whistle, input, 6 * 48000);
    ASSERT_GT (sines.events.size(), 10u);
    EXPECT_GT (bandEnergyFraction (sines.left, rate, 1500.0, 3700.0), 0.995);
    EXPECT_GT (bandEnergyFraction (sines.right, rate, 1500.0, 3700.0), 0.995);

    auto resonant = makeGenerator (0, rate, 5);
    const auto grains = render (*resonant, input, 6 * 48000);
    ASSERT_GT (grains.events.size(), 10u);
    EXPECT_LT (bandEnergyFraction (grains.left, rate, 1500.0, 3700.0), 0.9);
}

TEST (BirdShimmer, StableAtEverySampleRateAndBlockSize)
{
    // Filters stay below 0.45 x the sample rate; from 44.1 kHz up they sit at
    // their nominal cutoffs.
    const double rates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
    const int blockSizes[] = { 0, 1, 8192 };

    for (auto rate : rates)
        for (int kind : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, kind " << kind);
            const auto blockSize = blockSizes[(size_t) (rate) % 3];
            auto g = makeGenerator (kind, rate, 2, {}, 1.0f, blockSize);

            const auto ceiling = 0.45f * (float) rate;
            const auto nominalLow = kind == 1 ? 5000.0f : 9000.0f;
            EXPECT_EQ (BirdShimmerProbe::highPass (*g).getCutoffFrequency(), std::min (1200.0f, ceiling));
            EXPECT_EQ (BirdShimmerProbe::lowPass (*g).getCutoffFrequency(), std::min (nominalLow, ceiling));
            EXPECT_EQ (BirdShimmerProbe::outputFilter (*g).getCutoffFrequency(), std::min (10000.0f, ceiling));

            const auto out = render (*g, noisyTone (150.0, rate, 0.6f, 0.6f), (long) (2 * rate), 512);
            EXPECT_FALSE (out.events.empty());
            for (size_t i = 0; i < out.left.size(); ++i)
                ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << "sample " << i;
            // The output is clamped to 1.8 before its low-pass, which tuned
            // close to Nyquist overshoots by up to about a factor 2.
            EXPECT_LT (peak (out.left), 4.0f);
            EXPECT_LT (peak (out.right), 4.0f);
        }
}

TEST (BirdShimmer, NonFiniteInputCountsAsSilence)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr double rate = 48000.0;

    for (int kind : { 0, 1 })
    {
        SCOPED_TRACE (testing::Message() << "kind " << kind);
        auto g = makeGenerator (kind, rate, 9);
        const auto clean = tone (500.0, rate, 0.5f);

        // Bursts of NaN, infinities and huge values every 10 ms.
        const Input spoiled = [&] (long n) -> std::pair<float, float>
        {
            switch (n % 480)
            {
                case 0: return { nan, 0.1f };
                case 1: return { inf, -inf };
                case 2: return { 0.2f, nan };
                case 3: return { 1.0e30f, -1.0e38f };
                default: return clean (n);
            }
        };

        Rendered out;
        render (*g, spoiled, 0, 2 * 48000, 256, out);
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << "sample " << i;

        const auto heard = g->listener.now();
        for (auto v : { heard.fast, heard.slow, ListenerProbe::follower (g->listener), heard.gain, heard.crossing, heard.pitch,
                        ListenerProbe::tracker (g->listener).smooth, BirdShimmerProbe::voices (*g)[0].ratio, BirdShimmerProbe::slots (*g)[0][0].ic1 })
            EXPECT_TRUE (std::isfinite (v));

        // Afterwards it sings on as usual.
        Rendered later;
        render (*g, clean, 2 * 48000, 2 * 48000, 256, later);
        EXPECT_FALSE (later.events.empty());
        EXPECT_GT (peak (later.left), 0.001f);
        EXPECT_LT (peak (later.left), 2.5f);
    }
}
