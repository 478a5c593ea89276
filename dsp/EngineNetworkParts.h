// What the network's two paths (sample by sample, and a whole chunk in passes)
// share: the lengths scaled by size, the lines' mix, their feedback and the wet
// taps. Only the engine's own sources include this.
#pragma once

#include "dsp/Engine.h"
#include "dsp/delay/InterpDelayBatch.h"

#include <cmath>

namespace zirlin::dsp
{
namespace network
{
    // Weight of the pre-delayed input before it joins every line; the bird's share is added on top
    // of it in mixLines().
    constexpr float networkInputGain = 0.28f;
    constexpr float hadamardScale = 0.35355338f; // 1/sqrt(8): the mix preserves energy
    constexpr float earlyScale = 0.22f;
    constexpr float tapScale = 0.52f;
    // Right diffusers run this much longer than the left: a left length of 100 samples gives a
    // right one of 102.7.
    constexpr float rightDiffuserStretch = 1.027f;

    // One sample of a linear control ramp.
    forcedinline void addSteps (Engine::Controls& c, const Engine::Controls& step)
    {
        // One call moves every control by one step, so a ramp reaches start + n × step only after
        // n separate rounded additions; the chunk path's stepRows repeats these same adds lane by
        // lane.
        c.lengthScale += step.lengthScale;
        c.preDelaySamples += step.preDelaySamples;
        c.diffuserGainA += step.diffuserGainA;
        c.diffuserGainB += step.diffuserGainB;
        c.modSamples += step.modSamples;
        c.dampCoeff += step.dampCoeff;
        for (int i = 0; i < Engine::numLines; ++i)
            c.feedback[i] += step.feedback[i];
        c.earlyLevel += step.earlyLevel;
        c.birdDirect += step.birdDirect;
        c.birdIntoTail += step.birdIntoTail;
        c.width += step.width;
        c.dryGain += step.dryGain;
        c.wetGain += step.wetGain;
    }

    // Sylvester-ordered 8x8 Hadamard mix as three butterfly stages.
    forcedinline void hadamard (const float (&o)[8], float (&m)[8])
    {
        // First butterfly stage: sums and differences of neighbours. With o = {1, 0, 0, 0, 0, 0,
        // 0, 0}, a and b reach {1, 1, 1, 1, 0, 0, 0, 0} and every m[r] becomes 0.3536, so the
        // squares still sum to 1.
        const float a[8] { o[0] + o[1], o[0] - o[1], o[2] + o[3], o[2] - o[3],
                           o[4] + o[5], o[4] - o[5], o[6] + o[7], o[6] - o[7] };
        const float b[8] { a[0] + a[2], a[1] + a[3], a[0] - a[2], a[1] - a[3],
                           a[4] + a[6], a[5] + a[7], a[4] - a[6], a[5] - a[7] };
        for (int r = 0; r < 4; ++r)
        {
            m[r] = hadamardScale * (b[r] + b[r + 4]);
            m[r + 4] = hadamardScale * (b[r] - b[r + 4]);
        }
    }
} // namespace network

forcedinline Engine::ScaledLengths Engine::lengthsAt (float scale) const
{
    using network::rightDiffuserStretch;
    ScaledLengths s;
    for (int i = 0; i < numLines; ++i)
        s.lines[i] = lineBase[i] * scale;
    for (int k = 0; k < numDiffusers; ++k)
    {
        s.diffusers[k] = diffuserBase[k] * scale;
        // Stretched from the already scaled left length, so it is rounded twice, and the chunk
        // path multiplies in the same order.
        s.diffusers[k + numDiffusers] = s.diffusers[k] * rightDiffuserStretch;
    }
    // Left taps 0-7, right taps 0-7, then taps 8 and 9 of both sides (twice, filling the lanes).
    for (int t = 0; t < 8; ++t)
    {
        s.taps[0][t] = tapsL[t] * scale;
        s.taps[1][t] = tapsR[t] * scale;
    }
    // Taps 8 and 9 of both sides; lane k takes last[k % 4], so lane 5 holds tapsL[9] × scale.
    const float last[] { tapsL[8] * scale, tapsL[9] * scale, tapsR[8] * scale, tapsR[9] * scale };
    for (int k = 0; k < InterpDelayBatch::lanes; ++k)
        s.taps[2][k] = last[k % 4];
    return s;
}

forcedinline void Engine::scaleLengths()
{
    // Must run after lengthScale changes: the chunk path reads its delays from `scaled`.
    scaled = lengthsAt (controls.lengthScale);
}

forcedinline void Engine::mixLines (const float (&o)[numLines], float pL, float pR, float birdL, float birdR,
                                    float eL, float eR, float (&into)[numLines], float& wL, float& wR)
{
    using namespace network;
    const auto& c = controls;

    float m[numLines];
    hadamard (o, m);

    // Bird signal times birdIntoTail plus input times networkInputGain, in one rounding.
    const auto inL = std::fma (c.birdIntoTail, birdL, networkInputGain * pL);
    const auto inR = std::fma (c.birdIntoTail, birdR, networkInputGain * pR);
    for (int i = 0; i < numLines; ++i)
        into[i] = std::fma (c.feedback[i], m[i], (i & 1) == 0 ? inL : inR);
    wetTaps (c, m, birdL, birdR, eL, eR, wL, wR);
}

forcedinline void Engine::wetTaps (const Controls& c, const float (&m)[numLines], float birdL, float birdR,
                                   float eL, float eR, float& wL, float& wR)
{
    using namespace network;
    // The nesting fixes the order of roundings. The left side draws on m0, m2, m4, m6 and m3; the
    // right side mirrors it with m1, m3, m5, m7 and m2.
    const auto sumL = std::fma (0.18f, m[3], std::fma (-0.45f, m[6], std::fma (0.85f, m[4], m[0] + m[2])));
    const auto sumR = std::fma (0.18f, m[2], std::fma (-0.45f, m[7], std::fma (0.85f, m[5], m[1] + m[3])));
    // Wet output: the bird direct, plus the early reflections times earlyLevel × 0.22, plus the
    // line taps times 0.52.
    wL = std::fma (c.birdDirect, birdL, std::fma (c.earlyLevel, earlyScale * eL, tapScale * sumL));
    wR = std::fma (c.birdDirect, birdR, std::fma (c.earlyLevel, earlyScale * eR, tapScale * sumR));
}
} // namespace zirlin::dsp
