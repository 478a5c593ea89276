// Bird notes ripple the ring dots near their marks: a puff throws dots out, wavelets
// push them. In a block, marks out of reach of all its dots are passed over, the
// wavelets go several dots at a time, and dots whose ripple draws in index order.
#include "ui/VerbDrawingShakeParts.h"

#include <algorithm>
#include <cmath>

namespace zirlin::ui
{
using namespace shake;

int VerbDrawing::rippleBlock (int first, int from, int count, uint32_t& state)
{
    unsigned live = 0;
    for (int k = 0; k < numMarks; ++k)
        live |= marks[(size_t) k].active ? 1u << k : 0u;

    const float* x = posX.data() + first;
    const float* y = posY.data() + first;
    const bool wide = shakeBuild == ShakeBuild::avx2;
    (wide ? findReachedWide : findReachedBaseline) (x, y, blockMoves.kind, from, count, marks.data(), live,
                                                    &rippledDots);
    if (rippledDots.near == 0)
        return count;
    // Whole runs of eight are rippled as far as there are dots.
    (wide ? rippleReachedWide : rippleReachedBaseline) (x, y, blockMoves.offsetX, blockMoves.offsetY,
                                                        blockMoves.kind, drawX.data() + first,
                                                        drawY.data() + first, particleCount - first,
                                                        marks.data(), &rippledDots);

    // Dots whose ripple draws, in index order, from the move's offsets.
    constexpr int run = RippledDots::run;
    for (uint32_t runBits = rippledDots.drawRuns; runBits != 0; runBits &= runBits - 1)
    {
        const int start = lowestBit (runBits) * run;
        for (int j = std::max (start, from); j < std::min (start + run, count); ++j)
        {
            if ((rippledDots.hit[j] & rippleDraws) == 0)
                continue;

            const auto ii = (size_t) (first + j);
            float px = posX[ii], py = posY[ii];
            float ox = blockMoves.offsetX[j], oy = blockMoves.offsetY[j];
            jitterRng = blockMoves.stateAfter[j];
            ripple (markCells[markCellOf (px, py)], px, py, ox, oy);
            posX[ii] = px;
            posY[ii] = py;
            if (moving[ii] == 0)
            {
                drawX[ii] = px + ox;
                drawY[ii] = py + oy;
            }

            // A ripple that draws shifts every later dot's numbers: the rest of the block
            // moves again, from where the ripple left the generator.
            if (jitterRng != blockMoves.stateAfter[j])
            {
                state = jitterRng;
                return j + 1;
            }
        }
    }

    return count;
}

int VerbDrawing::markCellOf (float px, float py) const
{
    const float cell = (float) markCellSize;
    const int column = limitIndex ((px + border) / cell, markColumns - 1);
    const int row = limitIndex ((py + border) / cell, markRows - 1);
    return row * markColumns + column;
}

// Silence with bird notes still fading: the field is still, only ripples move dots.
void VerbDrawing::rippleRingParticles()
{
    for (int i = 0; i < particleCount; ++i)
    {
        const auto ii = (size_t) i;
        const float nx = (posX[ii] - centreX) / radiusX;
        const float ny = (posY[ii] - centreY) / radiusY;
        if (isBird[ii] != 0 || outsideAnnulus (nx * nx + ny * ny))
            continue;

        float px = posX[ii], py = posY[ii];
        float ox = 0.0f, oy = 0.0f;
        const unsigned here = markCells[markCellOf (px, py)];

        if (here != 0 && ripple (here, px, py, ox, oy))
        {
            posX[ii] = px;
            posY[ii] = py;
            if (moving[ii] == 0)
            {
                drawX[ii] = px + ox;
                drawY[ii] = py + oy;
            }
        }
        else if (moving[ii] == 0 && (drawX[ii] != posX[ii] || drawY[ii] != posY[ii]))
        {
            drawX[ii] = posX[ii];
            drawY[ii] = posY[ii];
        }
    }
}

bool VerbDrawing::ripple (unsigned marksHere, float& px, float& py, float& ox, float& oy)
{
    bool rippled = false;

    // Lowest mark first; most cells are covered by one.
    for (unsigned bits = marksHere; bits != 0; bits &= bits - 1)
    {
        const int k = lowestBit (bits);
        const auto& mark = marks[(size_t) k];
        float dx = px - mark.x, dy = py - mark.y;
        if (outOfReach (mark, dx * dx + dy * dy))
            continue;

        const float distSq = dx * dx + dy * dy;

        float dist = std::sqrt (distSq);
        if (dist < 0.001f)
        {
            const float a = 6.2831853f * nextJitter();
            dx = std::cos (a);
            dy = std::sin (a);
            dist = 0.001f;
        }
        else
        {
            dx /= dist;
            dy /= dist;
        }

        // Dots inside the puff are thrown just outside it.
        if (dist < mark.puff)
        {
            const float thrown = mark.puff + 2.5f * nextJitter();
            px = mark.x + dx * thrown;
            py = mark.y + dy * thrown;
            dist = thrown;
            rippled = true;
        }

        // The front and two trailing rings 11 and 22 units behind it.
        const float x = dist - mark.ringRadius;
        if (x > -waveBehind && x < waveAhead)
        {
            const float push = mark.strength * (wavelet (x) + 0.6f * wavelet (x + 11.0f) + 0.35f * wavelet (x + 22.0f))
                             / (dist / 40.0f + 1.0f);
            ox += dx * push;
            oy += dy * push;
            rippled = true;
        }
    }

    return rippled;
}
} // namespace zirlin::ui
