// Generating the drawing's dots (tree rings and bird) from fixed seeds, and the
// one-unit spatial grid that keeps every particle findable by position.
// The geometry is computed in double so that every bake lands on the same dots.
#include "ui/VerbDrawing.h"

#include <algorithm>
#include <cmath>

namespace zirlin::ui
{
namespace
{
    // Ring n draws 800 + 420·n candidates, so ring 12 tries 5840 and all thirteen rings together
    // try 43,160 before culling.
    constexpr int numRings = 13;
    // The ring and bird dots use separate fixed seeds, so bird draws never shift the ring dots and
    // every bake repeats the same picture.
    constexpr uint32_t ringSeed = 18;
    constexpr uint32_t birdSeed = 501;
    /** The composed picture is shrunk by this much about (300, 260). */
    constexpr double pictureScale = 0.95;

    // Each call advances a 32-bit state by a constant and mixes it, then divides by 2^32, so
    // results lie in [0, 1); unsigned overflow simply wraps.
    struct Mulberry32
    {
        uint32_t state;

        double next() noexcept
        {
            state += 0x6D2B79F5u;
            uint32_t z = state;
            z = (z ^ (z >> 15)) * (z | 1u);
            z = (z + (z ^ (z >> 7)) * (z | 61u)) ^ z;
            return (double) (z ^ (z >> 14)) / 4294967296.0;
        }
    };

    // The result is in [0, 1) for negative inputs too: fract(-0.25) is 0.75.
    double fract (double v) { return v - std::floor (v); }
    // Eases f in [0, 1] with zero slope at both ends: 0.5 stays 0.5, and 0.25 becomes 0.15625.
    double smoothStep (double f) { return f * f * (3.0 - 2.0 * f); }
    double hash (double a, double b) { return fract (std::sin (a * 127.1 + b * 311.7) * 43758.5453); }

    // Blends the hash values at the four corners of the unit cell around (u, v), eased by
    // smoothStep, so the noise is continuous and equals hash(i, j) at whole points; being a
    // weighted mean of values in [0, 1), it stays in that range.
    double valueNoise (double u, double v)
    {
        const double i = std::floor (u), j = std::floor (v);
        const double su = smoothStep (u - i), sv = smoothStep (v - j);
        const double top = hash (i, j) + (hash (i + 1.0, j) - hash (i, j)) * su;
        const double bottom = hash (i, j + 1.0) + (hash (i + 1.0, j + 1.0) - hash (i, j + 1.0)) * su;
        return top + (bottom - top) * sv;
    }

    // subdivide reads (x, y) as the top-left corner of a size × size square; bird marks the dots
    // of the silhouette.
    struct Coarse
    {
        double x, y, size;
        bool bird;
    };

    // Thirteen noisy rings, thinning outwards, with gaps and a slight wobble.
    void addRingDots (std::vector<Coarse>& out)
    {
        struct P
        {
            double w;
            int32_t ring;
            double angle, jitter, keep;
        };

        // Each candidate takes five draws in a fixed order, whether or not it survives, so
        // changing the draws or their order moves every later dot.
        Mulberry32 random { ringSeed };

        for (int ring = 0; ring < numRings; ++ring)
        {
            // Radial jitter scale per ring, in [0.2, 0.32) ring widths.
            const double amplitude = fract (std::sin (ring * 127.1 + 623.4) * 43758.5453) * 0.12 + 0.2;

            for (int n = 0; n < 800 + 420 * ring; ++n)
            {
                P p;
                // Dot size in [0.7, 2.2).
                p.w = 1.5 * random.next() + 0.7;
                p.ring = ring;
                p.angle = 6.2832 * random.next();
                const double r3 = random.next();
                const double r4 = random.next();
                // The sum r3 + r4 - 1 is triangular on (-1, 1) and peaks at 0, so most dots sit
                // near their ring's centre line.
                p.jitter = amplitude * (r3 + r4 - 1.0);
                p.keep = random.next();

                // Ring 0 sits at radius 40 and each ring adds 16.5, so ring 12 lies at 238; the
                // largest jitter is about 0.32 × 16.5 ≈ 5.3 units.
                const double R = (p.ring + p.jitter) * 16.5 + 40.0;
                const double c = std::cos (p.angle), s = std::sin (p.angle);

                // Drops candidates at radius 258 or more, and keeps the rest with probability
                // 1.1·(1 − R/258)^0.9: about 0.94 at R = 40, but only about 0.11 at R = 238.
                if (R / 258.0 >= 1.0 || p.keep > 1.1 * std::pow (1.0 - R / 258.0, 0.9))
                    continue;

                // Candidates with keep at or below 0.12 skip the gap test, so a gap still holds a
                // sparse scatter of dots.
                if (p.keep > 0.12)
                {
                    // Two octaves of noise, with features about 26 and 7 units across; where their
                    // mix falls below 0.36, the candidate lies in a gap.
                    const double X = 0.8 * R * c + 500.0, Y = 0.8 * R * s + 500.0;
                    if (0.6 * valueNoise (X / 26.0, Y / 26.0) + 0.4 * valueNoise (X / 7.0, Y / 7.0) < 0.36)
                        continue;
                }

                // The noise term is within ±0.09 and the ripple within ±0.018. Both depend only on
                // the angle, so all rings bulge together.
                const double d = 1.0 + (valueNoise (1.6 * c + 4.0, 1.6 * s + 4.0) - 0.5) * 0.09 * 2.0
                               + 0.018 * std::sin (9.0 * p.angle);
                // The rings are widened by 1.06 and flattened by 0.94 about the centre (300, 262).
                out.push_back ({ 1.06 * R * c * d + 300.0, 0.94 * R * s * d + 262.0, p.w, false });
            }
        }
    }

    // The bird: a jittered lattice of dots kept where it falls inside the silhouette.
    void addBirdDots (std::vector<Coarse>& out)
    {
        // Outlines in local units around the origin; the legs are stroked 2 units wide, because
        // open line segments enclose no area for contains() to hit.
        const auto body = juce::Drawable::parseSVGPath (
            "M-34 14Q-14 -2 -6 -10Q2 -24 16 -20Q22 -18 23 -12L36 -10L24 -7L34 -5L23 -3Q20 14 2 15Q-10 16 -16 11Z");
        const auto legLines = juce::Drawable::parseSVGPath ("M0 14L-1 23M7 13L7 22");
        juce::Path legs;
        juce::PathStrokeType (2.0f).createStrokedPath (legs, legLines);

        Mulberry32 random { birdSeed };

        // Each lattice point takes two draws and each hit takes a third, so the sequence of draws
        // depends on the silhouette.
        for (double y = -26.0; y < 26.0; y += 0.8)
        {
            for (double x = -38.0; x < 40.0; x += 0.8)
            {
                const double jx = x + (random.next() - 0.5) * 0.4;
                const double jy = y + (random.next() - 0.5) * 0.4;

                if (body.contains ((float) jx, (float) jy) || legs.contains ((float) jx, (float) jy))
                {
                    // Bird dot size in [0.95, 1.35).
                    const double size = 0.95 + 0.4 * random.next();
                    // The bird is scaled by 0.92 about (300, 262), and half the size is subtracted
                    // so (x, y) becomes the top-left corner.
                    out.push_back ({ 0.92 * jx + 300.0 - size / 2.0, 0.92 * jy + 262.0 - size / 2.0, size, true });
                }
            }
        }
    }

    // Dots larger than 1.5 × 0.95 units become 2 × 2 smaller ones; all shrink to 95 %.
    std::vector<VerbDrawing::Baked> subdivide (const std::vector<Coarse>& coarse)
    {
        std::vector<VerbDrawing::Baked> baked;
        baked.reserve (coarse.size() * 2);

        for (const auto& c : coarse)
        {
            // Rounds size/0.95 to a whole number, at least 1. Ring sizes below 2.2 give 1 or 2
            // (2.0 → 2 pieces of 1.0), and bird sizes below 1.35 always give 1.
            const int n = std::max (1, (int) std::floor (c.size / 0.95 + 0.5));
            const double sub = c.size / n;

            // Each piece's centre is scaled about (300, 260): a centre at (310, 262) lands at
            // (309.5, 261.9).
            for (int u = 0; u < n; ++u)
                for (int v = 0; v < n; ++v)
                    baked.push_back ({ (float) (pictureScale * (c.x + u * sub) + (1.0 - pictureScale) * 300.0 + pictureScale * sub / 2.0),
                                       (float) (pictureScale * (c.y + v * sub) + (1.0 - pictureScale) * 260.0 + pictureScale * sub / 2.0),
                                       (float) (pictureScale * sub),
                                       (uint8_t) (c.bird ? 1 : 0) });
        }

        // Raster order, so that stamping and per-frame passes walk memory in order.
        std::sort (baked.begin(), baked.end(), [] (const auto& a, const auto& b)
        {
            // Sorts by whole-unit row of y, then by x.
            const int rowA = (int) a.y, rowB = (int) b.y;
            return rowA < rowB || (rowA == rowB && a.x < b.x);
        });

        return baked;
    }

    float smoothStepF (float f) { return f * f * (3.0f - 2.0f * f); }
} // namespace

// Maps a logical position to a one-unit cell, shifted by border, so x = -border + 3.7 falls in
// column 3; a NaN fails v > 0 and maps to cell 0.
int VerbDrawing::cellIndex (float x, float y) noexcept
{
    // Positions stay inside the logical space; the limits only guard against garbage.
    const auto limit = [] (float v, float hi) { return ! (v > 0.0f) ? 0.0f : (v > hi ? hi : v); };
    // An upper limit of gridColumns − 0.5 truncates to the last column.
    const int column = (int) limit (x + border, (float) gridColumns - 0.5f);
    const int row = (int) limit (y + border, (float) gridRows - 0.5f);
    return column + row * gridColumns;
}

// Rebuilds every particle and clears all motion state. The order matters: homes, then layers, then
// brushReach from the layers, then the grid, whose counts the radius pass reads.
void VerbDrawing::bake()
{
    std::vector<Coarse> coarse;
    coarse.reserve (24000);
    addRingDots (coarse);
    addBirdDots (coarse);
    const auto baked = subdivide (coarse);

    const int n = (int) baked.size();
    particleCount = n;

    // Every per-particle array is resized to n and zeroed, so no slide, push or velocity from an
    // earlier bake survives.
    for (auto* v : { &posX, &posY, &size, &drawX, &drawY, &slideX, &slideY, &pushX, &pushY,
                     &layer, &brushReach, &radius, &homeX, &homeY, &velX, &velY })
        v->assign ((size_t) n, 0.0f);
    for (auto* v : { &cellNext, &cellPrev, &cellOf, &frontier, &pushStamp, &movingList })
        v->assign ((size_t) n, 0);
    moving.assign ((size_t) n, 0);
    isBird.assign ((size_t) n, 0);

    // The trail is cleared too, so a rebake in the middle of a stroke starts with no pending
    // stroke.
    movingCount = 0;
    askedAreaValid = false;
    frontierLength = 0;
    stepSerial = 0;
    strokeLength = 0.0f;
    strokeWobble = 0.0f;
    trail.clear();
    pointerIn = false;
    presence = 0.0f;
    flash = 0.0f;
    birdMoving = false;

    for (int i = 0; i < n; ++i)
    {
        const auto& b = baked[(size_t) i];
        // Each dot starts at its home, and its drawn position matches.
        posX[(size_t) i] = drawX[(size_t) i] = homeX[(size_t) i] = b.x;
        posY[(size_t) i] = drawY[(size_t) i] = homeY[(size_t) i] = b.y;
        size[(size_t) i] = b.size;
        isBird[(size_t) i] = b.bird;
    }

    // Each particle takes two draws from nextRandom; only the first is kept, as its layer.
    for (int i = 0; i < n; ++i)
    {
        layer[(size_t) i] = nextRandom();
        nextRandom();
    }

    // Three terraces with steep smooth steps: the brush catches dots in layers.
    for (int i = 0; i < n; ++i)
    {
        // For a layer in [0, 1], v lies in [0, 3]. The twice-applied smoothStep pulls the fraction
        // toward 0 or 1, so reach clusters near 0, 1/3, 2/3 and 1: layer 0.5 gives v ≈ 1.553 and
        // reach ≈ 0.54.
        const float v = 3.0f * std::pow (layer[(size_t) i], 0.95f);
        const float whole = std::floor (v);
        brushReach[(size_t) i] = std::min ((whole + smoothStepF (smoothStepF (v - whole))) / 3.0f, 1.0f);
    }

    rebuildGrid();

    // Collision radius from the local density: crowded dots are treated as smaller.
    for (int i = 0; i < n; ++i)
    {
        // Counts every dot in the 7 × 7 block of cells around this dot, clipped at the grid's
        // edge. The count is at least 1, because the block includes the dot itself.
        const int cell = cellOf[(size_t) i];
        const int column = cell % gridColumns, row = cell / gridColumns;
        int count = 0;

        for (int r = std::max (row - 3, 0); r <= std::min (row + 3, gridRows - 1); ++r)
            for (int c = std::max (column - 3, 0); c <= std::min (column + 3, gridColumns - 1); ++c)
                count += cellCount[(size_t) (c + r * gridColumns)];

        // count/49 is the dots per cell: 196 dots give a radius of 0.475, 490 give 0.3, and 49 or
        // fewer give 0.95, which is clamped to 0.5.
        radius[(size_t) i] = std::clamp (0.95f / std::sqrt ((float) count / 49.0f), 0.25f, 0.5f);
    }
}

// Threads each cell's dots into a doubly linked list through cellNext and cellPrev, with -1 ending
// a list or marking an empty cell. Dots are inserted at the head, so higher indices come first;
// cellOf records each dot's cell so move can unlink it in constant time.
void VerbDrawing::rebuildGrid()
{
    cellHead.assign ((size_t) numCells, -1);
    cellCount.assign ((size_t) numCells, 0);

    for (int i = 0; i < particleCount; ++i)
    {
        const int cell = cellIndex (posX[(size_t) i], posY[(size_t) i]);
        const int head = cellHead[(size_t) cell];
        cellNext[(size_t) i] = head;
        cellPrev[(size_t) i] = -1;
        if (head >= 0)
            cellPrev[(size_t) head] = i;
        cellHead[(size_t) cell] = i;
        cellOf[(size_t) i] = cell;
        ++cellCount[(size_t) cell];
    }
}

void VerbDrawing::move (int i, float x, float y)
{
    const auto index = (size_t) i;
    // The margin grows with layer, from 2 to 12 units when layer is in [0, 1]; layer 0.5 keeps x
    // within [7 − border, logicalWidth − border − 7].
    const float margin = 2.0f + 10.0f * layer[index];
    posX[index] = std::max (margin - border, std::min (x, logicalWidth - border - margin));
    posY[index] = std::max (margin - border, std::min (y, logicalHeight - border - margin));

    const int cell = cellIndex (posX[index], posY[index]);
    const int old = cellOf[index];

    // The dot is relinked only when it crosses into another cell; otherwise its list links stay
    // valid.
    if (cell != old)
    {
        const int prev = cellPrev[index], next = cellNext[index];
        // A dot with no predecessor is its cell's head, so the head passes to its successor.
        if (prev < 0)
            cellHead[(size_t) old] = next;
        else
            cellNext[(size_t) prev] = next;
        if (next >= 0)
            cellPrev[(size_t) next] = prev;
        --cellCount[(size_t) old];

        const int head = cellHead[(size_t) cell];
        cellNext[index] = head;
        cellPrev[index] = -1;
        if (head >= 0)
            cellPrev[(size_t) head] = i;
        cellHead[(size_t) cell] = i;
        cellOf[index] = cell;
        ++cellCount[(size_t) cell];
    }

    // The flag keeps each dot in movingList only once, however often it moves.
    if (moving[index] == 0)
    {
        moving[index] = 1;
        movingList[(size_t) movingCount++] = i;
    }
}
} // namespace zirlin::ui
