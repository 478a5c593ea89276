// The desktop application: the framework's standalone window around the
// processor. Without a display (a server, a CI box, a headless rack) it runs
// the processor on the audio device with no window and quits cleanly on
// SIGINT/SIGTERM, saving state and settings as a window close would. Either
// way it says on stderr what it runs on, and answers a few options.
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "plugin/AppCommandLine.h"
#include "plugin/StateFile.h"
#include "plugin/app/AppWindow.h"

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

void say (FILE* stream, const juce::String& text)
{
    std::fputs (text.toRawUTF8(), stream);
    std::fflush (stream);
}

/** Where the sound goes: the JACK client or the audio device, its rate and block size. */
juce::String describeAudio (juce::AudioDeviceManager& devices, const juce::String& clientName)
{
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return "no audio device open (choose one in Options > Audio/MIDI Settings...)";

    juce::String where;
    if (device->getTypeName() == "JACK")
    {
        const auto server = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", "default");
        where << "JACK client \"" << clientName << "\" on server \"" << server << "\"";
    }
    else
    {
        where << device->getTypeName() << " device \"" << device->getName() << "\"";
    }
    return where + ", " + juce::String (juce::roundToInt (device->getCurrentSampleRate())) + " Hz, "
           + juce::String (device->getCurrentBufferSizeSamples()) + "-sample blocks";
}

juce::String describeInput (bool muted, bool withWindow)
{
    if (! muted)
        return "input live (mute it with --mute-input)";
    return juce::String ("input muted, the effect hears silence (unmute with --unmute-input")
           + (withWindow ? " or in Options > Audio/MIDI Settings...)" : ")");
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
        using namespace zirlin;
        const auto options = AppCommandLine::parse (getCommandLineParameterArray());
        if (options.error.isNotEmpty())
            return finishEarly (AppCommandLine::usageError, stderr, getApplicationName() + ": " + options.error + "\n\n" + AppCommandLine::usage());
        if (options.help)
            return finishEarly (AppCommandLine::done, stdout, AppCommandLine::usage());
        if (options.version)
            return finishEarly (AppCommandLine::done, stdout, AppCommandLine::versionLine() + "\n");

        // Checked before anything starts, so a wrong file leaves the settings as they were.
        std::optional<StateFile::Reading> state;
        if (options.stateFile)
        {
            state = StateFile::read (*options.stateFile);
            if (! state->ok())
                return finishEarly (AppCommandLine::fileError, stderr, getApplicationName() + ": " + state->error + "\n");
        }

        auto* settings = appProperties.getUserSettings();
        if (options.muteInput)
            settings->setValue ("shouldMuteInput", *options.muteInput);

        quitWatcher = std::make_unique<QuitSignalWatcher>();
        if (displayAvailable())
        {
            window = std::make_unique<AppWindow> (getApplicationName(), settings);
            window->setVisible (true);
        }
        else
        {
            headless = std::make_unique<juce::StandalonePluginHolder> (
                settings, false, juce::String(), nullptr, juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false);
        }

        auto& holder = this->holder();
        if (state)
            holder.processor->setStateInformation (state->blob.getData(), (int) state->blob.getSize());
        say (stderr, getApplicationName() + ": " + describeAudio (holder.deviceManager, getApplicationName()) + "; "
                         + describeInput ((bool) holder.getMuteInputValue().getValue(), window != nullptr)
                         + "; settings in " + settings->getFile().getFullPathName() + "\n");
    }

    void shutdown() override
    {
        quitWatcher = nullptr;
        const bool wasRunning = window != nullptr || headless != nullptr;
        window = nullptr;
        headless = nullptr; // its destructor stops audio and stores the device setup
        appProperties.saveIfNeeded();
        if (wasRunning)
            say (stderr, getApplicationName() + ": quit; state and settings saved in "
                             + appProperties.getUserSettings()->getFile().getFullPathName() + "\n");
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
    juce::StandalonePluginHolder& holder() { return window != nullptr ? *window->pluginHolder : *headless; }

    /** Answers an option, or refuses the command line, without starting anything. */
    void finishEarly (int exitCode, FILE* stream, const juce::String& text)
    {
        say (stream, text);
        setApplicationReturnValue (exitCode);
        quit();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<zirlin::AppWindow> window;
    std::unique_ptr<juce::StandalonePluginHolder> headless;
    std::unique_ptr<QuitSignalWatcher> quitWatcher;
};

juce::JUCEApplicationBase* juce_CreateApplication() { return new ZirlinStandaloneApp(); }
