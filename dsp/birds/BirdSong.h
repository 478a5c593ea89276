// The two generators' song as the engine hears it: their output filters stepped
// as one, four lanes wide, and their sum. Inside a generator's loop the filter's
// recurrence is what the loop waits on; stepped beside other work, it costs little.
#pragma once

#include "dsp/birds/BirdShimmer.h"

namespace zirlin::dsp
{
class BirdSong
{
public:
    static constexpr float sumGain = 0.707099974f;

    /** Takes over both generators' output filter states, which must share a tuning. */
    BirdSong (const BirdShimmer& first, const BirdShimmer& second) noexcept
        : filters (first.outputFilter, second.outputFilter),
          heard { laneMask (first), laneMask (first), laneMask (second), laneMask (second) }
    {
    }

    /** Takes the next sample of each generator's singChunk() output and gives the song:
        each generator's part exactly as its process() gives it, summed first to second. */
    forcedinline void next (float firstLeft, float firstRight, float secondLeft, float secondRight, float& left, float& right) noexcept
    {
        // A silent generator's filter runs down unheard, as in process().
        const auto y = (Quad) ((Mask) filters.process (Quad { firstLeft, firstRight, secondLeft, secondRight }) & heard);
        left = (y[0] + y[2]) * sumGain;
        right = (y[1] + y[3]) * sumGain;
    }

    /** Hands the filter states back, once the chunk is through. */
    void storeTo (BirdShimmer& first, BirdShimmer& second) const noexcept { filters.storeTo (first.outputFilter, second.outputFilter); }

private:
    using Filters = BirdShimmer::LowPass::Twin;
    using Quad = Filters::Quad;
    using Mask = int __attribute__ ((vector_size (16)));

    static int laneMask (const BirdShimmer& generator) noexcept { return generator.isSilent() ? 0 : -1; }

    Filters filters;
    Mask heard;
};
} // namespace zirlin::dsp
