// The tests' one door into the engine's private state. The classes befriend these
// probes, so a test can look inside, or set up a state no input would reach,
// while everywhere else the classes' own rules hold.
#pragma once

#include "dsp/Engine.h"

namespace zirlin::dsp
{
struct InterpDelayProbe
{
    template <typename D> static auto& buffer (D& d) { return d.buffer; }
};

struct ListenerProbe
{
    template <typename L> static auto& follower (L& l) { return l.follower; }
    template <typename L> static auto& tracker (L& l) { return l.tracker; }
};

struct EngineProbe
{
    template <typename E> static auto& smoothers (E& e) { return e.smoothers; }
    template <typename E> static auto& controls (E& e) { return e.controls; }
    template <typename E> static auto& controlSteps (E& e) { return e.controlSteps; }
    template <typename E> static auto& ramping (E& e) { return e.ramping; }
    template <typename E> static auto& needsReset (E& e) { return e.needsReset; }
    template <typename E> static auto& inputPeak (E& e) { return e.inputPeak; }
    template <typename E> static auto& network (E& e) { return e.network; }
    template <typename E> static auto& output (E& e) { return e.output; }
    template <typename E> static auto& generatorA (E& e) { return e.generatorA; }
    template <typename E> static auto& generatorB (E& e) { return e.generatorB; }
    /** Keeps the network to its sample-by-sample path. */
    template <typename E> static auto& networkSampleBySample (E& e) { return e.networkSampleBySample; }
    /** Whether the engine's next chunk of `length` samples, at its current controls, would go
        through the network at once. */
    static bool chunkAtOnceFits (const Engine& e, int length)
    {
        return ! e.networkSampleBySample && e.accelerator.fits (e.network, e.controls, length);
    }
};

struct ReverbNetworkProbe
{
    template <typename N> static auto& lines (N& n) { return n.lines; }
    template <typename N> static auto& lfoX (N& n) { return n.lfoX; }
    template <typename N> static auto& lfoY (N& n) { return n.lfoY; }
    /** The early taps alone: pushes (pL, pR) and sums each side's taps. */
    template <typename N, typename C>
    static void earlyReflections (N& n, const C& c, float pL, float pR, float& eL, float& eR)
    {
        n.earlyReflections (c, pL, pR, eL, eR);
    }
};

struct OutputStageProbe
{
    template <typename O> static auto& limiterGain (O& o) { return o.limiterGain; }
};

struct BirdShimmerProbe
{
    template <typename G> static auto& amount (G& g) { return g.amount; }
    template <typename G> static auto& historyLeft (G& g) { return g.historyLeft; }
    template <typename G> static auto& voices (G& g) { return g.voices; }
    template <typename G> static auto& heard (G& g) { return g.heard; }
    template <typename G> static auto& slots (G& g) { return g.slots; }
    template <typename G> static auto& random (G& g) { return g.random; }
    template <typename G> static auto& events (G& g) { return g.events; }
    template <typename G> static auto& eventCount (G& g) { return g.eventCount; }
    template <typename G> static auto& sampleCounter (G& g) { return g.sampleCounter; }
    template <typename G> static auto& highPass (G& g) { return g.highPass; }
    template <typename G> static auto& lowPass (G& g) { return g.lowPass; }
    template <typename G> static auto& outputFilter (G& g) { return g.outputFilter; }
};
} // namespace zirlin::dsp
