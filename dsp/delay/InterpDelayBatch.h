// Eight InterpDelay reads at once. The engine makes 38 interpolated reads per
// sample; doing them eight lanes wide is most of its speed. Results are bit for
// bit those of InterpDelay::read: the same operations, in the same order, per lane.
#pragma once

#include "dsp/delay/InterpDelay.h"
#include "dsp/delay/InterpolateLanes.h"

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
            out[k] = readOne (data[k], geometry, delays[k]);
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
        // Limit to [2, maxDelay]; NaN lands on 2.
        const auto requested = _mm256_loadu_ps (delays);
        const auto two = _mm256_set1_ps (2.0f);
        const auto maxDelay = _mm256_set1_ps (geometry.getMaxDelay());
        const auto limited = _mm256_blendv_ps (requested, maxDelay, _mm256_cmp_ps (maxDelay, requested, _CMP_LT_OQ));
        const auto d = _mm256_blendv_ps (two, limited, _mm256_cmp_ps (requested, two, _CMP_GE_OQ));

        auto pos = _mm256_sub_ps (_mm256_set1_ps ((float) geometry.getWriteIndex()), d);
        const auto wrapped = _mm256_add_ps (pos, _mm256_set1_ps ((float) geometry.getSize()));
        pos = _mm256_blendv_ps (pos, wrapped, _mm256_cmp_ps (pos, _mm256_setzero_ps(), _CMP_LT_OQ));
        const auto index = _mm256_cvttps_epi32 (pos);
        const auto f = _mm256_sub_ps (pos, _mm256_cvtepi32_ps (index));

        __m256 a, b, c, e;
        neighbourLanes (dataOfLane, index, geometry.getMask(), a, b, c, e);

        _mm256_storeu_ps (out, interpolateLanes (a, b, c, e, f));
    }
   #else
    // InterpDelay::read on a ring that shares `geometry`'s size and position.
    static float readOne (const float* data, const InterpDelay& geometry, float delaySamples) noexcept
    {
        const auto d = delaySamples >= 2.0f ? juce::jmin (delaySamples, geometry.getMaxDelay()) : 2.0f;
        auto pos = (float) geometry.getWriteIndex() - d;
        if (pos < 0.0f)
            pos += (float) geometry.getSize();
        const auto i = (int) pos;
        const auto f = pos - (float) i;
        const auto mask = geometry.getMask();
        const auto a = data[(i - 1) & mask], b = data[i & mask], c = data[(i + 1) & mask], e = data[(i + 2) & mask];
        const auto c1 = 0.5f * (c - a);
        const auto c2 = std::fma (-0.5f, e, std::fma (2.0f, c, std::fma (-2.5f, b, a)));
        const auto c3 = std::fma (0.5f, e - a, 1.5f * (b - c));
        return std::fma (std::fma (std::fma (c3, f, c2), f, c1), f, b);
    }
   #endif
};
} // namespace zirlin::dsp
