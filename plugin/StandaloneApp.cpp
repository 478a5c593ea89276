// The desktop application: the framework's standalone window around the
// processor. Without a display (a server, a CI box, a headless rack) it runs
// the processor on the audio device with no window and quits cleanly on
// SIGINT/SIGTERM, saving state and settings as a window close would.
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
/** Written by the signal handler, read by the message loop: no timer has to poll. */
int quitPipe[2] = { -1, -1 };

extern "C" void onQuitSignal (int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
}

/** Installed as early as possible, so a signal during start-up still quits cleanly. */
void catchQuitSignals()
{
    if (::pipe (quitPipe) != 0)
        return;
    ::fcntl (quitPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

/** Hands a caught signal to the message thread, where quitting is safe. */
class QuitSignalWatcher
{
public:
    QuitSignalWatcher()
    {
        if (quitPipe[0] >= 0)
            juce::LinuxEventLoop::registerFdCallback (quitPipe[0], [] (int fd)
            {
                char bytes[16];
                [[maybe_unused]] const auto read = ::read (fd, bytes, sizeof (bytes));
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
    }

    ~QuitSignalWatcher()
    {
        if (quitPipe[0] >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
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
