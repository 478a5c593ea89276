// Cost of processBlock per sample frame and as a real-time factor, steady and
// with every knob moving, beside JUCE's own juce::Reverb on the same buffers.
// Run: build/bench/zirlin-bench --benchmark_filter=ProcessBlock
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "dsp/CpuDispatch.h"
#include "plugin/PluginProcessor.h"

namespace
{
// One second of input that keeps the birds busy: noise bursts over a gliding tone.
juce::AudioBuffer<float> makeSource (double rate, int channels)
{
    const int n = (int) rate;
    juce::AudioBuffer<float> source (channels, n);
    juce::Random noise (17);
    for (int i = 0; i < n; ++i)
    {
        const auto t = (float) i / (float) rate;
        const auto burst = std::fmod (t, 0.25f) < 0.03f ? 0.4f * (noise.nextFloat() - 0.5f) : 0.0f;
        const auto tone = 0.2f * std::sin (6.2831855f * (220.0f + 200.0f * t) * t);
        for (int c = 0; c < channels; ++c)
            source.setSample (c, i, tone + burst * (c == 0 ? 1.0f : 0.8f));
    }
    return source;
}

template <typename Work>
double threadSeconds (Work&& work)
{
    timespec start {}, end {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &start);
    work();
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &end);
    return (double) (end.tv_sec - start.tv_sec) + 1.0e-9 * (double) (end.tv_nsec - start.tv_nsec);
}

void copyBlock (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& block, int& position)
{
    const auto length = block.getNumSamples();
    if (position + length > source.getNumSamples())
        position = 0;
    for (int c = 0; c < block.getNumChannels(); ++c)
        block.copyFrom (c, 0, source, c, position, length);
    position += length;
}

// Slow sweeps of the knobs, changed at every block so the controls never settle. They follow
// one trajectory in seconds whatever the block size, and the table holds a whole period of
// it, so that every case visits the same knob positions and only the block size differs.
// (A shorter table would keep small blocks in one corner of the knobs' range.) Worked out
// before the timing: the host's arithmetic is not the plug-in's cost.
struct KnobSweep
{
    struct Knobs { float space, decay, tone, birds, chatter, mix; };
    std::vector<Knobs> positions;

    KnobSweep (double rate, int blockSize)
    {
        // Every knob turns at a whole multiple of this rate, so the sweep repeats seamlessly
        // after one period (67 s); the space knob turns at 0.9375 rad/s.
        constexpr double baseRadiansPerSecond = 0.09375;
        const auto period = juce::MathConstants<double>::twoPi / baseRadiansPerSecond;
        const auto blocks = (size_t) std::ceil (period * rate / blockSize);
        positions.reserve (blocks);
        for (size_t block = 0; block < blocks; ++block)
        {
            const auto phase = baseRadiansPerSecond * (double) block * blockSize / rate;
            const auto at = [phase] (double multiple) { return (float) std::sin (multiple * phase); };
            positions.push_back ({ 0.5f + 0.45f * at (10), 3.0f + 2.0f * at (13), 0.5f + 0.45f * at (7),
                                   0.6f + 0.3f * at (17), 0.5f + 0.4f * at (9), 0.5f + 0.3f * at (11) });
        }
    }

    /** The processor's raw parameter values, found once, written as a host's automation writes them. */
    struct Raw
    {
        explicit Raw (ZirlinAudioProcessor& p)
        {
            auto& store = p.parameterStore();
            for (auto [value, id] : { std::pair { &space, "space" }, { &decay, "decay" }, { &tone, "tone" },
                                      { &birds, "birds" }, { &chatter, "chatter" }, { &mix, "mix" } })
                *value = store.getRawParameterValue (id);
        }
        std::atomic<float>* space, *decay, *tone, *birds, *chatter, *mix;
    };

    void apply (const Raw& raw, int blockIndex) const
    {
        const auto& k = positions[(size_t) blockIndex % positions.size()];
        raw.space->store (k.space);
        raw.decay->store (k.decay);
        raw.tone->store (k.tone);
        raw.birds->store (k.birds);
        raw.chatter->store (k.chatter);
        raw.mix->store (k.mix);
    }

    // The comparison reverb follows the same knobs, so both sides pay for moving controls.
    void apply (juce::Reverb& r, int blockIndex) const
    {
        const auto& k = positions[(size_t) blockIndex % positions.size()];
        juce::Reverb::Parameters p;
        p.roomSize = k.space;
        p.damping = 1.0f - k.tone;
        p.wetLevel = k.mix;
        p.dryLevel = 1.0f - k.mix;
        p.width = 1.0f;
        r.setParameters (p);
    }
};

void BM_ProcessBlock (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto channels = (int) state.range (1);
    const auto blockSize = (int) state.range (2);
    const auto moving = state.range (3) != 0;

    // On the heap, as a host holds it.
    const auto owner = std::make_unique<ZirlinAudioProcessor>();
    auto& processor = *owner;
    if (channels == 1)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        processor.setBusesLayout (layout);
    }
    processor.seedBirdSong (1);
    processor.prepareToPlay (rate, blockSize);

    const auto source = makeSource (rate, channels);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    int position = 0, blockIndex = 0;
    const KnobSweep sweep (rate, blockSize);
    const KnobSweep::Raw raw (processor);

    auto engineBlock = [&]
    {
        if (moving)
            sweep.apply (raw, blockIndex);
        ++blockIndex;
        copyBlock (source, block, position);
        processor.processBlock (block, midi);
    };

    // One second to fill the tail and start the birds.
    for (int done = 0; done < (int) rate; done += blockSize)
        engineBlock();

    for (auto _ : state)
    {
        engineBlock();
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    const auto frames = (double) state.iterations() * blockSize;
    state.counters["per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (frames / rate, benchmark::Counter::kIsRate);

    // juce::Reverb on the same input, timed in thread CPU time like the engine above, so
    // that other processes on the machine do not skew the ratio.
    juce::Reverb reverb;
    reverb.setSampleRate (rate);
    juce::AudioBuffer<float> reverbBlock (channels, blockSize);
    int reverbPosition = 0, reverbBlockIndex = 0;
    auto reverbBlockRun = [&]
    {
        if (moving)
            sweep.apply (reverb, reverbBlockIndex);
        ++reverbBlockIndex;
        copyBlock (source, reverbBlock, reverbPosition);
        if (channels == 2)
            reverb.processStereo (reverbBlock.getWritePointer (0), reverbBlock.getWritePointer (1), blockSize);
        else
            reverb.processMono (reverbBlock.getWritePointer (0), blockSize);
    };
    // Sixteen seconds at rest; with the knobs moving, a whole period of their sweep, since what
    // the birds and the lines cost depends on where the knobs are. The two take turns in slices
    // of about two seconds of audio, so that both are timed under the same conditions: a virtual
    // machine's speed can change by a third from one second to the next. (Slices much shorter
    // would charge the engine for refilling its caches after each of the reverb's turns.)
    const int comparedBlocks = moving ? (int) sweep.positions.size() : juce::jmax (1, (int) (16.0 * rate) / blockSize);
    const auto slices = juce::jmax (1, (int) std::lround ((double) comparedBlocks * blockSize / rate / 2.0));
    auto engineSeconds = 0.0, reverbSeconds = 0.0;
    for (int slice = 0; slice < slices; ++slice)
    {
        const auto blocks = (slice + 1) * comparedBlocks / slices - slice * comparedBlocks / slices;
        engineSeconds += threadSeconds ([&] { for (int k = 0; k < blocks; ++k) engineBlock(); });
        reverbSeconds += threadSeconds ([&] { for (int k = 0; k < blocks; ++k) reverbBlockRun(); });
    }
    state.counters["juce_reverb_ns"] = reverbSeconds * 1.0e9 / ((double) comparedBlocks * blockSize);
    state.counters["vs_juce_reverb"] = engineSeconds / reverbSeconds;
}
// The engine's baseline build, which processors without AVX2 and FMA run, timed here.
void BM_ProcessBlockBaselineBuild (benchmark::State& state)
{
    using namespace zirlin::dsp;
    const auto before = cpu::activeBuild();
    cpu::useBuild (cpu::Build::baseline);
    BM_ProcessBlock (state);
    cpu::useBuild (before);
}
} // namespace

BENCHMARK (BM_ProcessBlock)
    ->ArgNames ({ "rate", "channels", "block", "moving" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 2, 1 }, { 32, 128, 512 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessBlockBaselineBuild)
    ->ArgNames ({ "rate", "channels", "block", "moving" })
    ->ArgsProduct ({ { 48000 }, { 2 }, { 512 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
