// The built zirlin-verb-render executable: exit codes and messages for bad
// input, what it prints, and that no failure or interruption touches OUTPUT.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "plugin/PluginProcessor.h"
#include "render/RenderTestSupport.h"

using namespace zirlin::render::test;

namespace
{
// Written to OUTPUT before a run that must fail; reading it back afterwards shows that the tool
// neither overwrote, truncated nor replaced it.
const juce::String previousOutput = "an earlier render that must survive";

struct BadCase
{
    const char* name;
    // Tokens are split on single spaces after substitution, so no pattern or scratch path may
    // contain a space.
    const char* args; // {in}, {out} and {dir} are replaced by paths in the scratch folder
    int exitCode;
    // A substring that stderr must contain, not the whole message.
    const char* message;
};

// 1: a file could not be read or written; 2: the command line is wrong.
const BadCase badCases[] = {
    { "missing input", "{dir}/nothing.wav {out}", 1, "no such file" },
    { "input is a folder", "{dir} {out}", 1, "is a directory" },
    { "empty input", "{dir}/empty.wav {out}", 1, "is empty" },
    { "not audio", "{dir}/text.wav {out}", 1, "not a WAV, AIFF or FLAC file" },
    { "no samples", "{dir}/silent-header.wav {out}", 1, "contains no audio" },
    { "six channels", "{dir}/six.wav {out}", 1, "has 6 channels" },
    { "rate too low", "{dir}/slow.wav {out}", 1, "has a sample rate of 4000 Hz" },
    { "rate too high", "{dir}/fast.wav {out}", 1, "has a sample rate of 12288000 Hz" },
    { "output is the input", "{in} {in}", 2, "same file as INPUT" },
    { "output links to the input", "{in} {dir}/link.wav", 2, "same file as INPUT" },
    { "output folder missing", "{in} {dir}/nowhere/out.wav", 1, "does not exist" },
    { "unknown option", "{in} {out} --room 5", 2, "unknown option '--room'" },
    { "unparsable parameter", "{in} {out} --mix lots", 2, "--mix" },
    { "option without value", "{in} {out} --decay", 2, "needs a value" },
    { "zero block", "{in} {out} --block 0", 2, "--block" },
    { "fractional block", "{in} {out} --block 2.5", 2, "--block" },
    { "negative tail", "{in} {out} --tail -1", 2, "--tail" },
    { "bad bit depth", "{in} {out} --bits 12", 2, "--bits" },
    { "float into FLAC", "{in} {dir}/out.flac --bits 32f", 2, "needs a .wav" },
    { "bad seed", "{in} {out} --seed soon", 2, "--seed" },
    { "unknown output format", "{in} {dir}/out.mp3", 2, "output format" },
    { "no output argument", "{in}", 2, "expected INPUT and OUTPUT" },
    { "missing state file", "{in} {out} --state {dir}/nothing.state", 1, "no such file" },
    { "not a state file", "{in} {out} --state {dir}/text.wav", 1, "not a zirlin-verb state file" },
};

// Members are initialised in declaration order, so scratch exists before input and output ask it
// for paths.
struct Fixture
{
    ScratchDir scratch;
    juce::File input = scratch.file ("in.wav");
    juce::File output = scratch.file ("out.wav");

    Fixture()
    {
        // One channel, 8 kHz, 0.2 s: 1600 samples; the summary test expects the tool to report
        // this as 0.20 s.
        writeTestSignal (input, 1, 8000.0, 0.2);
        scratch.file ("empty.wav").create();
        scratch.file ("text.wav").replaceWithText ("RIFF? no, just words.\n");
        // Arguments are channels, rate, bits, sample count and generator; a count of zero gives a
        // valid header with no audio in it.
        writeAudio (scratch.file ("silent-header.wav"), 2, 44100.0, 16, 0, [] (int, int) { return 0.0f; });
        writeAudio (scratch.file ("six.wav"), 6, 8000.0, 16, 100, [] (int, int) { return 0.1f; });
        writeAudio (scratch.file ("slow.wav"), 1, 4000.0, 16, 100, [] (int, int) { return 0.1f; });
        writeAudio (scratch.file ("fast.wav"), 1, 12288000.0, 16, 100, [] (int, int) { return 0.1f; });
        // Removes any leftover link first, then creates link.wav pointing at in.wav, so writing
        // through it would reach the input.
        input.getSiblingFile ("link.wav").deleteFile();
        input.createSymbolicLink (scratch.file ("link.wav"), true);
    }

    // Example: "{in} {out} --block 0" becomes the input path, the output path, "--block" and "0".
    juce::StringArray argsFor (const char* pattern) const
    {
        juce::StringArray args;
        args.addTokens (pattern, " ", "");
        for (auto& a : args)
            a = a.replace ("{in}", input.getFullPathName())
                    .replace ("{out}", output.getFullPathName())
                    .replace ("{dir}", scratch.dir.getFullPathName());
        return args;
    }
};
} // namespace

// Each bad case runs twice, with OUTPUT absent and with OUTPUT present, since a tool could leave
// an existing file alone yet still create a missing one, or the other way round.
TEST (RenderCommandLine, BadInvocationsFailWithOneLineAndLeaveOutputAlone)
{
    Fixture f;
    juce::MemoryBlock inputBytes;
    f.input.loadFileAsData (inputBytes);

    for (bool outputExists : { false, true })
    {
        for (const auto& c : badCases)
        {
            SCOPED_TRACE (juce::String (c.name) + (outputExists ? ", OUTPUT exists" : ", no OUTPUT"));
            // OUTPUT is reset for every case, so leftovers from one case cannot mask a fault in
            // the next.
            f.output.deleteFile();
            if (outputExists)
                f.output.replaceWithText (previousOutput);
            // Taken before the run, so any temporary file left in the scratch folder shows up as a
            // difference.
            const auto before = f.scratch.listing();

            const auto run = runTool (f.argsFor (c.args));

            EXPECT_EQ (run.exitCode, c.exitCode);
            EXPECT_TRUE (run.err.contains (c.message)) << run.err;
            // trimEnd drops the final newline, so any newline still present means the message took
            // more than one line.
            EXPECT_EQ (run.err.trimEnd().indexOfChar ('\n'), -1) << "one line: " << run.err;
            EXPECT_TRUE (run.out.isEmpty()) << run.out;
            EXPECT_EQ (f.scratch.listing(), before) << "files created or removed";
            EXPECT_EQ (f.output.existsAsFile(), outputExists);
            if (outputExists)
            {
                EXPECT_EQ (f.output.loadFileAsString(), previousOutput);
            }
            juce::MemoryBlock inputNow;
            f.input.loadFileAsData (inputNow);
            EXPECT_EQ (inputNow, inputBytes);
        }
    }
}

TEST (RenderCommandLine, UnreadableInputIsAnIoError)
{
    // Root bypasses file permissions, so the input could not be made unreadable.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    Fixture f;
    f.input.setReadOnly (true);
    // Mode 0 clears every permission bit, so the tool can open the input neither for reading nor
    // for writing.
    chmod (f.input.getFullPathName().toRawUTF8(), 0);
    const auto run = runTool (f.argsFor ("{in} {out}"));
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.err.contains ("cannot read input")) << run.err;
    EXPECT_FALSE (f.output.exists());
}

TEST (RenderCommandLine, FailedWriteLeavesOutputAlone)
{
    // A file-size limit stands in for a full disk: writes past a few kilobytes fail.
    Fixture f;
    f.output.replaceWithText (previousOutput);
    const auto before = f.scratch.listing();
    // sh -c takes the argument after the script as $0, so "$0" is the tool path and "$@" its
    // arguments; ignoring SIGXFSZ makes a write past the limit return an error instead of killing
    // the process.
    const auto run = runProgram ("/bin/sh", { "-c", "ulimit -f 8 && trap '' XFSZ && exec \"$0\" \"$@\"", ZIRLIN_RENDER_TOOL,
                                              f.input.getFullPathName(), f.output.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.err.contains ("failed: ")) << run.err;
    EXPECT_EQ (run.err.trimEnd().indexOfChar ('\n'), -1) << run.err;
    EXPECT_EQ (f.output.loadFileAsString(), previousOutput);
    EXPECT_EQ (f.scratch.listing(), before);
}

TEST (RenderCommandLine, SuccessPrintsOnlyTheSummaryOnStdout)
{
    Fixture f;
    // A 0.2 s input plus a 0.3 s tail gives the 0.50 s output that the summary must report.
    const auto run = runTool (f.argsFor ("{in} {out} --tail 0.3 --seed 1"));
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.err.isEmpty()) << "stderr is a pipe here: only errors belong on it: " << run.err;
    const auto summary = run.out.trimEnd();
    EXPECT_EQ (summary.indexOfChar ('\n'), -1);
    EXPECT_TRUE (summary.startsWith ("in.wav 0.20 s -> out.wav 0.50 s, peak ")) << summary;
    EXPECT_TRUE (summary.contains (" dBFS, ") && summary.endsWith ("x real time")) << summary;
}

TEST (RenderCommandLine, PrintParamsShowsStateThenOverrides)
{
    ScratchDir scratch;
    ZirlinAudioProcessor saved;
    // getValueForText turns "7 s" into decay's normalised value; tone is set directly as a
    // normalised 0.25, which is printed as 25 %.
    saved.parameterStore().getParameter ("decay")->setValueNotifyingHost (saved.parameterStore().getParameter ("decay")->getValueForText ("7 s"));
    saved.parameterStore().getParameter ("tone")->setValueNotifyingHost (0.25f);
    juce::MemoryBlock blob;
    saved.getStateInformation (blob);
    const auto stateFile = scratch.file ("mine.state");
    stateFile.replaceWithData (blob.getData(), blob.getSize());

    // Covers both option forms: "--mix=10" joined, and "--sensitivity" followed by a separate
    // value that begins with a dash; no INPUT or OUTPUT is given.
    const auto run = runTool ({ "--state", stateFile.getFullPathName(), "--mix=10", "--sensitivity", "-62 dB", "--print-params" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // Values from the state file come first, then the command-line overrides replace mix and
    // sensitivity.
    EXPECT_EQ (run.out, "space: 50 %\ndecay: 7.00 s\ntone: 25 %\nbirds: 50 %\nchatter: 50 %\nsensitivity: -62 dB\nmix: 10 %\n");
}

TEST (RenderCommandLine, InterruptLeavesOutputAsItWas)
{
    // A job of several seconds: an hour of tail at 8 kHz in one-sample blocks.
    Fixture f;
    f.output.replaceWithText (previousOutput);
    const auto before = f.scratch.listing();
    const auto log = juce::File::createTempFile ("log");
    // 3600 s of tail at 8000 Hz in one-sample blocks is 28.8 million blocks; stdout and stderr
    // both go to the log.
    const int pid = startTool (f.argsFor ("{in} {out} --tail 3600 --block 1"), log, log);
    ASSERT_GT (pid, 0);

    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    int status = 0;
    // A non-blocking poll: if the job has already exited, the test skips instead of signalling a
    // process that is already reaped.
    if (waitpid (pid, &status, WNOHANG) == pid)
        GTEST_SKIP() << "the job finished before it could be interrupted";
    kill (pid, SIGINT);
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    const auto messages = log.loadFileAsString();
    log.deleteFile();

    ASSERT_TRUE (WIFEXITED (status)) << "the first SIGINT is handled, not fatal";
    // 130 is 128 plus SIGINT's number, the shell's usual status for an interrupted job.
    EXPECT_EQ (WEXITSTATUS (status), 130);
    EXPECT_TRUE (messages.contains ("interrupted")) << messages;
    EXPECT_EQ (f.output.loadFileAsString(), previousOutput);
    EXPECT_EQ (f.scratch.listing(), before) << "the temporary file was removed";
}
