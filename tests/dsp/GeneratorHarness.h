// Drives a bird generator the way the engine does (per-block event reset, a
// listener hearing each sample before the generator sings it) and collects its
// output and note events.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

#include "Probes.h"
#include "dsp/birds/BirdShimmer.h"

namespace zirlin::dsp::test
{
using zirlin::dsp::BirdShimmerProbe;
using zirlin::dsp::ListenerProbe;

/** A note event with its position counted from the start of the run. */
struct TimedEvent
{
    long sample = 0;
    BirdShimmer::NoteEvent event;
};

struct Rendered
{
    std::vector<float> left, right;
    std::vector<TimedEvent> events;
};

/** A stereo input as a function of the absolute sample index. */
using Input = std::function<std::pair<float, float> (long)>;

inline Input tone (double frequency, double sampleRate, float amplitude)
{
    return [=] (long n)
    {
        const auto x = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) n / sampleRate);
        return std::make_pair (x, x);
    };
}

/** White noise in [-1, 1) as a pure function of the sample index (splitmix64), so that inputs can be replayed. */
inline float noiseAt (long n, juce::uint64 seed)
{
    auto z = (juce::uint64) n * 0x9E3779B97F4A7C15ull + seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (float) (z >> 40) / (float) (1 << 23) - 1.0f;
}

/** A tone with white noise of its own on each channel. */
inline Input noisyTone (double frequency, double sampleRate, float amplitude, float noise)
{
    auto clean = tone (frequency, sampleRate, amplitude);
    return [=] (long n)
    {
        auto [l, r] = clean (n);
        return std::make_pair (l + noise * noiseAt (n, 1), r + noise * noiseAt (n, 2));
    };
}

/** A generator with a listener of its own, which hears each sample before the generator sings it. */
struct ListeningGenerator : BirdShimmer
{
    Listener listener;

    using BirdShimmer::process;
    /** One sample in, one out. */
    void process (float inLeft, float inRight, float& outLeft, float& outRight) noexcept
    {
        listener.hear (&inLeft, &inRight, 1);
        BirdShimmer::process (listener, outLeft, outRight);
    }

    /** The generator's reset and its listener's, as the engine resets both. */
    void reset()
    {
        BirdShimmer::reset();
        listener.reset();
    }
};

/** A generator set up as the engine sets up its own, with a fixed seed. */
inline std::unique_ptr<ListeningGenerator> makeGenerator (int kind, double sampleRate, juce::int64 seed = 1,
                                                          BirdShimmer::Controls controls = {}, float duty = 1.0f,
                                                          int blockSize = 512)
{
    auto g = std::make_unique<ListeningGenerator>();
    g->setKind (kind);
    g->setDuty (duty);
    g->applyKind();
    g->setSeed (seed);
    g->prepare (sampleRate, blockSize);
    g->listener.prepare (sampleRate);
    g->applyControls (controls);
    return g;
}

/** Runs numSamples in blocks, appending output and events; `start` is the absolute index of the first sample. */
inline void render (ListeningGenerator& g, const Input& input, long start, long numSamples, int blockSize, Rendered& out)
{
    for (long block = 0; block < numSamples; block += blockSize)
    {
        const auto length = (int) std::min<long> (blockSize, numSamples - block);
        g.startBlock();
        for (int i = 0; i < length; ++i)
        {
            const auto [l, r] = input (start + block + i);
            float outL = 0.0f, outR = 0.0f;
            g.process (l, r, outL, outR);
            out.left.push_back (outL);
            out.right.push_back (outR);
        }
        for (const auto& e : g.getNoteEvents())
            out.events.push_back ({ start + block + e.sampleIndex, e });
    }
}

inline Rendered render (ListeningGenerator& g, const Input& input, long numSamples, int blockSize = 256)
{
    Rendered out;
    render (g, input, 0, numSamples, blockSize, out);
    return out;
}
} // namespace zirlin::dsp::test
