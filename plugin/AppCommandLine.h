// The standalone app's command line: a few options for running it by hand or
// headless, parsed from the arguments into a plain record.
#pragma once

#include <optional>

#include <juce_core/juce_core.h>

namespace zirlin::AppCommandLine
{
enum ExitCode { done = 0, fileError = 1, usageError = 2 };

struct Options
{
    bool help = false;
    bool version = false;
    /** Set by --mute-input / --unmute-input; remembered in the settings file. */
    std::optional<bool> muteInput;
    /** A saved state to load at start. */
    std::optional<juce::File> stateFile;
    /** Empty when the arguments parsed; otherwise what was wrong. */
    juce::String error;
};

/** Reads the arguments after the program name; without any the app starts as usual. */
Options parse (const juce::StringArray& args);

juce::String usage();
/** "zirlin-verb 0.1.0" */
juce::String versionLine();
} // namespace zirlin::AppCommandLine
