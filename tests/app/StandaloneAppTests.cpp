// The standalone app end to end: a window and JACK ports with a display,
// the same without one, state kept across quit and relaunch.
#include <csignal>

#include "app/AppFixture.h"
#include "plugin/PluginProcessor.h"

using zirlin::test::AppFixture;
using zirlin::test::commandOutput;
using zirlin::test::waitUntil;

TEST_F (AppFixture, ShowsItsWindowAndRegistersTwoInputsAndTwoOutputs)
{
    writeSettings (true);
    launch (true);
    EXPECT_TRUE (waitUntil ([this] { return ! appWindow().empty(); }, 20.0));
    EXPECT_TRUE (waitUntil (appPortsRegistered, 20.0)) << jackPorts();
    app->signal (SIGTERM);
    EXPECT_EQ (app->waitForExit (20.0), 0);
}

TEST_F (AppFixture, RunsHeadlessAndSavesItsStateOnSigterm)
{
    writeSettings (false);
    launch (false);
    EXPECT_TRUE (waitUntil (appPortsRegistered, 20.0)) << jackPorts();
    app->signal (SIGTERM);
    EXPECT_EQ (app->waitForExit (20.0), 0);
    EXPECT_TRUE (settingValue ("filterState").isNotEmpty());
    EXPECT_EQ (settingValue ("shouldMuteInput"), "0");
}

TEST_F (AppFixture, RelaunchRestoresTheSavedState)
{
    juce::MemoryBlock saved;
    {
        ZirlinAudioProcessor processor;
        auto* space = processor.parameterStore().getParameter ("space");
        space->setValueNotifyingHost (space->convertTo0to1 (0.25f));
        processor.getStateInformation (saved);
    }
    writeSettings (true, saved.toBase64Encoding());
    launch (false);
    ASSERT_TRUE (waitUntil (appPortsRegistered, 20.0)) << jackPorts();
    app->signal (SIGTERM);
    ASSERT_EQ (app->waitForExit (20.0), 0);

    // What the app saved on quit is what it restored on start.
    juce::MemoryBlock resaved;
    ASSERT_TRUE (resaved.fromBase64Encoding (settingValue ("filterState")));
    ZirlinAudioProcessor reloaded;
    reloaded.setStateInformation (resaved.getData(), (int) resaved.getSize());
    EXPECT_FLOAT_EQ (reloaded.snapshotParameters().space, 0.25f);
}
