// When a silent instance may stop running its engine. It falls asleep once its
// input has been silent, and the engine's wet signal below the floor, for longer
// than anything takes to cross the engine; a block with a sample above the
// floor wakes it.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace zirlin
{
struct SleepWatch
{
    /** −120 dBFS: input below it counts as silence, a tail below it as died away. */
    static constexpr float floor = 1.0e-6f;
    /** Longer than the slowest way through the engine at its largest room: 60 ms of pre-delay,
        59 ms of diffusers and a 153 ms line. Whatever was above the floor inside has surfaced
        in the wet signal by then. */
    static constexpr double settleSeconds = 0.5;

    int64_t settleSamples = 22050;
    /** Samples of the current quiet stretch, while awake. */
    int64_t quietSamples = 0;
    bool asleep = false;

    void prepare (double sampleRate) noexcept
    {
        settleSamples = (int64_t) std::ceil (settleSeconds * sampleRate);
        wake();
    }

    void wake() noexcept
    {
        asleep = false;
        quietSamples = 0;
    }

    /** Counts a block the engine ran; true once the quiet has lasted long enough to sleep. */
    bool heardQuiet (float inputPeak, float wetPeak, int numSamples) noexcept
    {
        quietSamples = inputPeak <= floor && wetPeak <= floor ? quietSamples + numSamples : 0;
        return quietSamples >= settleSamples;
    }

    /** No sample above the floor. Non-finite samples count as silence: the engine takes them so. */
    static bool isSilent (const float* samples, int numSamples) noexcept
    {
        // Without a branch per sample, so that the loop runs eight samples at a time.
        bool loud = false;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto magnitude = std::abs (samples[i]);
            loud |= (magnitude > floor) & (magnitude <= std::numeric_limits<float>::max());
        }
        return ! loud;
    }
};
} // namespace zirlin
