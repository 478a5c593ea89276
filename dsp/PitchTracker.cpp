// Pitch tracker: decimation, the normalised difference function and the
// smoothing of its result.
#include "dsp/PitchTracker.h"

namespace zirlin::dsp
{
void PitchTracker::prepare (double) {}
void PitchTracker::reset() {}
void PitchTracker::pushSample (float) noexcept {}
void PitchTracker::analyse() noexcept {}
int PitchTracker::chooseLag() const noexcept { return 0; }
void PitchTracker::smoothTowards (float, float) noexcept {}
} // namespace zirlin::dsp
