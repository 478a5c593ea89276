// What the render tool tells a person: a progress bar on a terminal for jobs
// that take a while, and a one-line summary at the end.
#pragma once

#include "tools/render/RenderJob.h"

namespace zirlin::render
{
class ProgressBar
{
public:
    /** Jobs shorter than this never show a bar. */
    static constexpr double showAfterSeconds = 1.0;
    static constexpr double redrawSeconds = 0.1;
    static constexpr int width = 32;

    /** Draws on stderr, and only when stderr is a terminal. */
    ProgressBar();
    /** Erases the bar so the summary or an error starts a clean line. */
    ~ProgressBar();

    void update (juce::int64 done, juce::int64 total);
    void erase();

    /** One frame of the bar, without the carriage return. */
    static juce::String frame (double fraction, double elapsedSeconds);

private:
    bool enabled;
    bool drawn = false;
    double start;
    double lastDraw = 0.0;
};

/** "in.wav 3.20 s -> out.wav 6.02 s, peak -1.3 dBFS, 85.2x real time" */
juce::String summaryLine (const Options& options, const RenderReport& report);
} // namespace zirlin::render
