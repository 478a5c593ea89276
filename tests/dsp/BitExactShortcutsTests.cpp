// The audio path's shortcuts must not change a single bit: the in-line
// trapezoidal filter, alone and two stepped as one, against JUCE's own, the
// two-select clamp at every width, the in-line sine, cosine, exponentials and
// power against the library's, generators sharing a listener against each with
// its own, and the generators and the network taking whole chunks
// against taking one sample at a time.
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include "EngineTestSupport.h"
#include "FusedJuceFilter.h"
#include "GeneratorHarness.h"
#include "dsp/birds/BirdSong.h"
#include "dsp/math/InlineExpPow.h"
#include "dsp/math/InlineSinCos.h"
#include "dsp/delay/InterpDelayRun.h"
#include "dsp/math/Clamp.h"
#include "dsp/filters/TptFilter.h"

using namespace zirlin::dsp;
using namespace zirlin::dsp::test;

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

/** How far the framework's filter, rounding its products and sums apart, may drift from the
    fused arithmetic on these signals (peaks near 1); a coefficient off by 0.1 % moves further. */
constexpr float juceRounding = 1.0e-5f;

/** The engine's filter gives the bits of the framework's arithmetic with its products and
    sums fused, when this processor can run that reference; and stays within rounding of the
    framework's filter itself, so a wrong coefficient shows on every processor. */
template <TptResponse response>
void expectFilterMatchesJuce (juce::dsp::StateVariableTPTFilterType type, double rate, float cutoff, float resonance)
{
    juce::dsp::StateVariableTPTFilter<float> juceFilter;
    juceFilter.setType (type);
    juceFilter.prepare ({ rate, 64, 4 });
    juceFilter.setResonance (resonance);
    juceFilter.setCutoffFrequency (cutoff);
    const auto fused = FusedJuceFilter::available();
    FusedJuceFilter reference (response == TptResponse::highpass ? FusedJuceFilter::Output::highpass
                                                                 : FusedJuceFilter::Output::lowpass,
                               rate, cutoff, resonance);

    auto tuned = [&]
    {
        TptFilter<response> filter;
        filter.prepare (rate);
        filter.setResonance (resonance);
        filter.setCutoffFrequency (cutoff);
        return filter;
    };
    // Two stereo filters, each on its pair, then stepped as a twin, then on their pairs again.
    auto first = tuned(), second = tuned();
    std::optional<typename TptFilter<response>::Twin> twin;

    juce::Random random (5);
    for (int n = 0; n < 20000; ++n)
    {
        if (n == 5000)
            twin.emplace (first, second);
        if (n == 15000)
        {
            twin->storeTo (first, second);
            twin.reset();
        }

        // Noise, a step and tiny values, so the states visit every range.
        const auto scale = n < 8000 ? 1.0f : (n < 14000 ? 0.0f : 1.0e-30f);
        float x[4];
        x[0] = scale * (2.0f * random.nextFloat() - 1.0f) + (n >= 8000 && n < 14000 ? 0.75f : 0.0f);
        x[1] = -0.5f * x[0] + scale * random.nextFloat();
        x[2] = scale * (random.nextFloat() - 0.5f);
        x[3] = 0.25f * x[0] - x[2];
        float expected[4], unfused[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            expected[lane] = fused ? reference.processSample (lane, x[lane]) : 0.0f;
            unfused[lane] = juceFilter.processSample (lane, x[lane]);
        }

        if (twin)
        {
            const auto y = twin->process (typename TptFilter<response>::Twin::Quad { x[0], x[1], x[2], x[3] });
            for (int lane = 0; lane < 4; ++lane)
                x[lane] = y[lane];
        }
        else
        {
            first.processPair (x[0], x[1]);
            second.processPair (x[2], x[3]);
        }
        for (int lane = 0; lane < 4; ++lane)
        {
            ASSERT_TRUE (! fused || sameBits (x[lane], expected[lane])) << "sample " << n << ", lane " << lane;
            ASSERT_NEAR (x[lane], unfused[lane], juceRounding) << "sample " << n << ", lane " << lane;
        }
    }
}
/** Quiet and loud passages with onsets and a wandering pitch, so every follower moves. */
Input busyInput (double rate)
{
    return [rate] (long n) -> std::pair<float, float>
    {
        const auto t = (double) n / rate;
        const auto level = std::fmod (t, 1.3) < 0.6 ? 0.5f : 0.02f;
        const auto hz = 200.0 + 150.0 * std::sin (0.7 * t);
        const auto x = level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * t);
        return { x + 0.05f * noiseAt (n, 1), 0.8f * x + 0.05f * noiseAt (n, 2) };
    };
}
} // namespace

TEST (BitExactShortcuts, InlineFilterIsJucesFilter)
{
    using JuceType = juce::dsp::StateVariableTPTFilterType;
    for (auto rate : { 22050.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        expectFilterMatchesJuce<TptResponse::lowpass> (JuceType::lowpass, rate, 9000.0f, 0.707f);
        expectFilterMatchesJuce<TptResponse::lowpass> (JuceType::lowpass, rate, 40.0f, 0.70710677f);
        expectFilterMatchesJuce<TptResponse::highpass> (JuceType::highpass, rate, 1200.0f, 0.707f);
        expectFilterMatchesJuce<TptResponse::highpass> (JuceType::highpass, rate, 0.44f * (float) rate, 2.5f);
    }
    if (! FusedJuceFilter::available())
        GTEST_SKIP() << "compared within rounding only: the fused reference needs FMA";
}

TEST (BitExactShortcuts, ClampSendsNanToTheLowerLimitAtEveryWidth)
{
    // Limits of both signs, a zero-width range and ones between the zeros; inputs at, beyond
    // and between the limits, both zeros, the infinities, NaN and the smallest values.
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> limits[] { { -1.8f, 1.8f }, { 0.0f, 1.0f }, { 1.0f, 16.0f }, { 3.0f, 3.0f }, { -0.0f, 0.0f }, { 0.0f, -0.0f } };
    const float inputs[] { 0.0f, -0.0f, 1.0f, -1.0f, 1.8f, -1.8f, std::nextafter (1.8f, 2.0f), std::nextafter (-1.8f, -2.0f), 3.0f, 16.0f, 17.0f,
                           0.5f, 1.0e-45f, -1.0e-45f, 1.0e30f, -1.0e30f, inf, -inf, nan, -nan };
    for (const auto& [lower, upper] : limits)
        for (auto x : inputs)
        {
            SCOPED_TRACE (testing::Message() << "limits " << lower << ", " << upper << ", input " << x);
            const auto y = clampNanToLower (lower, upper, x);
            if (std::isnan (x))
                EXPECT_TRUE (sameBits (y, lower));
            else
                EXPECT_EQ (y, juce::jlimit (lower, upper, x));
            // Inside the range a value passes untouched, signed zeros included.
            if (x > lower && x < upper)
            {
                EXPECT_TRUE (sameBits (y, x));
            }

           #if ZIRLIN_LANES_AVX
            // Lane by lane, the vector forms choose exactly as the scalar one.
            float four[4], eight[8];
            _mm_storeu_ps (four, clampNanToLower (_mm_set1_ps (lower), _mm_set1_ps (upper), _mm_setr_ps (x, x, -x, 0.0f)));
            _mm256_storeu_ps (eight, clampNanToLower (_mm256_set1_ps (lower), _mm256_set1_ps (upper), _mm256_set1_ps (x)));
            EXPECT_TRUE (sameBits (four[0], y) && sameBits (four[1], y) && sameBits (eight[5], y));
            EXPECT_TRUE (sameBits (four[2], clampNanToLower (lower, upper, -x)));
           #endif
        }
}

TEST (BitExactShortcuts, InlineSineAndCosineAreTheLibrarys)
{
    auto expectSame = [] (float y)
    {
        EXPECT_TRUE (sameBits (inlineSin (y), std::sin (y))) << std::hexfloat << "sin " << y;
        EXPECT_TRUE (sameBits (inlineCos (y), std::cos (y))) << std::hexfloat << "cos " << y;
    };

    // Every range the platform's functions cut on, at both sides of its edges (the exponent
    // and top mantissa bits 0x397, 0x3f3 and 0x42e), and what only the library takes.
    constexpr auto inf = std::numeric_limits<float>::infinity();
    for (auto y : { 0.0f, -0.0f, 1.0e-45f, 1.0e-38f, 0x1p-12f, 0x1.fffffep-13f, 0x1.1p-12f, 0.78539816f, 0x1.7ffffep-1f, 0x1.8p-1f,
                    1.5707964f, 3.1415927f, 4.712389f, 6.2831855f, 0x1.dffffep+6f, 0x1.ep+6f, 1.0e5f, inf, -inf,
                    std::numeric_limits<float>::quiet_NaN() })
    {
        expectSame (y);
        expectSame (-y);
    }

    // A stride through every float below 130 in magnitude; the stride is odd, so every
    // mantissa pattern's low bits come round. (The whole range was also checked once.)
    for (uint32_t bits = 0; bits < 0x43020000u; bits += 31)
    {
        float y;
        std::memcpy (&y, &bits, sizeof y);
        if (! sameBits (inlineSin (y), std::sin (y)) || ! sameBits (inlineCos (y), std::cos (y)))
        {
            expectSame (y);
            expectSame (-y);
            return;
        }
        const auto negative = -y;
        if (! sameBits (inlineSin (negative), std::sin (negative)) || ! sameBits (inlineCos (negative), std::cos (negative)))
        {
            expectSame (negative);
            return;
        }
    }
}

TEST (BitExactShortcuts, InlineExponentialsAndPowerAreTheLibrarys)
{
    auto floatOf = [] (uint32_t bits)
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    };
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();

    // Both ends of the fast ranges (0x42a and 0x42f in exponent and top mantissa bits),
    // overflow and underflow, zeros, subnormals, the infinities and NaN; then a stride
    // through every bit pattern. (Every float was also checked once.)
    std::vector<float> xs { 0.0f, -0.0f, 1.0e-45f, -1.0e-45f, 1.0e-40f, 1.0f, -1.0f, 0x1.5ffffep+6f, 0x1.6p+6f, 88.72283f,
                            88.72284f, -103.97208f, -103.97209f, 0x1.fffffep+6f, 128.0f, -149.0f, -150.0f, 1.0e30f, inf, -inf, nan };
    for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 257)
        xs.push_back (floatOf ((uint32_t) bits));
    for (auto x : xs)
    {
        ASSERT_TRUE (sameBits (inlineExp (x), std::exp (x))) << std::hexfloat << "exp " << x;
        ASSERT_TRUE (sameBits (inlineExp2 (x), std::exp2 (x))) << std::hexfloat << "exp2 " << x;
    }

    // The bases and exponents the controls use, against strides through every exponent and
    // base; random pairs; and what only the library takes.
    auto expectPow = [] (float x, float y) { ASSERT_TRUE (sameBits (inlinePow (x, y), std::pow (x, y))) << std::hexfloat << x << " ^ " << y; };
    for (auto base : { 0.001f, 9.0f, 3.3333333f, 4.1666665f, 1.44f, 4.8333335f, 2.2413793f, 10.0f })
        for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 4099)
            expectPow (base, floatOf ((uint32_t) bits));
    for (auto exponent : { 1.5f, 0.62f, -2.0f })
        for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 4099)
            expectPow (floatOf ((uint32_t) bits), exponent);
    juce::Random random (11);
    for (int k = 0; k < 1000000; ++k)
        expectPow (floatOf ((uint32_t) random.nextInt()), floatOf ((uint32_t) random.nextInt()));
    for (auto x : { 0.0f, -0.0f, -1.0f, -8.0f, 1.0e-45f, 1.0f, inf, -inf, nan })
        for (auto y : { 0.0f, -0.0f, 1.0f, 0.5f, 3.0f, -3.0f, 1.0e10f, -1.0e10f, inf, -inf, nan })
            expectPow (x, y);
}

TEST (BitExactShortcuts, OneListenerServesBothGenerators)
{
    // The engine's two generators read one listener. Each must sing exactly what it sings
    // with a listener of its own, whichever reads first: reading what was heard changes nothing.
    constexpr double rate = 48000.0;
    const auto input = busyInput (rate);

    for (bool whistleFirst : { false, true })
    {
        SCOPED_TRACE (testing::Message() << (whistleFirst ? "whistle" : "resonant") << " first");
        auto resonant = makeGenerator (0, rate, 3), whistle = makeGenerator (1, rate, 4, {}, 0.22f);
        auto resonantAlone = makeGenerator (0, rate, 3), whistleAlone = makeGenerator (1, rate, 4, {}, 0.22f);
        Listener shared;
        shared.prepare (rate);

        int notes = 0;
        for (long n = 0; n < 6 * (long) rate; ++n)
        {
            if (n % 256 == 0)
                for (auto* g : { resonant.get(), whistle.get(), resonantAlone.get(), whistleAlone.get() })
                    g->startBlock();
            auto [l, r] = input (n);
            shared.hear (&l, &r, 1);
            float outs[8] {};
            if (whistleFirst)
                whistle->process (shared, outs[2], outs[3]);
            resonant->process (shared, outs[0], outs[1]);
            if (! whistleFirst)
                whistle->process (shared, outs[2], outs[3]);
            resonantAlone->process (l, r, outs[4], outs[5]);
            whistleAlone->process (l, r, outs[6], outs[7]);
            for (int k = 0; k < 4; ++k)
                ASSERT_TRUE (sameBits (outs[k], outs[k + 4])) << "sample " << n << ", output " << k;
            ASSERT_EQ (resonant->getNoteEvents().size(), resonantAlone->getNoteEvents().size()) << "sample " << n;
            ASSERT_EQ (whistle->getNoteEvents().size(), whistleAlone->getNoteEvents().size()) << "sample " << n;
            notes += n % 256 == 255 ? resonant->getNoteEvents().size() + whistle->getNoteEvents().size() : 0;
        }
        EXPECT_GT (notes, 10) << "the generators sang";
    }
}

TEST (BitExactShortcuts, GeneratorsTakeChunksAsTheyTakeSamples)
{
    constexpr double rate = 44100.0;
    // With a burst of non-finite samples.
    const auto input = [busy = busyInput (rate)] (long n) -> std::pair<float, float>
    {
        if (n >= 30000 && n < 30040)
            return { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
        return busy (n);
    };

    for (int kind : { 1, 0 })
    {
        SCOPED_TRACE (testing::Message() << "second generator of kind " << kind);
        // The engine's pair: a resonant generator and a second, reading one listener.
        struct Pair
        {
            std::unique_ptr<ListeningGenerator> first, second;
            Listener listener;
        };
        auto makePair = [kind]
        {
            auto p = std::make_unique<Pair>();
            p->first = makeGenerator (0, rate, 7);
            p->second = makeGenerator (kind, rate, 8, {}, 0.22f);
            p->listener.prepare (rate);
            return p;
        };
        auto bySample = makePair();
        auto byChunk = makePair();

        juce::Random lengths (11);
        constexpr int blockLength = 300;
        int notes = 0;
        for (long start = 0; start < 8 * (long) rate; start += blockLength)
        {
            // Each silent for a while, the two overlapping: resonators and filters ring down
            // unheard, and the control blocks restart after.
            auto controlsFrom = [start] (long silentFrom)
            {
                BirdShimmer::Controls controls;
                controls.amount = start >= silentFrom && start < silentFrom + 20000 ? 0.0f : 0.3f;
                return controls;
            };
            for (auto [g, silentFrom] : { std::pair (bySample->first.get(), 100000L), std::pair (byChunk->first.get(), 100000L),
                                          std::pair (bySample->second.get(), 110000L), std::pair (byChunk->second.get(), 110000L) })
            {
                g->applyControls (controlsFrom (silentFrom));
                g->startBlock();
            }

            // The song as the engine sums it, from each generator's own samples.
            float inL[blockLength], inR[blockLength], expected[2][blockLength], actual[2][blockLength];
            for (int i = 0; i < blockLength; ++i)
            {
                std::tie (inL[i], inR[i]) = input (start + i);
                float out[4];
                bySample->listener.hear (inL + i, inR + i, 1);
                bySample->first->process (bySample->listener, out[0], out[1]);
                bySample->second->process (bySample->listener, out[2], out[3]);
                expected[0][i] = (out[0] + out[2]) * BirdSong::sumGain;
                expected[1][i] = (out[1] + out[3]) * BirdSong::sumGain;
            }
            for (int i = 0; i < blockLength;)
            {
                const auto length = std::min (blockLength - i, lengths.nextInt (BirdShimmer::maxChunk + 1));
                float sung[4][BirdShimmer::maxChunk];
                byChunk->listener.hear (inL + i, inR + i, length);
                byChunk->first->singChunk (byChunk->listener, sung[0], sung[1]);
                byChunk->second->singChunk (byChunk->listener, sung[2], sung[3]);
                BirdSong song (*byChunk->first, *byChunk->second);
                for (int k = 0; k < length; ++k)
                    song.next (sung[0][k], sung[1][k], sung[2][k], sung[3][k], actual[0][i + k], actual[1][i + k]);
                song.storeTo (*byChunk->first, *byChunk->second);
                i += length;
            }

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockLength; ++i)
                    ASSERT_TRUE (sameBits (expected[c][i], actual[c][i])) << "side " << c << ", sample " << start + i;
            for (auto [a, b] : { std::pair (bySample->first.get(), byChunk->first.get()), std::pair (bySample->second.get(), byChunk->second.get()) })
            {
                ASSERT_EQ (a->getNoteEvents().size(), b->getNoteEvents().size()) << "block at " << start;
                ASSERT_EQ (BirdShimmerProbe::sampleCounter (*a), BirdShimmerProbe::sampleCounter (*b));
                for (int e = 0; e < a->getNoteEvents().size(); ++e)
                {
                    const auto& x = a->getNoteEvents()[e];
                    const auto& y = b->getNoteEvents()[e];
                    EXPECT_TRUE (sameBits (x.frequency, y.frequency) && sameBits (x.level, y.level)
                                 && x.sampleIndex == y.sampleIndex && x.voice == y.voice) << "block at " << start;
                }
                notes += a->getNoteEvents().size();
            }
        }
        EXPECT_GT (notes, 40) << "both generators sang";
    }
}

TEST (BitExactShortcuts, NetworkTakesWholeChunksAsItTakesSamples)
{
    struct Case
    {
        const char* name;
        double rate;
        int blockSize;
        Engine::Params params;
        bool chunksAtOnce; // whether the steady chunks can be taken at once at all
        bool sizeSweeps = false; // the size moves at every block, so it ramps as the rings wrap
    };
    auto with = [] (auto change) { Engine::Params p; change (p); return p; };
    const Case cases[] = {
        { "defaults", 48000.0, 512, {}, true },
        { "odd blocks", 44100.0, 100, {}, true },
        { "short lines and no pre-delay", 48000.0, 37, with ([] (auto& p) { p.size = 0.0f; p.preDelayMs = 0.0f; }), true },
        { "long lines, deep modulation", 96000.0, 256, with ([] (auto& p) { p.size = 1.0f; p.decay = 20.0f; p.modDepth = 1.0f; }), true },
        { "diffusers shorter than a chunk", 22050.0, 64, with ([] (auto& p) { p.size = 0.0f; }), false },
        { "size sweeping, odd blocks", 44100.0, 100, {}, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto chunked = makeEngine (c.params, c.rate, c.blockSize);
        auto samplewise = makeEngine (c.params, c.rate, c.blockSize);
        EngineProbe::networkSampleBySample (*samplewise) = true;
       #if ZIRLIN_RUN_READ_AVX
        EXPECT_EQ (EngineProbe::chunkAtOnceFits (*chunked, Engine::chunkLength), c.chunksAtOnce);
       #else
        EXPECT_FALSE (EngineProbe::chunkAtOnceFits (*chunked, Engine::chunkLength)) << "the chunk path needs AVX2 and FMA";
       #endif

        // Tone and noise bursts for long enough that every line's ring wraps (they hold 2.5 s);
        // halfway the knobs move, so ramps come and go.
        const auto total = (long) (3.2 * c.rate);
        std::vector<float> a (2 * (size_t) c.blockSize), b (a.size());
        for (long start = 0; start < total; start += c.blockSize)
        {
            if (c.sizeSweeps)
            {
                auto swept = c.params;
                swept.size = 0.5f + 0.4f * (float) std::sin ((double) start / c.rate * 5.0);
                chunked->setTargets (swept);
                samplewise->setTargets (swept);
            }
            else if (start >= total / 2 && start < total / 2 + c.blockSize)
            {
                auto moved = c.params;
                moved.size = 1.0f - c.params.size;
                moved.damping = 0.9f;
                moved.mix = 0.8f;
                chunked->setTargets (moved);
                samplewise->setTargets (moved);
            }
            for (int n = 0; n < c.blockSize; ++n)
            {
                const auto t = (double) (start + n) / c.rate;
                const auto burst = std::fmod (t, 0.3) < 0.03 ? 0.4f * noiseAt (start + n, 3) : 0.0f;
                a[(size_t) n] = b[(size_t) n] = burst + 0.2f * (float) std::sin (2000.0 * t);
                a[(size_t) (c.blockSize + n)] = b[(size_t) (c.blockSize + n)] = 0.7f * burst - 0.1f * (float) std::sin (1300.0 * t);
            }
            chunked->process (a.data(), a.data() + c.blockSize, c.blockSize);
            samplewise->process (b.data(), b.data() + c.blockSize, c.blockSize);
            for (size_t k = 0; k < a.size(); ++k)
                ASSERT_TRUE (sameBits (a[k], b[k])) << "block at sample " << start << ", value " << k;
        }
    }
}
