// The particle step, settling and sleep: what moves with sound, what stays in silence.
#include <gtest/gtest.h>

#include "VerbDrawingTestSupport.h"

using namespace drawingtest;

namespace
{
int firstRingParticle (VerbDrawing& d, float minRadius, float maxRadius)
{
    VerbDrawingProbe p (d);
    for (int i = 0; i < p.particleCount; ++i)
    {
        const float r = distanceFromCentre (p.posX[(size_t) i], p.posY[(size_t) i]);
        if (! p.isBird[(size_t) i] && r > minRadius && r < maxRadius)
            return i;
    }
    return -1;
}

void placeAtRadius (VerbDrawing& d, int i, float r)
{
    VerbDrawingProbe p (d);
    const float nx = (p.posX[(size_t) i] - VerbDrawing::centreX) / VerbDrawing::radiusX;
    const float ny = (p.posY[(size_t) i] - VerbDrawing::centreY) / VerbDrawing::radiusY;
    const float scale = r / std::sqrt (nx * nx + ny * ny);
    d.move (i, VerbDrawing::centreX + VerbDrawing::radiusX * nx * scale, VerbDrawing::centreY + VerbDrawing::radiusY * ny * scale);
}
} // namespace

TEST (VerbDrawingMotion, SilenceMovesNothingAndSleeps)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    Feed feed;
    feed.install (d);
    const auto posX = p.posX, posY = p.posY;

    run (d, 1.0, 2.0);
    EXPECT_FALSE (p.awake);
    EXPECT_EQ (p.lastParticleTime, -1.0);
    EXPECT_EQ (p.lastRepaintTime, -1.0);
    EXPECT_EQ (p.posX, posX);
    EXPECT_EQ (p.posY, posY);

    // After loud sound with onsets and notes, silence brings everything to rest.
    feed.loud (2.0f);
    feed.onset (0.8f);
    feed.note (0, 2500.0f);
    double t = run (d, 3.0, 2.0);
    EXPECT_TRUE (p.awake);
    EXPECT_NE (p.posX, posX);

    feed.silent();
    t = run (d, t, 8.0);
    EXPECT_FALSE (p.awake);
    EXPECT_EQ (p.movingCount, 0);
    EXPECT_EQ (p.presence, 0.0f);
    EXPECT_EQ (p.drawX, p.posX);

    const auto restX = p.posX, restY = p.posY;
    const double lastStep = p.lastParticleTime, lastRepaint = p.lastRepaintTime;
    run (d, t, 2.0);
    EXPECT_EQ (p.posX, restX);
    EXPECT_EQ (p.posY, restY);
    EXPECT_EQ (p.lastParticleTime, lastStep);
    EXPECT_EQ (p.lastRepaintTime, lastRepaint);
}

TEST (VerbDrawingMotion, DotsOutsideTheAnnulusAreBroughtBack)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    Feed feed;
    feed.install (d);
    feed.loud (2.0f);

    const int outer = firstRingParticle (d, 0.5f, 0.9f);
    const int inner = firstRingParticle (d, 0.2f, 0.4f);
    ASSERT_GE (outer, 0);
    ASSERT_GE (inner, 0);
    placeAtRadius (d, outer, 1.1f);
    placeAtRadius (d, inner, 0.05f);
    // Nothing else sits exactly at the centre: a dot there has no direction.
    d.move (0, VerbDrawing::centreX, VerbDrawing::centreY);
    p.isBird[0] = 0;

    d.frame (1.0); // the first particle step: pdt = 0.05
    EXPECT_NEAR (distanceFromCentre (p.posX[(size_t) outer], p.posY[(size_t) outer]), 0.89f, 1e-4f);
    // Eased a third of the way (0.05 / 0.15) towards a radius in 0.14 … 0.196.
    const float eased = distanceFromCentre (p.posX[(size_t) inner], p.posY[(size_t) inner]);
    EXPECT_GT (eased, 0.05f + (0.156f - 0.05f) / 3.0f - 1e-4f);
    EXPECT_LT (eased, 0.05f + (0.196f - 0.05f) / 3.0f + 1e-4f);
    EXPECT_FLOAT_EQ (p.posX[0], VerbDrawing::centreX);
    EXPECT_FLOAT_EQ (p.posY[0], VerbDrawing::centreY);

    run (d, 1.0 + 1.0 / 60.0, 1.0);
    const float later = distanceFromCentre (p.posX[(size_t) inner], p.posY[(size_t) inner]);
    EXPECT_GT (later, 0.13f);
    EXPECT_LT (later, 0.3f);
}

TEST (VerbDrawingMotion, BirdDotsStayPushedInSilenceAndReturnWithSound)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    Feed feed;
    feed.install (d);

    int bird = 0;
    while (! p.isBird[(size_t) bird])
        ++bird;
    const float homeX = p.homeX[(size_t) bird];
    d.move (bird, homeX + 6.0f, p.posY[(size_t) bird]);
    p.awake = true;

    double t = run (d, 1.0, 1.0);
    EXPECT_FLOAT_EQ (p.posX[(size_t) bird], homeX + 6.0f);
    EXPECT_FLOAT_EQ (p.drawX[(size_t) bird], homeX + 6.0f);
    EXPECT_FALSE (p.awake);

    feed.loud (2.0f);
    run (d, t, 2.0);
    EXPECT_NEAR (p.posX[(size_t) bird], homeX, 0.05f);
    EXPECT_NEAR (p.drawX[(size_t) bird], homeX, 0.3f);
}

TEST (VerbDrawingMotion, SlideBrakesOverTheExactDistance)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    const int i = 100;
    d.move (i, -40.0f, -30.0f); // the empty border: the dot is alone in its cells
    p.drawX[(size_t) i] = p.posX[(size_t) i];
    p.drawY[(size_t) i] = p.posY[(size_t) i];
    p.slideX[(size_t) i] = 500.0f;
    p.awake = true;

    // Cap 4590 units/s² (its own count makes 0.8·1 + 1): stops after 0.109 s, 27.2 units on.
    double t = 1.0;
    double stoppedAt = -1.0;
    for (int frame = 0; frame < 30 && stoppedAt < 0.0; ++frame)
    {
        d.frame (t);
        if (p.slideX[(size_t) i] == 0.0f)
            stoppedAt = t;
        t += 1.0 / 240.0;
    }

    // The first motion step is 8 ms, the rest 1/240 s.
    ASSERT_GT (stoppedAt, 0.0);
    const double elapsed = 0.008 + (stoppedAt - 1.0);
    EXPECT_GE (elapsed, 500.0 / 4590.0 - 1e-6);
    EXPECT_LT (elapsed, 500.0 / 4590.0 + 1.0 / 240.0);
    EXPECT_NEAR (p.posX[(size_t) i], -40.0f + 500.0f * 500.0f / (2.0f * 4590.0f), 1e-3f);
    EXPECT_FLOAT_EQ (p.posY[(size_t) i], -30.0f);

    // The drawn position catches up and the dot leaves the moving list; then the drawing sleeps.
    run (d, t, 1.0);
    EXPECT_EQ (p.drawX[(size_t) i], p.posX[(size_t) i]);
    EXPECT_EQ (p.movingCount, 0);
    EXPECT_FALSE (p.awake);
}

// Ripples test a dot's cell against a mark's square as a range of places: it must
// agree with the cell lookup at every edge, down to the last bit (near 0 a run of tiny
// negative places still falls in the cell after the edge).
TEST (VerbDrawingMotion, AMarksRangeOfPlacesIsItsSquareOfCells)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);

    std::vector<float> places;
    for (int c = 0; c <= VerbDrawing::markColumns + 1; ++c)
    {
        const float edge = (float) (c * VerbDrawing::markCellSize) - VerbDrawing::border;
        for (const float step : { -3e-5f, -4e-6f, -2e-6f, -1e-6f, -1e-30f, 0.0f, 1e-30f, 1e-6f, 2e-6f, 4e-6f, 3e-5f })
            places.push_back (edge + step);
        places.push_back (std::nextafter (edge, -1.0e9f));
        places.push_back (std::nextafter (edge, 1.0e9f));
    }

    auto& mark = p.marks[0];
    for (float at = -60.0f; at < 700.0f; at += 7.3f)
    {
        mark = {};
        mark.active = true;
        mark.born = 1.0;
        mark.x = at;
        mark.y = 640.0f - at;
        mark.size = 1.0f;
        mark.startRadius = 10.0f;
        mark.speed = 100.0f;
        mark.life = 1.0f;
        p.updateMarks (1.4);
        ASSERT_TRUE (mark.active);

        const auto agree = [&] (float x, float y)
        {
            const bool inRange = x >= mark.cellsFromX && x < mark.cellsToX && y >= mark.cellsFromY && y < mark.cellsToY;
            const bool inCells = (p.markCells[p.markCellOf (x, y)] & 1u) != 0;
            return inRange == inCells;
        };
        for (const float place : places)
        {
            EXPECT_TRUE (agree (place, mark.y)) << "mark at " << at << ", x " << place;
            EXPECT_TRUE (agree (mark.x, place)) << "mark at " << at << ", y " << place;
        }
    }
}

// A ripple draws where a dot is nearer than the puff (or at the very centre); the
// reach test takes that as a squared distance, which must agree to the last bit.
TEST (VerbDrawingMotion, AMarksDrawingDistanceSquaredAgreesWithItsRoot)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    auto& mark = p.marks[0];

    for (const double age : { 0.0, 0.02, 0.05, 0.1, 0.4 })
    {
        mark = {};
        mark.active = true;
        mark.born = 1.0;
        mark.x = 300.0f;
        mark.y = 260.0f;
        mark.size = 1.0f;
        mark.startRadius = 10.3f;
        mark.speed = 100.0f;
        mark.life = 1.0f;
        p.updateMarks (1.0 + age);

        const float nearest = std::max (0.001f, mark.puff);
        const float edge = mark.drawSq;
        for (const float distSq : { std::nextafter (edge, 0.0f), edge, std::nextafter (edge, 1.0f),
                                    nearest * nearest, std::nextafter (nearest * nearest, 0.0f) })
            EXPECT_EQ (distSq < mark.drawSq, std::sqrt (distSq) < nearest) << "age " << age << ", " << distSq;
    }
}
