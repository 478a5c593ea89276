// The render tool's file reading under fuzzing; see FuzzChecks.h.
#include "FuzzChecks.h"

#include <atomic>
#include <cmath>

#include <juce_audio_formats/juce_audio_formats.h>

#include "tools/render/RenderJob.h"

namespace zirlin::fuzz
{
namespace
{
/** A short valid input for runs that fuzz the state file instead. */
void writeValidInput (const juce::File& file)
{
    juce::WavAudioFormat wav;
    if (auto stream = file.createOutputStream())
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), 44100.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> noise (1, 4410);
        juce::Random random (3);
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (0, i, random.nextFloat() - 0.5f);
        writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples());
    }
}
} // namespace

std::string checkRenderInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return {};
    const char* kinds[] = { ".wav", ".aiff", ".flac", ".state" };
    const auto kind = juce::String (kinds[data[0] % 4]);
    const juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto file = folder.getFile().getChildFile ("input" + kind);
    file.replaceWithData (data + 1, size - 1);

    render::Options options;
    options.input = file;
    if (kind == ".state")
    {
        options.stateFile = file;
        options.input = folder.getFile().getChildFile ("valid.wav");
        writeValidInput (options.input);
    }
    options.output = folder.getFile().getChildFile ("output.wav");
    options.tailSeconds = 0.0;
    options.seed = 1;

    // A damaged header may claim hours of audio: a second of it says as much.
    std::atomic<bool> cancel { false };
    render::RenderMonitor monitor;
    monitor.cancel = &cancel;
    monitor.progress = [&] (juce::int64 done, juce::int64) { cancel = cancel || done >= 48000; };
    const auto report = render::renderFile (options, monitor);
    folder.getFile().deleteRecursively();

    if (! std::isfinite (report.peak))
        return "the render wrote a non-finite sample";
    return {};
}
} // namespace zirlin::fuzz
