/*
 * Decides where a render without --tail ends: heard tracks one past the last sample at or above
 * the floor, and finished checks whether enough quiet samples have followed the input or the cap
 * is reached.
 */
#include "tools/render/TailWatch.h"

#include <cmath>

namespace zirlin::render
{
TailWatch::TailWatch (juce::int64 inputLength, double sampleRate, int bits)
    : inputSamples (inputLength),
      holdSamples ((juce::int64) std::ceil (holdSeconds * sampleRate)),
      capSamples ((juce::int64) std::llround (maxSeconds * sampleRate)),
      floorLevel ((float) juce::Decibels::decibelsToGain (floorDecibels (bits), -1000.0))
{
}

void TailWatch::heard (const juce::AudioBuffer<float>& block, juce::int64 start)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
    {
        const float* samples = block.getReadPointer (c);
        // Scans each channel backward and stops at the first loud sample or at loudUntil. A NaN
        // counts as loud, because the test is written as not-below.
        for (int i = block.getNumSamples(); --i >= 0 && start + i >= loudUntil;)
            if (! (std::abs (samples[i]) < floorLevel))
            {
                loudUntil = start + i + 1;
                break;
            }
    }
}

bool TailWatch::finished (juce::int64 done) const
{
    // At 44.1 kHz the hold is 22050 samples and the cap is 2646000 samples past the input.
    return done >= limit() || (done >= inputSamples && done - std::max (loudUntil, inputSamples) >= holdSamples);
}
} // namespace zirlin::render
