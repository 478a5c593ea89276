// The desktop application: the framework's standalone window around the
// processor. Without a display (a server, a CI box, a headless rack) it runs
// the processor on the audio device with no window and quits cleanly on
// SIGINT/SIGTERM, saving state and settings as a window close would.
#include <csignal>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
volatile std::sig_atomic_t quitSignalled = 0;

extern "C" void onQuitSignal (int) { quitSignalled = 1; }

/** Installed as early as possible, so a signal during start-up still quits cleanly. */
void catchQuitSignals()
{
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

/** Polls the signal flag on the message thread, where quitting is safe. */
class QuitSignalWatcher : private juce::Timer
{
public:
    QuitSignalWatcher() { startTimer (50); }

private:
    void timerCallback() override
    {
        if (quitSignalled == 0)
            return;
        stopTimer();
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
};

bool displayAvailable()
{
    return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}
} // namespace

class ZirlinStandaloneApp : public juce::JUCEApplication
{
public:
    ZirlinStandaloneApp()
    {
        catchQuitSignals();
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        quitWatcher = std::make_unique<QuitSignalWatcher>();
        if (displayAvailable())
        {
            window = std::make_unique<juce::StandaloneFilterWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                appProperties.getUserSettings(), false, juce::String(), nullptr,
                juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false);
            window->setVisible (true);
        }
        else
        {
            headless = std::make_unique<juce::StandalonePluginHolder> (
                appProperties.getUserSettings(), false, juce::String(), nullptr,
                juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false);
        }
    }

    void shutdown() override
    {
        quitWatcher = nullptr;
        window = nullptr;
        headless = nullptr; // its destructor stops audio and stores the device setup
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        if (headless != nullptr)
            headless->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<juce::StandalonePluginHolder> headless;
    std::unique_ptr<QuitSignalWatcher> quitWatcher;
};

juce::JUCEApplicationBase* juce_CreateApplication() { return new ZirlinStandaloneApp(); }
