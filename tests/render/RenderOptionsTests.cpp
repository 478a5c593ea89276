// Command-line parsing: every accepted form lands in the options record.
// (Refused command lines are covered by the executable's exit-code table.)
#include <gtest/gtest.h>

#include "tools/render/RenderOptions.h"

using namespace zirlin::render;

TEST (RenderOptions, ParsesEveryOptionForm)
{
    // The arguments mix "--name=value" with "--name value", put file names between options, give a
    // negative number as the value of "--seed", and write units and extensions in mixed case
    // ("800MS", "out.FLAC").
    const auto parsed = parseCommandLine ({ "in.aiff", "--decay=4s", "--space", "50 %", "--tail", "500 ms", "out.FLAC",
                                            "--bits", "24", "--seed", "-3", "--block", "64", "--decay", "800MS",
                                            "--state", "a.state" });
    ASSERT_TRUE (parsed.status.ok()) << parsed.status.message;
    const auto& o = parsed.options;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Relative file names resolve against the current working directory.
    EXPECT_EQ (o.input, cwd.getChildFile ("in.aiff"));
    EXPECT_EQ (o.output, cwd.getChildFile ("out.FLAC"));
    // "500 ms" is stored in seconds: 500 / 1000 = 0.5.
    EXPECT_EQ (o.tailSeconds, 0.5);
    EXPECT_EQ (o.bits, 24);
    EXPECT_EQ (o.seed, -3);
    EXPECT_EQ (o.blockSize, 64);
    EXPECT_EQ (o.stateFile, cwd.getChildFile ("a.state"));
    // Texts stay as typed, in order: the parameters parse them, and a later one wins.
    const std::vector<std::pair<juce::String, juce::String>> texts { { "decay", "4s" }, { "space", "50 %" }, { "decay", "800MS" } };
    EXPECT_EQ (o.parameterTexts, texts);
}

TEST (RenderOptions, DefaultsAndSpecialForms)
{
    const auto plain = parseCommandLine ({ "in.wav", "out.wav" }).options;
    EXPECT_EQ (plain.blockSize, 512);
    // Absent options leave their optional fields empty; only the block size has a default value,
    // 512.
    EXPECT_FALSE (plain.tailSeconds || plain.bits || plain.seed || plain.stateFile);

    // "-5" is taken as the value of --mix, and "--" ends option parsing, so arguments after it
    // that begin with dashes are file names.
    const auto dashed = parseCommandLine ({ "--mix", "-5", "--", "-in.wav", "--out.wav" });
    ASSERT_TRUE (dashed.status.ok()) << dashed.status.message;
    EXPECT_EQ (dashed.options.input.getFileName(), "-in.wav");
    EXPECT_EQ (dashed.options.output.getFileName(), "--out.wav");

    // Printing the parameter list needs neither an input nor an output file.
    EXPECT_TRUE (parseCommandLine ({ "--print-params", "--birds", "0" }).status.ok()) << "no files needed";
    EXPECT_TRUE (parseCommandLine ({ "--help" }).options.help);
}
