// What the soak feeds the processor: changing test signals with occasional
// non-finite bursts, and random automation of the seven parameters.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace zirlin::soak
{
/** A signal that changes character every few seconds: noise, tones, sweeps,
    clicks, silence, at random levels up to and beyond full scale. */
class SignalSource
{
public:
    explicit SignalSource (juce::Random& r) : random (r) {}

    void prepare (double sampleRate);

    /** Fills the block; returns true when it planted non-finite or absurd values in it. */
    bool fill (juce::AudioBuffer<float>&, int numSamples);

    int bursts = 0;

private:
    enum class Kind { noise, tone, sweep, clicks, silence };

    void chooseNext();
    float next();

    juce::Random& random;
    double rate = 48000.0;
    Kind kind = Kind::noise;
    int remaining = 0;
    float level = 0.5f, phase = 0.0f, frequency = 440.0f, glide = 1.0f;
};

/** Sets parameters as a host's automation would: sometimes one, sometimes all, sometimes jumps to the ends. */
void automate (juce::AudioProcessor&, juce::Random&);
} // namespace zirlin::soak
