// The plug-in's audio processor: buses, the seven parameters, the block driver
// and the saved state. The same class serves hosts and the standalone app.
#pragma once

#include <atomic>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/ParameterSnapshot.h"

class ZirlinAudioProcessor : public juce::AudioProcessor
{
public:
    /** Parameter IDs in parameter order; every ID carries version hint 2. */
    static constexpr const char* parameterIds[] = { "space", "decay", "tone", "birds", "chatter", "sensitivity", "mix" };
    static constexpr int parameterVersionHint = 2;
    /** Puts 2.4 s at the middle of the decay control's travel. */
    static constexpr float decaySkew = 0.4126755f;
    static constexpr int stateVersion = 2;

    ZirlinAudioProcessor();
    ~ZirlinAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    ParameterSnapshot snapshotParameters() const;

    juce::AudioProcessorValueTreeState apvts;

    std::atomic<float>* rawSpace = nullptr;
    std::atomic<float>* rawDecay = nullptr;
    std::atomic<float>* rawTone = nullptr;
    std::atomic<float>* rawBirds = nullptr;
    std::atomic<float>* rawChatter = nullptr;
    std::atomic<float>* rawSensitivity = nullptr;
    std::atomic<float>* rawMix = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZirlinAudioProcessor)
};
