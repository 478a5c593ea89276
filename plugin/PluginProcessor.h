// The plug-in's audio processor: buses, the seven parameters, the block driver
// and the saved state. The same class serves hosts and the standalone app.
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/Engine.h"
#include "dsp/ListenEvent.h"
#include "plugin/BandFilter.h"
#include "plugin/ParameterSnapshot.h"
#include "plugin/SleepWatch.h"

class ZirlinAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int stateVersion = 2;
    static constexpr const char* programName = "Default";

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
    /** The single program needs a name: VST3 hosts list it, and an empty one shows as a blank preset. */
    const juce::String getProgramName (int) override { return programName; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    ParameterSnapshot snapshotParameters() const;
    /** The engine's twenty controls for a set of raw parameter values (clamped to their ranges). */
    static zirlin::dsp::Engine::Params mapParameters (const ParameterSnapshot& s);
    /** Makes the bird song reproducible; otherwise each run seeds itself from the clock. */
    void seedBirdSong (juce::int64 seed);

    static constexpr int numBands = 7;
    static constexpr int eventCapacity = 256;

    // What the editor reads, from the message thread while the audio thread publishes.
    /** The parameter store, for the knobs' attachments. */
    juce::AudioProcessorValueTreeState& parameterStore() noexcept { return apvts; }
    /** Published, peak-held levels (linear); each a relaxed load that stands alone. */
    float getInputLevel() const noexcept { return inputLevel.load (std::memory_order_relaxed); }
    float getWetLevel() const noexcept { return wetLevel.load (std::memory_order_relaxed); }
    /** Band 0 is centred at 110 Hz, each next one an octave higher. */
    float getBandLevel (int band) const noexcept { return bandLevels[(size_t) band].load (std::memory_order_relaxed); }
    /** The event queue's consumer side, for one reader: moves up to maxCount waiting records,
        oldest first, into `destination` and gives their number. */
    int readEvents (zirlin::ListenEvent* destination, int maxCount) noexcept;
    /** Drops every waiting record, so that a new reader starts with what happens next. */
    void discardEvents() noexcept;

private:
    // Only the tests look inside, through their probe.
    friend struct ProcessorProbe;

    /** Asleep, a silent block skips the engine: it only moves on what keeps moving, and the
        output is silence. False, with the processor awake, when the block must be processed. */
    bool sleepThrough (float* left, float* right, int n) noexcept;

    // Listening state (ListeningState.cpp): analysed and published on the audio thread.
    /** Tunes the band analysers and hands them to the engine, which runs them over each block's raw input. */
    void prepareListening (double sampleRate);
    /** The band levels of a block of n samples, once the engine has run the analysers. */
    void analyseInput (int n);
    void publishBlock (int n);
    /** Producer side of the event queue; a record that finds it full is dropped. */
    void pushEvent (const zirlin::ListenEvent& e);

    juce::AudioProcessorValueTreeState apvts;

    std::atomic<float>* rawSpace = nullptr;
    std::atomic<float>* rawDecay = nullptr;
    std::atomic<float>* rawTone = nullptr;
    std::atomic<float>* rawBirds = nullptr;
    std::atomic<float>* rawChatter = nullptr;
    std::atomic<float>* rawSensitivity = nullptr;
    std::atomic<float>* rawMix = nullptr;

    std::unique_ptr<zirlin::dsp::Engine> engine;
    /** Whether the engine sleeps, and when it may; audio thread only. */
    zirlin::SleepWatch sleepWatch;

    // Read by the editor with relaxed loads; each value stands alone.
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<float> wetLevel { 0.0f };
    // Audio thread only.
    std::array<zirlin::BandFilter, numBands> bandFilters {};
    float bandHold[numBands] {};
    float sampleRateF = 44100.0f;
    // Read by the editor.
    std::array<std::atomic<float>, numBands> bandLevels {};
    /** Single producer (audio thread), single consumer (the editor's feed). */
    juce::AbstractFifo eventFifo { eventCapacity };
    std::array<zirlin::ListenEvent, eventCapacity> eventSlots {};
    // Audio thread only.
    juce::int64 samplePosition = 0;
    float onsetEnvelope = 0.0f;
    float secondsSinceOnset = 1.0f;
    double sampleRateD = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZirlinAudioProcessor)
};
