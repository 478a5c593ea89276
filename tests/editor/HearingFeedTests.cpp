// What the drawing hears: the queue drained on open, at most 64 events a frame
// in order, and the feed running against a live audio thread.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/HearingFeed.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"

using Hearing = zirlin::ui::VerbDrawing::Hearing;

namespace
{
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
    explicit AudioThread (ZirlinAudioProcessor& p) : processor (p)
    {
        processor.prepareToPlay (48000.0, 256);
        thread = std::thread ([this] { run(); });
    }
    ~AudioThread() { stop = true; thread.join(); }

    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);
        for (int block = 0; ! stop; ++block)
        {
            const float level = (block % 20) < 3 ? 0.8f : 0.01f; // a hit every 20 blocks
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, level * std::sin ((float) (block * 256 + i) * 0.06f) + 0.05f * (random.nextFloat() - 0.5f));
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }

    ZirlinAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};
} // namespace

TEST (HearingFeed, OpeningTheEditorDiscardsQueuedEvents)
{
    ZirlinAudioProcessor processor;
    for (int i = 0; i < 300; ++i)
        processor.pushEvent (numbered (i));
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto& drawing = *dynamic_cast<ZirlinAudioProcessorEditor&> (*editor).drawing;

    Hearing h;
    drawing.onHear (h);
    EXPECT_EQ (h.eventCount, 0);
    processor.pushEvent (numbered (1000));
    drawing.onHear (h);
    ASSERT_EQ (h.eventCount, 1);
    EXPECT_EQ (h.events[0].samplePosition, 1000);
}

TEST (HearingFeed, DeliversAtMost64AFrameOldestFirstAcrossTheWrap)
{
    ZirlinAudioProcessor processor;
    int64_t next = 0, expected = 0;
    Hearing h;
    // Several rounds move the ring's positions past its end, so reads wrap.
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < 100; ++i)
            processor.pushEvent (numbered (next++));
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
    processor.inputLevel = 0.25f;
    processor.wetLevel = 0.5f;
    for (int b = 0; b < 7; ++b)
        processor.bandLevels[(size_t) b] = 0.1f * (float) b;
    processor.apvts.getParameter ("decay")->setValueNotifyingHost (1.0f);
    processor.apvts.getParameter ("mix")->setValueNotifyingHost (0.0f);
    Hearing h;
    zirlin::HearingFeed::fill (processor, h);
    EXPECT_EQ (h.inLevel, 0.25f);
    EXPECT_EQ (h.wetLevel, 0.5f);
    EXPECT_EQ (h.bands[6], 0.6f);
    EXPECT_EQ (h.space, 0.5f);
    EXPECT_EQ (h.decay, 12.0f);
    EXPECT_EQ (h.tone, 0.5f);
    EXPECT_EQ (h.mix, 0.0f);
}

TEST (HearingFeed, QueueAcrossThreadsKeepsOrderWholeRecordsAndNoRepeats)
{
    ZirlinAudioProcessor processor;
    constexpr int64_t total = 400000;
    std::atomic<bool> done { false };
    std::thread producer ([&]
    {
        for (int64_t n = 0; n < total; ++n)
        {
            processor.pushEvent (numbered (n));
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
            drawing.frame (juce::Time::getMillisecondCounterHiRes() / 1000.0);
        }
        seenByEarlierWindows = seenHere;
    }
}
