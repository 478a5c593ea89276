// Shared helpers of the processor suites: raw parameter values set as a host's
// automation would, and buffers run through processBlock.
#pragma once

#include <vector>

#include "plugin/PluginProcessor.h"
#include "support/ProcessorProbe.h"

namespace zirlin::test
{
/** Writes a raw parameter value directly, bypassing the range (as a misbehaving host could). */
inline void setRaw (ZirlinAudioProcessor& p, const char* id, float value)
{
    p.parameterStore().getRawParameterValue (id)->store (value);
}

inline void quietBirds (ZirlinAudioProcessor& p) { setRaw (p, "birds", 0.0f); }

/** Runs one block; the buffer is processed in place. */
inline void processBlock (ZirlinAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

/** A stereo block with one value on both channels at one sample, silence elsewhere. */
inline juce::AudioBuffer<float> click (int numSamples, int at, float value, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, numSamples);
    b.clear();
    for (int c = 0; c < channels; ++c)
        if (at >= 0 && at < numSamples)
            b.setSample (c, at, value);
    return b;
}

/** Events waiting in the processor's queue, consumed. */
inline std::vector<ListenEvent> drainEvents (ZirlinAudioProcessor& p)
{
    std::vector<ListenEvent> events ((size_t) ZirlinAudioProcessor::eventCapacity);
    events.resize ((size_t) p.readEvents (events.data(), ZirlinAudioProcessor::eventCapacity));
    return events;
}
} // namespace zirlin::test
