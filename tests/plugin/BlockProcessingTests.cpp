// The processor's block driver: the parameter mapping, layouts, and a sweep of
// hostile hosts (rates, block sizes, re-preparation, bad samples and values).
#include <gtest/gtest.h>

#include <cmath>

#include "ProcessorTestSupport.h"
#include "dsp/Probes.h"

using namespace zirlin::test;
using Params = zirlin::dsp::Engine::Params;

namespace
{
// Every mapping row starts from these seven knob values and overrides one of them; the checks
// after the loop expect mix 0.34 to come from them unchanged.
ParameterSnapshot defaults()
{
    return { 0.5f, 2.4f, 0.5f, 0.5f, 0.5f, 0.5f, 0.34f };
}

// Returns the largest absolute sample over all channels, or 0 for an empty buffer. It returns
// infinity at the first non-finite sample, so a NaN or infinity fails any ASSERT_LE against a
// finite ceiling instead of slipping through a comparison that is false for NaN.
float peakOf (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const auto v = b.getSample (c, i);
            if (! std::isfinite (v))
                return std::numeric_limits<float>::infinity();
            peak = std::max (peak, std::abs (v));
        }
    return peak;
}
} // namespace

TEST (Mapping, ParameterEndsAndMiddles)
{
    // Pointers to members let one loop set any knob and read any mapped field, so each row is one
    // knob value and the one field it should produce.
    struct Row { const char* name; float ParameterSnapshot::*knob; float value; float Params::*field; float expected; };
    const Row rows[] = {
        { "space 0 size", &ParameterSnapshot::space, 0.0f, &Params::size, 0.04f },
        { "space 0 pre-delay", &ParameterSnapshot::space, 0.0f, &Params::preDelayMs, 2.0f },
        { "space 0 early", &ParameterSnapshot::space, 0.0f, &Params::earlyLevel, 0.6f },
        { "space 0.5 pre-delay", &ParameterSnapshot::space, 0.5f, &Params::preDelayMs, 18.0f },
        { "space 1 size", &ParameterSnapshot::space, 1.0f, &Params::size, 1.0f },
        { "space 1 pre-delay", &ParameterSnapshot::space, 1.0f, &Params::preDelayMs, 60.0f },
        { "space 1 early", &ParameterSnapshot::space, 1.0f, &Params::earlyLevel, 0.3f },
        { "tone 0 high cut", &ParameterSnapshot::tone, 0.0f, &Params::highCutHz, 3000.0f },
        { "tone 0 damping", &ParameterSnapshot::tone, 0.0f, &Params::damping, 0.85f },
        { "tone 0.5 high cut", &ParameterSnapshot::tone, 0.5f, &Params::highCutHz, 12500.0f },
        { "tone 1 high cut", &ParameterSnapshot::tone, 1.0f, &Params::highCutHz, 18000.0f },
        { "tone 1 damping", &ParameterSnapshot::tone, 1.0f, &Params::damping, 0.0f },
        { "birds 0 amount", &ParameterSnapshot::birds, 0.0f, &Params::birdAmount, 0.0f },
        { "birds 0 phrase gap", &ParameterSnapshot::birds, 0.0f, &Params::phraseGap, 2.0f },
        { "birds 1 amount", &ParameterSnapshot::birds, 1.0f, &Params::birdAmount, 0.62f },
        { "birds 1 phrase gap", &ParameterSnapshot::birds, 1.0f, &Params::phraseGap, 0.5f },
        { "chatter 0 rate", &ParameterSnapshot::chatter, 0.0f, &Params::noteRate, 1.2f },
        { "chatter 0.5 rate", &ParameterSnapshot::chatter, 0.5f, &Params::noteRate, 5.8f },
        { "chatter 1 rate", &ParameterSnapshot::chatter, 1.0f, &Params::noteRate, 13.0f },
        { "chatter 1 glide", &ParameterSnapshot::chatter, 1.0f, &Params::glideSemitones, 14.0f },
        { "chatter 1 vibrato", &ParameterSnapshot::chatter, 1.0f, &Params::vibratoDepth, 0.7f },
        { "decay beyond range", &ParameterSnapshot::decay, 50.0f, &Params::decay, 12.0f },
        { "decay NaN", &ParameterSnapshot::decay, std::nanf (""), &Params::decay, 0.2f },
        { "mix below range", &ParameterSnapshot::mix, -3.0f, &Params::mix, 0.0f },
        { "space NaN", &ParameterSnapshot::space, std::nanf (""), &Params::size, 0.04f },
        { "tone infinite", &ParameterSnapshot::tone, INFINITY, &Params::highCutHz, 18000.0f },
    };
    // Each row starts from the defaults, so only the row's knob differs. The tolerance is absolute
    // 1e-4 for results up to 1 and relative above that. For example, 12500 Hz allows 1.25 Hz.
    for (const auto& row : rows)
    {
        auto s = defaults();
        s.*row.knob = row.value;
        const auto p = ZirlinAudioProcessor::mapParameters (s);
        EXPECT_NEAR (p.*row.field, row.expected, 1e-4f * std::max (1.0f, row.expected)) << row.name;
    }

    // These fields take no part in the rows above and are compared exactly at the defaults.
    const auto p = ZirlinAudioProcessor::mapParameters (defaults());
    EXPECT_EQ (p.lowCutHz, 80.0f);
    EXPECT_EQ (p.width, 1.0f);
    EXPECT_EQ (p.birdSend, 0.55f);
    EXPECT_EQ (p.sensitivity, 0.5f);
    EXPECT_EQ (p.mix, 0.34f);
}

// Preparation comes first, so this tests the empty block itself and not an unprepared processor.
// The engine must see no input and the sample position must not advance.
TEST (BlockProcessing, ZeroSampleBlockTouchesNothing)
{
    ZirlinAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> empty (2, 0);
    processBlock (p, empty);
    EXPECT_EQ (ProcessorProbe::engine (p).getInputPeak(), 0.0f);
    EXPECT_EQ (ProcessorProbe::samplePosition (p), 0);
}

TEST (BlockProcessing, MoreSpaceDelaysTheFirstReflection)
{
    // From space 0 to 1 the pre-delay grows from 2 to 60 ms and the room, which scales the
    // first early tap (7.3 ms), from 0.442 to 1.93 times.
    const double rate = 48000.0;
    // An entry stays at 4800 if no output sample passes 1e-3 within the block, and the difference
    // check then fails.
    int arrival[2] {};
    for (int s = 0; s < 2; ++s)
    {
        ZirlinAudioProcessor p;
        quietBirds (p);
        setRaw (p, "mix", 1.0f);
        setRaw (p, "space", (float) s);
        // The block size is 4800, which is 100 ms at 48 kHz. One block holds both arrivals.
        p.prepareToPlay (rate, 4800);
        auto b = click (4800, 0, 0.5f);
        processBlock (p, b);
        arrival[s] = 4800;
        for (int i = 0; i < 4800; ++i)
            if (std::abs (b.getSample (0, i)) > 1.0e-3f)
            {
                arrival[s] = i;
                break;
            }
    }
    // (0.058 + 0.0073 × 1.488) × 48000 is 2784 + 521.4, about 3305 samples between the two
    // arrivals, checked to within 3 samples.
    const auto expected = (0.058 + 0.0073 * (1.93 - 0.442)) * rate;
    EXPECT_NEAR (arrival[1] - arrival[0], expected, 3.0);
}

TEST (BlockProcessing, BlocksBeforePreparationComeOutSilent)
{
    // This processor is never prepared. releaseResources must be harmless on its own, and the
    // block after it must come out as zeros.
    ZirlinAudioProcessor p;
    p.releaseResources();
    auto b = click (256, 3, 0.5f);
    processBlock (p, b);
    // getMagnitude covers all channels over the 256 samples, so every output sample must be
    // exactly zero.
    EXPECT_EQ (b.getMagnitude (0, 256), 0.0f);
}

TEST (BlockProcessing, ASeedMakesTheBirdSongReproducible)
{
    // Each render builds a fresh processor and seeds it before preparation. It feeds 200 blocks of
    // 512 samples and keeps only the left channel.
    auto render = [] (juce::int64 seed)
    {
        ZirlinAudioProcessor p;
        setRaw (p, "birds", 1.0f);
        setRaw (p, "chatter", 1.0f);
        setRaw (p, "sensitivity", 1.0f);
        setRaw (p, "mix", 1.0f);
        p.seedBirdSong (seed);
        p.prepareToPlay (44100.0, 512);
        // The noise source has a fixed seed, so every render gets the same input and only the bird
        // seed differs. Blocks with k % 20 below 4 carry a 0.5 sine, and the rest carry quiet
        // noise.
        juce::Random noise (8);
        std::vector<float> out;
        for (int k = 0; k < 200; ++k)
        {
            juce::AudioBuffer<float> b (2, 512);
            for (int i = 0; i < 512; ++i)
                b.setSample (0, i, k % 20 < 4 ? 0.5f * std::sin (0.07f * (float) i) : 0.01f * (noise.nextFloat() - 0.5f)),
                b.setSample (1, i, b.getSample (0, i));
            processBlock (p, b);
            out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + 512);
        }
        return out;
    };
    // The same seed must give bit-identical output, and seed 4 must give output that differs
    // somewhere.
    const auto first = render (3);
    EXPECT_EQ (first, render (3));
    EXPECT_NE (first, render (4));
}

TEST (BlockProcessing, MonoLayoutIsTheLeftSideOfAStereoRunWithEqualChannels)
{
    ZirlinAudioProcessor mono, stereo;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    // The processor must accept mono in and mono out. The layout is set before preparation.
    ASSERT_TRUE (mono.setBusesLayout (layout));
    // Both processors get the same mix and seed and are prepared identically, so only the layout
    // differs.
    for (auto* p : { &mono, &stereo })
    {
        setRaw (*p, "mix", 0.7f);
        p->seedBirdSong (42);
        p->prepareToPlay (44100.0, 300);
    }

    juce::Random noise (5);
    for (int k = 0; k < 40; ++k)
    {
        juce::AudioBuffer<float> m (1, 300), s (2, 300);
        // The stereo run gets the mono signal on both channels. Its left output must then equal
        // the mono output exactly, sample by sample.
        for (int i = 0; i < 300; ++i)
        {
            const auto x = 0.4f * (noise.nextFloat() - 0.5f);
            m.setSample (0, i, x);
            s.setSample (0, i, x);
            s.setSample (1, i, x);
        }
        processBlock (mono, m);
        processBlock (stereo, s);
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (m.getSample (0, i), s.getSample (0, i)) << "block " << k << " sample " << i;
    }
    // The input meter must also match exactly, so stereo metering of equal channels reads like the
    // single mono channel.
    EXPECT_EQ (mono.getInputLevel(), stereo.getInputLevel());
}

TEST (BlockProcessing, HostileHostsGetFiniteOutputBelowTheCeiling)
{
    const auto ceiling = 0.8912509f;
    const double rates[] = { 8000.0, 16000.0, 22050.0, 44100.0, 96000.0, 384000.0 };
    // The sizes include 0 and 8192, far above the 64 that preparation announces.
    const int sizes[] = { 0, 1, 17, 32, 100, 513, 8192 };

    juce::Random random (11);
    auto fill = [&] (juce::AudioBuffer<float>& b, int kind)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                float v = 0.0f;
                switch (kind)
                {
                    case 0: v = random.nextFloat() * 2.0f - 1.0f; break;                 // noise
                    case 1: v = (i / 37) % 2 == 0 ? 1.0f : -1.0f; break;                 // full-scale square
                    case 2: v = 1.0f; break;                                             // DC
                    // This input has a NaN on every 61st sample, starting at sample 0, and
                    // negative infinity on every 67th. Every other sample is 0.3.
                    case 3: v = i % 61 == 0 ? std::nanf ("") : (i % 67 == 0 ? -INFINITY : 0.3f); break;
                    default: v = (i % 2 == 0 ? 1.0e30f : -1.0e30f); break;               // absurd levels
                }
                b.setSample (c, i, v);
            }
    };

    for (int channels : { 1, 2 })
    {
        // Each layout gets a fresh processor, so damage from the mono pass cannot reach the stereo
        // pass.
        ZirlinAudioProcessor p;
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::mono());
            ASSERT_TRUE (p.setBusesLayout (layout));
        }
        setRaw (p, "birds", 1.0f);
        setRaw (p, "chatter", 1.0f);
        setRaw (p, "sensitivity", 1.0f);
        // The round counter runs across rates, sizes and kinds, with 35 rounds per rate, so the
        // hostile raw values keep changing.
        int round = 0;
        for (auto rate : rates)
        {
            // Re-prepared mid-stream, and told a block size smaller than it will get.
            p.prepareToPlay (rate, 64);
            for (auto size : sizes)
                for (int kind = 0; kind < 5; ++kind, ++round)
                {
                    // Raw values outside their ranges, as a careless host might write them.
                    setRaw (p, "decay", round % 3 == 0 ? 1.0e9f : (round % 3 == 1 ? -5.0f : std::nanf ("")));
                    setRaw (p, "space", round % 2 == 0 ? 7.0f : -7.0f);
                    setRaw (p, "tone", round % 4 == 0 ? std::nanf ("") : 2.0f);
                    // This gives -0.3, 0.1, 0.5, 0.9 and 1.3 as the round counter advances.
                    setRaw (p, "mix", (float) (round % 5) * 0.4f - 0.3f);
                    juce::AudioBuffer<float> b (channels, size);
                    fill (b, kind);
                    processBlock (p, b);
                    // The assert stops at the first offending block, and its message names the
                    // layout, rate, size and input kind.
                    ASSERT_LE (peakOf (b), ceiling) << channels << " ch, " << rate << " Hz, " << size << " samples, input " << kind;
                }
            // Then a while of ordinary input: it must not carry damage forward.
            for (int k = 0; k < 20; ++k)
            {
                juce::AudioBuffer<float> b (channels, 512);
                fill (b, 0);
                // The noise is scaled to ±0.2, an ordinary level.
                b.applyGain (0.2f);
                processBlock (p, b);
                ASSERT_LE (peakOf (b), ceiling);
            }
            // After recovery the engine must not still report that it needs a reset, and every
            // band level must be finite.
            EXPECT_FALSE (zirlin::dsp::EngineProbe::needsReset (ProcessorProbe::engine (p))) << rate;
            for (int band = 0; band < ZirlinAudioProcessor::numBands; ++band)
                EXPECT_TRUE (std::isfinite (p.getBandLevel (band)));
        }
    }
}
