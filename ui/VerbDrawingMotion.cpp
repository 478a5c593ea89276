// The moving half of a frame: the 31 Hz particle step (ripples, the bird's spring,
// dots shaken towards the membrane's nodal lines), settling of pushed dots, and the
// decision to repaint or to go to sleep.
#include "ui/VerbDrawing.h"

#include <algorithm>
#include <cmath>

namespace zirlin::ui
{
namespace
{
    constexpr double particleInterval = 1.0 / 31.0;
    constexpr float birdSpeedLimit = 900.0f;
    /** Wavelets of a bird note reach from 27.6 units behind its front to 5.6 ahead. */
    constexpr float waveBehind = 27.6f;
    constexpr float waveAhead = 5.6f;

    float smoothStep (float f) { return f * f * (3.0f - 2.0f * f); }
    int limitIndex (float v, int hi) { return ! (v > 0.0f) ? 0 : (v >= (float) hi ? hi : (int) v); }

    int lowestBit (unsigned bits)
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

    float wavelet (float v)
    {
        const float a = v / 2.8f;
        const float w = std::max (0.0f, 1.0f - a * a / 4.0f);
        return w * w;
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
        mark.reach = std::max (mark.puff + 3.0f, mark.ringRadius + waveAhead);

        const float cell = (float) markCellSize;
        const int c0 = limitIndex ((mark.x - mark.reach + border) / cell, markColumns - 1);
        const int c1 = limitIndex ((mark.x + mark.reach + border) / cell, markColumns - 1);
        const int r0 = limitIndex ((mark.y - mark.reach + border) / cell, markRows - 1);
        const int r1 = limitIndex ((mark.y + mark.reach + border) / cell, markRows - 1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                markCells[r * markColumns + c] |= (uint16_t) (1u << k);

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

    float fastestBird = 0.0f;

    for (int i = 0; i < particleCount; ++i)
    {
        const auto ii = (size_t) i;

        if (isBird[ii] != 0)
        {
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
        else if (k.fieldOn || k.marksOn)
        {
            moveRingParticle (i, k);
        }
    }

    birdMoving = fastestBird > 0.3f;
    if (k.fieldOn || k.marksOn)
        gridStale = true;
    lastParticleTime = t;
    return true;
}

void VerbDrawing::moveRingParticle (int i, const ShakeConstants& k)
{
    const auto ii = (size_t) i;
    float nx = (posX[ii] - centreX) / radiusX;
    float ny = (posY[ii] - centreY) / radiusY;
    const float r2 = nx * nx + ny * ny;

    // Dots outside the annulus 0.14 … 0.995 are put back into it.
    if (r2 > 0.99f || r2 < 0.0196f)
    {
        if (! k.fieldOn)
            return;

        const float r = std::max (std::sqrt (r2), 0.001f);
        const float u = nextJitter();
        const float target = r2 > 0.99f ? std::max (0.85f + 0.05f * (u - 0.5f), 1.99f - r)
                                         : r + k.ease * (0.14f * (1.2f + 0.4f * (u - 0.5f)) - r);
        posX[ii] = centreX + radiusX * nx * (target / r);
        posY[ii] = centreY + radiusY * ny * (target / r);
        if (moving[ii] == 0)
        {
            drawX[ii] = posX[ii];
            drawY[ii] = posY[ii];
        }
        return;
    }

    float px = posX[ii], py = posY[ii];
    float ox = 0.0f, oy = 0.0f;

    if (k.fieldOn)
    {
        const float r = std::sqrt (r2);
        float ringVal = 0.0f;
        if (activeOnsets >= 1)
        {
            const float p = r / 1.1f * 255.0f;
            const int j = std::min ((int) p, profileSize - 2);
            const float f = p - (float) j;
            ringVal = ringProfile[j] + (ringProfile[j + 1] - ringProfile[j]) * f;
        }

        // A random step of up to ±A units plus a drift down the slope of f²/2, which
        // gathers the dots on the picture's nodal lines like sand on a plate.
        const auto s = picture.sample (nx, ny, zoom);
        const float T = (0.45f + 0.33f * k.tone) * std::abs (s.value) + (0.55f - 0.33f * k.tone);
        const float A = k.amplitude * T + k.ringAmplitude * ringVal;
        const float c = k.drift * s.value;
        const float u1 = nextJitter();
        const float u2 = nextJitter();
        nx += (u1 - 0.5f) * A * 2.0f / radiusX + c * s.gradX;
        ny += (u2 - 0.5f) * A * 2.0f / radiusY + c * s.gradY;

        // The onset ring bulges the drawing outwards without moving the particle.
        if (ringVal > 0.003f)
        {
            const float bulge = 0.07f * ringVal / r;
            ox = nx * bulge * radiusX;
            oy = ny * bulge * radiusY;
        }

        px = centreX + radiusX * nx;
        py = centreY + radiusY * ny;
    }

    const bool rippled = k.marksOn && ripple (px, py, ox, oy);

    if (k.fieldOn || rippled)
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

bool VerbDrawing::ripple (float& px, float& py, float& ox, float& oy)
{
    const float cell = (float) markCellSize;
    const int column = limitIndex ((px + border) / cell, markColumns - 1);
    const int row = limitIndex ((py + border) / cell, markRows - 1);
    bool rippled = false;

    // Lowest mark first; most cells are covered by none or one.
    for (unsigned bits = markCells[row * markColumns + column]; bits != 0; bits &= bits - 1)
    {
        const int k = lowestBit (bits);
        const auto& mark = marks[(size_t) k];
        float dx = px - mark.x, dy = py - mark.y;
        const float distSq = dx * dx + dy * dy;
        const float inner = std::max (mark.ringRadius - waveBehind, 0.0f);

        if (distSq > mark.reach * mark.reach || (distSq >= mark.puff * mark.puff && distSq < inner * inner))
            continue;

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
        dirty = true;
        repaint();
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
