// The moving half of a frame: the 31 Hz particle step (ripples, the bird's spring,
// dots shaken towards the membrane's nodal lines), settling of pushed dots, and the
// decision to repaint or to go to sleep.
#include "ui/VerbDrawing.h"
#include "ui/VerbDrawingShakeParts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

namespace zirlin::ui
{
namespace
{
    constexpr double particleInterval = 1.0 / 31.0;
    constexpr float birdSpeedLimit = 900.0f;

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
} // namespace

bool VerbDrawing::anyActivity() const noexcept
{
    return presence > 0.002f || birdMoving || activeOnsets > 0 || hadOnsets || liveMarks > 0 || hadMarks;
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
