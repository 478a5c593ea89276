// How a render job ends: the exit code the tool returns and a one-line message.
// Usage errors (the command line is wrong) and I/O errors (a file is) differ so
// scripts can tell a typo from a missing file.
#pragma once

#include <juce_core/juce_core.h>

namespace zirlin::render
{
enum class ExitCode
{
    ok = 0,
    ioError = 1,
    usageError = 2,
    interrupted = 130 // the shell's code for a job stopped by SIGINT
};

struct Status
{
    ExitCode code = ExitCode::ok;
    juce::String message;

    bool ok() const { return code == ExitCode::ok; }
    static Status usage (const juce::String& m) { return { ExitCode::usageError, m }; }
    static Status io (const juce::String& m) { return { ExitCode::ioError, m }; }
};
} // namespace zirlin::render
