// Bird notes' marks at each particle step: how strong and how far each has spread,
// and where it may reach: the marks' coarse map, and the exact edges of the places
// and squared distances the ripple's tests compare against.
#include "ui/VerbDrawing.h"
#include "ui/VerbDrawingShakeParts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zirlin::ui
{
namespace
{
    float smoothStep (float f) { return f * f * (3.0f - 2.0f * f); }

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
} // namespace zirlin::ui
