// What every test-host suite shares: loading the built VST3 and LV2 bundles
// through the framework's own hosting, as a DAW would, the processor's
// reference answers, and the checks applied to every rendered block.
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace zirlin::host
{
enum class Format { vst3, lv2 };

const char* nameOf (Format);
Format formatOf (juce::AudioPluginInstance&);
std::string testNameOf (const testing::TestParamInfo<Format>&);

/** The format managers' scan of the built bundle; fails the test when nothing is found. */
std::unique_ptr<juce::PluginDescription> describe (Format);

/** The names of the programs a VST3 plug-in lists in its unit information, read
    straight from the wrapper (the framework's host shows only programs that a
    program-change parameter selects, and a single program has none). */
juce::StringArray vst3ProgramNames (juce::AudioPluginInstance&);

/** A fresh instance, not yet prepared. */
std::unique_ptr<juce::AudioPluginInstance> open (Format, double sampleRate = 48000.0, int blockSize = 512);

/** The processor's own answers, printed by the reference tool linked to the project library. */
const juce::var& reference();

/** ZIRLIN_QUICK=1 (CI and sanitizer runs) trims the sweeps. */
bool quick();

/** Runs the message loop for a while, as a host's event loop would. */
void pumpMessages (int milliseconds);

/** −1 dBFS: nothing the effect writes may go beyond it. */
static constexpr float outputCeiling = 0.8912509f;

/** Sample faults found in a rendered block. */
struct Faults
{
    int nonFinite = 0;
    int subnormal = 0;
    float peak = 0.0f;

    void add (const juce::AudioBuffer<float>&, int numSamples);
};

void fillNoise (juce::AudioBuffer<float>&, juce::Random&, float amplitude = 1.0f);

/** True while the processor still hands its input back untouched; level
    bounds that only the finished effect can meet are not enforced then. */
bool passesAudioThrough (juce::AudioPluginInstance&);

/** The processor's parameter IDs, in its order. */
static constexpr const char* parameterIds[] = { "space", "decay", "tone", "birds", "chatter", "sensitivity", "mix" };

/** A parameter's ID as the host sees it: VST3 carries the framework's hash of
    the string ID, the LV2 host names the plug-in's parameter property. */
juce::String hostIdOf (Format, const juce::String& id);

/** A random normalised value, as the host sees it, of a value on the
    parameter's own grid: the processor keeps it exactly, so a restore must
    give back exactly this. */
float randomGridValue (Format, int parameterIndex, juce::Random&);

/** The processor's seven parameters, found by ID, in the processor's order
    (the LV2 host lists them by URI; both wrappers add a bypass of their own). */
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance&);
} // namespace zirlin::host
