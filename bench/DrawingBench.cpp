// Costs of the sound drawing: a bake, a loud frame (listening, particle step,
// settling), the paint that follows it (stamp and develop) at 1x and 2x pixel scale,
// also as a window gets it, both together, and a sleeping frame.
#include <benchmark/benchmark.h>

#include <cmath>

#include "ui/VerbDrawing.h"

using zirlin::ListenEvent;
using zirlin::ui::VerbDrawing;

namespace
{
constexpr int defaultWidth = 418;
constexpr int defaultHeight = 370;

// Loud sound with a wandering spectrum, an onset twice a second and a bird note
// every few frames: every part of the particle step is busy.
struct LoudFeed
{
    int frame = 0;

    void install (VerbDrawing& d)
    {
        d.onHear = [this] (VerbDrawing::Hearing& h)
        {
            h.inLevel = 0.5f;
            h.wetLevel = 0.3f;
            const float centre = 3.0f + 2.5f * std::sin ((float) frame * 0.01f);
            for (int k = 0; k < 7; ++k)
                h.bands[k] = 0.1f * std::exp (-0.5f * ((float) k - centre) * ((float) k - centre));
            if (frame % 30 == 0)
                h.events[(size_t) h.eventCount++] = { ListenEvent::onset, 0.5f, 0.0f, 0, 0, 0 };
            if (frame % 5 == 0)
                h.events[(size_t) h.eventCount++] = { ListenEvent::birdNote, 0.4f, 1700.0f + (float) (frame % 40) * 60.0f, frame % 2, 0, 0 };
            ++frame;
        };
    }
};

struct LoudDrawing
{
    VerbDrawing drawing;
    LoudFeed feed;
    double t = 1.0;

    LoudDrawing()
    {
        drawing.setSize (defaultWidth, defaultHeight);
        feed.install (drawing);
        for (int i = 0; i < 180; ++i)
            advance();
    }

    // 30 frames a second, so that every frame runs a particle step (at most 31 a second).
    void advance()
    {
        drawing.frame (t);
        t += 1.0 / 30.0;
    }
};

void paintOnce (VerbDrawing& d, juce::Image& target, float scale)
{
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    d.paint (g);
}
} // namespace

static void Drawing_Bake (benchmark::State& state)
{
    VerbDrawing d;
    for (auto _ : state)
        d.bake();
}
BENCHMARK (Drawing_Bake)->Unit (benchmark::kMillisecond);

static void Drawing_LoudFrame (benchmark::State& state)
{
    LoudDrawing loud;
    for (auto _ : state)
        loud.advance();
    state.counters["awake"] = loud.drawing.isAwake() ? 1 : 0;
}
BENCHMARK (Drawing_LoudFrame)->Unit (benchmark::kMillisecond);

// Collects the areas the drawing asks to repaint, as a window's peer would.
struct AskedAreas : juce::CachedComponentImage
{
    juce::RectangleList<int> areas;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return false; }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override {}
};

// The paint after each loud frame into `target`. What the frame moved is stamped and
// developed again when the frame asks for its repaint (untimed here, with the frame;
// count it with callgrind), or in the paint. A window paints only the areas asked
// for, each cleared first.
static void paintAfterLoudFrames (benchmark::State& state, juce::Image::PixelFormat format, bool asWindow)
{
    const auto scale = (float) state.range (0);
    LoudDrawing loud;
    juce::Image target (format, juce::roundToInt (defaultWidth * scale), juce::roundToInt (defaultHeight * scale), asWindow);
    paintOnce (loud.drawing, target, scale);
    AskedAreas* asked = nullptr;
    if (asWindow)
    {
        asked = new AskedAreas(); // owned by the drawing
        loud.drawing.setVisible (true);
        loud.drawing.setCachedComponentImage (asked);
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        if (asked != nullptr)
            asked->areas.clear();
        loud.advance();
        state.ResumeTiming();
        if (asked != nullptr)
        {
            for (const auto& area : asked->areas)
                target.clear ((area.toFloat() * scale).getSmallestIntegerContainer());
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (asked->areas);
            loud.drawing.paint (g);
        }
        else
            paintOnce (loud.drawing, target, scale);
    }
}

static void Drawing_Paint (benchmark::State& state) { paintAfterLoudFrames (state, juce::Image::RGB, false); }
BENCHMARK (Drawing_Paint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// The same paint as a window on X11 gets it: into an ARGB image, only the asked areas,
// cleared first, the sheet converted from RGB on the way.
static void Drawing_PaintToWindow (benchmark::State& state) { paintAfterLoudFrames (state, juce::Image::ARGB, true); }
BENCHMARK (Drawing_PaintToWindow)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// What one displayed frame costs while the drawing is awake with loud sound, paint included.
static void Drawing_AwakeFrameWithPaint (benchmark::State& state)
{
    const auto scale = (float) state.range (0);
    LoudDrawing loud;
    juce::Image target (juce::Image::RGB, juce::roundToInt (defaultWidth * scale), juce::roundToInt (defaultHeight * scale), false);
    for (auto _ : state)
    {
        loud.advance();
        paintOnce (loud.drawing, target, scale);
    }
}
BENCHMARK (Drawing_AwakeFrameWithPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

static void Drawing_SleepingFrame (benchmark::State& state)
{
    VerbDrawing d;
    d.setSize (defaultWidth, defaultHeight);
    d.onHear = [] (VerbDrawing::Hearing&) {};
    double t = 1.0;
    for (auto _ : state)
    {
        d.frame (t);
        t += 1.0 / 60.0;
    }
    state.counters["awake"] = d.isAwake() ? 1 : 0;
}
BENCHMARK (Drawing_SleepingFrame);
