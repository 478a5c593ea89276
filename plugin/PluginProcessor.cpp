#include "plugin/PluginProcessor.h"

#include "plugin/PluginEditor.h"
#include "plugin/TailLength.h"

ZirlinAudioProcessor::ZirlinAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    rawSpace = apvts.getRawParameterValue ("space");
    rawDecay = apvts.getRawParameterValue ("decay");
    rawTone = apvts.getRawParameterValue ("tone");
    rawBirds = apvts.getRawParameterValue ("birds");
    rawChatter = apvts.getRawParameterValue ("chatter");
    rawSensitivity = apvts.getRawParameterValue ("sensitivity");
    rawMix = apvts.getRawParameterValue ("mix");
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

void ZirlinAudioProcessor::prepareToPlay (double, int) {}

void ZirlinAudioProcessor::releaseResources() {}

void ZirlinAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, n);
}

double ZirlinAudioProcessor::getTailLengthSeconds() const
{
    return zirlin::tailLengthSeconds (snapshotParameters());
}

juce::AudioProcessorEditor* ZirlinAudioProcessor::createEditor()
{
    return new ZirlinAudioProcessorEditor (*this);
}

bool ZirlinAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZirlinAudioProcessor();
}
