// Shared helpers for the render tool's tests: scratch folders, synthetic
// sound files, reading results back and running the built executable.
#pragma once

#include <functional>

#include <juce_audio_formats/juce_audio_formats.h>

namespace zirlin::render::test
{
/** A fresh folder under the system temp folder, deleted with everything in it. */
struct ScratchDir
{
    ScratchDir();
    ~ScratchDir();
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    /** Names of everything in the folder, sorted. */
    juce::StringArray listing() const;

    juce::File dir;
};

/** Writes a file in the format its extension names; bits 32 means float WAV. */
void writeAudio (const juce::File& file, int channels, double sampleRate, int bits, int numSamples,
                 const std::function<float (int channel, int sample)>& value);

/** Quiet, non-repeating noise with a few pitched bursts: something for the birds to follow. */
void writeTestSignal (const juce::File& file, int channels, double sampleRate, double seconds, int bits = 16);

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bits = 0;
    bool isFloat = false;
};

AudioFile readAudio (const juce::File& file);

struct ToolRun
{
    int exitCode = -1;
    juce::String out, err;
};

/** Runs a program with the arguments and waits for it. */
ToolRun runProgram (const char* program, const juce::StringArray& args);
ToolRun runTool (const juce::StringArray& args);

/** Starts a program without waiting; its output goes to the given files. Returns its pid. */
int startProgram (const char* program, const juce::StringArray& args, const juce::File& out, const juce::File& err);
int startTool (const juce::StringArray& args, const juce::File& out, const juce::File& err);
} // namespace zirlin::render::test
