// The engine's per-sample signal path: input guard and DC blockers, the bird
// generators, pre-delay, diffusers, early reflections, the eight-line network,
// wet filtering and width, the dry/wet mix, and the limiter with soft clip.
// Every product followed by a sum is one fused multiply-add: results depend on it.
#include "dsp/Engine.h"

#include "dsp/birds/BirdSong.h"
#include "dsp/EngineNetworkParts.h"
#include "dsp/delay/InterpDelayBatch.h"

#include <cmath>

namespace zirlin::dsp
{
using namespace network;

namespace
{
    constexpr float dcPole = 0.995f;

    float max3 (float a, float b, float c) { return std::max (a, std::max (b, c)); }

    // DC blocker with state {previous input, previous output}.
    float blockDc (float x, float (&state)[2])
    {
        const auto u = std::fma (dcPole, state[1], x - state[0]);
        state[0] = x;
        state[1] = u;
        return u;
    }
} // namespace

forcedinline void Engine::readNetwork (float (&o)[numLines])
{
    float lengths[numLines];
    for (int i = 0; i < numLines; ++i)
    {
        const auto x = std::fma (lfoY[i], lfoSin[i], lfoX[i] * lfoCos[i]);
        const auto y = std::fma (-lfoX[i], lfoSin[i], lfoY[i] * lfoCos[i]);
        lfoX[i] = x;
        lfoY[i] = y;
        lengths[i] = std::fma (controls.modSamples, x, scaled.lines[i]);
    }
    const float* const rings[] { lines[0].data(), lines[1].data(), lines[2].data(),
                                 lines[3].data(), lines[4].data(), lines[5].data(),
                                 lines[6].data(), lines[7].data() };
    float r[numLines];
    InterpDelayBatch::read (rings, lines[0], lengths, r);
    for (int i = 0; i < numLines; ++i)
    {
        damp[i] = std::fma (controls.dampCoeff, r[i] - damp[i], damp[i]);
        o[i] = damp[i];
    }
}

forcedinline void Engine::diffuse (float& pL, float& pR)
{
    // Every stage reads before it writes: all eight reads go first, all eight writes last.
    const float* const rings[] { diffusersL[0].data(), diffusersL[1].data(),
                                 diffusersL[2].data(), diffusersL[3].data(),
                                 diffusersR[0].data(), diffusersR[1].data(),
                                 diffusersR[2].data(), diffusersR[3].data() };
    float r[2 * numDiffusers];
    InterpDelayBatch::read (rings, diffusersL[0], scaled.diffusers, r);

    // Schroeder all-passes: v = delayed - g x, and the line takes x + g v.
    float intoL[numDiffusers], intoR[numDiffusers];
    for (int k = 0; k < numDiffusers; ++k)
    {
        const auto g = k < 2 ? controls.diffuserGainA : controls.diffuserGainB;
        const auto vL = std::fma (-g, pL, r[k]);
        const auto vR = std::fma (-g, pR, r[k + numDiffusers]);
        intoL[k] = std::fma (g, vL, pL);
        intoR[k] = std::fma (g, vR, pR);
        pL = vL;
        pR = vR;
    }
    InterpDelay::pushInStep (diffusersL, intoL);
    InterpDelay::pushInStep (diffusersR, intoR);
}

forcedinline void Engine::earlyReflections (float pL, float pR, float& eL, float& eR)
{
    earlyL.push (pL);
    earlyR.push (pR);

    float r[3][InterpDelayBatch::lanes];
    InterpDelayBatch::read (earlyL, scaled.taps[0], r[0]);
    InterpDelayBatch::read (earlyR, scaled.taps[1], r[1]);
    const auto* left = earlyL.data();
    const auto* right = earlyR.data();
    const float* const rings[] { left, left, right, right, left, left, right, right };
    InterpDelayBatch::read (rings, earlyL, scaled.taps[2], r[2]);

    // Summed in tap order.
    eL = eR = 0.0f;
    for (int t = 0; t < 8; ++t)
    {
        eL = std::fma (earlyGain[t], r[0][t], eL);
        eR = std::fma (earlyGain[t], r[1][t], eR);
    }
    eL = std::fma (earlyGain[9], r[2][1], std::fma (earlyGain[8], r[2][0], eL));
    eR = std::fma (earlyGain[9], r[2][3], std::fma (earlyGain[8], r[2][2], eR));
}

forcedinline void Engine::wetSample (float uL, float uR, float birdL, float birdR, float& wL, float& wR)
{
    const auto& c = controls;

    // The network's outputs depend only on what it already holds: read them first.
    float o[numLines];
    readNetwork (o);

    // Push, then read: the effective pre-delay is one sample less than asked.
    preDelayL.push (uL);
    preDelayR.push (uR);
    auto pL = preDelayL.read (c.preDelaySamples);
    auto pR = preDelayR.read (c.preDelaySamples);
    diffuse (pL, pR);

    float eL, eR;
    earlyReflections (pL, pR, eL, eR);

    float into[numLines];
    mixLines (o, pL, pR, birdL, birdR, eL, eR, into, wL, wR);
    InterpDelay::pushInStep (lines, into);
}

void Engine::processChunk (float* left, float* right, int length, float& peakIn, float& peakWet)
{
    // The generators hear only the input, and nothing after the wet taps feeds back
    // into the network, so the chunk runs in passes, each a tight loop: input, bird
    // song, the network, then the filters and the output stage.
    auto* const dryL = chunk.dryL;
    auto* const dryR = chunk.dryR;
    auto* const wetL = chunk.wetL;
    auto* const wetR = chunk.wetR;
    auto* const width = chunk.width;
    auto* const dryGain = chunk.dryGain;
    auto* const wetGain = chunk.wetGain;
    auto* const inL = chunk.inL;
    auto* const inR = chunk.inR;
    auto* const rawInput = chunk.rawInput;

    // The recurrences run in locals: through members or references, every store to the
    // chunk's rows might alias them and would be reloaded.
    float dcL[2] { dcLeft[0], dcLeft[1] }, dcR[2] { dcRight[0], dcRight[1] };
    auto inPeak = peakIn;
    for (int n = 0; n < length; ++n)
    {
        auto xL = left[n];
        auto xR = right != nullptr ? right[n] : xL;
        // The band analysers hear the input as it came, before the guard.
        rawInput[n] = right != nullptr ? (xL + xR) * 0.5f : xL;
        // Non-finite input is silenced before it reaches any state, the dry path included.
        if (! (std::isfinite (xL) && std::isfinite (xR)))
            xL = xR = 0.0f;
        inPeak = max3 (inPeak, std::abs (xL), std::abs (xR));
        dryL[n] = xL;
        dryR[n] = xR;

        inL[n] = blockDc (xL, dcL);
        inR[n] = blockDc (xR, dcR);
    }
    std::copy (dcL, dcL + 2, dcLeft);
    std::copy (dcR, dcR + 2, dcRight);
    peakIn = inPeak;

    // Both generators sing what the listener heard. Their output filters run in the
    // network's pass that takes the song, beside its own recurrences.
    listener.hear (inL, inR, length);
    generatorA.singChunk (listener, chunk.birdAL, chunk.birdAR);
    generatorB.singChunk (listener, chunk.birdBL, chunk.birdBR);

    // Lengths follow the size control: scaled once per chunk, or every sample while it ramps.
    scaleLengths();
    const auto wholeChunk = stageChunk (length);
    if (wholeChunk)
    {
        for (int n = 0; n < length; ++n)
        {
            const auto& c = ramping ? chunk.ramp[n] : controls;
            width[n] = c.width;
            dryGain[n] = c.dryGain;
            wetGain[n] = c.wetGain;
        }
        wetChunk (length);
    }
    else
    {
        BirdSong song (generatorA, generatorB);
        for (int n = 0; n < length; ++n)
        {
            if (ramping)
            {
                addSteps (controls, controlSteps);
                if (controlSteps.lengthScale != 0.0f)
                    scaleLengths();
            }
            width[n] = controls.width;
            dryGain[n] = controls.dryGain;
            wetGain[n] = controls.wetGain;
            float birdL, birdR;
            song.next (chunk.birdAL[n], chunk.birdAR[n], chunk.birdBL[n], chunk.birdBR[n], birdL, birdR);
            wetSample (inL[n], inR[n], birdL, birdR, wetL[n], wetR[n]);
        }
        song.storeTo (generatorA, generatorB);
    }

    // Sample by sample, the wet filters run in the output stage's loop: on their own their
    // recurrences would leave the processor waiting. A whole chunk has already filtered. The
    // band analysers step beside them.
    InputBands::Running bands (inputBands);
    const auto wet = [&] (int n, float& yL, float& yR)
    {
        bands.step (rawInput[n]);
        yL = wetL[n];
        yR = wetR[n];
        if (! wholeChunk)
        {
            lowCut.processPair (yL, yR);
            highCut.processPair (yL, yR);
        }
    };
    // A blown-up state must not keep sounding: silenced now, fully reset at the next block.
    if (! output.process (wet, { width, dryGain, wetGain }, dryL, dryR, left, right, length, peakWet))
        needsReset = true;
    bands.store (inputBands);
}
} // namespace zirlin::dsp
