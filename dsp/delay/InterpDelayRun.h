// One line read at eight consecutive samples at once, as InterpDelay::read would
// read it at each of them. Consecutive samples read neighbouring slots, so the
// four interpolation points are four plain vector loads, where reading eight
// different lines needs eight loads and two transposes. Bit for bit the same.
// Only with AVX2 and FMA; without them the engine keeps to its per-sample path.
#pragma once

#include <algorithm>
#include <cstring>

#include "dsp/delay/InterpDelay.h"
#include "dsp/delay/NeighbourLanes.h"

#if defined(__AVX2__) && defined(__FMA__)
 #include <immintrin.h>
 #define ZIRLIN_RUN_READ_AVX 1
#endif

namespace zirlin::dsp
{
class InterpDelayRun
{
public:
   #if ZIRLIN_RUN_READ_AVX
    static constexpr int lanes = 8;

    /** Lane k: line.read (delays[k]) as it would return with writeIndex (firstWrite + k) & mask.
        The caller vouches that every slot read holds what it held at that sample. */
    static forcedinline __m256 read (const InterpDelay& line, int firstWrite, __m256 delays) noexcept
    {
        return readWithin (line, firstWrite, delay::limitDelay (delays, _mm256_set1_ps (line.maxDelay)));
    }

    /** read() for delays the caller has checked to lie in [2, maxDelay], which limiting leaves alone. */
    static forcedinline __m256 readWithin (const InterpDelay& line, int firstWrite, __m256 d) noexcept
    {
        const auto writes = _mm256_and_si256 (_mm256_add_epi32 (_mm256_set1_epi32 (firstWrite), laneSteps()), _mm256_set1_epi32 (line.mask));
        return interpolateAt<true> (line, delay::readPosition (_mm256_cvtepi32_ps (writes), d, _mm256_set1_ps ((float) line.size)));
    }

    /** readWithin() for a group whose write slots do not wrap (firstWrite + 7 <= mask) and whose
        read positions all lie at 1 or beyond: no position wraps, and a run of neighbours lies
        inside the ring, so neither needs a test. */
    static forcedinline __m256 readInside (const InterpDelay& line, int firstWrite, __m256 d) noexcept
    {
        return interpolateAt<false> (line, _mm256_sub_ps (_mm256_cvtepi32_ps (_mm256_add_epi32 (_mm256_set1_epi32 (firstWrite), laneSteps())), d));
    }

    /** `length` pushes at once. A run of `typicalLength` clear of the ring's end, the usual
        case, is copied with a count fixed at compile time, which unrolls. */
    template <int typicalLength>
    static void push (InterpDelay& line, const float* values, int length) noexcept
    {
        const auto first = line.writeIndex;
        // The next run's slots, asked for ahead; this run's were, by the one before.
        line.prefetchForWriting (first + length, typicalLength);
        auto* data = line.buffer.data();
        if (length == typicalLength && first + typicalLength <= line.size)
        {
            copyFloats (values, typicalLength, data + first);
        }
        else
        {
            const auto beforeEnd = std::min (length, line.size - first);
            copyFloats (values, beforeEnd, data + first);
            copyFloats (values + beforeEnd, length - beforeEnd, data);
        }
        line.writeIndex = (first + length) & line.mask;
    }

private:
    static __m256i laneSteps() noexcept { return _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7); }

    // Inline: a run is a few vectors, where a call to memmove costs as much as the copy.
    static forcedinline void copyFloats (const float* from, int count, float* to) noexcept
    {
        int i = 0;
        for (; i + lanes <= count; i += lanes)
            _mm256_storeu_ps (to + i, _mm256_loadu_ps (from + i));
        for (; i < count; ++i)
            _mm_store_ss (to + i, _mm_load_ss (from + i));
    }

    /** The values at positions `pos`, which lie in [0, size). A run of neighbours needs one
        load per interpolation point, where it does not reach the ring's ends: tested when
        `mayReachEnds`. */
    template <bool mayReachEnds>
    static forcedinline __m256 interpolateAt (const InterpDelay& line, __m256 pos) noexcept
    {
        const auto index = _mm256_cvttps_epi32 (pos);
        const auto f = _mm256_sub_ps (pos, _mm256_cvtepi32_ps (index));

        const auto first = _mm256_cvtsi256_si32 (index);
        const auto run = _mm256_cmpeq_epi32 (index, _mm256_add_epi32 (_mm256_set1_epi32 (first), laneSteps()));
        const auto* data = line.buffer.data();
        __m256 a, b, c, e;
        if (_mm256_movemask_epi8 (run) == -1 && (! mayReachEnds || (first >= 1 && first + lanes + 1 <= line.mask)))
        {
            a = _mm256_loadu_ps (data + first - 1);
            b = _mm256_loadu_ps (data + first);
            c = _mm256_loadu_ps (data + first + 1);
            e = _mm256_loadu_ps (data + first + 2);
        }
        else
        {
            neighbourLanes ([data] (int) { return data; }, index, line.mask, a, b, c, e);
        }
        return delay::catmullRom (a, b, c, e, f);
    }

   #endif
};

#if ZIRLIN_RUN_READ_AVX
/** One line read at one delay over a whole run of samples, bit for bit as
    InterpDelayRun::read reads it at each of them.

    Where the positions (write slot minus delay) of all the run's samples lie in one
    binade of floats below 2^22, each is the first one plus its offset exactly:
    the offset is a whole number of steps of an even count of the binade's units, so
    rounding (ties to even included) moves with it. Every sample then has the first
    one's interpolation fraction, and its neighbours are plain loads. start() works
    that out once for the run; where it does not hold, read() is the way. */
class SteadyRead
{
public:
    static constexpr int lanes = InterpDelayRun::lanes;

    /** For `groups` groups of eight samples from write slot firstWrite (as for read()), at
        `delay` throughout; false when the run does not allow it. */
    bool start (const InterpDelay& line, int firstWrite, float delay, int groups) noexcept
    {
        const auto mask = line.getMask();
        const auto first = firstWrite & mask;
        const auto last = first + groups * lanes - 1;
        if (last > mask)
            return false;

        const auto d = line.limitDelay (delay);
        auto firstPos = (float) first - d;
        auto lastPos = (float) last - d;
        if (lastPos < 0.0f)
        {
            // Every sample's position wraps, as read() wraps it. The delay is longer than the
            // slot is far from the ring's start, so the subtraction was exact: only the
            // wrapped positions are rounded.
            firstPos += (float) line.getSize();
            lastPos += (float) line.getSize();
        }
        if (! (firstPos >= 1.0f && lastPos < 4194304.0f && binade (firstPos) == binade (lastPos)))
            return false;

        const auto index = (int) firstPos;
        if (index + groups * lanes + 1 > mask)
            return false;
        data = line.data() + index;
        fraction = _mm256_set1_ps (firstPos - (float) index);
        return true;
    }

    /** Group g's eight samples. */
    forcedinline __m256 group (int g) const noexcept
    {
        const auto* at = data + g * lanes;
        return delay::catmullRom (_mm256_loadu_ps (at - 1), _mm256_loadu_ps (at), _mm256_loadu_ps (at + 1),
                                  _mm256_loadu_ps (at + 2), fraction);
    }

private:
    // Set by start(); left unset before it, as an engine sets up dozens per chunk.
    const float* data;
    __m256 fraction;

    /** Sign and exponent. */
    static int binade (float x) noexcept
    {
        juce::uint32 bits;
        std::memcpy (&bits, &x, sizeof bits);
        return (int) (bits >> 23);
    }
};
#endif
} // namespace zirlin::dsp
