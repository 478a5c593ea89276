// What the processor hears, published for the editor's drawing: input and wet
// levels, seven octave-band levels, input onsets and the bird notes of each
// block. Written on the audio thread only; read through atomics and the queue.
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>

#include "dsp/math/InlineExpPow.h"

namespace
{
constexpr float lowestBandHz = 110.0f;
// Bands stay clear of Nyquist at low sample rates.
constexpr float highestBandRatio = 0.45f;
constexpr float bandFallSeconds = 0.06f;
constexpr float meterKeep = 0.86f;
constexpr float meterTake = 0.14f;
constexpr float onsetFloor = 0.002f;
constexpr float onsetRise = 1.4f;
constexpr float onsetLockoutSeconds = 0.09f;
constexpr float onsetFallSeconds = 0.15f;
} // namespace

void ZirlinAudioProcessor::prepareListening (double sampleRate)
{
    sampleRateD = sampleRate;
    sampleRateF = (float) sampleRate;
    for (int b = 0; b < numBands; ++b)
    {
        const auto centre = std::min (lowestBandHz * (float) (1 << b), highestBandRatio * sampleRateF);
        bandFilters[(size_t) b].tune (centre, sampleRateF);
        bandHold[b] = 0.0f;
    }
    onsetEnvelope = 0.0f;
    secondsSinceOnset = 1.0f;

    // The engine runs the seven bands side by side over each block's raw input, beside its
    // own work; the eighth lane idles. analyseInput() keeps bandFilters in step with them.
    auto& lanes = engine->getInputBands();
    for (int b = 0; b < numBands; ++b)
    {
        const auto& filter = bandFilters[(size_t) b];
        lanes.a1[b] = filter.a1;
        lanes.a2[b] = filter.a2;
        lanes.a3[b] = filter.a3;
        lanes.ic1[b] = filter.ic1;
        lanes.ic2[b] = filter.ic2;
    }
}

void ZirlinAudioProcessor::analyseInput (int n)
{
    if (n >= 1)
    {
        auto& lanes = engine->getInputBands();
        // Held levels fall with a 60 ms time constant whatever the block size.
        const auto fall = zirlin::dsp::inlineExp ((float) n / (sampleRateF * -bandFallSeconds));
        for (int b = 0; b < numBands; ++b)
        {
            auto& filter = bandFilters[(size_t) b];
            filter.ic1 = lanes.ic1[b];
            filter.ic2 = lanes.ic2[b];
            // A non-finite input poisons the states: clear them, and count this block as silent.
            if (! std::isfinite (filter.ic1 + filter.ic2))
                filter.ic1 = filter.ic2 = lanes.ic1[b] = lanes.ic2[b] = 0.0f;
            auto rms = std::sqrt (lanes.sum[b] / (float) n);
            if (! std::isfinite (rms))
                rms = 0.0f;
            bandHold[b] = rms > bandHold[b] ? rms : bandHold[b] * fall;
        }
    }
    for (int b = 0; b < numBands; ++b)
        bandLevels[(size_t) b].store (bandHold[b], std::memory_order_relaxed);
}

void ZirlinAudioProcessor::publishBlock (int n)
{
    const auto peakIn = engine->getInputPeak();
    const auto peakWet = engine->getWetPeak();

    auto meter = [] (std::atomic<float>& level, float peak)
    {
        const auto held = level.load (std::memory_order_relaxed);
        level.store (peak > held ? peak : std::fma (meterTake, peak, meterKeep * held), std::memory_order_relaxed);
    };
    meter (inputLevel, peakIn);
    meter (wetLevel, peakWet);

    const auto seconds = (float) (n / sampleRateD);
    secondsSinceOnset += seconds;

    if (peakIn > onsetFloor && peakIn > onsetRise * onsetEnvelope && secondsSinceOnset > onsetLockoutSeconds)
    {
        zirlin::ListenEvent onset;
        onset.kind = zirlin::ListenEvent::onset;
        onset.level = peakIn;
        onset.samplePosition = samplePosition;
        pushEvent (onset);
        secondsSinceOnset = 0.0f;
    }

    for (int g = 0; g < 2; ++g)
    {
        for (const auto& note : engine->getNoteEvents (g))
        {
            zirlin::ListenEvent event;
            event.kind = zirlin::ListenEvent::birdNote;
            event.level = note.level;
            event.frequency = note.frequency;
            event.generator = g;
            event.voice = note.voice;
            event.samplePosition = samplePosition + note.sampleIndex;
            pushEvent (event);
        }
    }

    // The envelope jumps up at once and falls over about 0.15 s, so a steady tone gives one onset.
    onsetEnvelope = peakIn > onsetEnvelope
                        ? peakIn
                        : std::fma (peakIn - onsetEnvelope, std::min (seconds / onsetFallSeconds, 1.0f), onsetEnvelope);
    samplePosition += n;
}

void ZirlinAudioProcessor::pushEvent (const zirlin::ListenEvent& e)
{
    int start1, size1, start2, size2;
    eventFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 < 1)
        return;
    eventSlots[(size_t) (size1 > 0 ? start1 : start2)] = e;
    eventFifo.finishedWrite (1);
}

int ZirlinAudioProcessor::readEvents (zirlin::ListenEvent* destination, int maxCount) noexcept
{
    // Records are copied before the read position moves on, so the producer never reuses a slot being read.
    const auto scope = eventFifo.read (juce::jmax (maxCount, 0));
    scope.forEach ([this, &destination] (int index) { *destination++ = eventSlots[(size_t) index]; });
    return scope.blockSize1 + scope.blockSize2;
}

void ZirlinAudioProcessor::discardEvents() noexcept
{
    eventFifo.finishedRead (eventFifo.getNumReady());
}
