// Cost of a bird generator (with its listener) and of the pitch tracker at
// 48 kHz, per sample (items per second = samples per second).
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/birds/BirdShimmer.h"
#include "dsp/analysis/PitchTracker.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Ten seconds of a loud tone with a little noise: enough to keep both voices singing. */
std::vector<float> makeInput()
{
    std::vector<float> input (10 * (size_t) sampleRate);
    juce::Random random (1);
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = 0.5f * std::sin (juce::MathConstants<float>::twoPi * 330.0f * (float) n / (float) sampleRate)
                 + 0.05f * (2.0f * random.nextFloat() - 1.0f);
    return input;
}

void generatorProcess (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto input = makeInput();
    zirlin::dsp::BirdShimmer generator;
    zirlin::dsp::Listener listener;
    generator.setKind ((int) state.range (0));
    generator.applyKind();
    generator.setSeed (1);
    generator.prepare (sampleRate, blockSize);
    listener.prepare (sampleRate);

    size_t n = 0;
    int notes = 0;
    float sink = 0.0f;
    for (auto _ : state)
    {
        generator.startBlock();
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = input[n];
            n = n + 1 < input.size() ? n + 1 : 0;
            float left, right;
            listener.hear (&x, &x, 1);
            generator.process (listener, left, right);
            sink += left + right;
        }
        notes += generator.getNoteEvents().size();
    }
    benchmark::DoNotOptimize (sink);
    state.SetItemsProcessed (state.iterations() * blockSize);
    // Evidence that the voices were singing, not idling.
    state.counters["notesPerSecond"] = (double) notes * sampleRate / ((double) state.iterations() * blockSize);
}
BENCHMARK (generatorProcess)->Arg (0)->Arg (1)->ArgName ("kind");

void trackerPushSample (benchmark::State& state)
{
    const auto input = makeInput();
    zirlin::dsp::PitchTracker tracker;
    tracker.prepare (sampleRate);

    size_t n = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            tracker.pushSample (input[n]);
            n = n + 1 < input.size() ? n + 1 : 0;
        }
        benchmark::DoNotOptimize (tracker.pitch);
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (trackerPushSample);
} // namespace
