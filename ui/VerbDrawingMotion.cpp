// The moving half of a frame: the 31 Hz particle step (ripples, the bird's spring,
// dots shaken towards the membrane's nodal lines), settling of pushed dots, and the
// decision to repaint or to go to sleep.
#include "ui/VerbDrawing.h"
#include "ui/VerbDrawingShakeParts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

namespace zirlin::ui
{
namespace
{
    constexpr double particleInterval = 1.0 / 31.0;
    constexpr float birdSpeedLimit = 900.0f;

    float smoothStep (float f) { return f * f * (3.0f - 2.0f * f); }

    bool noneOfEight (const uint8_t* flags)
    {
        uint64_t eight;
        std::memcpy (&eight, flags, sizeof eight);
        return eight == 0;
    }

    // The first and last entries that are not +0 (first > last if none is), bitwise: a
    // -0 is not the +0 that a field read past the rings' entries assumes.
    template <size_t n>
    std::pair<int, int> entriesNotPositiveZero (const float (&values)[n])
    {
        int first = (int) n, last = -1;
        for (int i = 0; i < (int) n; ++i)
        {
            uint32_t b;
            std::memcpy (&b, &values[i], sizeof b);
            if (b != 0)
            {
                first = std::min (first, i);
                last = i;
            }
        }
        return { first, last };
    }

    // Floats in order as integers, so that a bisection over them ends on one float.
    int64_t orderOf (float v)
    {
        int32_t i;
        std::memcpy (&i, &v, sizeof i);
        return i >= 0 ? i : (int64_t) INT32_MIN - i;
    }

    float floatOf (int64_t order)
    {
        const auto i = (int32_t) (order >= 0 ? order : (int64_t) INT32_MIN - order);
        float v;
        std::memcpy (&v, &i, sizeof v);
        return v;
    }

    // The first place whose cell along one axis of the marks' map, taken as a dot's
    // cell is, is `cell` or more: places from here on, and before the next cell's
    // first place, are in the cell to the bit.
    float firstPlaceOfCell (int cell, int lastCell)
    {
        constexpr float inf = std::numeric_limits<float>::infinity();
        if (cell <= 0 || cell > lastCell)
            return cell <= 0 ? -inf : inf;

        const float size = (float) VerbDrawing::markCellSize;
        const auto reaches = [&] (float place)
        { return shake::limitIndex ((place + VerbDrawing::border) / size, lastCell) >= cell; };
        // The cell's edge, in exact arithmetic, is in; a cell's size before it is not.
        const float edge = (float) (cell * VerbDrawing::markCellSize) - VerbDrawing::border;
        int64_t out = orderOf (edge - size), in = orderOf (edge);
        jassert (! reaches (edge - size) && reaches (edge));
        while (in - out > 1)
        {
            const int64_t mid = out + (in - out) / 2;
            (reaches (floatOf (mid)) ? in : out) = mid;
        }
        return floatOf (in);
    }

    // The least squared distance whose root is `dist` or more: below it, and only
    // there, a dot is nearer than `dist` to the bit (the root is monotonic).
    float leastSquareReaching (float dist)
    {
        const float far = dist * dist * 4.0f + 1.0f;
        jassert (dist > 0.0f && std::sqrt (far) >= dist);
        int64_t out = orderOf (0.0f), in = orderOf (far);
        while (in - out > 1)
        {
            const int64_t mid = out + (in - out) / 2;
            (std::sqrt (floatOf (mid)) >= dist ? in : out) = mid;
        }
        return floatOf (in);
    }

    struct MarkCellEdges
    {
        float column[VerbDrawing::markColumns + 1], row[VerbDrawing::markRows + 1];
    };

    const MarkCellEdges& markCellEdges()
    {
        static const MarkCellEdges edges = []
        {
            MarkCellEdges e;
            for (int c = 0; c <= VerbDrawing::markColumns; ++c)
                e.column[c] = firstPlaceOfCell (c, VerbDrawing::markColumns - 1);
            for (int r = 0; r <= VerbDrawing::markRows; ++r)
                e.row[r] = firstPlaceOfCell (r, VerbDrawing::markRows - 1);
            return e;
        }();
        return edges;
    }
} // namespace

bool VerbDrawing::anyActivity() const noexcept
{
    return presence > 0.002f || birdMoving || activeOnsets > 0 || hadOnsets || liveMarks > 0 || hadMarks;
}

void VerbDrawing::updateMarks (double t)
{
    std::fill (std::begin (markCells), std::end (markCells), (uint16_t) 0);
    int live = 0;

    for (int k = 0; k < numMarks; ++k)
    {
        auto& mark = marks[(size_t) k];
        if (! mark.active)
            continue;

        const float age = (float) (t - mark.born);
        mark.strength = mark.size * 5.5f * std::exp (-age / mark.life);
        if (mark.strength < 0.6f)
        {
            mark.active = false;
            continue;
        }

        // A puff opens a disc in the first 0.1 s, then three wavelets spread from it.
        mark.puff = age < 0.15f ? mark.startRadius * smoothStep (std::min (age / 0.1f, 1.0f)) : 0.0f;
        mark.ringRadius = mark.startRadius + mark.speed * age;
        mark.reach = std::max (mark.puff + 3.0f, mark.ringRadius + shake::waveAhead);
        const float inner = std::max (mark.ringRadius - shake::waveBehind, 0.0f);
        mark.reachSq = mark.reach * mark.reach;
        mark.puffSq = mark.puff * mark.puff;
        mark.innerSq = inner * inner;
        mark.drawSq = leastSquareReaching (std::max (0.001f, mark.puff));

        const float cell = (float) markCellSize;
        const int c0 = shake::limitIndex ((mark.x - mark.reach + border) / cell, markColumns - 1);
        const int c1 = shake::limitIndex ((mark.x + mark.reach + border) / cell, markColumns - 1);
        const int r0 = shake::limitIndex ((mark.y - mark.reach + border) / cell, markRows - 1);
        const int r1 = shake::limitIndex ((mark.y + mark.reach + border) / cell, markRows - 1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                markCells[r * markColumns + c] |= (uint16_t) (1u << k);
        const auto& edges = markCellEdges();
        mark.cellsFromX = edges.column[c0];
        mark.cellsToX = edges.column[c1 + 1];
        mark.cellsFromY = edges.row[r0];
        mark.cellsToY = edges.row[r1 + 1];
        // A place in reach is within reach·(1 + 2⁻²²) of the mark on each axis (three
        // roundings), so well inside a margin of 2 units while all stays small.
        mark.cellsHoldReach = std::max (std::abs (mark.x), std::abs (mark.y)) + mark.reach < 10000.0f
                              && mark.cellsFromX <= mark.x - mark.reach - 2.0f
                              && mark.cellsToX >= mark.x + mark.reach + 2.0f
                              && mark.cellsFromY <= mark.y - mark.reach - 2.0f
                              && mark.cellsToY >= mark.y + mark.reach + 2.0f;

        ++live;
    }

    liveMarks = live;
}

bool VerbDrawing::particleStep (double t)
{
    if (! anyActivity() || t - lastParticleTime < particleInterval)
        return false;

    const float pdt = (float) std::clamp (t - lastParticleTime, 0.004, 0.05);
    const float damp = std::exp (-8.3f * pdt);
    const float spring = presence * 57.0f;

    const bool ringsOn = activeOnsets > 0 || hadOnsets;
    hadOnsets = activeOnsets > 0;
    updateMarks (t);

    ShakeConstants k;
    k.fieldOn = presence > 0.002f || ringsOn;
    k.marksOn = liveMarks > 0 || hadMarks;
    std::tie (k.ringFirst, k.ringLast) = entriesNotPositiveZero (ringProfile);
    k.ringsFlat = k.ringFirst > k.ringLast;
    hadMarks = liveMarks > 0;

    // A new picture shakes harder for a moment.
    const float fresh = form >= 0 ? std::exp (-(float) std::max (t - formSince, 0.0) / 0.3f) : 0.0f;

    if (k.fieldOn)
        picture.blend (weightSum);

    const float root = std::sqrt (60.0f * pdt);
    k.tone = std::clamp (hearing.tone, 0.0f, 1.0f);
    k.amplitude = root * 2.0f * presence * (0.5f + flash + 0.8f * fresh);
    k.ringAmplitude = root * 0.4f;
    k.drift = -0.4f * presence * (1.0f + 2.0f * fresh) * pdt / meanK;
    k.ease = std::min (pdt / 0.15f, 1.0f);

    // Bird dots only ever move through move(), ring dots never do: the two kinds can
    // be stepped apart, each in index order.
    float fastestBird = 0.0f;

    for (int i = 0; i < particleCount; ++i)
    {
        // The bird's dots lie in runs between ring dots: past those eight at a time.
        while (i + 8 <= particleCount && noneOfEight (isBird.data() + i))
            i += 8;
        const auto ii = (size_t) i;
        if (i == particleCount || isBird[ii] == 0)
            continue;

        // A damped spring home while there is sound; in silence pushed dots stay put.
        float vx = ((homeX[ii] - posX[ii]) * spring * pdt + velX[ii]) * damp;
        float vy = ((homeY[ii] - posY[ii]) * spring * pdt + velY[ii]) * damp;
        const float speed = std::sqrt (vx * vx + vy * vy);
        fastestBird = std::max (fastestBird, speed);
        if (speed > birdSpeedLimit)
        {
            vx *= birdSpeedLimit / speed;
            vy *= birdSpeedLimit / speed;
        }
        velX[ii] = vx;
        velY[ii] = vy;

        const float dx = vx * pdt, dy = vy * pdt;
        if (std::abs (dx) + std::abs (dy) > 0.001f)
            move (i, posX[ii] + dx, posY[ii] + dy);
    }

    if (k.fieldOn || k.marksOn)
        shakeRingParticles (k);

    birdMoving = fastestBird > 0.3f;
    if (k.fieldOn || k.marksOn)
        gridStale = true;
    lastParticleTime = t;
    return true;
}

void VerbDrawing::settle (float dtM)
{
    if (movingCount < 1)
        return;

    if (gridStale)
    {
        rebuildGrid();
        gridStale = false;
    }

    const float rate = 1.0f - std::exp (-dtM / 0.044f);
    int j = 0;

    while (j < movingCount)
    {
        const int p = movingList[(size_t) j];
        const auto pi = (size_t) p;
        bool sliding = false;

        if (slideX[pi] != 0.0f || slideY[pi] != 0.0f)
        {
            // Uniform deceleration, stronger in crowded cells, over the exact braking distance.
            const float cap = (0.8f * (float) cellCount[(size_t) cellOf[pi]] + 1.0f) * 2550.0f;
            const float v = std::sqrt (slideX[pi] * slideX[pi] + slideY[pi] * slideY[pi]);
            const float excess = v - cap * dtM;

            if (excess > 0.0f)
            {
                const float travel = (v + excess) * 0.5f * dtM / v;
                move (p, posX[pi] + slideX[pi] * travel, posY[pi] + slideY[pi] * travel);
                slideX[pi] *= excess / v;
                slideY[pi] *= excess / v;
                sliding = true;
            }
            else
            {
                const float travel = v / (2.0f * cap);
                move (p, posX[pi] + slideX[pi] * travel, posY[pi] + slideY[pi] * travel);
                slideX[pi] = 0.0f;
                slideY[pi] = 0.0f;
            }
        }

        const float ex = posX[pi] - drawX[pi], ey = posY[pi] - drawY[pi];
        if (ex * ex + ey * ey < 0.07f)
        {
            drawX[pi] = posX[pi];
            drawY[pi] = posY[pi];

            if (! sliding)
            {
                moving[pi] = 0;
                movingList[(size_t) j] = movingList[(size_t) --movingCount];
                continue;
            }
        }
        else
        {
            drawX[pi] += ex * rate;
            drawY[pi] += ey * rate;
        }

        ++j;
    }
}

void VerbDrawing::decideRepaint (double t, bool work)
{
    const bool trailLeft = ! trail.empty();
    const bool settling = movingCount >= 1;

    enum class Next { check, repaint, sleep, done };
    Next next;

    if (settling)
        next = trailLeft ? Next::repaint : Next::check;
    else if (trailLeft)
        next = work ? Next::repaint : Next::done;
    else
        next = work ? Next::check : Next::sleep;

    if (next == Next::check)
    {
        if (pointerIn || t - lastRepaintTime >= particleInterval)
            next = Next::repaint;
        else if (settling || anyActivity())
            next = Next::done;
        else
            next = Next::repaint; // a last frame before sleeping
    }

    if (next == Next::repaint)
    {
        repaintMoved();
        lastRepaintTime = t;
        next = (trailLeft || settling) ? Next::done : Next::sleep;
    }

    if (next == Next::sleep)
    {
        if (pointerIn && pointerRaw != pointerSmooth)
            return;
        if (anyActivity())
            return;
        awake = false;
    }
}
} // namespace zirlin::ui
