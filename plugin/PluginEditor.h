// The plug-in's window.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class ZirlinAudioProcessor;

class ZirlinAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit ZirlinAudioProcessorEditor (ZirlinAudioProcessor&);
    ~ZirlinAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

private:
    ZirlinAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZirlinAudioProcessorEditor)
};
