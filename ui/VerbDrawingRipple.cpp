// Bird notes ripple the ring dots near their marks: a puff throws dots out, wavelets
// push them. In a block, dots one mark pushes go several at a time, the rest in index
// order, as a ripple may draw numbers too; in silence, every dot is looked at.
#include "ui/VerbDrawingShakeParts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zirlin::ui
{
using namespace shake;

namespace
{
    bool noneOfFourReached (const uint32_t* reached)
    {
        uint64_t a, b;
        std::memcpy (&a, reached, sizeof a);
        std::memcpy (&b, reached + 2, sizeof b);
        return (a | b) == 0;
    }
} // namespace

int VerbDrawing::rippleBlock (int first, int from, int count, uint32_t& state)
{
    unsigned live = 0;
    for (int k = 0; k < numMarks; ++k)
        live |= marks[(size_t) k].active ? 1u << k : 0u;

    const auto find = shakeBuild == ShakeBuild::avx2 ? findReachedWide : findReachedBaseline;
    find (posX.data() + first, posY.data() + first, from, count, marks.data(), live, blockMoves.reached);

    const int listed = listRippledDots (first, from, count);
    const auto rippleOneMark = shakeBuild == ShakeBuild::avx2 ? rippleOneMarkWide : rippleOneMarkBaseline;
    rippleOneMark (listed, &rippledDots);

    // In index order: dots rippled above take their offsets, the others their ripple.
    for (int i = 0; i < listed; ++i)
    {
        const int j = rippledDots.dot[i];
        const auto ii = (size_t) (first + j);
        float px = posX[ii], py = posY[ii];
        float ox = rippledDots.offsetX[i], oy = rippledDots.offsetY[i];
        if (rippledDots.inOrder[i] != 0)
        {
            ox = blockMoves.offsetX[j];
            oy = blockMoves.offsetY[j];
            jitterRng = blockMoves.stateAfter[j];
            ripple (markCells[markCellOf (px, py)], px, py, ox, oy);
            posX[ii] = px;
            posY[ii] = py;
        }

        if (moving[ii] == 0)
        {
            drawX[ii] = px + ox;
            drawY[ii] = py + oy;
        }

        // A ripple that draws shifts every later dot's numbers: the rest of the block
        // moves again, from where the ripple left the generator.
        if (rippledDots.inOrder[i] != 0 && jitterRng != blockMoves.stateAfter[j])
        {
            state = jitterRng;
            return j + 1;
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

// Moved dots a mark both covers the cell of and reaches; dots put back into the annulus
// or not moved at all are not rippled. One mark's ripple is taken several dots at a
// time unless it may draw; a dot two marks reach goes in order, mark by mark.
int VerbDrawing::listRippledDots (int first, int from, int count)
{
    int listed = 0;
    for (int j = from; j < count; ++j)
    {
        // Most dots no mark reaches: past those four at a time.
        while (j + 4 <= count && noneOfFourReached (blockMoves.reached + j))
            j += 4;
        if (j == count || blockMoves.reached[j] == 0 || (blockMoves.kind[j] & drawCount) != 2)
            continue;

        const auto ii = (size_t) (first + j);
        const float px = posX[ii], py = posY[ii];
        const unsigned hit = markCells[markCellOf (px, py)] & blockMoves.reached[j];
        if (hit == 0)
            continue;

        const auto& mark = marks[(size_t) lowestBit (hit)];
        rippledDots.dot[listed] = j;
        rippledDots.inOrder[listed] = (hit & (hit - 1)) != 0;
        rippledDots.x[listed] = px;
        rippledDots.y[listed] = py;
        rippledDots.offsetX[listed] = blockMoves.offsetX[j];
        rippledDots.offsetY[listed] = blockMoves.offsetY[j];
        rippledDots.markX[listed] = mark.x;
        rippledDots.markY[listed] = mark.y;
        rippledDots.puff[listed] = mark.puff;
        rippledDots.ringRadius[listed] = mark.ringRadius;
        rippledDots.strength[listed] = mark.strength;
        ++listed;
    }
    return listed;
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
