// The listening state's seven octave-band analysers, side by side in eight lanes
// (the last idle): trapezoidal state-variable band-passes on the raw input, each
// summing its output's energy over a block. The engine runs them beside its output
// stage: on their own their recurrence leaves the processor waiting, while the
// output stage's limiter leaves it room.
#pragma once

#include <cmath>

#if defined(__AVX2__) && defined(__FMA__)
 #include <immintrin.h>
#endif

#include <juce_core/juce_core.h>

namespace zirlin::dsp
{
struct InputBands
{
    static constexpr int lanes = 8;

    /** Coefficients and states per lane, as the processor's band filters hold them. */
    alignas (32) float a1[lanes] {}, a2[lanes] {}, a3[lanes] {}, ic1[lanes] {}, ic2[lanes] {};
    /** Each lane's sum of squared band-pass output over the current block. */
    alignas (32) float sum[lanes] {};

    /** The analysers in registers while a loop runs; store() puts them back. */
    class Running;
};

class InputBands::Running
{
public:
   #if defined(__AVX2__) && defined(__FMA__)
    explicit Running (const InputBands& b) noexcept
        : a1 (_mm256_load_ps (b.a1)), a2 (_mm256_load_ps (b.a2)), a3 (_mm256_load_ps (b.a3)),
          ic1 (_mm256_load_ps (b.ic1)), ic2 (_mm256_load_ps (b.ic2)), sum (_mm256_load_ps (b.sum))
    {
    }

    /** One input sample through every band: v1 = a1 ic1 + a2 v3, v2 = ic2 + a2 ic1 + a3 v3. */
    forcedinline void step (float x) noexcept
    {
        const auto v3 = _mm256_sub_ps (_mm256_set1_ps (x), ic2);
        const auto v1 = _mm256_fmadd_ps (a2, v3, _mm256_mul_ps (a1, ic1));
        const auto v2 = _mm256_fmadd_ps (a3, v3, _mm256_fmadd_ps (a2, ic1, ic2));
        // 2 v - ic, one rounding: fma (2, v, -ic).
        const auto two = _mm256_set1_ps (2.0f);
        ic1 = _mm256_fmsub_ps (two, v1, ic1);
        ic2 = _mm256_fmsub_ps (two, v2, ic2);
        sum = _mm256_fmadd_ps (v1, v1, sum);
    }

    void store (InputBands& b) const noexcept
    {
        _mm256_store_ps (b.ic1, ic1);
        _mm256_store_ps (b.ic2, ic2);
        _mm256_store_ps (b.sum, sum);
    }

private:
    __m256 a1, a2, a3, ic1, ic2, sum;
   #else
    explicit Running (const InputBands& b) noexcept : bands (b) {}

    forcedinline void step (float x) noexcept
    {
        auto& b = bands;
        for (int k = 0; k < lanes; ++k)
        {
            const auto v3 = x - b.ic2[k];
            const auto v1 = std::fma (b.a2[k], v3, b.a1[k] * b.ic1[k]);
            const auto v2 = std::fma (b.a3[k], v3, std::fma (b.a2[k], b.ic1[k], b.ic2[k]));
            b.ic1[k] = std::fma (2.0f, v1, -b.ic1[k]);
            b.ic2[k] = std::fma (2.0f, v2, -b.ic2[k]);
            b.sum[k] = std::fma (v1, v1, b.sum[k]);
        }
    }

    void store (InputBands& b) const noexcept { b = bands; }

private:
    InputBands bands;
   #endif
};
} // namespace zirlin::dsp
