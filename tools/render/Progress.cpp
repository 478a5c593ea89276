// Progress bar and summary. The bar redraws at most ten times a second and
// stays silent on pipes, so scripted runs see only errors on stderr.
#include "tools/render/Progress.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace zirlin::render
{
namespace
{
    // Only differences between readings are used, in seconds.
    double now() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

    juce::String clock (double seconds)
    {
        // Rounds up to whole seconds and prints m:ss, so 61.2 s becomes 62 and "1:02".
        const auto s = (int) std::ceil (seconds);
        return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
    }
} // namespace

// Whether the bar is shown is decided once, here. The start time set here is what showAfterSeconds
// counts from.
ProgressBar::ProgressBar() : enabled (::isatty (STDERR_FILENO) == 1), start (now()) {}

ProgressBar::~ProgressBar() { erase(); }

// For fraction 0.25 and 10 s elapsed: 8 of 32 cells are filled, " 25%" is shown, and the time left
// is 10 × 0.75 / 0.25 = 30 s, printed "0:30 left". A zero fraction skips the estimate, since it
// would divide by zero.
juce::String ProgressBar::frame (double fraction, double elapsedSeconds)
{
    fraction = juce::jlimit (0.0, 1.0, fraction);
    const int filled = (int) std::floor (fraction * width);
    juce::String bar = "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", width - filled) + "] "
                       + juce::String ((int) std::floor (fraction * 100.0)).paddedLeft (' ', 3) + "%";
    if (fraction > 0.0)
        bar << "  " << clock (elapsedSeconds * (1.0 - fraction) / fraction) << " left";
    return bar;
}

void ProgressBar::update (juce::int64 done, juce::int64 total)
{
    if (! enabled)
        return;
    const double t = now();
    // The first draw waits showAfterSeconds, and after that draws come at most once per
    // redrawSeconds. Because lastDraw starts at 0, the first eligible call always draws.
    if (t - start < showAfterSeconds || t - lastDraw < redrawSeconds)
        return;
    lastDraw = t;
    drawn = true;
    // A total of zero or less draws as complete.
    const auto text = "\r" + frame (total > 0 ? (double) done / (double) total : 1.0, t - start);
    std::fputs (text.toRawUTF8(), stderr);
    std::fflush (stderr);
}

void ProgressBar::erase()
{
    if (! drawn)
        return;
    drawn = false;
    // The carriage return plus the terminal's erase-to-end-of-line escape clears the bar. The
    // drawn guard keeps pipes and short jobs free of this output.
    std::fputs ("\r\x1b[K", stderr);
    std::fflush (stderr);
}

juce::String summaryLine (const Options& options, const RenderReport& report)
{
    // A peak of 0.5 gives 20·log10(0.5) ≈ −6.02, printed "-6.0"; silence prints "-inf" instead of
    // taking the log of zero.
    const auto peak = report.peak > 0.0f ? juce::String (20.0 * std::log10 ((double) report.peak), 1) : juce::String ("-inf");
    return options.input.getFileName() + " " + juce::String (report.inputSeconds(), 2) + " s -> "
           + options.output.getFileName() + " " + juce::String (report.outputSeconds(), 2) + " s, peak "
           + peak + " dBFS, " + juce::String (report.realTimeFactor(), 1) + "x real time";
}
} // namespace zirlin::render
