// The test suites' one way into the processor's private state: its engine, the
// listening state it publishes and the producer side of its event queue.
#pragma once

#include <limits>

#include "plugin/PluginProcessor.h"

struct ProcessorProbe
{
    static zirlin::dsp::Engine& engine (ZirlinAudioProcessor& p) { return *p.engine; }
    static juce::int64 samplePosition (const ZirlinAudioProcessor& p) { return p.samplePosition; }
    static const zirlin::BandFilter& bandFilter (const ZirlinAudioProcessor& p, int band) { return p.bandFilters[(size_t) band]; }
    static int eventsWaiting (const ZirlinAudioProcessor& p) { return p.eventFifo.getNumReady(); }
    static bool isAsleep (const ZirlinAudioProcessor& p) { return p.sleepWatch.asleep; }
    /** Never lets it sleep, until it is prepared again: a reference that always runs its engine. */
    static void keepAwake (ZirlinAudioProcessor& p) { p.sleepWatch.settleSamples = std::numeric_limits<int64_t>::max(); }

    static void pushEvent (ZirlinAudioProcessor& p, const zirlin::ListenEvent& e) { p.pushEvent (e); }
    static void publishBlock (ZirlinAudioProcessor& p, int n) { p.publishBlock (n); }
    /** Sets what the editor reads as if a block had published it. */
    static void publishLevels (ZirlinAudioProcessor& p, float input, float wet, const float (&bands)[ZirlinAudioProcessor::numBands])
    {
        p.inputLevel = input;
        p.wetLevel = wet;
        for (int b = 0; b < ZirlinAudioProcessor::numBands; ++b)
            p.bandLevels[(size_t) b] = bands[b];
    }
};
