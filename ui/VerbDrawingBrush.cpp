// The mouse as a soft brush in a tray of sand: pointer handlers build a smoothed trail,
// and the frame callback drags the brush along it, pushing dots, letting pushed dots
// shove their neighbours and flinging dots sideways on fast strokes.
#include "ui/VerbDrawing.h"

#include <algorithm>
#include <cmath>

namespace zirlin::ui
{
namespace
{
    using Point = juce::Point<float>;

    // Trail width in screen pixels; brushStep turns it into logical units through scale.
    constexpr float trailWidthPixels = 4.0f;
    /** The brush stops after this much of the frame; the rest of the trail waits. */
    constexpr double brushBudgetMs = 5.0;
    // Upper limit on a dot's slide speed from a fling, in logical units per second.
    constexpr float maxFling = 520.0f;
    /** Below this stroke speed (units/s) the brush only pushes. */
    constexpr float flingThreshold = 120.0f;

    float dot (Point a, Point b) { return a.x * b.x + a.y * b.y; }
    float lengthOf (Point p) { return std::sqrt (dot (p, p)); }
} // namespace

// Moves and drags share one path, so the brush paints whether or not a button is held.
void VerbDrawing::mouseMove (const juce::MouseEvent& e) { pointerMoved (e.position); }
void VerbDrawing::mouseDrag (const juce::MouseEvent& e) { pointerMoved (e.position); }

// pointerRaw holds the last raw position and pointerSmooth the last midpoint. Each move adds a
// quadratic curve from the old midpoint to the new one, with the old raw point as its control, and
// appends it to the trail in pieces of about 8 pixels.
void VerbDrawing::pointerMoved (Point p)
{
    if (pointerIn)
    {
        // A quadratic Bézier through the midpoints turns jagged mouse steps into a curve.
        const Point mid = (pointerRaw + p) * 0.5f;
        // For example, a gap of 20 pixels from the smoothed point to the new midpoint gives 3
        // pieces.
        const int n = std::max (1, (int) std::ceil (pointerSmooth.getDistanceFrom (mid) / 8.0f));
        Point previous = pointerSmooth;

        for (int j = 1; j <= n; ++j)
        {
            const float t = (float) j / (float) n;
            // At t = 1 the point is exactly mid, so the next curve starts where this one ends and
            // the trail stays connected.
            const Point q = pointerSmooth * ((1.0f - t) * (1.0f - t)) + pointerRaw * (2.0f * t * (1.0f - t)) + mid * (t * t);
            trail.push_back ({ previous, q, trailWidthPixels });
            previous = q;
        }

        pointerSmooth = mid;
        pointerRaw = p;
        trailWidth = trailWidthPixels;
    }
    else
    {
        // A newly entered pointer starts its stroke with a zero-length segment at its entry point.
        pointerIn = true;
        pointerRaw = p;
        trailWidth = trailWidthPixels;
        pointerSmooth = p;
        trail.push_back ({ p, p, trailWidthPixels });
    }

    wake();
}

// The curve only reaches the midpoints, so a straight segment closes the stroke at the last raw
// point. The next stroke begins at its own entry point, and brushStep treats that jump as a break.
void VerbDrawing::mouseExit (const juce::MouseEvent&)
{
    if (pointerIn && pointerRaw != pointerSmooth)
        trail.push_back ({ pointerSmooth, pointerRaw, trailWidth });
    pointerIn = false;
}

// A double click rebakes, which returns every dot home and drops the pending trail.
void VerbDrawing::mouseDoubleClick (const juce::MouseEvent&)
{
    bake();
    dirty = true;
    repaint();
}

// Adds the last half step once the trail has drained. Moving pointerSmooth onto pointerRaw makes
// sure this happens only once per rest.
void VerbDrawing::catchUpTrail()
{
    // A resting pointer ends its stroke where it rests.
    if (trail.empty() && pointerIn && pointerRaw != pointerSmooth)
    {
        trail.push_back ({ pointerSmooth, pointerRaw, trailWidth });
        pointerSmooth = pointerRaw;
    }
}

// Consumes part of the trail each frame, with dtM in seconds. It returns false only when there is
// nothing to brush.
bool VerbDrawing::brushStep (float dtM, double motionStartMs)
{
    if (trail.empty())
        return false;

    if (gridStale)
    {
        rebuildGrid();
        gridStale = false;
    }

    // Logical units per screen pixel.
    const float scale = logicalWidth / (float) std::max (getWidth(), 1);
    float total = 0.0f;
    for (const auto& s : trail)
        total += s.from.getDistanceFrom (s.to);

    // The brush follows the pointer with a 35 ms lag, at least 3 pixels a frame;
    // faster strokes make a wider brush and longer merged pieces.
    const float frac = std::min (total / 1500.0f + 0.25f, 0.7f);
    // At 60 frames a second, 1 − e^(−0.01667/0.035) ≈ 0.38, so about 38 % of the pending trail is
    // consumed, never less than 3 pixels.
    const float consume = std::max ((1.0f - std::exp (-dtM / 0.035f)) * total, 3.0f);
    // Uses min(total, consume) because the 3-pixel floor can exceed what is pending.
    const float speed = scale * std::min (total, consume) / dtM;
    // The gain runs from 1 to 4: a speed of 270 units/s gives 2.5.
    const float gain = std::max (std::min (speed / 540.0f, 1.0f) * 3.0f + 1.0f, 0.1f);

    const auto toLogical = [scale] (Point p) { return Point (p.x * scale - border, p.y * scale - border); };

    Point start = trail.front().from;
    float merged = 0.0f;
    float remaining = consume;
    size_t consumed = 0;

    // Merges consecutive segments into one piece until a flush condition holds, then brushes that
    // piece.
    for (size_t j = 0; j < trail.size(); ++j)
    {
        auto& seg = trail[j];
        const float len = seg.from.getDistanceFrom (seg.to);
        // t < 1 means the budget runs out partway through this segment.
        const float t = len > remaining ? remaining / len : 1.0f;
        remaining -= len;
        const Point end = seg.from + (seg.to - seg.from) * t;
        merged += len * t;

        const bool last = j + 1 == trail.size();
        // A break is a segment that does not start where the previous one ended, as after the
        // pointer leaves and comes back.
        const bool broken = ! last && trail[j + 1].from != seg.to;

        if (! (last || broken || t < 1.0f || remaining <= 0.0f || merged > seg.width * frac))
        {
            consumed = j + 1;
            continue;
        }

        // The brush radius in logical units, widened by the speed gain.
        const float r = seg.width * scale * gain;
        const Point a = toLogical (start), b = toLogical (end);
        const float margin = 1.3f * r;
        // Pieces lying more than 1.3 r outside the area are still consumed, but they push nothing.
        const bool outside = std::min (a.x, b.x) < -border - margin || std::max (a.x, b.x) > logicalWidth - border + margin
                          || std::min (a.y, b.y) < -border - margin || std::max (a.y, b.y) > logicalHeight - border + margin;
        if (! outside)
            brushPiece (a, b, r, frac, speed);

        merged = 0.0f;
        // After a break, the next piece starts at the new stroke's first point instead of joining
        // the gap.
        start = broken ? trail[j + 1].from : end;

        // A partly used segment is trimmed in place and kept, so it is not erased with the
        // consumed ones.
        if (t < 1.0f)
        {
            seg.from = end;
            consumed = j;
            break;
        }

        consumed = j + 1;

        // The rest of the trail waits for the next frame once the frame's budget or the time
        // allowance since motionStartMs is spent.
        if (remaining <= 0.0f || juce::Time::getMillisecondCounterHiRes() - motionStartMs >= brushBudgetMs)
            break;
    }

    trail.erase (trail.begin(), trail.begin() + (std::ptrdiff_t) consumed);
    return true;
}

// Cuts the piece into n equal steps of at most r·frac; 10 units with r = 4 and frac = 0.5 give 5
// steps. Each step touches the dots, spreads the pushes, then moves the dots.
void VerbDrawing::brushPiece (Point from, Point to, float r, float frac, float speed)
{
    const Point d = to - from;
    const float distance = lengthOf (d);
    const int n = std::max (1, (int) std::ceil (distance / (r * frac)));
    const Point step = d / (float) n;
    const bool moves = step.x != 0.0f || step.y != 0.0f;
    // A zero-length piece still brushes once; len then stands at 1 so the thresholds that scale
    // with it stay finite.
    const float len = moves ? lengthOf (step) : 1.0f;
    const bool fast = moves && speed > flingThreshold;

    for (int k = 1; k <= n; ++k)
    {
        const Point at = from + step * (float) k;

        // A dry, uneven brush edge that repeats every 18 units of stroke.
        strokeLength += distance / (float) n;
        // The wobble is a decaying random walk clamped to [−1, 1].
        strokeWobble = std::clamp (0.9f * strokeWobble + 0.7f * (nextRandom() - 0.5f), -1.0f, 1.0f);
        const float phaseRaw = strokeLength / 18.0f + 0.1f * strokeWobble;
        const float phase = phaseRaw - std::floor (phaseRaw);
        // The cubic sawtooth changes the radius by −3.6 % to +8.4 % over each phase, and the
        // wobble adds up to ±6 %.
        const float brushRadius = 0.99f * r * (1.0f + 0.06f * strokeWobble + 0.12f * (phase * phase * phase - 0.3f));
        const float reach = 0.01f * r + brushRadius;
        // A fresh serial per step lets pushStamp tell which dots were pushed in this step without
        // clearing any array.
        ++stepSerial;

        const int direct = touchParticles (at, step, r, brushRadius, reach);
        propagatePushes (at, direct, len, reach);
        applyPushes (at, step, len, r, brushRadius, speed, fast);
    }
}

// Scans the cells covering this step's swept segment, widened by reach. Each dot is measured
// against the segment from at − step to at, and a dot is caught only within a radius scaled by its
// brushReach, so low-reach dots are passed over. Each caught dot gets a push and is placed on the
// frontier.
int VerbDrawing::touchParticles (Point at, Point step, float r, float brushRadius, float reach)
{
    frontierLength = 0;
    const float stepSq = dot (step, step);

    // The box extends backwards along the step: with step.x > 0, the step began at at.x − step.x.
    const int c0 = std::max ((int) (at.x - std::max (step.x, 0.0f) - reach + border), 0);
    const int c1 = std::min ((int) (at.x + std::max (-step.x, 0.0f) + reach + border), gridColumns - 1);
    const int r0 = std::max ((int) (at.y - std::max (step.y, 0.0f) - reach + border), 0);
    const int r1 = std::min ((int) (at.y + std::max (-step.y, 0.0f) + reach + border), gridRows - 1);

    for (int row = r0; row <= r1; ++row)
    {
        for (int column = c0; column <= c1; ++column)
        {
            for (int q = cellHead[(size_t) (column + row * gridColumns)]; q >= 0; q = cellNext[(size_t) q])
            {
                const auto qi = (size_t) q;
                const Point rel (posX[qi] - at.x, posY[qi] - at.y);
                // Clamping tau to [−1, 0] picks the nearest point on the step's segment.
                const float tau = stepSq > 0.0f ? std::clamp (dot (rel, step) / stepSq, -1.0f, 0.0f) : 0.0f;
                const Point c = rel - step * tau; // from the nearest point of this step's segment
                const float catchRadius = 0.01f * r + brushRadius * brushReach[qi];
                const float distance = lengthOf (c);

                if (distance >= catchRadius)
                    continue;

                Point dir;
                // A dot lying almost on the line has no usable direction, so it is pushed a random
                // way.
                if (distance < 0.01f)
                {
                    const float a = 6.2832f * nextRandom();
                    dir = { std::cos (a), std::sin (a) };
                }
                else
                {
                    dir = c / distance;
                }

                // The push is the overlap depth times a factor from 0.94 to 1.
                const float push = (1.0f - 0.06f * brushReach[qi]) * (catchRadius - distance);
                // The sideways part mixes random spread with a bias from the cross product of dir
                // and step, so dots drift across the stroke.
                const float side = (nextRandom() - 0.5f) * push * 1.2f + 0.22f * (dir.x * step.y - dir.y * step.x);
                pushX[qi] = dir.x * push - dir.y * side;
                pushY[qi] = dir.y * push + dir.x * side;
                pushStamp[qi] = stepSerial;
                frontier[(size_t) frontierLength++] = q;
            }
        }
    }

    return frontierLength;
}

// A breadth-first pass: each pushed dot passes its push to touching dots in the 3 × 3 neighbouring
// cells that lie ahead of it along the push and whose layers are within 0.4 of its own.
void VerbDrawing::propagatePushes (Point at, int directCount, float len, float reach)
{
    // Both thresholds scale with the step length, so short steps spread only correspondingly small
    // pushes.
    const float minPush = 0.05f * len;
    const float minAlong = 0.006f * len;

    // Breadth first: the frontier grows while it is walked.
    for (int f = 0; f < frontierLength; ++f)
    {
        const int q = frontier[(size_t) f];
        const auto qi = (size_t) q;
        const Point delta (pushX[qi], pushY[qi]);

        if (dot (delta, delta) < minPush * minPush)
            continue;
        // A dot that stays under the brush pushes nobody.
        if (f < directCount && Point (posX[qi] + delta.x - at.x, posY[qi] + delta.y - at.y).getDistanceFromOrigin() < 0.9f * reach)
            continue;

        const int home = cellOf[qi];

        for (int dy = -1; dy <= 1; ++dy)
        {
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int cell = home + dy * gridColumns + dx;
                if (cell < 0 || cell >= numCells)
                    continue;

                for (int j = cellHead[(size_t) cell]; j >= 0; j = cellNext[(size_t) j])
                {
                    const auto ji = (size_t) j;
                    if (std::abs (layer[ji] - layer[qi]) > 0.4f)
                        continue;

                    const Point e (posX[ji] - posX[qi], posY[ji] - posY[qi]);
                    const float eSq = dot (e, e);
                    const float contact = radius[qi] + radius[ji];
                    // Skips dots that are not touching, that coincide (the normal would divide by
                    // zero), or that lie behind the push.
                    if (eSq >= contact * contact || eSq < 1e-6f || dot (delta, e) <= 0.0f)
                        continue;

                    // A dot already pushed in this step receives only the excess of this push over
                    // its earlier one.
                    const bool stamped = pushStamp[ji] == stepSerial;
                    const Point prior = stamped ? Point (pushX[ji], pushY[ji]) : Point();
                    const Point normal = e / std::sqrt (eSq);
                    const Point rel = delta - prior;
                    const float along = dot (normal, rel);
                    if (along <= minAlong)
                        continue;

                    // Crowded dots pass the push on more fully.
                    const float crowd = std::clamp ((radius[ji] * radius[ji] * (float) cellCount[(size_t) cellOf[ji]] * 0.65f - 1.8f) / 5.0f, 0.0f, 1.0f);
                    const float amount = (along - minAlong) * (0.9f + (1.0f - 0.9f) * crowd);
                    // Passes on 90 % to 100 % of the normal part above minAlong, plus 22 % of the
                    // tangential part.
                    const Point pushed = prior + normal * amount + (rel - normal * along) * 0.22f;
                    pushX[ji] = pushed.x;
                    pushY[ji] = pushed.y;

                    // Each dot joins the frontier at most once per step.
                    if (! stamped)
                    {
                        pushStamp[ji] = stepSerial;
                        frontier[(size_t) frontierLength++] = j;
                    }
                }
            }
        }
    }
}

// Moves every frontier dot whose push is at least 2.5 % of the step length. On fast strokes it
// also sets a slide velocity that flings the dot sideways.
void VerbDrawing::applyPushes (Point at, Point step, float len, float r, float brushRadius, float speed, bool fast)
{
    // u is read only when fast is true, and fast requires a moving step, so len is a true length
    // there.
    const Point u = step / len;

    for (int f = 0; f < frontierLength; ++f)
    {
        const int q = frontier[(size_t) f];
        const auto qi = (size_t) q;
        const Point push (pushX[qi], pushY[qi]);

        if (lengthOf (push) < 0.025f * len)
            continue;

        // Dots never come to rest inside the brush.
        Point target (posX[qi] + push.x, posY[qi] + push.y);
        // Matches the push's catch radius and factor, so a dot is never placed closer to the brush
        // than a direct push would have left it.
        const float keepOut = (0.01f * r + brushRadius * brushReach[qi]) * (1.0f - 0.06f * brushReach[qi]);
        const Point off = target - at;
        const float offLength = lengthOf (off);
        // A target within 0.01 of the centre has no usable direction and is left where it is.
        if (offLength > 0.01f && offLength < keepOut)
            target = at + off * (keepOut / offLength);

        if (fast)
        {
            // The normal on the dot's side of the stroke.
            const Point side = dot (target - at, Point (u.y, -u.x)) < 0.0f ? Point (-u.y, u.x) : Point (u.y, -u.x);
            const float proj = dot (push, side);

            if (proj > 0.025f * len)
            {
                const float rho = nextRandom();
                const float rho2 = nextRandom();
                const Point slide (slideX[qi], slideY[qi]);
                // proj/len = 1, speed 400 and rho = 0.5 give 0.75 × 400 × 0.775 − 120 = 112.5.
                // Taking the max with the current slide keeps a faster slide from slowing down.
                float kick = std::min (std::min (proj / len, 1.0f) * 0.75f * speed * (0.55f + 0.45f * rho) - flingThreshold, maxFling);
                kick = std::max (kick, lengthOf (slide));

                if (kick > 0.0f)
                {
                    // The direction is the side normal plus a forward share of up to 0.35 along
                    // the step.
                    Point fling = (side + step * (0.35f * rho2 / len)) * kick;
                    // The forward share would lift a fling past the cap, and repeated
                    // kicks would compound it: hold every fling to the cap.
                    const float flingSpeed = lengthOf (fling);
                    if (flingSpeed > maxFling)
                        fling *= maxFling / flingSpeed;
                    slideX[qi] = fling.x;
                    slideY[qi] = fling.y;
                }
            }
        }

        // Moving last clamps the dot into the area and updates the grid, so the next step finds
        // the dot at its new place.
        move (q, target.x, target.y);
    }
}
} // namespace zirlin::ui
