// The render tool's command line as a plain record, and its parser. Parsing
// reads only text; the files it names are checked when the job runs.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "tools/render/RenderStatus.h"

namespace zirlin::render
{
struct Options
{
    static constexpr int defaultBlockSize = 512;
    static constexpr int maxBlockSize = 65536;
    static constexpr double maxTailSeconds = 3600.0;
    /** The --bits value meaning 32-bit float. */
    static constexpr int floatBits = 32;

    juce::File input, output;
    int blockSize = defaultBlockSize;
    /** Unset: until the output falls below the output format's floor (see TailWatch). */
    std::optional<double> tailSeconds;
    /** 16, 24 or floatBits; unset: the input's depth where the output format allows it. */
    std::optional<int> bits;
    /** A state file saved by the app; applied before the parameter texts. */
    std::optional<juce::File> stateFile;
    /** (parameter ID, text as typed), in command-line order. */
    std::vector<std::pair<juce::String, juce::String>> parameterTexts;
    /** Unset: the bird generators keep their clock seeds. */
    std::optional<juce::int64> seed;
    bool printParams = false;
    bool help = false;
};

struct ParsedCommandLine
{
    Options options;
    Status status;
};

/** Reads the arguments after the program name. */
ParsedCommandLine parseCommandLine (const juce::StringArray& args);

/** The output formats the tool writes, by lower-case extension. */
bool isWritableExtension (const juce::String& extension);

juce::String usageText();
} // namespace zirlin::render
