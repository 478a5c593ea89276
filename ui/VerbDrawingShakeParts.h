// What the particle step's files share: the AVX2 leaves' attribute, a dot's kind in a
// block, branch-free tests of the annulus and of a mark's reach (of a box too), a bitwise select, a
// ripple's wavelet and reach, a cell of the marks' map, and the generator's jumps.
#pragma once

#include "ui/VerbDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The drawing's only code built for a chosen instruction set: leaves named ...Wide,
// chosen once at run time, that call nothing out of line.
#if defined (__x86_64__) || defined (__i386__)
 #define ZIRLIN_HAS_WIDE 1
 #define ZIRLIN_WIDE_LEAF __attribute__ ((target ("avx2")))
#else
 #define ZIRLIN_HAS_WIDE 0
 #define ZIRLIN_WIDE_LEAF
#endif

namespace zirlin::ui::shake
{
/** Beyond a mark's reach, or between its puff and the inner edge of its wavelets
    (every compare made, so that a loop over dots tests several at once). */
inline bool outOfReach (const VerbDrawing::Mark& mark, float distSq)
{
    return (distSq > mark.reachSq) | ((distSq >= mark.puffSq) & (distSq < mark.innerSq));
}

/** Whether the mark may reach a place of the box [minX, maxX] x [minY, maxY]: a place's
    distance on each axis is at least the gap, rounded alike (rounding is monotonic), so
    its squared distance is at least the gap's; likewise at most the far corner's, which
    a hole may hold. */
inline bool mayReachBox (const VerbDrawing::Mark& mark, float minX, float maxX, float minY, float maxY)
{
    const float gapX = std::max (0.0f, std::max (minX - mark.x, mark.x - maxX));
    const float gapY = std::max (0.0f, std::max (minY - mark.y, mark.y - maxY));
    const float farX = std::max (std::abs (minX - mark.x), std::abs (maxX - mark.x));
    const float farY = std::max (std::abs (minY - mark.y), std::abs (maxY - mark.y));
    const float nearestSq = gapX * gapX + gapY * gapY;
    const float farthestSq = farX * farX + farY * farY;
    const bool beyond = nearestSq > mark.reachSq;
    const bool inHole = nearestSq >= mark.puffSq && farthestSq < mark.innerSq;
    return ! (beyond || inHole);
}

/** A cell index along one axis of the marks' map: 0 … hi, NaN taken as 0. */
inline int limitIndex (float v, int hi) { return ! (v > 0.0f) ? 0 : (v >= (float) hi ? hi : (int) v); }

// c ? a : b in bits, so that a store of it cannot become a masked store of b: the
// block loops store every dot's place, moved or not, several at once.
inline float pick (bool c, float a, float b)
{
    uint32_t ia, ib;
    std::memcpy (&ia, &a, sizeof ia);
    std::memcpy (&ib, &b, sizeof ib);
    const uint32_t mask = 0u - (uint32_t) c;
    const uint32_t r = (ia & mask) | (ib & ~mask);
    float out;
    std::memcpy (&out, &r, sizeof out);
    return out;
}

inline int lowestBit (unsigned bits)
{
   #if defined (__GNUC__) || defined (__clang__)
    return __builtin_ctz (bits);
   #else
    int k = 0;
    while ((bits & 1u) == 0)
    {
        bits >>= 1;
        ++k;
    }
    return k;
   #endif
}

// Both compares, no branch: loops over many dots test it several at once.
inline bool outsideAnnulus (float r2) { return (r2 > 0.99f) | (r2 < 0.0196f); }

/** Wavelets of a bird note reach from 27.6 units behind its front to 5.6 ahead. */
inline constexpr float waveBehind = 27.6f;
inline constexpr float waveAhead = 5.6f;

inline float wavelet (float v)
{
    const float a = v / 2.8f;
    const float w = std::max (0.0f, 1.0f - a * a / 4.0f);
    return w * w;
}

/** Set in a dot's marks where a ripple would draw. */
inline constexpr uint32_t rippleDraws = 1u << 31;
static_assert (VerbDrawing::numMarks < 31);

/** A dot's kind in a block: its number of draws (0 for bird dots), and whether
    its drawn place stays (bird and settling dots). */
inline constexpr int drawCount = 3, keepsDrawing = 4;

/** The generator's k-th successor is affine, state·multiplier[k] + increment[k]:
    a dot's numbers follow from the block's first state and the draws before it. */
struct GeneratorJumps
{
    // Up to two draws for each dot of a block.
    static constexpr int size = 2 * 256 + 1;
    uint32_t multiplier[size], increment[size];

    constexpr GeneratorJumps() : multiplier(), increment()
    {
        uint32_t a = 1, c = 0;
        for (int k = 0; k < size; ++k)
        {
            multiplier[k] = a;
            increment[k] = c;
            a *= 1664525u;
            c = c * 1664525u + 1013904223u;
        }
    }
};
inline constexpr GeneratorJumps jumps;
} // namespace zirlin::ui::shake
