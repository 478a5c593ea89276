// What the processor publishes for the drawing: band levels, meters, onsets,
// bird-note events and their positions, and the bounded event queue.
#include <gtest/gtest.h>

#include <cmath>

#include "ProcessorTestSupport.h"
#include "dsp/Probes.h"

using namespace zirlin::test;
using zirlin::ListenEvent;

namespace
{
constexpr double rate = 48000.0;
// Onset rows below count gaps in blocks, so 5 blocks are 50 ms.
constexpr int block = 480; // 10 ms

// The birds are quieted before preparation. A sample rate or block size can be passed to test
// other hosts.
std::unique_ptr<ZirlinAudioProcessor> preparedProcessor (double sampleRate = rate, int blockSize = block)
{
    auto p = std::make_unique<ZirlinAudioProcessor>();
    quietBirds (*p);
    p->prepareToPlay (sampleRate, blockSize);
    return p;
}

// Bird-note events are ignored here, and only onsets are counted.
int countOnsets (const std::vector<ListenEvent>& events)
{
    int n = 0;
    for (const auto& e : events)
        n += e.kind == ListenEvent::onset ? 1 : 0;
    return n;
}
} // namespace

TEST (Listening, BandsAnalyseTheInputBeforeTheEngineOverwritesIt)
{
    auto p = preparedProcessor();
    setRaw (*p, "mix", 1.0f); // the engine's output starts silent: only the input can light the bands
    juce::AudioBuffer<float> b (2, block);
    for (int i = 0; i < block; ++i)
        b.setSample (0, i, 0.5f * std::sin (2.0f * 3.1415927f * 440.0f * (float) i / (float) rate)),
        b.setSample (1, i, b.getSample (0, i));
    processBlock (*p, b);
    // The tuning checked in TopBandIsPulledBelowNyquistAtLowRates puts band 2 at 110 × 4 = 440 Hz.
    // It must be lit and at least four times bands 0 and 6.
    EXPECT_GT (p->getBandLevel (2), 0.1f);
    EXPECT_GT (p->getBandLevel (2), 4.0f * p->getBandLevel (0));
    EXPECT_GT (p->getBandLevel (2), 4.0f * p->getBandLevel (6));
}

TEST (Listening, ZeroSampleBlockRepublishesBandsAndLetsTheMetersFall)
{
    auto p = preparedProcessor();
    auto b = click (block, 10, 0.5f);
    processBlock (*p, b);
    // Events from the click are drained first, so the final check sees only what the empty block
    // published.
    drainEvents (*p);
    float bands[7];
    for (int i = 0; i < 7; ++i)
        bands[i] = p->getBandLevel (i);
    const auto level = p->getInputLevel();
    const auto wet = p->getWetLevel();
    const auto position = ProcessorProbe::samplePosition (*p);

    juce::AudioBuffer<float> empty (2, 0);
    processBlock (*p, empty);
    // An empty block must keep every band level exactly. The input and wet meters fall by a factor
    // of 0.86, and the sample position stays where it was.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (p->getBandLevel (i), bands[i]);
    EXPECT_FLOAT_EQ (p->getInputLevel(), 0.86f * level);
    EXPECT_FLOAT_EQ (p->getWetLevel(), 0.86f * wet);
    EXPECT_EQ (ProcessorProbe::samplePosition (*p), position);
    EXPECT_TRUE (drainEvents (*p).empty());
}

TEST (Listening, TopBandIsPulledBelowNyquistAtLowRates)
{
    auto p = preparedProcessor (8000.0, 64);
    for (int b = 0; b < 7; ++b)
    {
        zirlin::BandFilter expected;
        // Bands 0 to 5 sit at 110 × 2^b Hz, up to 3520 Hz. Band 6 is set to 3600 Hz, which stays
        // under the 4000 Hz Nyquist limit at 8 kHz. Coefficients are compared exactly with a
        // freshly tuned filter.
        expected.tune (b < 6 ? 110.0f * (float) (1 << b) : 3600.0f, 8000.0f);
        EXPECT_EQ (ProcessorProbe::bandFilter (*p, b).a1, expected.a1) << b;
        EXPECT_EQ (ProcessorProbe::bandFilter (*p, b).a3, expected.a3) << b;
    }
}

TEST (Listening, NonFiniteInputClearsTheBandsAndPublishesNoNaN)
{
    auto p = preparedProcessor();
    auto b = click (block, 0, 0.5f);
    // A first block lights the bands, so the NaN block has a held level to fall from.
    processBlock (*p, b);
    const auto held = p->getBandLevel (3);
    auto bad = click (block, 7, std::numeric_limits<float>::quiet_NaN());
    processBlock (*p, bad);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_TRUE (std::isfinite (p->getBandLevel (i)));
        // Filter state that the NaN poisoned must be reset to zero.
        EXPECT_EQ (ProcessorProbe::bandFilter (*p, i).ic1, 0.0f);
    }
    // The bad block counts as silence, so band 3 decays from its held level instead of taking a
    // NaN.
    EXPECT_LT (p->getBandLevel (3), held);
}

TEST (Listening, OnsetsNeedAPeakAboveTheFloorAndRespectTheLockout)
{
    struct Row { const char* name; float firstPeak, secondPeak; int gapBlocks; int expectedOnsets; };
    // A peak exactly at 0.002 gives no onset, and 0.0021 gives one. Hits 50 ms apart give one
    // onset and hits 100 ms apart give two, so the lockout must fall within that span. A steady
    // tone from block 10 on gives only one onset.
    const Row rows[] = {
        { "at the floor", 0.002f, 0.0f, 0, 0 },
        { "just above the floor", 0.0021f, 0.0f, 0, 1 },
        { "two hits 50 ms apart", 0.5f, 0.5f, 5, 1 },
        { "two hits 100 ms apart", 0.5f, 0.5f, 10, 2 },
        { "a steady tone", 0.5f, 0.5f, 1, 1 },
    };
    for (const auto& row : rows)
    {
        auto p = preparedProcessor();
        for (int k = 0; k < 40; ++k)
        {
            float peak = 0.0f;
            if (k == 10)
                peak = row.firstPeak;
            else if (row.gapBlocks == 1 && k > 10)
                peak = row.secondPeak;
            else if (row.gapBlocks > 1 && k == 10 + row.gapBlocks)
                peak = row.secondPeak;
            // Blocks with a zero peak still run, so time passes between the hits.
            auto b = click (block, 0, peak);
            processBlock (*p, b);
        }
        EXPECT_EQ (countOnsets (drainEvents (*p)), row.expectedOnsets) << row.name;
    }
}

TEST (Listening, EventsCarryTheirSamplePositions)
{
    auto p = preparedProcessor();
    for (int k = 0; k < 3; ++k)
    {
        auto b = click (block, 100, k == 2 ? 0.5f : 0.0f);
        processBlock (*p, b);
    }
    auto events = drainEvents (*p);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].kind, ListenEvent::onset);
    // The onset is stamped at the start of the block that held the click, sample 960, and not at
    // the click's offset. Its level is the click's peak.
    EXPECT_EQ (events[0].samplePosition, 2 * block);
    EXPECT_FLOAT_EQ (events[0].level, 0.5f);
    EXPECT_EQ (ProcessorProbe::samplePosition (*p), 3 * block);

    // Notes of the block just run: generator A's, then B's, at their own samples.
    using zirlin::dsp::BirdShimmerProbe;
    using zirlin::dsp::EngineProbe;
    auto& a = EngineProbe::generatorA (ProcessorProbe::engine (*p));
    auto& b = EngineProbe::generatorB (ProcessorProbe::engine (*p));
    BirdShimmerProbe::eventCount (a) = 2;
    BirdShimmerProbe::events (a)[0] = { 2600.0f, 0.2f, 5, 1 };
    BirdShimmerProbe::events (a)[1] = { 3100.0f, 0.3f, 70, 0 };
    BirdShimmerProbe::eventCount (b) = 1;
    BirdShimmerProbe::events (b)[0] = { 1800.0f, 0.1f, 12, 1 };
    // The probes replace the generators' note lists with known ones. The input peak is zeroed so
    // that publishing adds no onset. publishBlock is then called directly for a block of 480
    // samples.
    EngineProbe::inputPeak (ProcessorProbe::engine (*p)) = 0.0f;
    ProcessorProbe::publishBlock (*p, block);
    events = drainEvents (*p);
    // Events come out by generator, A's notes and then B's, in stored order. Their positions are
    // therefore 1445, 1510 and 1452, which are not sorted by time.
    ASSERT_EQ (events.size(), 3u);
    const int generators[] = { 0, 0, 1 };
    const juce::int64 offsets[] = { 5, 70, 12 };
    const float frequencies[] = { 2600.0f, 3100.0f, 1800.0f };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (events[i].kind, ListenEvent::birdNote);
        EXPECT_EQ (events[i].generator, generators[i]);
        EXPECT_EQ (events[i].samplePosition, 3 * block + offsets[i]);
        EXPECT_EQ (events[i].frequency, frequencies[i]);
    }
    EXPECT_EQ (events[0].voice, 1);
    EXPECT_EQ (events[2].level, 0.1f);
}

TEST (Listening, QueueHoldsAtMost255RecordsAndDropsTheRest)
{
    auto p = preparedProcessor();
    for (int i = 0; i < 300; ++i)
    {
        ListenEvent e;
        e.samplePosition = i;
        ProcessorProbe::pushEvent (*p, e);
    }
    auto events = drainEvents (*p);
    // Only the first 255 pushes are kept, in order, and the 45 later pushes are dropped rather
    // than overwriting older records.
    ASSERT_EQ (events.size(), 255u);
    EXPECT_EQ (events.front().samplePosition, 0);
    EXPECT_EQ (events.back().samplePosition, 254);

    // Space freed by the reader is used again.
    ProcessorProbe::pushEvent (*p, {});
    EXPECT_EQ (ProcessorProbe::eventsWaiting (*p), 1);
}

// The engine runs the band analysers beside its own work, chunk by chunk; what they
// publish must be what the analysers give sample by sample on the block as it came in.
TEST (Listening, BandsMatchAPlainAnalysisBitForBit)
{
    for (const auto channels : { 2, 1 })
    {
        auto p = std::make_unique<ZirlinAudioProcessor>();
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::mono());
            ASSERT_TRUE (p->setBusesLayout (layout));
        }
        p->prepareToPlay (rate, 512);
        // The reference copies each filter after preparation, so it starts from the same
        // coefficients and state as the processor.
        std::array<zirlin::BandFilter, 7> reference;
        for (int band = 0; band < 7; ++band)
            reference[(size_t) band] = ProcessorProbe::bandFilter (*p, band);
        float held[7] {};

        juce::Random random (5);
        // The sizes include 0, sizes on each side of 32, and 1000, which is more than the 512
        // given at preparation.
        const int sizes[] { 1, 31, 32, 33, 100, 0, 480, 7, 512, 1000 };
        for (int k = 0; k < 30; ++k)
        {
            const auto n = sizes[k % 10];
            juce::AudioBuffer<float> b (channels, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    b.setSample (c, i, 0.3f + 0.5f * std::sin (0.05f * (float) (i + 7 * c)) + 0.2f * random.nextFloat());
            // Block 12 has size 32, so sample 3 of the last channel becomes NaN.
            if (k == 12 && n > 3)
                b.setSample (channels - 1, 3, std::numeric_limits<float>::quiet_NaN()); // one bad sample on one side

            float sums[7] {};
            for (int i = 0; i < n; ++i)
            {
                // A stereo input is analysed as the average of its two channels.
                const auto x = channels == 2 ? (b.getSample (0, i) + b.getSample (1, i)) * 0.5f : b.getSample (0, i);
                for (size_t band = 0; band < 7; ++band)
                {
                    auto& f = reference[band];
                    const auto v3 = x - f.ic2;
                    // The steps use std::fma in the same order as the processor, since bit-for-bit
                    // equality needs identical rounding. Each state update is 2v minus the old
                    // state, and the sum collects v1 squared.
                    const auto v1 = std::fma (f.a2, v3, f.a1 * f.ic1);
                    const auto v2 = std::fma (f.a3, v3, std::fma (f.a2, f.ic1, f.ic2));
                    f.ic1 = std::fma (2.0f, v1, -f.ic1);
                    f.ic2 = std::fma (2.0f, v2, -f.ic2);
                    sums[band] = std::fma (v1, v1, sums[band]);
                }
            }
            // An empty block changes nothing, neither held levels nor filter state.
            if (n >= 1)
            {
                // This gives the hold's decay per block. For example, 480 samples give exp(-480 /
                // 2880), which is about 0.846.
                const auto fall = std::exp ((float) n / (48000.0f * -0.06f));
                for (size_t band = 0; band < 7; ++band)
                {
                    auto& f = reference[band];
                    // Filter state is cleared only after the whole block, once a NaN has run
                    // through it.
                    if (! std::isfinite (f.ic1 + f.ic2))
                        f.ic1 = f.ic2 = 0.0f;
                    auto rms = std::sqrt (sums[band] / (float) n);
                    rms = std::isfinite (rms) ? rms : 0.0f;
                    // The hold rises at once to a louder RMS and otherwise decays by the block's
                    // fall. A NaN block's RMS counts as 0.
                    held[band] = rms > held[band] ? rms : held[band] * fall;
                }
            }

            processBlock (*p, b);
            for (size_t band = 0; band < 7; ++band)
            {
                // The processor's published level and filter state must equal the reference
                // exactly, with no tolerance.
                EXPECT_EQ (p->getBandLevel (band), held[band]) << channels << " channels, block " << k << ", band " << band;
                EXPECT_EQ (ProcessorProbe::bandFilter (*p, band).ic1, reference[band].ic1) << channels << " channels, block " << k;
                EXPECT_EQ (ProcessorProbe::bandFilter (*p, band).ic2, reference[band].ic2) << channels << " channels, block " << k;
            }
        }
    }
}
