// What a silent instance costs its host's audio thread: processBlock asleep,
// beside the same processor at work on sound, both timed in one run, in turns,
// in thread CPU time.
// Run: build/bench/zirlin-bench --benchmark_filter=SilentInstance
// Instruction counts: valgrind --tool=callgrind on one case, then compare the inclusive
// counts of blockAsleep and blockWorking per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>

#include "plugin/PluginProcessor.h"

namespace
{
double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

std::unique_ptr<ZirlinAudioProcessor> preparedProcessor (double rate, int blockSize)
{
    auto p = std::make_unique<ZirlinAudioProcessor>();
    p->seedBirdSong (1);
    p->prepareToPlay (rate, blockSize);
    return p;
}

// A gliding tone under noise bursts, as a track plays it: the birds sing and the tail rings.
void fillWithSound (juce::AudioBuffer<float>& block, juce::int64 first, double rate)
{
    juce::Random noise (first);
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const auto t = (float) ((double) (first + i) / rate);
        const auto burst = std::fmod (t, 0.25f) < 0.03f ? 0.4f * (noise.nextFloat() - 0.5f) : 0.0f;
        const auto tone = 0.2f * std::sin (6.2831855f * (220.0f + 30.0f * std::sin (t)) * t);
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.setSample (c, i, tone + burst * (c == 0 ? 1.0f : 0.8f));
    }
}

// Kept out of line and apart (the identical twins are not merged), so that an
// instruction count (callgrind) tells the two cases apart in one run as well.
__attribute__ ((noipa)) void blockAsleep (ZirlinAudioProcessor& p, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    p.processBlock (block, midi);
}

__attribute__ ((noipa)) void blockWorking (ZirlinAudioProcessor& p, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    p.processBlock (block, midi);
}

void BM_SilentInstance (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    juce::MidiBuffer midi;

    // At work: a second of sound to fill the tail and start the birds.
    auto working = preparedProcessor (rate, blockSize);
    juce::AudioBuffer<float> sound (2, blockSize);
    juce::int64 played = 0;
    auto workingBlock = [&]
    {
        fillWithSound (sound, played, rate);
        played += blockSize;
        blockWorking (*working, sound, midi);
    };
    while (played < (juce::int64) rate)
        workingBlock();

    // Asleep: the same second of sound, then silence until the tail and the song have died
    // away (the default decay takes about five seconds to fall 120 dB).
    auto sleeping = preparedProcessor (rate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    for (juce::int64 done = 0; done < (juce::int64) (12.0 * rate); done += blockSize)
    {
        if (done < (juce::int64) rate)
            fillWithSound (block, done, rate);
        else
            block.clear();
        sleeping->processBlock (block, midi);
    }
    // The host hands over silence; asleep, the processor gives silence back in the same buffer.
    block.clear();
    auto sleepingBlock = [&] { blockAsleep (*sleeping, block, midi); };

    for (auto _ : state)
    {
        sleepingBlock();
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    if (block.getMagnitude (0, blockSize) != 0.0f)
        state.SkipWithError ("the silent instance plays: it never fell asleep");

    // The two take turns in slices of about a second of audio each, so that both are timed
    // under the same conditions.
    const auto blocksPerSlice = juce::jmax (1, (int) rate / blockSize);
    auto asleepSeconds = 0.0, workingSeconds = 0.0;
    for (int slice = 0; slice < 8; ++slice)
    {
        auto start = threadSeconds();
        for (int k = 0; k < blocksPerSlice; ++k)
            sleepingBlock();
        asleepSeconds += threadSeconds() - start;
        start = threadSeconds();
        for (int k = 0; k < blocksPerSlice; ++k)
            workingBlock();
        workingSeconds += threadSeconds() - start;
    }
    const auto frames = 8.0 * blocksPerSlice * blockSize;
    state.counters["asleep_ns"] = asleepSeconds * 1.0e9 / frames;
    state.counters["working_ns"] = workingSeconds * 1.0e9 / frames;
    state.counters["asleep_vs_working"] = asleepSeconds / workingSeconds;
}
} // namespace

BENCHMARK (BM_SilentInstance)
    ->ArgNames ({ "rate", "block" })
    ->ArgsProduct ({ { 48000, 96000 }, { 32, 256, 1024 } })
    ->Unit (benchmark::kMicrosecond);
