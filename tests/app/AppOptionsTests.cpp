// The app's command line and what it says: options answered without starting,
// the start and quit lines, input muting remembered, a state file loaded at
// start, and the window's size kept in the settings file.
#include <csignal>

#include "app/AppFixture.h"
#include "plugin/PluginProcessor.h"

using zirlin::test::AppFixture;
using zirlin::test::commandOutput;
using zirlin::test::waitUntil;

namespace
{
// One run of the app: its exit status, and what it wrote to stdout and to stderr, kept apart.
struct Answer
{
    int exitCode = -1;
    juce::String out, err;
};

// Builds a blob the way the processor saves it, with only "space" moved off its default;
// setValueNotifyingHost takes the normalised 0 to 1 value, hence the conversion.
juce::MemoryBlock stateWithSpace (float space)
{
    ZirlinAudioProcessor processor;
    auto* parameter = processor.parameterStore().getParameter ("space");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (space));
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// Reads a base64 state back through a fresh processor and reports its space; text that won't
// decode gives -1 rather than a default processor's value.
float spaceIn (const juce::String& base64)
{
    juce::MemoryBlock blob;
    if (! blob.fromBase64Encoding (base64))
        return -1.0f;
    ZirlinAudioProcessor processor;
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    return processor.snapshotParameters().space;
}
} // namespace

struct AppOptions : AppFixture
{
    /** Runs the app to its end with the options, stdout and stderr apart. */
    Answer run (const std::string& options, bool withDisplay)
    {
        const auto out = home.getChildFile ("out.txt"), err = home.getChildFile ("err.txt");
        // "echo $?" prints the status timeout reports, which is the app's own, or 124 if it ran
        // past 20 seconds; std::stoi reads that number and stops at the newline.
        const auto code = commandOutput ("cd '" + home.getFullPathName().toStdString() + "' && HOME='"
                                         + home.getFullPathName().toStdString() + "'" + (withDisplay ? "" : " DISPLAY=")
                                         + " timeout 20 '" ZIRLIN_STANDALONE_PATH "' " + options + " >'"
                                         + out.getFullPathName().toStdString() + "' 2>'" + err.getFullPathName().toStdString()
                                         + "'; echo $?");
        return { std::stoi (code), out.loadFileAsString(), err.loadFileAsString() };
    }
};

// Each case must end the process with the expected status and leave the settings file exactly as
// it was, with and without a display.
TEST_F (AppOptions, AnswersOrRefusesWithoutStartingOrTouchingTheSettings)
{
    writeSettings (true);
    const auto settingsBefore = settingsFile.loadFileAsString();
    home.getChildFile ("words.zvstate").replaceWithText ("not a state at all\n");

    // wholeOut asks for stdout to equal out exactly, otherwise out need only appear in it; err is
    // always a substring match, and "" matches anything.
    struct Case { const char* options; int exitCode; const char* out; bool wholeOut; const char* err; };
    const Case cases[] = {
        { "--help", 0, "usage: zirlin-verb", false, "" },
        { "--version", 0, "zirlin-verb 0.1.0\n", true, "" },
        { "--loud", 2, "", true, "unknown option '--loud'" },
        { "--state", 2, "", true, "--state needs a file" },
        { "--unmute-input --state nothing.zvstate", 1, "", true, "nothing.zvstate': no such file" },
        { "--state words.zvstate --mute-input", 1, "", true, "words.zvstate' is not a zirlin-verb state file" },
    };
    for (const bool withDisplay : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.options) + (withDisplay ? " with a display" : " without a display"));
            const auto answer = run (c.options, withDisplay);
            EXPECT_EQ (answer.exitCode, c.exitCode) << answer.err;
            EXPECT_TRUE (c.wholeOut ? answer.out == c.out : answer.out.contains (c.out)) << answer.out;
            EXPECT_TRUE (answer.err.contains (c.err)) << answer.err;
            // Status 2 is for bad usage, an unknown option or a missing argument, and those also
            // print the usage line on stderr.
            if (c.exitCode == 2)
            {
                EXPECT_TRUE (answer.err.contains ("usage: zirlin-verb")) << answer.err;
            }
            EXPECT_EQ (settingsFile.loadFileAsString(), settingsBefore);
        }
}

TEST_F (AppOptions, SaysWhatItRunsOnAndRemembersTheInputChoice)
{
    const auto settingsPath = settingsFile.getFullPathName();
    struct Step { std::vector<std::string> options; const char* says; const char* remembered; };
    // The steps run in order on one settings file: the first start finds input muted and prints
    // the hint, --unmute-input stores 0, a start with no option stays live, and --mute-input
    // stores 1 again.
    const Step steps[] = {
        { {}, "input muted, the effect hears silence (unmute with --unmute-input)", "1" },
        { { "--unmute-input" }, "input live", "0" },
        { {}, "input live", "0" },
        { { "--mute-input" }, "input muted", "1" },
    };
    // Written once, before the loop, so each step starts from what the previous run left.
    writeSettings (true);
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.options.empty() ? "no option" : step.options[0]);
        launch (false, step.options);
        // The start line ends with the settings path, so waiting for "settings in" waits for the
        // whole line.
        ASSERT_TRUE (waitUntil ([this] { return log().contains ("settings in"); }, 20.0)) << log();
        const auto start = log().trim();
        EXPECT_EQ (start.indexOfChar ('\n'), -1) << "one line on start: " << start;
        EXPECT_TRUE (start.startsWith ("zirlin-verb: JACK client \"zirlin-verb\" on server \"" ZIRLIN_TEST_JACK_SERVER
                                       "\", 48000 Hz, 256-sample blocks; ")) << start;
        EXPECT_TRUE (start.contains (step.says)) << start;
        EXPECT_TRUE (start.endsWith ("settings in " + settingsPath)) << start;

        // SIGTERM must end the app with status 0 and a last line starting "zirlin-verb: quit;";
        // the stored input choice is read only after that exit.
        app->signal (SIGTERM);
        ASSERT_EQ (app->waitForExit (20.0), 0);
        EXPECT_TRUE (log().trim().fromLastOccurrenceOf ("\n", false, false).startsWith ("zirlin-verb: quit;")) << log();
        EXPECT_EQ (settingValue ("shouldMuteInput"), step.remembered);
    }
}

TEST_F (AppOptions, LoadsAStateFileAtStart)
{
    // The settings hold a state with space 0.9 and the file one with 0.25; after a start with
    // --state and a quit, the settings must hold 0.25, so the file's state wins and is what the
    // app keeps.
    writeSettings (true, stateWithSpace (0.9f).toBase64Encoding());
    const auto file = home.getChildFile ("quiet room.zvstate");
    const auto blob = stateWithSpace (0.25f);
    ASSERT_TRUE (file.replaceWithData (blob.getData(), blob.getSize()));

    for (const bool withDisplay : { false, true })
    {
        launch (withDisplay, { "--state", file.getFullPathName().toStdString() });
        ASSERT_TRUE (waitUntil ([this] { return log().contains ("settings in"); }, 20.0)) << log();
        app->signal (SIGTERM);
        ASSERT_EQ (app->waitForExit (20.0), 0);
        EXPECT_FLOAT_EQ (spaceIn (settingValue ("filterState")), 0.25f) << (withDisplay ? "with" : "without") << " a display";
    }
}

TEST_F (AppOptions, TheWindowKeepsItsSize)
{
    writeSettings (false);
    // As a user left it last time: larger than the default, beside the position.
    auto xml = juce::parseXML (settingsFile);
    ASSERT_NE (xml, nullptr);
    for (auto [key, value] : { std::pair { "windowWidth", 1100 }, std::pair { "windowHeight", 725 } })
    {
        auto* entry = xml->createNewChildElement ("VALUE");
        entry->setAttribute ("name", key);
        entry->setAttribute ("val", value);
    }
    ASSERT_TRUE (xml->writeTo (settingsFile));

    launch (true);
    std::string window;
    // Waits for this process's mapped window and then for the full start line before measuring it.
    ASSERT_TRUE (waitUntil ([&] { return ! (window = appWindow()).empty(); }, 20.0));
    ASSERT_TRUE (waitUntil ([this] { return log().contains ("settings in"); }, 20.0)) << log();
    const auto geometry = commandOutput ("xdotool getwindowgeometry " + window);
    // The sheet is 1100 wide; the window's frame adds a few pixels.
    EXPECT_NE (geometry.find ("Geometry: 110"), std::string::npos) << geometry;

    app->signal (SIGTERM);
    ASSERT_EQ (app->waitForExit (20.0), 0);
    // The size must come through the quit unchanged in the settings file.
    EXPECT_EQ (settingValue ("windowWidth"), "1100");
    EXPECT_EQ (settingValue ("windowHeight"), "725");
}
