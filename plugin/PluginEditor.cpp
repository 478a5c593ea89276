#include "plugin/PluginEditor.h"

#include "plugin/PluginProcessor.h"

ZirlinAudioProcessorEditor::ZirlinAudioProcessorEditor (ZirlinAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (880, 580);
}

ZirlinAudioProcessorEditor::~ZirlinAudioProcessorEditor() = default;

void ZirlinAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}
