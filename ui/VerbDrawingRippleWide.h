// AVX2 loops the ripple's Wide leaf inlines: the bounds of each run of eight dots of a
// span, and each mark tested eight dots at a time only on the runs it may reach, with
// the compares of the baseline loop lane by lane. Only the ripple's leaves include it.
#pragma once

#include "ui/VerbDrawingShakeParts.h"

#if ZIRLIN_HAS_WIDE
 #include <immintrin.h>

namespace zirlin::ui::shake
{
// Lane i of the result takes from the eight dots of v[i] (one run each) their least
// and greatest: pairs halved, then quads, then halves, min and max sharing the first
// shuffles.
ZIRLIN_WIDE_LEAF forcedinline void runBoundsWide (const __m256* v, __m256& least, __m256& most)
{
    __m256 lo[4], hi[4];
    for (int p = 0; p < 4; ++p)
    {
        const __m256 even = _mm256_shuffle_ps (v[2 * p], v[2 * p + 1], 0x88);
        const __m256 odd = _mm256_shuffle_ps (v[2 * p], v[2 * p + 1], 0xdd);
        lo[p] = _mm256_min_ps (even, odd);
        hi[p] = _mm256_max_ps (even, odd);
    }
    __m256 lo2[2], hi2[2];
    for (int p = 0; p < 2; ++p)
    {
        lo2[p] = _mm256_min_ps (_mm256_shuffle_ps (lo[2 * p], lo[2 * p + 1], 0x88),
                                _mm256_shuffle_ps (lo[2 * p], lo[2 * p + 1], 0xdd));
        hi2[p] = _mm256_max_ps (_mm256_shuffle_ps (hi[2 * p], hi[2 * p + 1], 0x88),
                                _mm256_shuffle_ps (hi[2 * p], hi[2 * p + 1], 0xdd));
    }
    least = _mm256_min_ps (_mm256_permute2f128_ps (lo2[0], lo2[1], 0x20), _mm256_permute2f128_ps (lo2[0], lo2[1], 0x31));
    most = _mm256_max_ps (_mm256_permute2f128_ps (hi2[0], hi2[1], 0x20), _mm256_permute2f128_ps (hi2[0], hi2[1], 0x31));
}

ZIRLIN_WIDE_LEAF forcedinline float leastLaneWide (__m256 v)
{
    __m128 m = _mm_min_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
    m = _mm_min_ps (m, _mm_movehl_ps (m, m));
    return _mm_cvtss_f32 (_mm_min_ss (m, _mm_shuffle_ps (m, m, 1)));
}

ZIRLIN_WIDE_LEAF forcedinline float greatestLaneWide (__m256 v)
{
    __m128 m = _mm_max_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
    m = _mm_max_ps (m, _mm_movehl_ps (m, m));
    return _mm_cvtss_f32 (_mm_max_ss (m, _mm_shuffle_ps (m, m, 1)));
}

// The bits of the runs (lanes) whose places the mark may reach: mayReachBox with each
// run's x bounds and the span's y bounds (no NaN among them), whose squared gap and
// far side are the same for every run.
ZIRLIN_WIDE_LEAF forcedinline unsigned runsNearWide (__m256 minX, __m256 maxX, float gapYSq, float farYSq,
                                                   const VerbDrawing::Mark& mark)
{
    const __m256 mx = _mm256_set1_ps (mark.x);
    const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const __m256 belowX = _mm256_sub_ps (minX, mx), aboveX = _mm256_sub_ps (mx, maxX);
    const __m256 gapX = _mm256_max_ps (_mm256_max_ps (aboveX, belowX), _mm256_setzero_ps());
    const __m256 farX = _mm256_max_ps (_mm256_and_ps (aboveX, magnitude), _mm256_and_ps (belowX, magnitude));
    const __m256 nearestSq = _mm256_add_ps (_mm256_mul_ps (gapX, gapX), _mm256_set1_ps (gapYSq));
    const __m256 farthestSq = _mm256_add_ps (_mm256_mul_ps (farX, farX), _mm256_set1_ps (farYSq));
    const __m256 beyond = _mm256_cmp_ps (nearestSq, _mm256_set1_ps (mark.reachSq), _CMP_GT_OQ);
    const __m256 inHole = _mm256_and_ps (_mm256_cmp_ps (nearestSq, _mm256_set1_ps (mark.puffSq), _CMP_GE_OQ),
                                         _mm256_cmp_ps (farthestSq, _mm256_set1_ps (mark.innerSq), _CMP_LT_OQ));
    return ~(unsigned) _mm256_movemask_ps (_mm256_or_ps (beyond, inHole)) & 0xffu;
}

// Run r's entries: the span's own, or the copy made of a run cut by the span's ends.
template <typename T>
forcedinline const T* runOf (const T* all, const T* copies, uint32_t cutRuns, int r)
{
    return (((cutRuns >> r) & 1u) != 0 ? copies : all) + r * 8;
}

// One mark's reach on the chosen runs, as reachOfMark and the kind's test give it:
// the mark's bit and the draw flag into hit, the runs it reaches and where it draws
// into the run masks.
template <bool testCells, bool testDraws>
ZIRLIN_WIDE_LEAF forcedinline void reachRunsWide (uint32_t runs, const float* __restrict x,
                                                  const float* __restrict y, const int32_t* __restrict kind,
                                                  const float* copyX, const float* copyY, const int32_t* copyKind,
                                                  uint32_t cutRuns, const VerbDrawing::Mark& mark, uint32_t bit,
                                                  uint32_t* __restrict hit, uint32_t& reachedRuns, uint32_t& drawRuns)
{
    const __m256 mx = _mm256_set1_ps (mark.x), my = _mm256_set1_ps (mark.y);
    const __m256 reachSq = _mm256_set1_ps (mark.reachSq), puffSq = _mm256_set1_ps (mark.puffSq);
    const __m256 innerSq = _mm256_set1_ps (mark.innerSq), drawSq = _mm256_set1_ps (mark.drawSq);
    const __m256 fromX = _mm256_set1_ps (mark.cellsFromX), toX = _mm256_set1_ps (mark.cellsToX);
    const __m256 fromY = _mm256_set1_ps (mark.cellsFromY), toY = _mm256_set1_ps (mark.cellsToY);
    const __m256i markBit = _mm256_set1_epi32 ((int32_t) bit), drawBit = _mm256_set1_epi32 ((int32_t) rippleDraws);
    const __m256i kindMask = _mm256_set1_epi32 (drawCount), moved = _mm256_set1_epi32 (2);
    for (; runs != 0; runs &= runs - 1)
    {
        const int r = lowestBit (runs);
        const __m256 px = _mm256_loadu_ps (runOf (x, copyX, cutRuns, r));
        const __m256 py = _mm256_loadu_ps (runOf (y, copyY, cutRuns, r));
        const __m256i k = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (runOf (kind, copyKind, cutRuns, r)));
        const __m256 rippled = _mm256_castsi256_ps (_mm256_cmpeq_epi32 (_mm256_and_si256 (k, kindMask), moved));
        const __m256 dx = _mm256_sub_ps (px, mx), dy = _mm256_sub_ps (py, my);
        const __m256 distSq = _mm256_add_ps (_mm256_mul_ps (dx, dx), _mm256_mul_ps (dy, dy));
        const __m256 out = _mm256_or_ps (_mm256_cmp_ps (distSq, reachSq, _CMP_GT_OQ),
                                         _mm256_and_ps (_mm256_cmp_ps (distSq, puffSq, _CMP_GE_OQ),
                                                        _mm256_cmp_ps (distSq, innerSq, _CMP_LT_OQ)));
        __m256 reached = _mm256_andnot_ps (out, rippled);
        if (testCells)
        {
            const __m256 inX = _mm256_and_ps (_mm256_cmp_ps (px, fromX, _CMP_GE_OQ), _mm256_cmp_ps (px, toX, _CMP_LT_OQ));
            const __m256 inY = _mm256_and_ps (_mm256_cmp_ps (py, fromY, _CMP_GE_OQ), _mm256_cmp_ps (py, toY, _CMP_LT_OQ));
            reached = _mm256_and_ps (reached, _mm256_and_ps (inX, inY));
        }
        __m256i bits = _mm256_and_si256 (_mm256_castps_si256 (reached), markBit);
        if (testDraws)
        {
            const __m256 draws = _mm256_and_ps (reached, _mm256_cmp_ps (distSq, drawSq, _CMP_LT_OQ));
            bits = _mm256_or_si256 (bits, _mm256_and_si256 (_mm256_castps_si256 (draws), drawBit));
            drawRuns |= _mm256_movemask_ps (draws) != 0 ? 1u << r : 0u;
        }
        auto* h = reinterpret_cast<__m256i*> (hit + r * 8);
        _mm256_storeu_si256 (h, _mm256_or_si256 (_mm256_loadu_si256 (h), bits));
        reachedRuns |= _mm256_movemask_ps (reached) != 0 ? 1u << r : 0u;
    }
}

// findReachedLoop eight dots at a time: the same near marks, marks in hit, runs of
// each mark and runs where one draws. A run cut by the span's ends is copied with its
// missing places taken from one inside and its missing dots not to be rippled, so that
// every load is a whole run within the dots and every run's bounds are its span's.
template <typename Dots>
ZIRLIN_WIDE_LEAF forcedinline void findReachedEightsWide (const float* __restrict x, const float* __restrict y,
                                                          const int32_t* __restrict kind, int from, int count,
                                                          const VerbDrawing::Mark* __restrict marks, unsigned live,
                                                          Dots* __restrict dots)
{
    constexpr int run = Dots::run;
    constexpr size_t places = sizeof (dots->hit) / sizeof (dots->hit[0]), groups = places / 64;
    static_assert (run == 8 && places % 64 == 0 && places <= 256);
    uint32_t* __restrict hit = dots->hit;
    for (int k = 0; k < VerbDrawing::numMarks; ++k)
        dots->runsOf[k] = 0;
    dots->drawRuns = 0;
    const int firstRun = from / run, endRun = (count + run - 1) / run;
    const auto clearHits = [&]
    {
        for (int j = firstRun * run; j < endRun * run; ++j)
            hit[j] = 0;
    };
    if (from >= count)
    {
        dots->near = live; // no place: the bounds are unknown
        if (live != 0)
            clearHits();
        return;
    }
    const uint32_t spanRuns = (uint32_t) (((uint64_t) 1 << endRun) - ((uint64_t) 1 << firstRun));

    alignas (32) float copyX[places], copyY[places];
    alignas (32) int32_t copyKind[places];
    uint32_t cutRuns = 0;
    for (const int r : { firstRun, endRun - 1 })
    {
        const int start = r * run, lo = std::max (from, start), hi = std::min (count, start + run);
        if ((lo == start && hi == start + run) || ((cutRuns >> r) & 1u) != 0)
            continue;
        for (int j = start; j < start + run; ++j)
        {
            const bool inSpan = j >= lo && j < hi;
            copyX[j] = x[inSpan ? j : lo];
            copyY[j] = y[inSpan ? j : lo];
            copyKind[j] = inSpan ? kind[j] : 0;
        }
        cutRuns |= 1u << r;
    }

    // Each run's least and greatest x, eight runs at once (runs outside the span repeat
    // the first), the span's y, and whether a place is NaN.
    const int firstGroup = firstRun / 8, endGroup = (endRun + 7) / 8;
    __m256 minX[groups], maxX[groups];
    __m256 lowY = _mm256_loadu_ps (runOf (y, copyY, cutRuns, firstRun)), highY = lowY;
    __m256 unordered = _mm256_setzero_ps();
    for (int g = firstGroup; g < endGroup; ++g)
    {
        __m256 vx[8], vy[8];
        if (((spanRuns & ~cutRuns) >> (g * 8) & 0xffu) == 0xffu)
        {
            for (int i = 0; i < 8; ++i)
            {
                vx[i] = _mm256_loadu_ps (x + (g * 8 + i) * run);
                vy[i] = _mm256_loadu_ps (y + (g * 8 + i) * run);
            }
        }
        else
        {
            for (int i = 0; i < 8; ++i)
            {
                const int r = ((spanRuns >> (g * 8 + i)) & 1u) != 0 ? g * 8 + i : firstRun;
                vx[i] = _mm256_loadu_ps (runOf (x, copyX, cutRuns, r));
                vy[i] = _mm256_loadu_ps (runOf (y, copyY, cutRuns, r));
            }
        }
        for (int i = 0; i < 8; ++i)
        {
            unordered = _mm256_or_ps (unordered, _mm256_cmp_ps (vx[i], vy[i], _CMP_UNORD_Q));
            lowY = _mm256_min_ps (lowY, vy[i]);
            highY = _mm256_max_ps (highY, vy[i]);
        }
        runBoundsWide (vx, minX[g], maxX[g]);
    }

    // A NaN place leaves the bounds unknown: every live mark, on every run.
    const bool boundsKnown = _mm256_movemask_ps (unordered) == 0;
    float spanMinY = 0.0f, spanMaxY = 0.0f;
    if (boundsKnown)
    {
        __m256 lowX = minX[firstGroup], highX = maxX[firstGroup];
        for (int g = firstGroup + 1; g < endGroup; ++g)
        {
            lowX = _mm256_min_ps (lowX, minX[g]);
            highX = _mm256_max_ps (highX, maxX[g]);
        }
        const float spanMinX = leastLaneWide (lowX), spanMaxX = greatestLaneWide (highX);
        spanMinY = leastLaneWide (lowY);
        spanMaxY = greatestLaneWide (highY);
        unsigned near = 0;
        for (unsigned bits = live; bits != 0; bits &= bits - 1)
        {
            const int k = lowestBit (bits);
            near |= mayReachBox (marks[k], spanMinX, spanMaxX, spanMinY, spanMaxY) ? 1u << k : 0u;
        }
        dots->near = near;
    }
    else
    {
        dots->near = live;
    }

    if (dots->near == 0)
        return;
    clearHits();

    uint32_t drawRuns = 0;
    for (unsigned bits = dots->near; bits != 0; bits &= bits - 1)
    {
        const int k = lowestBit (bits);
        const auto& mark = marks[k];
        uint32_t runs = spanRuns;
        if (boundsKnown)
        {
            // As in mayReachBox, on the y axis.
            const float gapY = std::max (0.0f, std::max (spanMinY - mark.y, mark.y - spanMaxY));
            const float farY = std::max (std::abs (spanMinY - mark.y), std::abs (spanMaxY - mark.y));
            uint32_t nearRuns = 0;
            for (int g = firstGroup; g < endGroup; ++g)
                nearRuns |= runsNearWide (minX[g], maxX[g], gapY * gapY, farY * farY, mark) << (g * 8);
            runs &= nearRuns;
        }
        const uint32_t bit = 1u << k;
        const bool mayDraw = mark.puffSq != 0.0f || mark.drawSq > mark.innerSq;
        uint32_t& reachedRuns = dots->runsOf[k];
        if (mark.cellsHoldReach && ! mayDraw)
            reachRunsWide<false, false> (runs, x, y, kind, copyX, copyY, copyKind, cutRuns, mark, bit, hit,
                                         reachedRuns, drawRuns);
        else if (mark.cellsHoldReach)
            reachRunsWide<false, true> (runs, x, y, kind, copyX, copyY, copyKind, cutRuns, mark, bit, hit,
                                        reachedRuns, drawRuns);
        else if (! mayDraw)
            reachRunsWide<true, false> (runs, x, y, kind, copyX, copyY, copyKind, cutRuns, mark, bit, hit,
                                        reachedRuns, drawRuns);
        else
            reachRunsWide<true, true> (runs, x, y, kind, copyX, copyY, copyKind, cutRuns, mark, bit, hit,
                                       reachedRuns, drawRuns);
    }
    dots->drawRuns = drawRuns;
}
} // namespace zirlin::ui::shake
#endif
