// Rendering through the function API: reproducible bird song, the appended
// tail and its decay, formats and channel counts, state files, cancelling.
#include <gtest/gtest.h>

#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "render/RenderTestSupport.h"
#include "tools/render/ProcessorSetup.h"
#include "tools/render/RenderJob.h"
#include "tools/render/TailWatch.h"

using namespace zirlin::render;
using namespace zirlin::render::test;

namespace
{
// Runs INPUT, OUTPUT and the extra arguments through the real parser; a parse failure is recorded
// as a test failure, but the options are returned anyway.
Options optionsFor (const juce::File& in, const juce::File& out, juce::StringArray extra = {})
{
    juce::StringArray args { in.getFullPathName(), out.getFullPathName() };
    args.addArray (extra);
    const auto parsed = parseCommandLine (args);
    EXPECT_TRUE (parsed.status.ok()) << parsed.status.message;
    return parsed.options;
}

RenderReport renderOk (const Options& options)
{
    auto report = renderFile (options);
    EXPECT_TRUE (report.status.ok()) << report.status.message;
    return report;
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

// Sum of squares over every channel for samples start to start + length, accumulated in double;
// the window is not bounds-checked, so callers must keep it inside the buffer.
double energy (const juce::AudioBuffer<float>& b, int start, int length)
{
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = start; i < start + length; ++i)
            sum += (double) b.getSample (c, i) * b.getSample (c, i);
    return sum;
}
} // namespace

TEST (RenderJob, SeedMakesTheBirdSongReproducible)
{
    ScratchDir scratch;
    const auto in = scratch.file ("in.wav");
    writeTestSignal (in, 2, 44100.0, 3.0);
    // Renders to the named file and returns the file's bytes together with the reported bird-note
    // count.
    const auto render = [&] (const char* name, juce::StringArray extra)
    {
        const auto out = scratch.file (name);
        const auto report = renderOk (optionsFor (in, out, extra));
        return std::make_pair (bytesOf (out), report.birdNotes);
    };

    const auto [first, firstNotes] = render ("a.wav", { "--seed", "11" });
    const auto [again, againNotes] = render ("b.wav", { "--seed", "11" });
    const auto other = render ("c.wav", { "--seed", "12" }).first;
    ASSERT_GT (firstNotes, 0) << "the birds sing along with this signal";
    EXPECT_EQ (first, again);
    EXPECT_EQ (firstNotes, againNotes);
    EXPECT_NE (first, other) << "another seed sings another song";
    // Two runs without --seed must differ, so an unseeded run does not reuse one fixed seed.
    EXPECT_NE (render ("f.wav", {}).first, render ("g.wav", {}).first) << "unseeded runs never sing alike";

    const auto [quiet, quietNotes] = render ("d.wav", { "--seed", "11", "--birds", "0" });
    // "0" and "0 %" must both parse to no birds at all.
    const auto [quietOther, quietOtherNotes] = render ("e.wav", { "--seed", "12", "--birds", "0 %" });
    EXPECT_EQ (quietNotes, 0);
    EXPECT_EQ (quietOtherNotes, 0);
    EXPECT_EQ (quiet, quietOther) << "without birds the seed does not matter";
}

// With an explicit --tail the output length is the input plus round(tail × rate), however long the
// decay is.
TEST (RenderJob, OutputIsInputPlusTail)
{
    struct Case
    {
        const char* tail;
        const char* decay;
        int channels;
        double expectedTail;
    };
    // 0.5 s at 16 kHz is 8000 input samples; "2,5" must parse as 2.5 s, giving 8000 + 40000 =
    // 48000, and "250 ms" gives 8000 + 4000 = 12000.
    const Case cases[] = {
        { "0.75", "1.5 s", 1, 0.75 },
        { "2,5", "1.5 s", 2, 2.5 },
        { "0.75", "1.5 s", 2, 0.75 },
        { "250 ms", "12 s", 1, 0.25 },
        { "0", "1.5 s", 2, 0.0 },
    };

    ScratchDir scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, tail '" + c.tail + "'");
        const auto in = scratch.file ("in.wav");
        const auto out = scratch.file ("out.wav");
        constexpr double rate = 16000.0;
        writeTestSignal (in, c.channels, rate, 0.5);
        juce::StringArray extra { "--decay", c.decay, "--tail", c.tail };

        const auto report = renderOk (optionsFor (in, out, extra));
        const auto expected = 8000 + (juce::int64) std::llround (c.expectedTail * rate);
        EXPECT_EQ (report.outputSamples, expected);
        const auto written = readAudio (out);
        EXPECT_EQ (written.samples.getNumSamples(), expected);
        EXPECT_EQ (written.samples.getNumChannels(), c.channels);
        EXPECT_EQ (written.sampleRate, rate);
    }
}

TEST (RenderJob, WithoutATailGivenTheOutputRunsDownToTheFormatsFloor)
{
    ScratchDir scratch;
    const auto in = scratch.file ("loud.wav");
    constexpr double rate = 8000.0;
    // Deterministic noise: (i × 7919 + c × 104729) mod 2001 runs 0 to 2000, minus 1000 gives -1000
    // to 1000, and × 0.0009 gives about ±0.9; 4000 samples is 0.5 s at 8 kHz.
    writeAudio (in, 2, rate, 16, 4000, [] (int c, int i) { return (float) ((i * 7919 + c * 104729) % 2001 - 1000) * 0.0009f; });
    // A processor with the same 4 s decay, used only to read the tail length the effect itself
    // reports.
    ZirlinAudioProcessor reference;
    auto& decay = *reference.parameterStore().getParameter ("decay");
    decay.setValueNotifyingHost (decay.getValueForText ("4 s"));

    struct Case { const char* bits; double floorDb; };
    double previousTail = 0.0;
    for (const auto& c : { Case { "16", -96.0 }, Case { "24", -120.0 } })
    {
        SCOPED_TRACE (juce::String (c.bits) + "-bit output");
        const auto out = scratch.file (juce::String ("tail") + c.bits + ".wav");
        renderOk (optionsFor (in, out, { "--decay", "4 s", "--mix", "100 %", "--seed", "3", "--bits", c.bits }));
        const auto result = readAudio (out).samples;
        // Tail in seconds: the samples written beyond the 4000 input samples, divided by the rate.
        const double tail = (double) (result.getNumSamples() - 4000) / rate;
        // The effect's own tail length ends while a loud input is still audible.
        EXPECT_GT (tail, reference.getTailLengthSeconds() + 1.0);
        EXPECT_GT (tail, previousTail) << "a deeper format has a lower floor";
        previousTail = tail;

        // -96 dB is a gain of about 1.58e-5 and -120 dB is 1e-6; -1000 dB is the level treated as
        // silence.
        const float floor = juce::Decibels::decibelsToGain ((float) c.floorDb, -1000.0f);
        // What the file can hold of a level just below the floor: it rounds to the nearest step.
        const float written = floor + std::ldexp (1.0f, 1 - juce::String (c.bits).getIntValue());
        // The last hold samples must lie below that level, while the 0.1 s (800 samples) just
        // before them must still reach a quarter of the floor, showing that the file does not run
        // long.
        const int hold = (int) std::ceil (TailWatch::holdSeconds * rate);
        const int end = result.getNumSamples();
        EXPECT_LT (result.getMagnitude (end - hold, hold), written) << "it ends below the floor";
        EXPECT_GE (result.getMagnitude (end - hold - (int) rate / 10, (int) rate / 10), floor * 0.25f)
            << "and no later than it needs to";
    }
}

// A TailWatch at 1000 Hz, fed ten-sample blocks: the first 100 samples are loud, then tailLevel
// until loudUntil, then 1e-7; finished is asked before each block, and the test expects the end
// either hold samples after the last loud sample or at the cap.
TEST (RenderJob, TailWatchEndsAfterAQuietStretchOrAtTheCap)
{
    constexpr double rate = 1000.0;
    const int hold = (int) std::ceil (TailWatch::holdSeconds * rate);
    struct Case { const char* what; int bits; float tailLevel; juce::int64 loudUntil; juce::int64 expectedEnd; };
    const Case cases[] = {
        { "quiet at once (16-bit)", 16, 1.0e-5f, 100, 100 + hold },
        { "loud a while (16-bit)", 16, 2.0e-5f, 700, 700 + hold },
        { "the same level is audible at 24 bits", 24, 1.0e-5f, 700, 700 + hold },
        { "never quiet", 24, 0.5f, 1000000, 100 + (juce::int64) (TailWatch::maxSeconds * rate) },
    };
    for (const auto& c : cases)
    {
        TailWatch watch (100, rate, c.bits);
        juce::AudioBuffer<float> block (1, 10);
        juce::int64 done = 0;
        while (! watch.finished (done))
        {
            for (int i = 0; i < 10; ++i)
                block.setSample (0, i, done + i < 100 ? 0.5f : (done + i < c.loudUntil ? c.tailLevel : 1.0e-7f));
            watch.heard (block, done);
            done += 10;
        }
        EXPECT_EQ (done, c.expectedEnd) << c.what;
    }
}

TEST (RenderJob, ImpulseTailDecays)
{
    ScratchDir scratch;
    const auto in = scratch.file ("impulse.wav");
    const auto out = scratch.file ("tail.wav");
    constexpr double rate = 48000.0;
    // A single 0.9 impulse at sample 0 in 4800 samples (0.1 s); with birds off, only the reverb's
    // response follows it.
    writeAudio (in, 2, rate, 24, 4800, [] (int, int i) { return i == 0 ? 0.9f : 0.0f; });

    renderOk (optionsFor (in, out, { "--birds", "0", "--mix", "100 %", "--decay", "2 s", "--seed", "1" }));
    const auto result = readAudio (out).samples;
    const int window = (int) (0.1 * rate);
    const double first = energy (result, 0, window);
    const double last = energy (result, result.getNumSamples() - window, window);
    EXPECT_GT (first, 0.0);
    // An energy ratio of 1e-4 is 40 dB of decay between the first and the last 0.1 s.
    EXPECT_LT (last, first * 1.0e-4) << "the tail dies away by its end";
}

TEST (RenderJob, SampleFormatFollowsInputUnlessAsked)
{
    struct Case
    {
        int inputBits; // 32: float
        const char* output;
        const char* bits; // empty: default
        int expectedBits;
        bool expectFloat;
    };
    // When no depth is asked for, the output follows the input; float into FLAC falls back to
    // 24-bit, and an explicit --bits overrides the input.
    const Case cases[] = {
        { 16, "out.wav", "", 16, false },
        { 24, "out.flac", "", 24, false },
        { 32, "out.wav", "", 32, true },
        { 32, "out.flac", "", 24, false }, // FLAC has no float: the deepest it has
        { 24, "out.aiff", "16", 16, false },
        { 16, "out.wav", "32f", 32, true },
    };

    ScratchDir scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.inputBits) + " bits -> " + c.output + " --bits '" + c.bits + "'");
        const auto in = scratch.file ("in.wav");
        const auto out = scratch.file (c.output);
        // 0.1 s at 22050 Hz is 2205 samples, and with a tail of 0 the output has exactly that
        // many.
        writeTestSignal (in, 2, 22050.0, 0.1, c.inputBits);
        juce::StringArray extra { "--tail", "0" };
        if (*c.bits != 0)
            extra.addArray ({ "--bits", c.bits });

        renderOk (optionsFor (in, out, extra));
        const auto written = readAudio (out);
        EXPECT_EQ (written.bits, c.expectedBits);
        EXPECT_EQ (written.isFloat, c.expectFloat);
        EXPECT_EQ (written.samples.getNumSamples(), 2205);
    }
}

TEST (RenderJob, StateFileRoundTripThenOverrides)
{
    ScratchDir scratch;
    ZirlinAudioProcessor saved;
    const std::pair<const char*, const char*> texts[] = {
        { "space", "81 %" }, { "decay", "750 ms" }, { "tone", "0.2" }, { "birds", "9 %" },
        { "chatter", "64" }, { "sensitivity", "-41 dB" }, { "mix", "77 %" },
    };
    // Each value goes through getValueForText, so units such as "750 ms", "-41 dB" and "%" are
    // parsed as a user would type them.
    for (auto [id, text] : texts)
        saved.parameterStore().getParameter (id)->setValueNotifyingHost (saved.parameterStore().getParameter (id)->getValueForText (text));
    juce::MemoryBlock blob;
    saved.getStateInformation (blob);
    const auto stateFile = scratch.file ("saved.state");
    stateFile.replaceWithData (blob.getData(), blob.getSize());

    Options options;
    options.stateFile = stateFile;
    ZirlinAudioProcessor loaded;
    ASSERT_TRUE (configureProcessor (loaded, options).ok());
    // A state file alone must reproduce both the printed report and every raw value.
    EXPECT_EQ (parameterReport (loaded), parameterReport (saved));
    for (const auto& row : zirlin::Parameters::table)
        EXPECT_EQ (loaded.parameterStore().getRawParameterValue (row.id)->load(), saved.parameterStore().getRawParameterValue (row.id)->load()) << row.id;

    // One text override changes mix only; space and the others still come from the state file.
    options.parameterTexts = { { "mix", "5 %" } };
    ZirlinAudioProcessor overridden;
    ASSERT_TRUE (configureProcessor (overridden, options).ok());
    EXPECT_EQ (overridden.parameterStore().getParameter ("mix")->getCurrentValueAsText(), "5 %");
    EXPECT_EQ (overridden.parameterStore().getRawParameterValue ("space")->load(), saved.parameterStore().getRawParameterValue ("space")->load());
}

TEST (RenderJob, CancelledJobLeavesNothingBehind)
{
    ScratchDir scratch;
    const auto in = scratch.file ("in.wav");
    const auto out = scratch.file ("out.wav");
    writeTestSignal (in, 1, 8000.0, 1.0);
    out.replaceWithText ("keep me");
    const auto before = scratch.listing();

    std::atomic<bool> cancel { false };
    RenderMonitor monitor;
    monitor.cancel = &cancel;
    juce::int64 seen = 0;
    // cancel is assigned on every call, so it turns true at the first report of at least 2048
    // samples: after the second 1024-sample block.
    monitor.progress = [&] (juce::int64 done, juce::int64) { seen = done; cancel = done >= 2048; };

    const auto report = renderFile (optionsFor (in, out, { "--block", "1024" }), monitor);
    EXPECT_EQ (report.status.code, ExitCode::interrupted);
    // seen staying at exactly 2048 shows that no further block was reported after cancel was set.
    EXPECT_EQ (seen, 2048);
    EXPECT_EQ (out.loadFileAsString(), "keep me");
    EXPECT_EQ (scratch.listing(), before);
}
