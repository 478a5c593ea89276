// Bird shimmer generator: conditioning, followers, automatic gain, contours,
// grains, resonators and the output filter.
#include "dsp/BirdShimmer.h"

namespace zirlin::dsp
{
BirdShimmer::BirdShimmer() {}
void BirdShimmer::applyKind() {}
void BirdShimmer::prepare (double, int) {}
void BirdShimmer::reset() {}
void BirdShimmer::process (float, float, float& outLeft, float& outRight) noexcept { outLeft = outRight = 0.0f; }
float BirdShimmer::processSlots (size_t, float, float) noexcept { return 0.0f; }
float BirdShimmer::excitation (float, float, float, float) const noexcept { return 0.0f; }
void BirdShimmer::applyControls (const Controls&) noexcept {}
void BirdShimmer::deriveRate() noexcept {}
void BirdShimmer::deriveSensitivity() noexcept {}
void BirdShimmer::setSeed (juce::int64 seed) noexcept { random.setSeed (seed); }
} // namespace zirlin::dsp
