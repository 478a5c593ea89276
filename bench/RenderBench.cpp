// Offline rendering speed: a ten-second stereo file through the render tool's
// job (read, process, write), reported as a multiple of real time.
#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "tools/render/RenderJob.h"

namespace
{
// Writes a ten-second stereo 24-bit WAV into a new temporary directory when constructed, and
// deletes that directory with everything in it when destroyed.
struct RenderFiles
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int seconds = 10;

    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zirlin-render-bench", "");
    juce::File input = dir.getChildFile ("in.wav");
    juce::File output = dir.getChildFile ("out.wav");

    RenderFiles()
    {
        dir.createDirectory();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (input), sampleRate, 2, 24, {}, 0));
        // One second at a time; 440 Hz fits exactly 440 cycles in 48000 samples, so restarting the
        // tone at i = 0 each second leaves no seam.
        juce::AudioBuffer<float> block (2, (int) sampleRate);
        juce::Random random (3);
        for (int s = 0; s < seconds; ++s)
        {
            // Bursts of noise, a tone under them: onsets and a pitch for the birds.
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                // Noise fills the first 12000 samples, a quarter second, of every second.
                const float burst = i < 12000 ? 0.3f * (random.nextFloat() - 0.5f) : 0.0f;
                const float tone = 0.2f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / (float) sampleRate);
                block.setSample (0, i, burst + tone);
                block.setSample (1, i, burst - tone);
            }
            writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
        }
    }

    ~RenderFiles() { dir.deleteRecursively(); }
};

void renderTenSecondFile (benchmark::State& state)
{
    // Static, so the file is written once, on the first run, shared by every block size, and
    // removed at program exit.
    static RenderFiles files;
    zirlin::render::Options options;
    options.input = files.input;
    options.output = files.output;
    options.blockSize = (int) state.range (0);
    options.tailSeconds = 0.0;
    options.seed = 1;

    double audioSeconds = 0.0;
    for (auto _ : state)
    {
        const auto report = zirlin::render::renderFile (options);
        if (! report.status.ok())
            state.SkipWithError (report.status.message.toRawUTF8());
        audioSeconds += report.outputSeconds();
    }
    // kIsRate divides the summed audio seconds by the elapsed time, so 20 means twenty seconds of
    // audio rendered per second.
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

// UseRealTime makes that elapsed time wall-clock time, which includes the job's file reading and
// writing.
BENCHMARK (renderTenSecondFile)->Arg (64)->Arg (512)->Arg (4096)->Unit (benchmark::kMillisecond)->UseRealTime();
