// The mouse as a brush: the smoothed trail, pushing, flinging, re-baking and sleep.
#include <gtest/gtest.h>

#include <algorithm>

#include "VerbDrawingTestSupport.h"

using namespace drawingtest;

namespace
{
constexpr float pixelsToUnits = 696.0f / 418.0f;

struct Stroke
{
    float maxSlide = 0.0f;
    int flung = 0;
    double t = 1.0;
};

// Drags the pointer horizontally from x0 to x1 (pixels) at `speed` pixels per second,
// one event per 60 Hz frame, and runs frames until the drawing sleeps.
Stroke stroke (VerbDrawing& d, float x0, float x1, float y, float speed)
{
    VerbDrawingProbe p (d);
    Stroke s;
    const int frames = std::max (1, (int) std::ceil (std::abs (x1 - x0) / speed * 60.0f));

    const auto observe = [&]
    {
        for (int i = 0; i < p.particleCount; ++i)
        {
            const float v = std::hypot (p.slideX[(size_t) i], p.slideY[(size_t) i]);
            s.maxSlide = std::max (s.maxSlide, v);
            s.flung += v > 0.0f ? 1 : 0;
        }
    };

    for (int f = 0; f <= frames; ++f)
    {
        d.mouseDrag (mouseAt (d, { x0 + (x1 - x0) * (float) f / (float) frames, y }));
        d.frame (s.t);
        observe();
        s.t += 1.0 / 60.0;
    }
    d.mouseExit (mouseAt (d, { x1, y }));
    for (int f = 0; f < 600 && p.awake; ++f)
    {
        d.frame (s.t);
        observe();
        s.t += 1.0 / 60.0;
    }
    return s;
}

// Dots whose centre lies within `band` units of the horizontal line y (logical units).
int dotsNearLine (VerbDrawing& d, float y, float x0, float x1, float band)
{
    VerbDrawingProbe p (d);
    int count = 0;
    for (int i = 0; i < p.particleCount; ++i)
        count += (std::abs (p.posY[(size_t) i] - y) < band && p.posX[(size_t) i] > x0 && p.posX[(size_t) i] < x1) ? 1 : 0;
    return count;
}
} // namespace

TEST (VerbDrawingBrush, TrailIsSmoothedAndClosedOnExit)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    d.setSize (418, 370);

    d.mouseMove (mouseAt (d, { 50.0f, 60.0f }));
    ASSERT_EQ (p.trail.size(), 1u);
    EXPECT_EQ (p.trail[0].from, p.trail[0].to);
    EXPECT_TRUE (p.pointerIn);
    EXPECT_TRUE (p.awake);

    // The second move draws a quadratic Bézier up to the midpoint, one piece per 8
    // pixels of chord; with the control point at the start the pieces grow (t²).
    d.mouseMove (mouseAt (d, { 90.0f, 60.0f }));
    ASSERT_EQ (p.trail.size(), 1u + 3u);
    const float ends[] = { 50.0f + 20.0f / 9.0f, 50.0f + 80.0f / 9.0f, 70.0f };
    for (size_t j = 1; j < p.trail.size(); ++j)
    {
        EXPECT_EQ (p.trail[j].from, p.trail[j - 1].to);
        EXPECT_NEAR (p.trail[j].to.x, ends[j - 1], 1e-4f);
        EXPECT_NEAR (p.trail[j].to.y, 60.0f, 1e-4f);
        EXPECT_EQ (p.trail[j].width, 4.0f);
    }

    // A third move bends through the previous raw point.
    d.mouseMove (mouseAt (d, { 90.0f, 100.0f }));
    EXPECT_EQ (p.trail.back().to, juce::Point<float> (90.0f, 80.0f));
    EXPECT_EQ (p.pointerSmooth, juce::Point<float> (90.0f, 80.0f));

    // Leaving closes the path at the last raw position.
    d.mouseExit (mouseAt (d, { 90.0f, 100.0f }));
    EXPECT_EQ (p.trail.back().from, juce::Point<float> (90.0f, 80.0f));
    EXPECT_EQ (p.trail.back().to, juce::Point<float> (90.0f, 100.0f));
    EXPECT_FALSE (p.pointerIn);

    // Entering and leaving without moving leaves only the entry dot.
    const size_t before = p.trail.size();
    d.mouseMove (mouseAt (d, { 10.0f, 10.0f }));
    d.mouseExit (mouseAt (d, { 10.0f, 10.0f }));
    EXPECT_EQ (p.trail.size(), before + 1);
}

TEST (VerbDrawingBrush, SlowStrokePushesWithoutFlinging)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    d.setSize (418, 370);
    const float y = 150.0f, lineY = y * pixelsToUnits - 48.0f;
    const float x0 = 120.0f * pixelsToUnits - 48.0f, x1 = 300.0f * pixelsToUnits - 48.0f;
    const int before = dotsNearLine (d, lineY, x0, x1, 1.0f);
    const auto posX = p.posX;

    // 60 px/s is about 100 units/s: under the 120 units/s fling threshold.
    const auto s = stroke (d, 100.0f, 320.0f, y, 60.0f);
    EXPECT_EQ (s.flung, 0);
    EXPECT_EQ (s.maxSlide, 0.0f);
    EXPECT_NE (p.posX, posX);
    EXPECT_TRUE (p.trail.empty());
    EXPECT_LT (dotsNearLine (d, lineY, x0, x1, 1.0f), before / 2);
    EXPECT_FALSE (p.awake);
    EXPECT_EQ (p.movingCount, 0);
}

TEST (VerbDrawingBrush, FastStrokeFlingsAtMost520)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    d.setSize (418, 370);
    const auto s = stroke (d, 60.0f, 360.0f, 190.0f, 1500.0f);
    EXPECT_GT (s.flung, 20);
    EXPECT_GT (s.maxSlide, 300.0f);
    EXPECT_LE (s.maxSlide, 520.0f + 1e-3f);
    EXPECT_FALSE (p.awake);
    for (int i = 0; i < p.particleCount; ++i)
        ASSERT_TRUE (p.posX[(size_t) i] >= -46.0f && p.posX[(size_t) i] <= 646.0f) << i;
}

TEST (VerbDrawingBrush, StrokeOutsideTheAreaMovesNothing)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    d.setSize (418, 370);
    const auto posX = p.posX;
    stroke (d, -400.0f, -200.0f, -300.0f, 600.0f);
    EXPECT_TRUE (p.trail.empty());
    EXPECT_EQ (p.posX, posX);
}

TEST (VerbDrawingBrush, DoubleClickMidStrokeRebakes)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    d.setSize (418, 370);
    const auto posX = p.posX, posY = p.posY;

    double t = 1.0;
    for (int f = 0; f < 10; ++f)
    {
        d.mouseDrag (mouseAt (d, { 150.0f + 20.0f * (float) f, 180.0f }));
        d.frame (t);
        t += 1.0 / 60.0;
    }
    ASSERT_NE (p.posX, posX);
    ASSERT_FALSE (p.trail.empty());

    p.dirty = false;
    d.mouseDoubleClick (mouseAt (d, { 350.0f, 180.0f }));
    EXPECT_EQ (p.posX, posX);
    EXPECT_EQ (p.posY, posY);
    EXPECT_EQ (p.drawX, posX);
    EXPECT_TRUE (p.trail.empty());
    EXPECT_FALSE (p.pointerIn);
    EXPECT_EQ (p.movingCount, 0);
    EXPECT_TRUE (p.dirty);
    for (float v : p.slideX)
        ASSERT_EQ (v, 0.0f);

    // The next move enters afresh with a dot.
    d.mouseMove (mouseAt (d, { 10.0f, 10.0f }));
    EXPECT_EQ (p.trail.size(), 1u);
}

TEST (VerbDrawingBrush, RestingPointerRepaintsUntilSettledThenSleeps)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    d.setSize (418, 370);
    d.mouseMove (mouseAt (d, { 200.0f, 180.0f }));
    d.mouseMove (mouseAt (d, { 230.0f, 185.0f }));

    double t = 1.0;
    int frames = 0;
    while (p.awake && frames < 600)
    {
        d.frame (t);
        if (p.awake)
        {
            EXPECT_EQ (p.lastRepaintTime, t) << frames; // every awake frame repaints
        }
        t += 1.0 / 60.0;
        ++frames;
    }

    EXPECT_FALSE (p.awake);
    EXPECT_LT (frames, 120);
    EXPECT_TRUE (p.trail.empty());
    EXPECT_EQ (p.pointerSmooth, p.pointerRaw);
    EXPECT_EQ (p.movingCount, 0);
    EXPECT_TRUE (p.pointerIn);
}
