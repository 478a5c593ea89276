// State files: the plain state blob a user saves and loads by hand (the app's
// Options menu, its --state option, the render tool). Unlike a host, a person
// who named a file wants to hear when it is not a state.
#pragma once

#include <juce_core/juce_core.h>

namespace zirlin::StateFile
{
/** The extension the app offers when saving; loading takes any name. */
inline constexpr const char* extension = ".zvstate";
/** A saved state is a few hundred bytes; anything this large was named by mistake. */
inline constexpr juce::int64 maxBytes = 1 << 20;

/** True when the processor takes the blob as a state of its own version. */
bool isSavedState (const juce::MemoryBlock& blob);

struct Reading
{
    juce::MemoryBlock blob;
    /** Empty when the file holds a state; otherwise one line saying what is wrong. */
    juce::String error;

    bool ok() const { return error.isEmpty(); }
};

/** Reads and checks a state file. */
Reading read (const juce::File& file);

/** Where "Save" starts: beside the last state file, else in the documents folder, named for the product. */
juce::File suggestedSaveFile (const juce::File& lastStateFile);
} // namespace zirlin::StateFile
