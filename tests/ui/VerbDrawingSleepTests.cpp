// Sleep: a drawing with nothing to show lets most display frames pass and listens only
// at about the particle step's rate; sound or the pointer has every frame work again.
#include <gtest/gtest.h>

#include <functional>

#include "VerbDrawingTestSupport.h"

using namespace drawingtest;

namespace
{
/** The framework's display rate when the display reports none. */
constexpr double displayRate = 100.0;

/** An asleep drawing whose feed counts how often it is asked. */
struct SleepingDrawing
{
    VerbDrawing d;
    VerbDrawingProbe p { d };
    Feed feed;
    int listens = 0;
    double t = 10.0;

    SleepingDrawing()
    {
        feed.install (d);
        d.onHear = [this, hear = d.onHear] (VerbDrawing::Hearing& h)
        {
            ++listens;
            hear (h);
        };
        displayFrames (1);
    }

    void displayFrames (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            p.displayFrame (t);
            t += 1.0 / displayRate;
        }
    }
};
} // namespace

TEST (VerbDrawingSleep, AsleepMostFramesPassAndSoundWakesEveryFrame)
{
    SleepingDrawing s;
    auto& p = s.p;

    // A second asleep: about one frame in three listens, none moves anything.
    s.listens = 0;
    s.displayFrames (100);
    EXPECT_FALSE (p.awake);
    EXPECT_GE (s.listens, 25);
    EXPECT_LE (s.listens, 34);
    EXPECT_EQ (p.lastMotionTime, -1.0);

    // Sound wakes it within a listening interval, and the waking frame already moves.
    s.feed.loud (3.0f);
    int frames = 0;
    while (! p.awake && frames < 4)
    {
        s.displayFrames (1);
        ++frames;
    }
    ASSERT_TRUE (p.awake);
    EXPECT_LE (frames, 4);
    EXPECT_EQ (p.lastMotionTime, p.lastFrameTime);

    // Awake, every frame works.
    s.listens = 0;
    s.displayFrames (20);
    EXPECT_EQ (s.listens, 20);

    // Silence again: it falls back asleep and frames pass once more.
    s.feed.silent();
    s.displayFrames ((int) (8.0 * displayRate));
    ASSERT_FALSE (p.awake);
    s.listens = 0;
    s.displayFrames (30);
    EXPECT_LE (s.listens, 11);
}

TEST (VerbDrawingSleep, WakesWithinAListeningIntervalOnWhatItMustShow)
{
    struct Case
    {
        const char* what;
        std::function<void (SleepingDrawing&)> happen;
        bool wakes;
    };
    const Case cases[] = {
        { "a level rise", [] (SleepingDrawing& s) { s.feed.loud (3.0f); }, true },
        { "an onset", [] (SleepingDrawing& s) { s.feed.onset (0.5f); }, true },
        { "a bird note", [] (SleepingDrawing& s) { s.feed.note (0, 3000.0f); }, true },
        { "the pointer", [] (SleepingDrawing& s) { s.d.mouseMove (mouseAt (s.d, { 120.0f, 90.0f })); }, true },
        // Nothing in a silent picture depends on the controls: they are only taken in.
        { "a control change", [] (SleepingDrawing& s) { s.feed.levels.decay = 7.5f; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SleepingDrawing s;
        c.happen (s);
        // The pointer wakes the drawing itself; sound waits for the next listening frame.
        bool woke = s.p.awake;
        for (int i = 0; i < 4; ++i)
        {
            s.displayFrames (1);
            woke = woke || s.p.awake;
        }

        EXPECT_EQ (woke, c.wakes);
        EXPECT_EQ (s.p.lastMotionTime != -1.0, c.wakes); // a woken frame moves at once
        EXPECT_EQ (s.p.hearing.decay, s.feed.levels.decay);
    }
}
