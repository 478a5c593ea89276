// The listening half of the frame: timing, bird marks, onset rings, presence and
// the choice of membrane picture with its hysteresis.
#include <gtest/gtest.h>

#include <algorithm>

#include "VerbDrawingTestSupport.h"

using namespace drawingtest;

namespace
{
constexpr float pi = 3.14159265f;

float wrappedAngleDifference (float a, float b)
{
    return std::remainder (a - b, 2.0f * pi);
}
} // namespace

TEST (VerbDrawingAnimation, FirstFramesTiming)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);

    // Without a feed the drawing neither listens nor wakes.
    d.frame (1.0);
    EXPECT_FALSE (p.awake);
    EXPECT_EQ (p.lastFrameTime, -1.0);

    Feed feed;
    feed.install (d);
    feed.loud (2.0f);
    d.frame (5.0);

    EXPECT_EQ (p.lastFrameTime, 5.0);
    EXPECT_EQ (p.lastAnalysisTime, 5.0);
    // dt = 1/60 on the first frame: presence rises with its 80 ms time constant.
    EXPECT_NEAR (p.presence, 1.0f - std::exp (-1.0f / 60.0f / 0.08f), 1e-5f);
    // dtA = 0: band levels, weights and the held peak do not move yet.
    for (float b : p.picture.bands)
        EXPECT_EQ (b, 0.0f);
    EXPECT_EQ (p.heldPeak, 0.0f);
    EXPECT_EQ (p.form, -1);
    EXPECT_EQ (p.weightSum, 0.0f);
    EXPECT_EQ (p.meanK, 3.0f);
    EXPECT_TRUE (p.awake);
    EXPECT_EQ (p.lastMotionTime, 5.0);
    EXPECT_EQ (p.lastParticleTime, 5.0); // the first particle step runs at once

    d.frame (5.0 + 1.0 / 60.0);
    const float a = 1.0f - std::exp (-1.0f / 60.0f / 0.05f);
    EXPECT_NEAR (p.picture.bands[2], feed.levels.bands[2] * a, 1e-7f);
    EXPECT_NEAR (p.heldPeak, 0.1f * a, 1e-6f); // the held peak starts from the first top
    EXPECT_EQ (p.form, 6);
    EXPECT_EQ (p.formSince, 5.0 + 1.0 / 60.0);
    EXPECT_NEAR (p.picture.forms[6].weight, 1.0f - std::exp (-1.0f / 60.0f / 0.07f), 1e-5f);
}

TEST (VerbDrawingAnimation, BirdNotesLandOnTheirEllipses)
{
    struct Case { int generator; float frequency; float angle; float radius; };
    const Case cases[] = {
        { 1, 1700.0f, -pi / 2.0f, 0.42f },                    // base of B: top of the inner ellipse
        { 1, 3400.0f, -pi / 2.0f + 0.999f * 2.0f * pi, 0.42f }, // one octave clamps to 0.999 of a turn
        { 1, 600.0f, -pi / 2.0f, 0.42f },                     // below the base clamps to the top
        { 0, 2200.0f * std::pow (2.0f, 0.25f), 0.0f, 0.62f },    // a quarter octave: right
        { 0, 2200.0f * std::sqrt (2.0f), pi / 2.0f, 0.62f },     // half an octave: bottom
        { 0, 2200.0f * std::pow (2.0f, 0.75f), pi, 0.62f },      // three quarters: left
        { 0, 0.0f, -pi / 2.0f, 0.62f },
    };

    VerbDrawing d;

    VerbDrawingProbe p (d);
    Feed feed;
    feed.install (d);
    double t = 1.0;

    for (const auto& c : cases)
    {
        const int slot = p.nextMark;
        feed.note (c.generator, c.frequency);
        d.frame (t);
        t += 1.0 / 60.0;

        const auto& mark = p.marks[(size_t) slot];
        ASSERT_TRUE (mark.active);
        const float nx = (mark.x - VerbDrawing::centreX) / VerbDrawing::radiusX;
        const float ny = (mark.y - VerbDrawing::centreY) / VerbDrawing::radiusY;
        // Jitter: ±0.03 rad of angle and ±0.025 of radius.
        EXPECT_NEAR (std::sqrt (nx * nx + ny * ny), c.radius, 0.0251f) << c.frequency;
        EXPECT_NEAR (wrappedAngleDifference (std::atan2 (ny, nx), c.angle), 0.0f, 0.0301f) << c.frequency;
        EXPECT_TRUE (p.awake);
    }
}

TEST (VerbDrawingAnimation, MarkSizesFromLevelsAndSpeedsFromControls)
{
    struct Case { float level, space, decay; float size, startRadius, speed, life; };
    const Case cases[] = {
        { 0.0f, 0.5f, 2.4f, 0.5f, 11.0f, 55.0f, 0.394f },
        { 5.0f / 12.0f, 0.0f, 12.0f, 1.0f, 20.0f, 80.0f, 0.6f },
        { 3.0f, 1.0f, 0.2f, 1.0f, 20.0f, 30.0f, 0.262f },
        { 0.25f, 0.2f, 0.0f, 0.8f, 16.4f, 70.0f, 0.25f },
    };

    VerbDrawing d;

    VerbDrawingProbe p (d);
    Feed feed;
    feed.install (d);
    double t = 1.0;

    for (const auto& c : cases)
    {
        feed.levels.space = c.space;
        feed.levels.decay = c.decay;
        const int slot = p.nextMark;
        feed.note (0, 3000.0f, c.level);
        d.frame (t);
        t += 1.0 / 60.0;

        const auto& mark = p.marks[(size_t) slot];
        EXPECT_NEAR (mark.size, c.size, 1e-5f);
        EXPECT_NEAR (mark.startRadius, c.startRadius, 1e-4f);
        EXPECT_NEAR (mark.speed, c.speed, 1e-4f);
        EXPECT_NEAR (mark.life, c.life, 1e-3f);
    }
}

TEST (VerbDrawingAnimation, ThirteenNotesInOneFrameOverwriteTheFirstMark)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    Feed feed;
    feed.install (d);

    for (int i = 0; i < 12; ++i)
        feed.note (0, 2200.0f * std::pow (2.0f, 0.5f + (float) i / 48.0f));
    feed.note (1, 1700.0f); // the thirteenth: top of the inner ellipse
    d.frame (2.0);

    EXPECT_EQ (p.liveMarks, 12);
    EXPECT_EQ (p.nextMark, 1);
    for (const auto& mark : p.marks)
        EXPECT_TRUE (mark.active);
    EXPECT_NEAR (p.marks[0].x, 300.0f, 10.0f);
    EXPECT_LT (p.marks[0].y, 261.9f - 0.38f * 225.929f);
    EXPECT_GT (p.marks[1].y, 261.9f); // the second note is still in the lower half
}

TEST (VerbDrawingAnimation, OnsetLevelsAndRings)
{
    struct Case { float level; float ringLevel; };
    const Case cases[] = {
        { 1.0f, 1.0f },
        { 2.0f, 1.0f },
        { 0.0630957f, 0.5f },   // −24 dBFS
        { 0.00398107f, 0.15f }, // −48 dBFS
        { 0.0001f, 0.15f },
        { 0.0f, 0.15f },
    };

    for (const auto& c : cases)
    {
        VerbDrawing d;
        VerbDrawingProbe p (d);
        Feed feed;
        feed.install (d);
        feed.onset (c.level);
        d.frame (3.0);

        EXPECT_TRUE (p.onsets[0].active);
        EXPECT_NEAR (p.onsets[0].level, c.ringLevel, 1e-4f) << c.level;
        EXPECT_NEAR (p.flash, std::exp (-1.0f / 60.0f / 0.12f), 1e-5f);
        // Born this frame: a ring of height `level` at the centre.
        EXPECT_NEAR (p.ringProfile[0], c.ringLevel, 1e-5f);
        EXPECT_EQ (p.activeOnsets, 1);
        EXPECT_EQ (p.nextOnset, 1);
    }

    // The ring travels outwards at ringSpeed (1.4 per second at space 0.5) and dies past 1.1.
    VerbDrawing d;
    VerbDrawingProbe p (d);
    Feed feed;
    feed.install (d);
    feed.onset (1.0f);
    double t = run (d, 3.0, 0.25 + 1.0 / 60.0);
    const int peak = (int) (std::max_element (std::begin (p.ringProfile), std::end (p.ringProfile)) - std::begin (p.ringProfile));
    EXPECT_NEAR ((float) peak * 1.1f / 255.0f, (float) (t - 1.0 / 60.0 - 3.0) * 1.4f, 0.01f);
    run (d, t, 0.6);
    EXPECT_FALSE (p.onsets[0].active);
    EXPECT_EQ (p.activeOnsets, 0);
}

TEST (VerbDrawingAnimation, PresenceFollowsLoudness)
{
    struct Case { float inLevel, wetLevel, mix; float presence; };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.34f, 0.0f },
        { 0.001f, 0.0f, 0.34f, 0.0f },     // −60 dBFS: silent
        { 0.015849f, 0.0f, 0.34f, 1.0f },  // −36 dBFS: full
        { 0.0039811f, 0.0f, 0.34f, 0.5f }, // −48 dBFS: half way
        { 0.0f, 0.0039811f / 1.6f, 1.0f, 0.5f }, // the wet level counts 1.6× at full mix
    };

    for (const auto& c : cases)
    {
        VerbDrawing d;
        VerbDrawingProbe p (d);
        Feed feed;
        feed.install (d);
        feed.levels.inLevel = c.inLevel;
        feed.levels.wetLevel = c.wetLevel;
        feed.levels.mix = c.mix;
        run (d, 1.0, 3.0);
        EXPECT_NEAR (p.presence, c.presence, 2e-3f) << c.inLevel << " " << c.wetLevel;
    }
}

TEST (VerbDrawingAnimation, FormWalksUpTheBandsWithPersistence)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    Feed feed;
    feed.install (d);

    std::vector<int> forms;
    double t = 1.0;
    feed.loud (0.0f);

    for (int i = 0; i <= 12 * 60; ++i)
    {
        feed.loud (6.0f * (float) i / (12.0f * 60.0f));
        const int before = p.form;
        const int pending = p.pendingForm;
        const double pendingSince = p.pendingSince;
        d.frame (t);

        if (p.form != before)
        {
            forms.push_back (p.form);
            if (before >= 0)
            {
                // The candidate was pending for at least 50 ms, and not switched any later.
                ASSERT_EQ (pending, p.form);
                EXPECT_GE (t - pendingSince, 0.05);
                EXPECT_LT (t - 1.0 / 60.0 - pendingSince, 0.05);
                EXPECT_EQ (p.formSince, t);
                EXPECT_EQ (p.pendingForm, -1);
            }
        }
        t += 1.0 / 60.0;
    }

    // Upwards one form at a time, except at the edge bands, where the peak estimate
    // jumps by half a band (f from 0 to 1.5 and from 16.5 to 18).
    const std::vector<int> expected { 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18 };
    EXPECT_EQ (forms, expected);
}

TEST (VerbDrawingAnimation, HysteresisAndHeldPeak)
{
    // From a settled picture at f = 3·centre = 9, the band peak moves; the form after one second.
    struct Case { float centre; int form; };
    const Case cases[] = {
        { 3.24f, 9 },  // f = 9.72: within the hysteresis
        { 3.27f, 10 }, // f = 9.81: beyond it
        { 2.76f, 9 },
        { 2.73f, 8 },
        { 4.0f, 12 },
    };

    for (const auto& c : cases)
    {
        VerbDrawing d;
        VerbDrawingProbe p (d);
        Feed feed;
        feed.install (d);
        feed.loud (3.0f);
        double t = run (d, 1.0, 1.0);
        ASSERT_EQ (p.form, 9);
        feed.loud (c.centre);
        run (d, t, 1.0);
        EXPECT_EQ (p.form, c.form) << c.centre;
        EXPECT_NEAR (p.picture.forms[(size_t) c.form].weight, 1.0f, 0.01f);
        EXPECT_NEAR (p.weightSum, 1.0f, 0.02f);
    }

    // With a 12 s decay, a passage 20 dB quieter keeps the picture until the held
    // peak has fallen to within 14 dB of it.
    VerbDrawing d;
    VerbDrawingProbe p (d);
    Feed feed;
    feed.install (d);
    feed.levels.decay = 12.0f;
    feed.loud (1.0f);
    double t = run (d, 1.0, 1.0);
    ASSERT_EQ (p.form, 3);
    for (auto& b : feed.levels.bands)
        b = 0.0f;
    feed.levels.bands[5] = 0.01f / 1.7776853f;
    t = run (d, t, 1.0);
    EXPECT_EQ (p.form, 3);
    run (d, t, 1.0);
    EXPECT_EQ (p.form, 15);
}
