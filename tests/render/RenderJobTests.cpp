// Rendering through the function API: reproducible bird song, the appended
// tail and its decay, formats and channel counts, state files, cancelling.
#include <gtest/gtest.h>

#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "render/RenderTestSupport.h"
#include "tools/render/ProcessorSetup.h"
#include "tools/render/RenderJob.h"

using namespace zirlin::render;
using namespace zirlin::render::test;

namespace
{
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
    EXPECT_NE (render ("f.wav", {}).first, render ("g.wav", {}).first) << "unseeded runs never sing alike";

    const auto [quiet, quietNotes] = render ("d.wav", { "--seed", "11", "--birds", "0" });
    const auto [quietOther, quietOtherNotes] = render ("e.wav", { "--seed", "12", "--birds", "0 %" });
    EXPECT_EQ (quietNotes, 0);
    EXPECT_EQ (quietOtherNotes, 0);
    EXPECT_EQ (quiet, quietOther) << "without birds the seed does not matter";
}

TEST (RenderJob, OutputIsInputPlusTail)
{
    struct Case
    {
        const char* tail; // empty: the effect's own tail
        const char* decay;
        int channels;
        double expectedTail;
    };
    ZirlinAudioProcessor reference;
    reference.parameterStore().getParameter ("decay")->setValueNotifyingHost (reference.parameterStore().getParameter ("decay")->getValueForText ("1.5 s"));
    const Case cases[] = {
        { "", "1.5 s", 1, reference.getTailLengthSeconds() },
        { "", "1.5 s", 2, reference.getTailLengthSeconds() },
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
        juce::StringArray extra { "--decay", c.decay };
        if (*c.tail != 0)
            extra.addArray ({ "--tail", c.tail });

        const auto report = renderOk (optionsFor (in, out, extra));
        const auto expected = 8000 + (juce::int64) std::llround (c.expectedTail * rate);
        EXPECT_EQ (report.outputSamples, expected);
        const auto written = readAudio (out);
        EXPECT_EQ (written.samples.getNumSamples(), expected);
        EXPECT_EQ (written.samples.getNumChannels(), c.channels);
        EXPECT_EQ (written.sampleRate, rate);
    }
}

TEST (RenderJob, ImpulseTailDecays)
{
    ScratchDir scratch;
    const auto in = scratch.file ("impulse.wav");
    const auto out = scratch.file ("tail.wav");
    constexpr double rate = 48000.0;
    writeAudio (in, 2, rate, 24, 4800, [] (int, int i) { return i == 0 ? 0.9f : 0.0f; });

    renderOk (optionsFor (in, out, { "--birds", "0", "--mix", "100 %", "--decay", "2 s", "--seed", "1" }));
    const auto result = readAudio (out).samples;
    const int window = (int) (0.1 * rate);
    const double first = energy (result, 0, window);
    const double last = energy (result, result.getNumSamples() - window, window);
    EXPECT_GT (first, 0.0);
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
    EXPECT_EQ (parameterReport (loaded), parameterReport (saved));
    for (const auto& spec : zirlin::Parameters::table)
        EXPECT_EQ (loaded.parameterStore().getRawParameterValue (spec.id)->load(), saved.parameterStore().getRawParameterValue (spec.id)->load()) << spec.id;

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
    monitor.progress = [&] (juce::int64 done, juce::int64) { seen = done; cancel = done >= 2048; };

    const auto report = renderFile (optionsFor (in, out, { "--block", "1024" }), monitor);
    EXPECT_EQ (report.status.code, ExitCode::interrupted);
    EXPECT_EQ (seen, 2048);
    EXPECT_EQ (out.loadFileAsString(), "keep me");
    EXPECT_EQ (scratch.listing(), before);
}
