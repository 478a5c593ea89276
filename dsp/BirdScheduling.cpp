// When a bird generator's voices start notes, and what each note is.
#include "dsp/BirdShimmer.h"

namespace zirlin::dsp
{
void BirdShimmer::startNote (Voice&, float, bool) noexcept {}
} // namespace zirlin::dsp
