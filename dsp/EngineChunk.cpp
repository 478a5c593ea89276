// One chunk through the engine: the input guard and DC blockers, the listener
// and the bird generators, the network (a whole chunk at once where it can, else
// sample by sample), then the wet filters and the output stage.
// Every product followed by a sum is one fused multiply-add: results depend on it.
#include "dsp/Engine.h"

#include "dsp/birds/BirdSong.h"

#include <algorithm>
#include <cmath>

namespace zirlin::dsp
{
namespace
{
    float max3 (float a, float b, float c) { return std::max (a, std::max (b, c)); }
} // namespace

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
    const auto pole = dcPole;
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

        inL[n] = DcBlocker::step (xL, dcL, pole);
        inR[n] = DcBlocker::step (xR, dcR, pole);
    }
    std::copy (dcL, dcL + 2, dcLeft);
    std::copy (dcR, dcR + 2, dcRight);
    peakIn = inPeak;

    // Both generators sing what the listener heard. Their output filters run in the
    // network's pass that takes the song, beside its own recurrences.
    listener.hear (inL, inR, length);
    generatorA.singChunk (listener, chunk.birdAL, chunk.birdAR);
    generatorB.singChunk (listener, chunk.birdBL, chunk.birdBR);

    const auto wholeChunk = ! networkSampleBySample
                            && accelerator.stage (network, controls, controlSteps, ramping, length);
    if (wholeChunk)
    {
        for (int n = 0; n < length; ++n)
        {
            const auto& c = accelerator.controlsAt (n);
            width[n] = c.width;
            dryGain[n] = c.dryGain;
            wetGain[n] = c.wetGain;
        }
        BirdSong song (generatorA, generatorB);
        accelerator.wetChunk (network, inL, inR, [&] (int n, float& birdL, float& birdR)
                              { song.next (chunk.birdAL[n], chunk.birdAR[n], chunk.birdBL[n], chunk.birdBR[n], birdL, birdR); },
                              wetL, wetR, length);
        song.storeTo (generatorA, generatorB);
    }
    else
    {
        wetSamples (length);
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
            network.filterWet (yL, yR);
    };
    // A blown-up state must not keep sounding: silenced now, fully reset at the next block.
    if (! output.process (wet, { width, dryGain, wetGain }, dryL, dryR, left, right, length, peakWet))
        needsReset = true;
    bands.store (inputBands);
}

void Engine::wetSamples (int length)
{
    BirdSong song (generatorA, generatorB);
    for (int n = 0; n < length; ++n)
    {
        if (ramping)
            addSteps (controls, controlSteps);
        chunk.width[n] = controls.width;
        chunk.dryGain[n] = controls.dryGain;
        chunk.wetGain[n] = controls.wetGain;
        float birdL, birdR;
        song.next (chunk.birdAL[n], chunk.birdAR[n], chunk.birdBL[n], chunk.birdBR[n], birdL, birdR);
        network.wetSample (chunk.inL[n], chunk.inR[n], birdL, birdR, controls, chunk.wetL[n], chunk.wetR[n]);
    }
    song.storeTo (generatorA, generatorB);
}
} // namespace zirlin::dsp
