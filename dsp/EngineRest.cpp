// The engine at rest, while the processor does not run it: its input is silent
// and its tail and song have died away. Modulation, smoothers, controls and the
// limiter move on exactly as in process(); whatever would only have carried a
// tail below the floor goes where silence takes it.
#include "dsp/Engine.h"

#include <algorithm>

namespace zirlin::dsp
{
bool Engine::canRest() const noexcept
{
    // One that cannot be heard schedules nothing; one that can sings out its phrase whatever it hears.
    return (generatorA.isSilent() || generatorA.isIdle()) && (generatorB.isSilent() || generatorB.isIdle());
}

void Engine::rest() noexcept
{
    network.rest();
    std::fill (std::begin (dcLeft), std::end (dcLeft), 0.0f);
    std::fill (std::begin (dcRight), std::end (dcRight), 0.0f);
    std::fill (std::begin (inputBands.ic1), std::end (inputBands.ic1), 0.0f);
    std::fill (std::begin (inputBands.ic2), std::end (inputBands.ic2), 0.0f);
    listener.rest();
}

void Engine::restThrough (int numSamples) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    startBlock();
    inputPeak = wetPeak = 0.0f;
    if (! prepared)
        return;

    // The same chunks as process(): the ramps and the oscillators' renormalisation follow them.
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const auto length = juce::jmin (chunkLength, numSamples - start);
        startChunk (length);
        network.turnOscillators (length);
        if (ramping)
            controls = controlTargets;
        network.renormaliseOscillators();
    }
    output.recover (numSamples);
    network.takeSilence (numSamples);
}
} // namespace zirlin::dsp
