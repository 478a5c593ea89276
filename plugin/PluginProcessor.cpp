/*
 * Drives the engine block by block. It snapshots the seven parameter atomics, maps them to engine
 * targets, and then either runs the engine or, while the sleep watch says so, skips it. It then
 * analyses the input bands and publishes levels and events for the editor. prepareToPlay has to
 * come first: it prepares the engine with the current parameters, tunes the band analysers and
 * sizes the sleep watch for the sample rate.
 */
#include "plugin/PluginProcessor.h"

#include <algorithm>

#include "plugin/ParameterTable.h"
#include "plugin/PluginEditor.h"
#include "plugin/TailLength.h"

ZirlinAudioProcessor::ZirlinAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout()),
      engine (std::make_unique<zirlin::dsp::Engine>())
{
    using namespace zirlin::Parameters;
    // The pointers are looked up once by ID. The tree state owns the atomics, so the audio thread
    // can read them without any search.
    const auto raw = [this] (Index i) { return apvts.getRawParameterValue (table[i].id); };
    rawSpace = raw (space);
    rawDecay = raw (decay);
    rawTone = raw (tone);
    rawBirds = raw (birds);
    rawChatter = raw (chatter);
    rawSensitivity = raw (sensitivity);
    rawMix = raw (mix);
}

ZirlinAudioProcessor::~ZirlinAudioProcessor() = default;

const juce::String ZirlinAudioProcessor::getName() const { return "zirlin-verb"; }

ParameterSnapshot ZirlinAudioProcessor::snapshotParameters() const
{
    ParameterSnapshot s;
    s.space = rawSpace->load();
    s.decay = rawDecay->load();
    s.tone = rawTone->load();
    s.birds = rawBirds->load();
    s.chatter = rawChatter->load();
    s.sensitivity = rawSensitivity->load();
    s.mix = rawMix->load();
    return s;
}

void ZirlinAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine->prepare (sampleRate, samplesPerBlock, mapParameters (snapshotParameters()));
    prepareListening (sampleRate);
    // prepare also wakes the watch, so a restart never begins asleep.
    sleepWatch.prepare (sampleRate);
}

void ZirlinAudioProcessor::releaseResources()
{
    engine->reset();
    sleepWatch.wake();
}

void ZirlinAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    // A host may hand over fewer channels than the layout names; never index past the buffer.
    const int channels = buffer.getNumChannels();
    const int numIn = juce::jmin (getTotalNumInputChannels(), channels);
    const int numOut = juce::jmin (getTotalNumOutputChannels(), channels);
    // Output channels with no matching input would otherwise carry whatever the host left in them.
    for (int channel = numIn; channel < numOut; ++channel)
        buffer.clear (channel, 0, n);

    // With no channels there is no write pointer to take.
    if (channels < 1)
        return;

    // The engine runs the band analysers as it takes the input, before it overwrites the buffer.
    engine->setTargets (mapParameters (snapshotParameters()));
    auto* left = buffer.getWritePointer (0);
    // In mono, right is null and only the left channel is processed and checked.
    auto* right = numOut >= 2 ? buffer.getWritePointer (1) : nullptr;
    if (! sleepThrough (left, right, n))
    {
        engine->process (left, right, n);
        // At 44.1 kHz with 512-sample blocks, the watch needs 22050 quiet samples: 43 blocks give
        // 22016 and 44 give 22528. So the 44th quiet block sends the engine to rest, provided it
        // agrees.
        if (sleepWatch.heardQuiet (engine->getInputPeak(), engine->getWetPeak(), n) && engine->canRest())
        {
            engine->rest();
            sleepWatch.asleep = true;
        }
    }
    // The bands are analysed even while asleep, so the meters keep following the input.
    analyseInput (n);
    // Publication last: it reports the engine's measurements and note events of this block.
    publishBlock (n);
}

bool ZirlinAudioProcessor::sleepThrough (float* left, float* right, int n) noexcept
{
    if (! sleepWatch.asleep)
        return false;
    const auto silent = zirlin::SleepWatch::isSilent (left, n) && (right == nullptr || zirlin::SleepWatch::isSilent (right, n));
    // Any sound, or an engine that cannot rest, resets the quiet count, and the block is processed
    // normally.
    if (! (silent && engine->canRest()))
    {
        sleepWatch.wake();
        return false;
    }
    engine->restThrough (n);
    // The output is zeroed because the buffer still holds the input, which may have sub-floor or
    // non-finite samples that isSilent counted as silence.
    std::fill_n (left, n, 0.0f);
    if (right != nullptr)
        std::fill_n (right, n, 0.0f);
    return true;
}

void ZirlinAudioProcessor::seedBirdSong (juce::int64 seed)
{
    engine->seedBirdSong (seed);
}

double ZirlinAudioProcessor::getTailLengthSeconds() const
{
    // This uses the parameters' current values, read atomically, so any thread may ask.
    return zirlin::tailLengthSeconds (snapshotParameters());
}

juce::AudioProcessorEditor* ZirlinAudioProcessor::createEditor()
{
    return new ZirlinAudioProcessorEditor (*this);
}

bool ZirlinAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    // Only 1-in/1-out or 2-in/2-out layouts pass.
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZirlinAudioProcessor();
}
