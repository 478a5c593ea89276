// Shared helpers of the processor suites: raw parameter values set as a host's
// automation would, and buffers run through processBlock.
#pragma once

#include <vector>

#include "plugin/PluginProcessor.h"

namespace zirlin::test
{
/** Writes a raw parameter value directly, bypassing the range (as a misbehaving host could). */
inline void setRaw (ZirlinAudioProcessor& p, const char* id, float value)
{
    p.apvts.getRawParameterValue (id)->store (value);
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
    std::vector<ListenEvent> events;
    int start1, size1, start2, size2;
    const auto ready = p.eventFifo.getNumReady();
    p.eventFifo.prepareToRead (ready, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        events.push_back (p.eventSlots[(size_t) (start1 + i)]);
    for (int i = 0; i < size2; ++i)
        events.push_back (p.eventSlots[(size_t) (start2 + i)]);
    p.eventFifo.finishedRead (size1 + size2);
    return events;
}
} // namespace zirlin::test
