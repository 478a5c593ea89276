// What the drawing hears: the queue drained on open, at most 64 events a frame
// in order, and the feed running against a live audio thread.
#include <atomic>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/HearingFeed.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "support/ProcessorProbe.h"
#include "ui/VerbDrawingTestSupport.h"

using Hearing = zirlin::ui::VerbDrawing::Hearing;

namespace
{
// Every field is derived from n, so a reader can check from samplePosition alone that a record is
// whole and in order. For n = 6: level 6, frequency 12, generator 0, voice 1.
zirlin::ListenEvent numbered (int64_t n)
{
    zirlin::ListenEvent e;
    e.kind = zirlin::ListenEvent::birdNote;
    e.samplePosition = n;
    e.level = (float) n;
    e.frequency = (float) (2 * n);
    e.generator = (int32_t) (n & 1);
    e.voice = (int32_t) ((n >> 1) & 1);
    return e;
}

/** Runs processBlock with loud, bursty input on its own thread until stopped. */
struct AudioThread
{
    // The processor is prepared at 48 kHz with 256-sample blocks before the thread starts, so
    // processBlock never runs unprepared.
    explicit AudioThread (ZirlinAudioProcessor& p) : processor (p)
    {
        processor.prepareToPlay (48000.0, 256);
        thread = std::thread ([this] { run(); });
    }
    // stop is atomic, so run sees it between blocks. join waits for the current block to finish
    // before the processor reference stops being used.
    ~AudioThread() { stop = true; thread.join(); }

    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);
        for (int block = 0; ! stop; ++block)
        {
            // Three blocks in each twenty carry a 0.8 sine and the rest 0.01, plus small noise.
            // The jumps in level give the processor onsets to report.
            const float level = (block % 20) < 3 ? 0.8f : 0.01f; // a hit every 20 blocks
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, level * std::sin ((float) (block * 256 + i) * 0.06f) + 0.05f * (random.nextFloat() - 0.5f));
            processor.processBlock (buffer, midi);
            // Counts finished blocks; the live test requires more than 100 in its three seconds.
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }

    ZirlinAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    // Declared after stop and blocks, so both are built before the thread starts and reads them in
    // run.
    std::thread thread;
};
} // namespace

TEST (HearingFeed, OpeningTheEditorDiscardsQueuedEvents)
{
    ZirlinAudioProcessor processor;
    // 300 events are queued before any editor exists. Opening one must discard them all, so the
    // first onHear sees none and the next sees only event 1000.
    for (int i = 0; i < 300; ++i)
        ProcessorProbe::pushEvent (processor, numbered (i));
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto& drawing = *dynamic_cast<ZirlinAudioProcessorEditor&> (*editor).drawing;

    Hearing h;
    drawing.onHear (h);
    EXPECT_EQ (h.eventCount, 0);
    ProcessorProbe::pushEvent (processor, numbered (1000));
    drawing.onHear (h);
    ASSERT_EQ (h.eventCount, 1);
    EXPECT_EQ (h.events[0].samplePosition, 1000);
}

TEST (HearingFeed, DeliversAtMost64AFrameOldestFirstAcrossTheWrap)
{
    ZirlinAudioProcessor processor;
    // next numbers the pushed events, and expected is the number the reader must see next.
    int64_t next = 0, expected = 0;
    Hearing h;
    // Several rounds move the ring's positions past its end, so reads wrap.
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < 100; ++i)
            ProcessorProbe::pushEvent (processor, numbered (next++));
        // Each round's 100 events come out as 64, then the remaining 36, then none, always in push
        // order.
        for (int want : { 64, 36, 0 })
        {
            zirlin::HearingFeed::fill (processor, h);
            ASSERT_EQ (h.eventCount, want);
            for (int i = 0; i < h.eventCount; ++i)
            {
                const auto& e = h.events[(size_t) i];
                EXPECT_EQ (e.samplePosition, expected);
                EXPECT_EQ (e.frequency, 2.0f * (float) expected);
                ++expected;
            }
        }
    }
}

TEST (HearingFeed, CopiesLevelsAndFourParameters)
{
    ZirlinAudioProcessor processor;
    float bands[7];
    for (int b = 0; b < 7; ++b)
        bands[b] = 0.1f * (float) b;
    ProcessorProbe::publishLevels (processor, 0.25f, 0.5f, bands);
    // Values are normalized. Decay at 1 must read back as 12 seconds and mix at 0 as 0, while the
    // untouched space and tone read 0.5.
    processor.parameterStore().getParameter ("decay")->setValueNotifyingHost (1.0f);
    processor.parameterStore().getParameter ("mix")->setValueNotifyingHost (0.0f);
    Hearing h;
    zirlin::HearingFeed::fill (processor, h);
    EXPECT_EQ (h.inLevel, 0.25f);
    EXPECT_EQ (h.wetLevel, 0.5f);
    // EXPECT_EQ compares floats exactly, so each copied value must arrive unchanged.
    EXPECT_EQ (h.bands[6], 0.6f);
    EXPECT_EQ (h.space, 0.5f);
    EXPECT_EQ (h.decay, 12.0f);
    EXPECT_EQ (h.tone, 0.5f);
    EXPECT_EQ (h.mix, 0.0f);
}

TEST (HearingFeed, QueueAcrossThreadsKeepsOrderWholeRecordsAndNoRepeats)
{
    ZirlinAudioProcessor processor;
    // The checks allow gaps, since positions need only increase and the count only stay within
    // total. What they forbid is repeats, reordering and torn records.
    constexpr int64_t total = 400000;
    std::atomic<bool> done { false };
    std::thread producer ([&]
    {
        for (int64_t n = 0; n < total; ++n)
        {
            ProcessorProbe::pushEvent (processor, numbered (n));
            // Yields every 64 pushes so the consumer gets time to drain.
            if ((n & 63) == 0)
                std::this_thread::yield();
        }
        done = true;
    });

    Hearing h;
    int64_t last = -1, received = 0;
    bool drained = false;
    while (! drained)
    {
        // done is read before fill. If it was already set, every push came before this fill, so an
        // empty fill proves the queue is drained. Reading done after the fill could end the loop
        // while events remain.
        const bool finished = done.load();
        zirlin::HearingFeed::fill (processor, h);
        for (int i = 0; i < h.eventCount; ++i)
        {
            const auto& e = h.events[(size_t) i];
            ASSERT_GT (e.samplePosition, last);
            ASSERT_EQ (e.level, (float) e.samplePosition);
            ASSERT_EQ (e.frequency, 2.0f * (float) e.samplePosition);
            ASSERT_EQ (e.generator, (int32_t) (e.samplePosition & 1));
            last = e.samplePosition;
            ++received;
        }
        drained = finished && h.eventCount == 0;
    }
    producer.join();
    EXPECT_GT (received, 1000);
    EXPECT_LE (received, total);
}

TEST (HearingFeed, LiveProcessorEventsArriveInOrder)
{
    ZirlinAudioProcessor processor;
    // Real processBlock calls run on another thread while this one polls about every 16 ms, like a
    // frame loop.
    AudioThread audio (processor);
    Hearing h;
    int onsets = 0, notes = 0;
    int64_t lastOnset = -1;
    const auto end = juce::Time::getMillisecondCounterHiRes() + 3000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        zirlin::HearingFeed::fill (processor, h);
        for (int i = 0; i < h.eventCount; ++i)
        {
            const auto& e = h.events[(size_t) i];
            ASSERT_TRUE (e.kind == zirlin::ListenEvent::onset || e.kind == zirlin::ListenEvent::birdNote);
            ASSERT_TRUE (std::isfinite (e.level) && std::isfinite (e.frequency));
            if (e.kind == zirlin::ListenEvent::onset)
            {
                // Onset positions must rise strictly. Bird notes may share the latest onset's
                // position but must not precede it.
                ASSERT_GT (e.samplePosition, lastOnset);
                lastOnset = e.samplePosition;
                ++onsets;
            }
            else
            {
                ASSERT_GE (e.samplePosition, lastOnset);
                ++notes;
            }
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (16));
    }
    EXPECT_GT (audio.blocks.load(), 100);
    EXPECT_GT (onsets, 2);
    ::testing::Test::RecordProperty ("notes", notes);
}

TEST (HearingFeed, EditorCreatedAndDestroyedWhileAudioRuns)
{
    ZirlinAudioProcessor processor;
    AudioThread audio (processor);
    // Holds the highest position consumed by all earlier editors. Each new editor discards what
    // was queued, so it may only deliver later events.
    int64_t seenByEarlierWindows = -1;
    for (int i = 0; i < 100; ++i)
    {
        int64_t seenHere = seenByEarlierWindows;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto& drawing = *dynamic_cast<ZirlinAudioProcessorEditor&> (*editor).drawing;
        Hearing h;
        for (int frame = 0; frame < 3; ++frame)
        {
            drawing.onHear (h);
            for (int k = 0; k < h.eventCount; ++k)
            {
                // Nothing consumed by an earlier window comes back in a new one.
                ASSERT_GT (h.events[(size_t) k].samplePosition, seenByEarlierWindows);
                seenHere = std::max (seenHere, h.events[(size_t) k].samplePosition);
            }
            // The frame time is the hi-res millisecond counter converted to seconds.
            drawing.frame (juce::Time::getMillisecondCounterHiRes() / 1000.0);
        }
        seenByEarlierWindows = seenHere;
    }
}

// A host may automate NaN or infinity and a broken input may publish it: with every
// value the feed reads poisoned on alternate frames, among loud frames with onsets and
// bird notes, the drawing stays finite, inside its space, and paints.
TEST (HearingFeed, NonFiniteValuesNeverReachTheDrawing)
{
    const float poisons[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
    for (const float poison : poisons)
    {
        ZirlinAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto& drawing = *dynamic_cast<ZirlinAudioProcessorEditor&> (*editor).drawing;
        zirlin::ui::VerbDrawingProbe p (drawing);

        double t = 1.0;
        for (int frame = 0; frame < 240; ++frame)
        {
            // Odd frames send poison into every level, band, parameter and event value, and even
            // frames send sane ones. The last frame, 239, is poisoned.
            const bool poisoned = frame % 2 == 1;
            const auto value = [&] (float sane) { return poisoned ? poison : sane; };
            float bands[ZirlinAudioProcessor::numBands];
            for (int b = 0; b < ZirlinAudioProcessor::numBands; ++b)
                bands[b] = value (0.05f * (float) (1 + (frame / 20 + b) % 7));
            ProcessorProbe::publishLevels (processor, value (0.5f), value (0.3f), bands);
            for (auto* id : { "space", "decay", "tone", "birds", "chatter", "sensitivity", "mix" })
                processor.parameterStore().getRawParameterValue (id)->store (value (0.5f));

            zirlin::ListenEvent onset, note;
            onset.kind = zirlin::ListenEvent::onset;
            onset.level = value (0.4f);
            note.kind = zirlin::ListenEvent::birdNote;
            note.level = value (0.3f);
            note.frequency = value (2500.0f);
            note.generator = frame % 2;
            // An onset every 7th frame and a note every 3rd, so frames that are multiples of 21
            // carry both, poisoned on odd ones and clean on even ones.
            if (frame % 7 == 0)
                ProcessorProbe::pushEvent (processor, onset);
            if (frame % 3 == 0)
                ProcessorProbe::pushEvent (processor, note);

            drawing.frame (t);
            // Time starts at 1 s and advances 1/30 s per frame.
            t += 1.0 / 30.0;
        }

        const auto inside = [] (float x, float lo, float hi) { return std::isfinite (x) && x >= lo && x <= hi; };
        EXPECT_TRUE (p.awake) << poison;
        EXPECT_TRUE (inside (p.presence, 0.0f, 1.0f) && inside (p.flash, 0.0f, 1.0f)) << poison;
        for (float b : p.picture.bands)
            ASSERT_TRUE (std::isfinite (b)) << poison;
        for (float v : p.ringProfile)
            ASSERT_TRUE (std::isfinite (v)) << poison;
        for (const auto& mark : p.marks)
            ASSERT_TRUE (std::isfinite (mark.x) && std::isfinite (mark.y) && std::isfinite (mark.strength)) << poison;
        for (int i = 0; i < p.particleCount; ++i)
        {
            const auto ii = (size_t) i;
            // Both the simulated and the drawn position of every live particle must be finite and
            // within the given bounds.
            ASSERT_TRUE (inside (p.posX[ii], -48.0f, 648.0f) && inside (p.posY[ii], -48.0f, 568.0f)) << poison << " " << i;
            ASSERT_TRUE (inside (p.drawX[ii], -48.0f, 648.0f) && inside (p.drawY[ii], -48.0f, 568.0f)) << poison << " " << i;
        }
        // Painting after the poisoned frames must still yield a valid image.
        const auto picture = drawing.createComponentSnapshot (drawing.getLocalBounds());
        EXPECT_TRUE (picture.isValid());
    }
}
