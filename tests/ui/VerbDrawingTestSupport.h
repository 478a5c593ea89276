// Drives a VerbDrawing without a display: a scripted feed stands in for the editor,
// frames are called with explicit times, and pointer events are synthesised.
#pragma once

#include <cmath>
#include <vector>

#include "ui/VerbDrawing.h"

namespace drawingtest
{
using zirlin::ListenEvent;
using zirlin::ui::VerbDrawing;

constexpr double frameRate = 60.0;

/** What the "processor" publishes: levels, bands and a queue of events. */
struct Feed
{
    VerbDrawing::Hearing levels;
    std::vector<ListenEvent> queue;

    void install (VerbDrawing& d)
    {
        d.onHear = [this] (VerbDrawing::Hearing& h)
        {
            const int count = h.eventCount;
            h = levels;
            h.eventCount = count;
            for (const auto& e : queue)
                if (h.eventCount < VerbDrawing::maxEvents)
                    h.events[(size_t) h.eventCount++] = e;
            queue.clear();
        };
    }

    /** Loud input whose spectrum peaks (as a Gaussian over bands) at band position `centre`. */
    void loud (float centre)
    {
        levels.inLevel = 0.5f;
        levels.wetLevel = 0.3f;
        for (int k = 0; k < 7; ++k)
        {
            const float x = (float) k - centre;
            levels.bands[k] = 0.1f * std::exp (-0.5f * x * x) / std::pow (1.1219435f, (float) k);
        }
    }

    void silent()
    {
        levels.inLevel = levels.wetLevel = 0.0f;
        for (auto& b : levels.bands)
            b = 0.0f;
    }

    void note (int generator, float frequency, float level = 0.3f)
    {
        ListenEvent e;
        e.kind = ListenEvent::birdNote;
        e.generator = generator;
        e.frequency = frequency;
        e.level = level;
        queue.push_back (e);
    }

    void onset (float level)
    {
        ListenEvent e;
        e.kind = ListenEvent::onset;
        e.level = level;
        queue.push_back (e);
    }
};

/** Runs frames at 60 Hz from t for `seconds`; returns the time after the last frame. */
inline double run (VerbDrawing& d, double t, double seconds)
{
    const int frames = (int) std::lround (seconds * frameRate);
    for (int i = 0; i < frames; ++i)
    {
        d.frame (t);
        t += 1.0 / frameRate;
    }
    return t;
}

inline juce::MouseEvent mouseAt (VerbDrawing& d, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &d, &d, now, p, now, 1, false);
}

inline float distanceFromCentre (float x, float y)
{
    const float nx = (x - VerbDrawing::centreX) / VerbDrawing::radiusX;
    const float ny = (y - VerbDrawing::centreY) / VerbDrawing::radiusY;
    return std::sqrt (nx * nx + ny * ny);
}
} // namespace drawingtest
