// Eight InterpDelay reads at once. The engine makes 38 interpolated reads per
// sample; doing them eight lanes wide is most of its speed. Results are bit for
// bit those of InterpDelay::read: the same operations, in the same order, per lane.
#pragma once

#include "dsp/delay/InterpDelay.h"
#include "dsp/delay/NeighbourLanes.h"

#if defined(__AVX2__) && defined(__FMA__)
 #include <immintrin.h>
 #define ZIRLIN_BATCH_READ_AVX 1
#endif

namespace zirlin::dsp
{
class InterpDelayBatch
{
public:
    static constexpr int lanes = 8;
    using Lanes = float[lanes];

    /** Lane k reads the ring data[k] at delays[k]. Every ring must belong to a line with the
        size and write position of `geometry` (lines prepared together and pushed in step). */
    static void read (const float* const (&data)[lanes], const InterpDelay& geometry, const Lanes& delays, Lanes& out) noexcept
    {
       #if ZIRLIN_BATCH_READ_AVX
        readEight (geometry, delays, out, [&] (int lane) { return data[lane]; });
       #else
        for (int k = 0; k < lanes; ++k)
            out[k] = geometry.readRing (data[k], geometry.getWriteIndex(), delays[k]);
       #endif
    }

    /** Eight taps of one line. */
    static void read (const InterpDelay& line, const Lanes& delays, Lanes& out) noexcept
    {
       #if ZIRLIN_BATCH_READ_AVX
        const auto* data = line.data();
        readEight (line, delays, out, [data] (int) { return data; });
       #else
        for (int k = 0; k < lanes; ++k)
            out[k] = line.read (delays[k]);
       #endif
    }

private:
   #if ZIRLIN_BATCH_READ_AVX
    template <typename DataOfLane>
    static void readEight (const InterpDelay& geometry, const Lanes& delays, Lanes& out, DataOfLane dataOfLane) noexcept
    {
        const auto d = delay::limitDelay (_mm256_loadu_ps (delays), _mm256_set1_ps (geometry.getMaxDelay()));
        const auto pos = delay::readPosition (_mm256_set1_ps ((float) geometry.getWriteIndex()), d, _mm256_set1_ps ((float) geometry.getSize()));
        const auto index = _mm256_cvttps_epi32 (pos);
        const auto f = _mm256_sub_ps (pos, _mm256_cvtepi32_ps (index));

        __m256 a, b, c, e;
        neighbourLanes (dataOfLane, index, geometry.getMask(), a, b, c, e);

        _mm256_storeu_ps (out, delay::catmullRom (a, b, c, e, f));
    }
   #endif
};
} // namespace zirlin::dsp
