// The gathering of eight lanes' four interpolation points, each lane from its
// own place in its own ring: what an eight-lane delay read does before the
// interpolation step (DelayKernel.h), where the lanes are not one run of slots.
#pragma once

#if defined(__AVX2__) && defined(__FMA__)
 #include <immintrin.h>

namespace zirlin::dsp
{
/** Lane k's four neighbours a, b, c, e: entries index[k] - 1 to index[k] + 2 of the ring
    ringOfLane (k), wrapped by `mask` where they cross its ends. */
template <typename RingOfLane>
inline void neighbourLanes (RingOfLane ringOfLane, __m256i index, int mask, __m256& a, __m256& b, __m256& c, __m256& e) noexcept
{
    constexpr int lanes = 8;
    alignas (32) int indices[lanes];
    _mm256_store_si256 (reinterpret_cast<__m256i*> (indices), index);

    // Rows of four neighbours, one per lane; they wrap around the ring only near its ends.
    const auto outside = _mm256_or_si256 (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (1), index),
                                          _mm256_cmpgt_epi32 (index, _mm256_set1_epi32 (mask - 2)));
    __m128 rows[lanes];
    if (_mm256_testz_si256 (outside, outside))
    {
        for (int k = 0; k < lanes; ++k)
            rows[k] = _mm_loadu_ps (ringOfLane (k) + indices[k] - 1);
    }
    else
    {
        for (int k = 0; k < lanes; ++k)
        {
            const auto* data = ringOfLane (k);
            const auto i = indices[k];
            rows[k] = _mm_setr_ps (data[(i - 1) & mask], data[i & mask], data[(i + 1) & mask], data[(i + 2) & mask]);
        }
    }
    _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
    _MM_TRANSPOSE4_PS (rows[4], rows[5], rows[6], rows[7]);
    a = _mm256_set_m128 (rows[4], rows[0]);
    b = _mm256_set_m128 (rows[5], rows[1]);
    c = _mm256_set_m128 (rows[6], rows[2]);
    e = _mm256_set_m128 (rows[7], rows[3]);
}

} // namespace zirlin::dsp
#endif
