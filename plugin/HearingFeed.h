// The consumer side of what the processor publishes for the drawing: levels,
// bands, four parameter values and the queued onset/bird-note events.
#pragma once

#include "ui/VerbDrawing.h"

class ZirlinAudioProcessor;

namespace zirlin::HearingFeed
{
/** Discards everything queued so far, so a new window never replays old events. */
void drainEvents (ZirlinAudioProcessor& processor);

/** Fills h with the current levels and parameters and up to 64 queued events, oldest first. */
void fill (ZirlinAudioProcessor& processor, ui::VerbDrawing::Hearing& h);
} // namespace zirlin::HearingFeed
