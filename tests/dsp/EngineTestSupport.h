// Shared helpers of the engine suites: a prepared engine, silent birds unless
// asked, a stereo buffer pair run through it, and a tail's decay time.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "Probes.h"
#include "dsp/Engine.h"

namespace zirlin::dsp::test
{
using zirlin::dsp::BirdShimmerProbe;
using zirlin::dsp::EngineProbe;

inline Engine::Params quietBirds()
{
    Engine::Params p;
    p.birdAmount = 0.0f;
    return p;
}

inline std::unique_ptr<Engine> makeEngine (const Engine::Params& p, double sampleRate = 48000.0, int blockSize = 512)
{
    auto engine = std::make_unique<Engine>();
    engine->seedBirdSong (1234);
    engine->prepare (sampleRate, blockSize, p);
    return engine;
}

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (size_t n) : left (n, 0.0f), right (n, 0.0f) {}
};

/** Runs the whole buffer through the engine in blocks of blockSize. */
inline void run (Engine& engine, Stereo& s, int blockSize = 256)
{
    const auto n = (int) s.left.size();
    for (int start = 0; start < n; start += blockSize)
        engine.process (s.left.data() + start, s.right.data() + start, std::min (blockSize, n - start));
}

/** Reverberation time from the Schroeder energy decay curve, extrapolated from -5 .. -25 dB. */
inline double measuredT60 (const Stereo& s, double sampleRate)
{
    std::vector<double> edc (s.left.size());
    double sum = 0.0;
    for (size_t i = s.left.size(); i-- > 0;)
    {
        sum += (double) s.left[i] * s.left[i] + (double) s.right[i] * s.right[i];
        edc[i] = sum;
    }
    auto timeAt = [&] (double db)
    {
        const auto level = edc[0] * std::pow (10.0, db / 10.0);
        for (size_t i = 0; i < edc.size(); ++i)
            if (edc[i] < level)
                return (double) i / sampleRate;
        return (double) edc.size() / sampleRate;
    };
    return 3.0 * (timeAt (-25.0) - timeAt (-5.0));
}
} // namespace zirlin::dsp::test
