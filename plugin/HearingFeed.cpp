/*
 * Copies the processor's published input, wet and band levels and four parameters into h, then
 * takes up to maxEvents queued events. Those events leave the queue, and the rest wait for the
 * next fill.
 */
#include "plugin/HearingFeed.h"

#include "plugin/PluginProcessor.h"

namespace zirlin::HearingFeed
{
void drainEvents (ZirlinAudioProcessor& processor)
{
    processor.discardEvents();
}

void fill (ZirlinAudioProcessor& processor, ui::VerbDrawing::Hearing& h)
{
    h.inLevel = processor.getInputLevel();
    h.wetLevel = processor.getWetLevel();
    for (int b = 0; b < ZirlinAudioProcessor::numBands; ++b)
        h.bands[b] = processor.getBandLevel (b);

    const auto p = processor.snapshotParameters();
    h.space = p.space;
    h.decay = p.decay;
    h.tone = p.tone;
    h.mix = p.mix;

    h.eventCount = processor.readEvents (h.events.data(), ui::VerbDrawing::maxEvents);
}
} // namespace zirlin::HearingFeed
