// Test signals and automation for the soak.
#include "SoakSignals.h"

#include <cmath>
#include <limits>

namespace zirlin::soak
{
void SignalSource::prepare (double sampleRate)
{
    rate = sampleRate;
    // Setting remaining to 0 makes the next call to next() decrement it to -1 and choose a new
    // kind at the new rate.
    remaining = 0;
}

void SignalSource::chooseNext()
{
    kind = static_cast<Kind> (random.nextInt (5));
    // Each section lasts 0.2 to 4.2 s; at 48 kHz that is 9600 to 201600 samples.
    remaining = (int) (rate * (0.2 + 4.0 * random.nextDouble()));
    // Mostly ordinary levels, sometimes far too loud for any plug-in's input.
    level = random.nextInt (10) == 0 ? 1.0f + 30.0f * random.nextFloat() : std::pow (random.nextFloat(), 2.0f);
    // Multiplying two uniform draws skews the frequency towards the low end of the 40 to 8040 Hz
    // range.
    frequency = 40.0f + 8000.0f * random.nextFloat() * random.nextFloat();
    // This is a per-sample factor; over one second it compounds to 2^((u − 0.5) × 8), so a sweep
    // rises or falls by up to four octaves per second at any rate.
    glide = std::pow (2.0f, (random.nextFloat() - 0.5f) * 8.0f / (float) rate);
}

float SignalSource::next()
{
    if (--remaining <= 0)
        chooseNext();
    switch (kind)
    {
        case Kind::noise: return level * (2.0f * random.nextFloat() - 1.0f);
        case Kind::tone:
        case Kind::sweep:
            // Keeping the phase in 0 … 1 keeps the sine's argument small however long a tone
            // lasts.
            phase = std::fmod (phase + frequency / (float) rate, 1.0f);
            if (kind == Kind::sweep)
                frequency = juce::jlimit (20.0f, 0.45f * (float) rate, frequency * glide);
            return level * std::sin (juce::MathConstants<float>::twoPi * phase);
        // A click has one chance in rate / 8 + 1 per sample, which gives about eight clicks per
        // second at any rate.
        case Kind::clicks: return random.nextInt ((int) rate / 8 + 1) == 0 ? level : 0.0f;
        case Kind::silence: return 0.0f;
    }
    return 0.0f;
}

bool SignalSource::fill (juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = next();
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, c == 0 ? x : 0.7f * x + 0.3f * level * (2.0f * random.nextFloat() - 1.0f));
    }
    // About one burst per half minute of audio, whatever the block size.
    if (numSamples == 0 || random.nextDouble() > numSamples / (30.0 * rate))
        return false;

    // A burst: what a broken upstream plug-in or a bad driver can hand over.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e30f, std::numeric_limits<float>::denorm_min() };
    // The early return guarantees numSamples > 0. start lies in [0, n) and length in 1 … n −
    // start, so the burst always stays inside the block.
    const int start = random.nextInt (numSamples), length = 1 + random.nextInt (numSamples - start);
    const float value = bad[random.nextInt (5)];
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = start; i < start + length; ++i)
            buffer.setSample (c, i, value);
    ++bursts;
    return true;
}

void automate (juce::AudioProcessor& processor, juce::Random& random)
{
    const auto& parameters = processor.getParameters();
    // Only choices 0 to 2 out of 40 act, so about one block in thirteen is automated. Choice 0
    // sets one random parameter, 1 sets all parameters to random values, and 2 sets all parameters
    // to 0 or 1.
    const int choice = random.nextInt (40);
    if (choice >= 3)
        return;
    const int only = random.nextInt (parameters.size());
    for (int i = 0; i < parameters.size(); ++i)
    {
        if (choice == 0 && i != only)
            continue;
        const float value = choice == 2 ? (float) random.nextInt (2) : random.nextFloat();
        parameters[i]->setValueNotifyingHost (value);
    }
}
} // namespace zirlin::soak
