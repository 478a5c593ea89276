// Where a render without --tail ends: once the output after the input has
// stayed below the output format's floor, so nothing audible is cut off, or
// at a cap when it never gets there.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zirlin::render
{
class TailWatch
{
public:
    /** The tail must stay below the floor this long: the reverb's pre-delay and a bird's
        pause are far shorter, so a quiet stretch this long is the end. */
    static constexpr double holdSeconds = 0.5;
    /** Longest tail appended: a 12 s decay from full scale reaches −120 dBFS well within it. */
    static constexpr double maxSeconds = 60.0;

    /** −96 dBFS for 16-bit output (below half its smallest step), −120 dBFS for deeper formats. */
    static double floorDecibels (int bits) { return bits == 16 ? -96.0 : -120.0; }

    TailWatch (juce::int64 inputSamples, double sampleRate, int bits);

    /** Notes the loud samples of a block whose first sample is `start`. */
    void heard (const juce::AudioBuffer<float>& block, juce::int64 start);
    /** True once `done` samples are enough. */
    bool finished (juce::int64 done) const;
    /** The most samples the render can write. */
    juce::int64 limit() const { return inputSamples + capSamples; }

private:
    juce::int64 inputSamples, holdSamples, capSamples;
    float floorLevel;
    /** One past the last sample at or above the floor. */
    juce::int64 loudUntil = 0;
};
} // namespace zirlin::render
