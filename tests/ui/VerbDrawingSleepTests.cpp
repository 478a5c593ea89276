// Sleep: a drawing with nothing to show detaches its frame callback and only a slow
// timer listens; sound or the pointer attaches it again at once.
#include <gtest/gtest.h>

#include <functional>

#include "VerbDrawingTestSupport.h"

using namespace drawingtest;

namespace
{
/** A drawing asleep since its first frame, its frame callback already detached. */
struct SleepingDrawing
{
    VerbDrawing d;
    VerbDrawingProbe p { d };
    Feed feed;

    SleepingDrawing()
    {
        feed.install (d);
        d.frame (1.0);
        p.tickAsleep();
    }
};
} // namespace

TEST (VerbDrawingSleep, FallingAsleepHandsListeningToTheTimer)
{
    SleepingDrawing s;
    auto& p = s.p;
    EXPECT_FALSE (p.awake);
    EXPECT_FALSE (p.frameCallbackAttached());
    EXPECT_TRUE (p.listeningAsleep());

    // Silent ticks keep it so.
    for (int i = 0; i < 3; ++i)
        p.tickAsleep();
    EXPECT_FALSE (p.awake);
    EXPECT_FALSE (p.frameCallbackAttached());

    // Woken by an onset, it animates through frames until the ring has passed...
    s.feed.onset (0.1f);
    p.tickAsleep();
    ASSERT_TRUE (p.awake);
    EXPECT_TRUE (p.frameCallbackAttached());
    EXPECT_FALSE (p.listeningAsleep());
    run (s.d, p.lastFrameTime + 1.0 / frameRate, 4.0);

    // ...then sleeps again: still attached until the timer's first tick detaches it.
    EXPECT_FALSE (p.awake);
    EXPECT_TRUE (p.listeningAsleep());
    EXPECT_TRUE (p.frameCallbackAttached());
    p.tickAsleep();
    EXPECT_FALSE (p.frameCallbackAttached());
}

TEST (VerbDrawingSleep, WakesAtOnceOnWhatItMustShow)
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
        // The pointer wakes the drawing itself; sound waits for the timer's next tick.
        const bool ticked = s.p.listeningAsleep();
        if (ticked)
            s.p.tickAsleep();

        EXPECT_EQ (s.p.awake, c.wakes);
        EXPECT_EQ (s.p.frameCallbackAttached(), c.wakes);
        EXPECT_EQ (s.p.listeningAsleep(), ! c.wakes);
        EXPECT_EQ (s.p.hearing.decay, s.feed.levels.decay);
        // The tick that wakes the drawing also moves it: no frame is lost to waking.
        if (c.wakes && ticked)
        {
            EXPECT_EQ (s.p.lastMotionTime, s.p.lastFrameTime);
        }
    }
}
