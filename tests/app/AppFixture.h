// Runs the built standalone app against the test JACK server, in a home
// folder of its own so that its settings file is the test's.
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "support/TestProcess.h"

namespace zirlin::test
{
class AppFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File (makeTempDirectory ("zirlin-app"));
        settingsFile = home.getChildFile (".zirlin-verb/zirlin-verb.settings");
        settingsFile.getParentDirectory().createDirectory();
    }

    void TearDown() override
    {
        app.reset();
        home.deleteRecursively();
    }

    /** Settings that route the app to the test JACK server; input mute and state as given. */
    void writeSettings (bool muteInput, const juce::String& filterState = {})
    {
        juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                           "  <VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" "
                           "audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"/></VALUE>\n";
        xml << "  <VALUE name=\"shouldMuteInput\" val=\"" << (muteInput ? "1" : "0") << "\"/>\n";
        if (filterState.isNotEmpty())
            xml << "  <VALUE name=\"filterState\" val=\"" << filterState << "\"/>\n";
        xml << "</PROPERTIES>\n";
        ASSERT_TRUE (settingsFile.replaceWithText (xml));
    }

    void launch (bool withDisplay, const std::vector<std::string>& options = {})
    {
        std::map<std::string, std::string> env { { "HOME", home.getFullPathName().toStdString() } };
        if (! withDisplay)
            env["DISPLAY"] = "";
        std::vector<std::string> argv { ZIRLIN_STANDALONE_PATH };
        argv.insert (argv.end(), options.begin(), options.end());
        app = std::make_unique<TestProcess> (argv, env, logFile().getFullPathName().toStdString());
        ASSERT_GT (app->pid(), 0);
    }

    /** What the app wrote on stdout and stderr so far. */
    juce::File logFile() const { return home.getChildFile ("app.log"); }
    juce::String log() const { return logFile().loadFileAsString(); }

    /** The app's mapped window, or empty. Other suites share the display and may show
        windows of the same name, so only this process's count. */
    std::string appWindow() const
    {
        auto id = commandOutput ("xdotool search --all --onlyvisible --pid " + std::to_string (app->pid())
                                 + " --name '^zirlin-verb$' 2>/dev/null | tail -n 1");
        id.erase (id.find_last_not_of ("\n") + 1);
        return id;
    }

    static std::string jackPorts() { return commandOutput ("jack_lsp 2>/dev/null"); }

    static bool appPortsRegistered()
    {
        const auto ports = jackPorts();
        for (auto* port : { "zirlin-verb:in_1", "zirlin-verb:in_2", "zirlin-verb:out_1", "zirlin-verb:out_2" })
            if (ports.find (port) == std::string::npos)
                return false;
        return true;
    }

    juce::String settingValue (const juce::String& name) const
    {
        if (auto xml = juce::parseXML (settingsFile))
            for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                if (value->getStringAttribute ("name") == name)
                    return value->getStringAttribute ("val");
        return {};
    }

    juce::File home, settingsFile;
    std::unique_ptr<TestProcess> app;
};
} // namespace zirlin::test
