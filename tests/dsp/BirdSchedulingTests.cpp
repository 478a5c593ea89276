// Tests of when the bird generator's voices sing and what notes they start:
// the input threshold, phrases, the register fold, the order of the random
// draws and the per-block note events.
#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "GeneratorHarness.h"

using zirlin::dsp::BirdShimmer;
using namespace zirlin::dsp::test;

TEST (BirdScheduling, InputUnderTheThresholdNeverStartsAPhrase)
{
    // A sine of amplitude a has a mean level of 2a/pi. The threshold is
    // -30 dB at sensitivity 0 and -70 dB at sensitivity 1.
    struct Case { float sensitivity, amplitude; bool sings; };
    const Case cases[] = {
        { 0.0f, 0.03f, false },   // level 0.019 under 0.0316
        { 0.0f, 0.06f, true },    // level 0.038 over it
        { 1.0f, 0.0003f, false }, // level 0.00019 under 0.000316
        { 1.0f, 0.0008f, true },  // level 0.00051 over it
        { 0.5f, 0.0f, false },    // silence
    };

    constexpr double rate = 48000.0;
    for (const auto& c : cases)
        for (int kind : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << "sensitivity " << c.sensitivity << ", amplitude " << c.amplitude << ", kind " << kind);
            BirdShimmer::Controls controls;
            controls.sensitivity = c.sensitivity;
            controls.noteRate = 13.0f;
            auto g = makeGenerator (kind, rate, 4, controls);
            const auto out = render (*g, tone (330.0, rate, c.amplitude), 8 * 48000);

            EXPECT_EQ (! out.events.empty(), c.sings) << out.events.size() << " notes";
            if (! c.sings)
            {
                for (auto x : out.left)
                    ASSERT_EQ (x, 0.0f);
            }
        }
}

TEST (BirdScheduling, NotesFoldIntoTheBirdRegister)
{
    // semitoneBase 12 doubles the frequency before the fold; the phrase
    // offset and slope are zeroed, leaving a quarter-semitone of random detune.
    struct Case { int kind; float frequency; float octave; };
    const Case cases[] = {
        { 0, 80.0f, 16.0f },   // 160 Hz -> 2560 Hz
        { 1, 80.0f, 16.0f },   // also inside 1700..3400
        { 1, 100.0f, 16.0f },  // 1600 is still under 1700
        { 0, 1500.0f, 1.0f },  // 3000 Hz already inside
        { 1, 1000.0f, 1.0f },
        { 0, 5000.0f, 0.25f }, // 10 kHz folds down
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind " << c.kind << ", " << c.frequency << " Hz");
        auto g = makeGenerator (c.kind, 44100.0);
        auto& voice = BirdShimmerProbe::voices (*g)[1];
        voice.phraseOffset = voice.phraseSlope = 0.0f;
        g->startBlock();
        g->startNote (voice, c.frequency, false);

        EXPECT_EQ (voice.octave, c.octave);
        EXPECT_EQ (voice.baseFrequency, c.frequency);
        ASSERT_EQ (g->getNoteEvents().size(), 1);

        const auto& event = g->getNoteEvents()[0];
        const auto low = c.kind == 0 ? 2200.0f : 1700.0f;
        const auto expected = std::exp2 ((12.0f + voice.semitones) / 12.0f) * c.frequency * c.octave;
        EXPECT_NEAR (event.frequency, expected, expected * 1e-5f);
        EXPECT_GE (event.frequency, low);
        EXPECT_LT (event.frequency, 2.0f * low);
        EXPECT_EQ (event.voice, 1);
        EXPECT_FLOAT_EQ (event.level, voice.amplitude * voice.sineLevel * BirdShimmerProbe::amount (*g));
    }
}

TEST (BirdScheduling, StartNoteDrawsSevenNumbersOrEightInAWhistle)
{
    // The draws' count fixes every later note of a seeded run.
    for (int kind : { 0, 1 })
    {
        auto g = makeGenerator (kind, 44100.0, 1234);
        juce::Random reference (BirdShimmerProbe::random (*g).getSeed());
        g->startNote (BirdShimmerProbe::voices (*g)[0], 440.0f, false);
        for (int i = 0; i < 7 + kind; ++i)
            reference.nextFloat();
        EXPECT_EQ (BirdShimmerProbe::random (*g).getSeed(), reference.getSeed()) << "kind " << kind;
    }
}

TEST (BirdScheduling, AtMostEightEventsPerBlockInOrder)
{
    // One run in blocks of a single sample records every note; a second,
    // identically seeded run in long blocks must record the first eight notes
    // of each block, at their positions in the block.
    constexpr double rate = 48000.0;
    constexpr long length = 6 * 48000;
    constexpr int longBlock = 8192;
    BirdShimmer::Controls busy;
    busy.noteRate = 13.0f;
    busy.phraseGap = 0.05f;
    const auto input = noisyTone (500.0, rate, 0.5f, 0.05f);

    auto fine = makeGenerator (0, rate, 77, busy);
    const auto all = render (*fine, input, length, 1);
    auto coarse = makeGenerator (0, rate, 77, busy);
    const auto capped = render (*coarse, input, length, longBlock);

    EXPECT_EQ (all.left, capped.left) << "block size does not change the sound";

    std::map<long, std::vector<TimedEvent>> expectedPerBlock;
    for (const auto& e : all.events)
        expectedPerBlock[e.sample / longBlock].push_back (e);

    std::map<long, std::vector<TimedEvent>> recordedPerBlock;
    for (const auto& e : capped.events)
        recordedPerBlock[e.sample / longBlock].push_back (e);

    int fullBlocks = 0;
    for (auto& [block, expected] : expectedPerBlock)
    {
        SCOPED_TRACE (testing::Message() << "block " << block);
        const auto& recorded = recordedPerBlock[block];
        if (expected.size() > 8)
            ++fullBlocks;
        ASSERT_EQ (recorded.size(), std::min<size_t> (expected.size(), 8));
        for (size_t i = 0; i < recorded.size(); ++i)
        {
            EXPECT_EQ (recorded[i].sample, expected[i].sample);
            EXPECT_EQ (recorded[i].event.sampleIndex, expected[i].sample - block * longBlock);
            EXPECT_EQ (recorded[i].event.voice, expected[i].event.voice);
            EXPECT_EQ (recorded[i].event.frequency, expected[i].event.frequency);
            EXPECT_EQ (recorded[i].event.level, expected[i].event.level);
        }
    }
    EXPECT_GT (fullBlocks, 2) << "some blocks must have more than eight notes";
}

TEST (BirdScheduling, SteadyLoudToneSingsPhrasesOfTwoToSixNotes)
{
    // With a steady loud tone the scheduler runs at 1.5 x the note rate: notes
    // of a phrase follow each other within 1.05 units, phrases are at least
    // 2.05 units apart.
    constexpr double rate = 48000.0;
    constexpr float noteRate = 5.8f;
    auto g = makeGenerator (0, rate, 21);
    const auto out = render (*g, tone (440.0, rate, 0.5f), 40 * 48000);
    ASSERT_GT (g->listener.now().slow * g->listener.now().gain, 1.0f / 7.0f) << "the input is loud enough for full speed";

    const auto unitSamples = rate / (noteRate * 1.5);
    const auto phraseBreak = (long) (1.5 * unitSamples);

    std::set<size_t> sizes;
    int phrases = 0;
    for (int voice : { 0, 1 })
    {
        std::vector<long> starts;
        for (const auto& e : out.events)
            if (e.event.voice == voice && e.sample > 48000) // after the onset and the envelopes' rise
                starts.push_back (e.sample);
        ASSERT_GT (starts.size(), 40u);

        // Break into phrases; the first and last may be cut by the window.
        std::vector<size_t> lengths { 1 };
        for (size_t i = 1; i < starts.size(); ++i)
        {
            if (starts[i] - starts[i - 1] > phraseBreak)
                lengths.push_back (1);
            else
                ++lengths.back();
        }
        for (size_t i = 1; i + 1 < lengths.size(); ++i)
        {
            EXPECT_GE (lengths[i], 2u) << "voice " << voice << ", phrase " << i;
            EXPECT_LE (lengths[i], 6u) << "voice " << voice << ", phrase " << i;
            sizes.insert (lengths[i]);
            ++phrases;
        }
    }
    EXPECT_GT (phrases, 20);
    EXPECT_GE (sizes.size(), 4u) << "phrase lengths vary";

    for (const auto& e : out.events)
    {
        EXPECT_GE (e.event.frequency, 2200.0f);
        EXPECT_LT (e.event.frequency, 4400.0f);
        EXPECT_GT (e.event.level, 0.0f);
    }
}
