// The engine's per-sample controls, for a network of any number of lines: what
// the network, the bird send and the output stage take at every sample. The
// engine derives them from its Params once per chunk and ramps them across it.
#pragma once

#include <cstddef>

#include <juce_core/juce_core.h>

namespace zirlin::dsp
{
template <size_t numLines>
struct EngineControls
{
    /** Multiplies every line, diffuser and tap length. */
    float lengthScale = 0.0f;
    float preDelaySamples = 0.0f;
    /** Diffuser gains: the stronger, then the weaker. */
    float diffuserGainA = 0.0f;
    float diffuserGainB = 0.0f;
    /** Depth of the lines' length modulation, samples. */
    float modSamples = 0.0f;
    /** One-pole coefficient of the lines' damping low-passes. */
    float dampCoeff = 0.0f;
    float feedback[numLines] {};
    float earlyLevel = 0.0f;
    /** The birds' gains straight into the wet output and into the lines. */
    float birdDirect = 0.0f;
    float birdIntoTail = 0.0f;
    float width = 0.0f;
    float dryGain = 0.0f;
    float wetGain = 0.0f;
};

/** One sample of a linear control ramp. */
template <size_t numLines>
forcedinline void addSteps (EngineControls<numLines>& c, const EngineControls<numLines>& step) noexcept
{
    c.lengthScale += step.lengthScale;
    c.preDelaySamples += step.preDelaySamples;
    c.diffuserGainA += step.diffuserGainA;
    c.diffuserGainB += step.diffuserGainB;
    c.modSamples += step.modSamples;
    c.dampCoeff += step.dampCoeff;
    for (size_t i = 0; i < numLines; ++i)
        c.feedback[i] += step.feedback[i];
    c.earlyLevel += step.earlyLevel;
    c.birdDirect += step.birdDirect;
    c.birdIntoTail += step.birdIntoTail;
    c.width += step.width;
    c.dryGain += step.dryGain;
    c.wetGain += step.wetGain;
}
} // namespace zirlin::dsp
