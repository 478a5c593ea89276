#include "plugin/HearingFeed.h"

#include "plugin/PluginProcessor.h"

namespace zirlin::HearingFeed
{
void drainEvents (ZirlinAudioProcessor& processor)
{
    for (;;)
    {
        int start1, size1, start2, size2;
        processor.eventFifo.prepareToRead (ui::VerbDrawing::maxEvents, start1, size1, start2, size2);
        if (size1 + size2 == 0)
            return;
        processor.eventFifo.finishedRead (size1 + size2);
    }
}

void fill (ZirlinAudioProcessor& processor, ui::VerbDrawing::Hearing& h)
{
    h.inLevel = processor.inputLevel.load (std::memory_order_relaxed);
    h.wetLevel = processor.wetLevel.load (std::memory_order_relaxed);
    for (int b = 0; b < ZirlinAudioProcessor::numBands; ++b)
        h.bands[b] = processor.bandLevels[(size_t) b].load (std::memory_order_relaxed);

    const auto p = processor.snapshotParameters();
    h.space = p.space;
    h.decay = p.decay;
    h.tone = p.tone;
    h.mix = p.mix;

    int start1, size1, start2, size2;
    processor.eventFifo.prepareToRead (ui::VerbDrawing::maxEvents, start1, size1, start2, size2);
    const auto* slots = processor.eventSlots.data();
    std::copy (slots + start1, slots + start1 + size1, h.events.begin());
    std::copy (slots + start2, slots + start2 + size2, h.events.begin() + size1);
    processor.eventFifo.finishedRead (size1 + size2);
    h.eventCount = size1 + size2;
}
} // namespace zirlin::HearingFeed
