// The installed Debian package (tests/package/package-suite.sh installs it for
// this suite and purges it after): hosts find the plug-ins where they look, the
// plug-ins load, and the app starts without a display.
#include <gtest/gtest.h>

#include <csignal>
#include <dlfcn.h>
#include <juce_core/juce_core.h>

#include "support/TestProcess.h"

using namespace zirlin::test;

TEST (InstalledPackage, LilvFindsThePluginWhereHostsLook)
{
    // No LV2_PATH: the system's folders, as a host searches them.
    const auto plugins = commandOutput ("env -u LV2_PATH lv2ls");
    EXPECT_NE (plugins.find ("urn:zirlin:zirlin-verb"), std::string::npos) << plugins;
}

TEST (InstalledPackage, Vst3ModuleLoadsAndHasItsFactory)
{
    auto* module = dlopen ("/usr/lib/vst3/zirlin-verb.vst3/Contents/x86_64-linux/zirlin-verb.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    EXPECT_NE (dlsym (module, "GetPluginFactory"), nullptr);
    dlclose (module);
}

TEST (InstalledPackage, JalvRunsTheInstalledLv2Plugin)
{
    // jalv loads the bundle from /usr/lib/lv2 and registers the plug-in's ports with JACK.
    // Its console quits when its input ends: a pipe holds that open for the test.
    TestProcess jalv ({ "/bin/bash", "-c", "unset LV2_PATH; exec jalv -n zirlin-package urn:zirlin:zirlin-verb < <(sleep 60)" },
                      { { "DISPLAY", "" } });
    const auto registered = waitUntil ([] { return commandOutput ("jack_lsp 2>/dev/null").find ("zirlin-package:") != std::string::npos; }, 20.0);
    EXPECT_TRUE (registered) << commandOutput ("jack_lsp 2>&1");
    EXPECT_TRUE (jalv.isRunning());
    jalv.signal (SIGTERM);
    jalv.waitForExit (10.0);
}

TEST (InstalledPackage, AppStartsWithoutADisplayAndQuitsOnRequest)
{
    const juce::File home (makeTempDirectory ("zirlin-package-app"));
    const auto settings = home.getChildFile (".zirlin-verb/zirlin-verb.settings");
    settings.getParentDirectory().createDirectory();
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                           "  <VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" "
                                           "audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"/></VALUE>\n"
                                           "</PROPERTIES>\n"));
    {
        TestProcess app ({ "/usr/bin/zirlin-verb" }, { { "HOME", home.getFullPathName().toStdString() }, { "DISPLAY", "" } },
                         home.getChildFile ("app.log").getFullPathName().toStdString());
        const auto ports = waitUntil ([] { return commandOutput ("jack_lsp 2>/dev/null").find ("zirlin-verb:out_1") != std::string::npos; }, 20.0);
        EXPECT_TRUE (ports) << home.getChildFile ("app.log").loadFileAsString();
        app.signal (SIGTERM);
        EXPECT_EQ (app.waitForExit (20.0), 0);
    }
    home.deleteRecursively();
}
