// One render: INPUT through a fresh ZirlinAudioProcessor, block by block, with
// the tail appended, into OUTPUT. Memory use does not depend on file length.
#pragma once

#include <atomic>
#include <functional>

#include "tools/render/RenderOptions.h"

namespace zirlin::render
{
struct RenderReport
{
    Status status;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 inputSamples = 0;
    juce::int64 outputSamples = 0;
    /** Largest absolute output sample, linear. */
    float peak = 0.0f;
    /** Wall-clock time spent processing and writing. */
    double elapsedSeconds = 0.0;
    /** Events the processor published for the editor during the render. */
    int onsets = 0;
    int birdNotes = 0;

    double inputSeconds() const { return sampleRate > 0.0 ? (double) inputSamples / sampleRate : 0.0; }
    double outputSeconds() const { return sampleRate > 0.0 ? (double) outputSamples / sampleRate : 0.0; }
    /** Output duration over wall-clock time. */
    double realTimeFactor() const { return elapsedSeconds > 0.0 ? outputSeconds() / elapsedSeconds : 0.0; }
};

struct RenderMonitor
{
    /** After each block: samples written so far and the total to write. */
    std::function<void (juce::int64 done, juce::int64 total)> progress;
    /** Checked between blocks; once true the job stops and OUTPUT is left as it was. */
    const std::atomic<bool>* cancel = nullptr;
};

RenderReport renderFile (const Options& options, const RenderMonitor& monitor = {});
} // namespace zirlin::render
