// The ripple's loops over a block of dots, each built twice like the particle step's:
// which marks come near a span and reach each moved dot, and the wavelets several dots
// at a time. Both builds give the same bits: no contraction, nothing reassociated.
#include "ui/VerbDrawingRippleWide.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zirlin::ui
{
using namespace shake;

namespace
{
    // Floats as integers in the same order (NaN beyond the infinities), so that the
    // bounds of many places are integer minima and maxima, taken several at once.
    inline int32_t orderedBits (float v)
    {
        int32_t i;
        std::memcpy (&i, &v, sizeof i);
        return i ^ ((i >> 31) & 0x7fffffff);
    }

    inline float fromOrderedBits (int32_t i)
    {
        const int32_t bits = i ^ ((i >> 31) & 0x7fffffff);
        float v;
        std::memcpy (&v, &bits, sizeof v);
        return v;
    }

    // Live marks that may reach a dot of the span: passed over where the span's bounds
    // prove every dot out of reach.
    forcedinline unsigned marksNearLoop (const float* __restrict x, const float* __restrict y, int from, int count,
                                         const VerbDrawing::Mark* __restrict marks, unsigned live)
    {
        int32_t loX = INT32_MAX, hiX = INT32_MIN, loY = INT32_MAX, hiY = INT32_MIN;
        for (int j = from; j < count; ++j)
        {
            const int32_t bx = orderedBits (x[j]), by = orderedBits (y[j]);
            loX = std::min (loX, bx);
            hiX = std::max (hiX, bx);
            loY = std::min (loY, by);
            hiY = std::max (hiY, by);
        }
        const float minX = fromOrderedBits (loX), maxX = fromOrderedBits (hiX);
        const float minY = fromOrderedBits (loY), maxY = fromOrderedBits (hiY);
        // A NaN place leaves the bounds unknown.
        if (! (minX <= maxX && minY <= maxY))
            return live;

        unsigned near = 0;
        for (unsigned bits = live; bits != 0; bits &= bits - 1)
        {
            const int k = lowestBit (bits);
            near |= mayReachBox (marks[k], minX, maxX, minY, maxY) ? 1u << k : 0u;
        }
        return near;
    }

    // One mark's reach over a span, and where its ripple would draw; the test of the
    // cells only where some place in reach may lie outside them.
    template <bool testCells, bool testDraws>
    forcedinline void reachOfMark (int from, int count, const float* __restrict x, const float* __restrict y,
                                   const VerbDrawing::Mark mark, uint32_t bit, uint32_t* __restrict hit)
    {
        for (int j = from; j < count; ++j)
        {
            const float dx = x[j] - mark.x, dy = y[j] - mark.y;
            const float distSq = dx * dx + dy * dy;
            bool reached = ! outOfReach (mark, distSq);
            if (testCells)
                reached &= (x[j] >= mark.cellsFromX) & (x[j] < mark.cellsToX) & (y[j] >= mark.cellsFromY)
                         & (y[j] < mark.cellsToY);
            const uint32_t draws = testDraws && (reached & (distSq < mark.drawSq)) ? rippleDraws : 0u;
            hit[j] |= (reached ? bit : 0u) | draws;
        }
    }

    // Which marks near the span reach each moved dot and cover its cell (the cell
    // lookup as a range of places, to the same bit), and whether one of them would
    // draw there: most dots in a mark's square are out of its reach. Then the runs of
    // eight each mark reaches.
    template <typename Dots>
    forcedinline void findReachedLoop (const float* __restrict x, const float* __restrict y,
                                       const int32_t* __restrict kind, int from, int count,
                                       const VerbDrawing::Mark* __restrict marks, unsigned live,
                                       Dots* __restrict dots)
    {
        constexpr int run = Dots::run;
        uint32_t* __restrict hit = dots->hit;
        for (int k = 0; k < VerbDrawing::numMarks; ++k)
            dots->runsOf[k] = 0;
        dots->drawRuns = 0;
        const unsigned near = marksNearLoop (x, y, from, count, marks, live);
        dots->near = near;
        if (near == 0)
            return;

        // Whole runs, so that each run's marks are one sum of eight.
        const int firstRun = from / run, endRun = (count + run - 1) / run;
        for (int j = firstRun * run; j < endRun * run; ++j)
            hit[j] = 0;

        for (unsigned bits = near; bits != 0; bits &= bits - 1)
        {
            const int k = lowestBit (bits);
            const auto mark = marks[k];
            const uint32_t bit = 1u << k;
            // Without a puff, a dot nearer than the hole's edge is out of reach: an old
            // mark never draws.
            const bool mayDraw = mark.puffSq != 0.0f || mark.drawSq > mark.innerSq;
            if (mark.cellsHoldReach && ! mayDraw)
                reachOfMark<false, false> (from, count, x, y, mark, bit, hit);
            else if (mark.cellsHoldReach)
                reachOfMark<false, true> (from, count, x, y, mark, bit, hit);
            else if (! mayDraw)
                reachOfMark<true, false> (from, count, x, y, mark, bit, hit);
            else
                reachOfMark<true, true> (from, count, x, y, mark, bit, hit);
        }

        // Dots put back into the annulus, bird dots and dots not moved are not rippled.
        for (int j = from; j < count; ++j)
            hit[j] = (kind[j] & drawCount) == 2 ? hit[j] : 0u;

        uint32_t drawRuns = 0;
        for (int r = firstRun; r < endRun; ++r)
        {
            uint32_t marksHere = 0;
            for (int t = 0; t < run; ++t)
                marksHere |= hit[r * run + t];
            drawRuns |= (marksHere & rippleDraws) != 0 ? 1u << r : 0u;
            for (marksHere &= ~rippleDraws; marksHere != 0; marksHere &= marksHere - 1)
                dots->runsOf[lowestBit (marksHere)] |= 1u << r;
        }
        dots->drawRuns = drawRuns;
    }

    // One mark's wavelets on the dots of [lo, hi) it reaches and where no ripple
    // draws, with the arithmetic of a dot rippled on its own. Inlined with a whole
    // run's bounds, it is eight dots at once with no remainder.
    forcedinline void rippleDotsOfMark (int lo, int hi, const float* __restrict x, const float* __restrict y,
                                        const uint32_t* __restrict hit, const VerbDrawing::Mark mark,
                                        uint32_t bit, float* __restrict offsetX, float* __restrict offsetY)
    {
        for (int j = lo; j < hi; ++j)
        {
            float dx = x[j] - mark.x, dy = y[j] - mark.y;
            const float dist = std::sqrt (dx * dx + dy * dy);
            dx /= dist;
            dy /= dist;

            // The front and two trailing rings 11 and 22 units behind it.
            const float v = dist - mark.ringRadius;
            const bool inWaves = ((hit[j] & (bit | rippleDraws)) == bit) & (v > -waveBehind) & (v < waveAhead);
            const float push = mark.strength * (wavelet (v) + 0.6f * wavelet (v + 11.0f) + 0.35f * wavelet (v + 22.0f))
                             / (dist / 40.0f + 1.0f);
            const float ox = offsetX[j], oy = offsetY[j];
            offsetX[j] = inWaves ? ox + dx * push : ox;
            offsetY[j] = inWaves ? oy + dy * push : oy;
        }
    }

    // Rippled dots that do not settle are drawn where their offsets put them.
    forcedinline void placeRippled (int lo, int hi, const float* __restrict x, const float* __restrict y,
                                    const float* __restrict offsetX, const float* __restrict offsetY,
                                    const uint32_t* __restrict hit, const int32_t* __restrict kind,
                                    float* __restrict drawX, float* __restrict drawY)
    {
        // Not unrolled into eight single dots: it is one stretch of eight.
       #if defined (__GNUC__) && ! defined (__clang__)
        #pragma GCC unroll 1
       #endif
        for (int j = lo; j < hi; ++j)
        {
            const bool drawn = (hit[j] != 0) & ((hit[j] & rippleDraws) == 0) & ((kind[j] & keepsDrawing) == 0);
            drawX[j] = pick (drawn, x[j] + offsetX[j], drawX[j]);
            drawY[j] = pick (drawn, y[j] + offsetY[j], drawY[j]);
        }
    }

    // The wavelets of every mark on the runs it reaches, lowest mark first, into the
    // move's offsets, then where the dots are drawn. Whole runs, also past the span
    // (no mark is set there), as far as there are dots; dots where a ripple draws keep
    // the move's offsets, to be rippled in order.
    template <typename Dots>
    forcedinline void rippleReachedLoop (const float* __restrict x, const float* __restrict y,
                                         float* __restrict offsetX, float* __restrict offsetY,
                                         const int32_t* __restrict kind, float* __restrict drawX,
                                         float* __restrict drawY, int available,
                                         const VerbDrawing::Mark* __restrict marks, const Dots* __restrict dots)
    {
        constexpr int run = Dots::run;
        const uint32_t* __restrict hit = dots->hit;
        uint32_t reachedRuns = 0;

        for (unsigned markBits = dots->near; markBits != 0; markBits &= markBits - 1)
        {
            const int k = lowestBit (markBits);
            const auto mark = marks[k];
            const uint32_t bit = 1u << k;
            reachedRuns |= dots->runsOf[k];
            for (uint32_t runBits = dots->runsOf[k]; runBits != 0; runBits &= runBits - 1)
            {
                const int start = lowestBit (runBits) * run;
                if (start + run <= available)
                    rippleDotsOfMark (start, start + run, x, y, hit, mark, bit, offsetX, offsetY);
                else
                    rippleDotsOfMark (start, available, x, y, hit, mark, bit, offsetX, offsetY);
            }
        }

        for (uint32_t runBits = reachedRuns; runBits != 0; runBits &= runBits - 1)
        {
            const int start = lowestBit (runBits) * run;
            if (start + run <= available)
                placeRippled (start, start + run, x, y, offsetX, offsetY, hit, kind, drawX, drawY);
            else
                placeRippled (start, available, x, y, offsetX, offsetY, hit, kind, drawX, drawY);
        }
    }
} // namespace

// Inlining the loops above; the restricted parameters tell the compiler that nothing
// written aliases what is read.
ZIRLIN_WIDE_LEAF void VerbDrawing::findReachedWide (const float* __restrict x, const float* __restrict y,
                                                    const int32_t* __restrict kind, int from, int count,
                                                    const Mark* __restrict marks, unsigned live,
                                                    RippledDots* __restrict dots)
{
   #if ZIRLIN_HAS_WIDE
    findReachedEightsWide (x, y, kind, from, count, marks, live, dots);
   #else
    findReachedLoop (x, y, kind, from, count, marks, live, dots);
   #endif
}

ZIRLIN_WIDE_LEAF void VerbDrawing::rippleReachedWide (const float* __restrict x, const float* __restrict y,
                                                      float* __restrict offsetX, float* __restrict offsetY,
                                                      const int32_t* __restrict kind, float* __restrict drawX,
                                                      float* __restrict drawY, int available,
                                                      const Mark* __restrict marks, const RippledDots* __restrict dots)
{
    rippleReachedLoop (x, y, offsetX, offsetY, kind, drawX, drawY, available, marks, dots);
}

void VerbDrawing::findReachedBaseline (const float* __restrict x, const float* __restrict y,
                                       const int32_t* __restrict kind, int from, int count,
                                       const Mark* __restrict marks, unsigned live, RippledDots* __restrict dots)
{
    findReachedLoop (x, y, kind, from, count, marks, live, dots);
}

void VerbDrawing::rippleReachedBaseline (const float* __restrict x, const float* __restrict y,
                                         float* __restrict offsetX, float* __restrict offsetY,
                                         const int32_t* __restrict kind, float* __restrict drawX,
                                         float* __restrict drawY, int available, const Mark* __restrict marks,
                                         const RippledDots* __restrict dots)
{
    rippleReachedLoop (x, y, offsetX, offsetY, kind, drawX, drawY, available, marks, dots);
}
} // namespace zirlin::ui
