// Saving and restoring through the wrappers: exact round trips, byte-identical
// re-saves, restores before preparation and during playback, and a state saved
// by the standalone application loaded into the VST3.
#include "HostSupport.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Needed by runApplicationOnce, which copies selected variables from the test's own environment.
extern char** environ;

using namespace zirlin::host;

namespace
{
// Fixture parameterised by format; the typed HostState test below uses the same name as a plain
// TEST.
class HostState : public testing::TestWithParam<Format> {};

// Values come in ownParameters order; expectValues labels them with parameterIds by index, so both
// must list parameters in the same order.
std::vector<float> valuesOf (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* p : ownParameters (plugin))
        values.push_back (p->getValue());
    return values;
}

/** Lets the wrapper's echo of new values reach the host, as a running host would. */
void settle (juce::AudioPluginInstance& plugin)
{
    // The buffer is cleared before every block because processBlock leaves its output in it. Each
    // of the four rounds is followed by 5 of message pumping, so changes get both an audio-thread
    // pass and a message-thread pass.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
        pumpMessages (5);
    }
}

// Values come from randomGridValue for the format and the parameter index. They are set with host
// notification, then settled, so reads made straight afterwards see them.
void randomise (juce::AudioPluginInstance& plugin, juce::Random& random)
{
    const auto parameters = ownParameters (plugin);
    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost (randomGridValue (formatOf (plugin), i, random));
    settle (plugin);
}

// The ASSERT on size returns from this helper only; the calling test goes on.
void expectValues (juce::AudioPluginInstance& plugin, const std::vector<float>& expected, const char* when)
{
    const auto actual = valuesOf (plugin);
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1e-6f) << parameterIds[i] << " " << when;
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}
} // namespace

// Randomise, save, randomise again, restore the save, then check both the values and a
// byte-identical re-save.
TEST_P (HostState, RestoresEveryValueAndResavesTheSameBytes)
{
    auto plugin = open (GetParam());
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 64);
    juce::Random random (21);
    randomise (*plugin, random);
    const auto values = valuesOf (*plugin);
    const auto saved = stateOf (*plugin);

    randomise (*plugin, random);
    // If the second randomisation matched the first, restoring would prove nothing, so the test
    // stops there.
    ASSERT_NE (valuesOf (*plugin), values);
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    settle (*plugin);
    expectValues (*plugin, values, "after restoring");
    // The re-saved state must equal the saved bytes exactly, not just load to the same values.
    EXPECT_EQ (stateOf (*plugin), saved);
    plugin->releaseResources();
}

// The state goes into a fresh instance before it is prepared, and that instance is then prepared
// at another rate and block size (44.1 kHz, 128). The values must survive that preparation.
TEST_P (HostState, RestoredBeforePreparing)
{
    auto source = open (GetParam());
    ASSERT_NE (source, nullptr);
    source->prepareToPlay (48000.0, 64);
    juce::Random random (22);
    randomise (*source, random);
    const auto values = valuesOf (*source);
    const auto saved = stateOf (*source);

    auto target = open (GetParam());
    ASSERT_NE (target, nullptr);
    target->setStateInformation (saved.getData(), (int) saved.getSize());
    target->prepareToPlay (44100.0, 128);
    settle (*target);
    expectValues (*target, values, "restored before prepareToPlay");
    target->releaseResources();
    source->releaseResources();
}

TEST_P (HostState, RestoredFromAnotherThreadDuringPlayback)
{
    auto plugin = open (GetParam());
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 64);
    juce::Random random (23);
    randomise (*plugin, random);
    const auto first = stateOf (*plugin);
    randomise (*plugin, random);
    const auto second = stateOf (*plugin);
    const auto secondValues = valuesOf (*plugin);

    // stop ends the audio loop; loaderDone ends the message pumping below.
    std::atomic<bool> stop { false }, loaderDone { false };
    Faults faults;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        juce::Random noise (24);
        // Each block is taken under the callback lock, followed by a 500 µs sleep that leaves gaps
        // in which the loader's restores can run.
        while (! stop.load())
        {
            fillNoise (buffer, noise, 0.5f);
            {
                // What the framework's own audio player holds around every block.
                const juce::ScopedLock lock (plugin->getCallbackLock());
                plugin->processBlock (buffer, midi);
            }
            // Counts non-finite samples in each processed block; the count is checked only after
            // the audio thread has joined.
            faults.add (buffer, 64);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    std::thread loader ([&]
    {
        for (int i = 0; i < 40; ++i)
        {
            // Even i restores first, odd i restores second; the last pass, i = 39, restores
            // second, which is why secondValues is the expectation.
            const auto& blob = i % 2 == 0 ? first : second;
            plugin->setStateInformation (blob.getData(), (int) blob.getSize());
        }
        loaderDone = true;
    });
    // The message thread keeps running: the VST3 host restores under the message manager's lock.
    while (! loaderDone.load())
        pumpMessages (5);
    // The loader is joined before audio stops, so every restore overlaps playback.
    loader.join();
    stop = true;
    audio.join();

    EXPECT_EQ (faults.nonFinite, 0);
    // Lets the last restore's values reach the host side before they are read.
    settle (*plugin);
    expectValues (*plugin, secondValues, "after the last restore");
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostState, testing::Values (Format::vst3, Format::lv2), testNameOf);

namespace
{
/** The processor's own blob inside the VST3 component state, without the wrapper's trailer. */
juce::MemoryBlock processorBlobOf (const juce::MemoryBlock& hostState)
{
    // Takes the XML out of the host state and base64-decodes its IComponent text. The kept length
    // is 8, plus the little-endian count at bytes 4–7, plus 1, clamped to the data. Example: a
    // count of 100 keeps 109 bytes. Unparsable XML, bad base64 or fewer than 9 bytes give an empty
    // block.
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (xml == nullptr || ! component.fromBase64Encoding (xml->getChildElementAllSubText ("IComponent", {})) || component.getSize() < 9)
        return {};
    const auto* bytes = static_cast<const juce::uint8*> (component.getData());
    const size_t length = 8 + (size_t) juce::ByteOrder::littleEndianInt (bytes + 4) + 1;
    return juce::MemoryBlock (bytes, std::min (length, component.getSize()));
}

/** A host state whose component part is the given bytes, as a host restoring a project would pass them. */
juce::MemoryBlock hostStateWithComponent (const juce::MemoryBlock& component)
{
    // Only the IComponent child is written; the host state carries nothing else.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// The SigCgt line of /proc/<pid>/status is a hex mask of caught signals, where bit SIGTERM-1 set
// means a SIGTERM handler is installed. It is used here as the sign that the application can be
// asked to quit. A missing line or unreadable file gives false.
bool catchesTerminate (pid_t pid)
{
    juce::StringArray status;
    status.addLines (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString());
    for (auto& line : status)
        if (line.startsWith ("SigCgt:"))
            return (line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() & (1LL << (SIGTERM - 1))) != 0;
    return false;
}

/** Runs the application headless with the given home folder until it can be asked to quit, then asks. */
bool runApplicationOnce (const juce::File& home, juce::String& problem)
{
    // HOME points at the test's folder so the application uses the settings written there. DISPLAY
    // is empty, and only PATH and JACK_* variables are taken from this process.
    std::vector<std::string> environment { "HOME=" + home.getFullPathName().toStdString(), "DISPLAY=" };
    for (char** e = environ; *e != nullptr; ++e)
        if (juce::String (*e).startsWith ("JACK_") || juce::String (*e).startsWith ("PATH="))
            environment.push_back (*e);
    // envp points into the strings of environment, which must outlive the spawn.
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);
    char* argv[] = { const_cast<char*> (ZIRLIN_STANDALONE_APP), nullptr };

    pid_t pid = 0;
    if (posix_spawn (&pid, ZIRLIN_STANDALONE_APP, nullptr, nullptr, argv, envp.data()) != 0)
    {
        problem = "could not start the application";
        return false;
    }
    // Polls up to 300 times, 100 ms apart, so about 30 s.
    const auto waitFor = [&] (auto condition)
    {
        for (int i = 0; i < 300; ++i, std::this_thread::sleep_for (std::chrono::milliseconds (100)))
            if (condition())
                return true;
        return false;
    };
    int status = 0;
    bool exited = false;
    // waitpid reaps the child only once, so the result is latched in exited and later calls keep
    // reporting it.
    const auto hasExited = [&] { exited = exited || waitpid (pid, &status, WNOHANG) == pid; return exited; };
    // Exiting before a SIGTERM handler appears counts as failure too. A child that never got ready
    // is killed and reaped so no zombie is left.
    if (! waitFor ([&] { return hasExited() || catchesTerminate (pid); }) || exited)
    {
        problem = exited ? "the application exited by itself" : "the application never became ready to quit";
        if (! exited)
            kill (pid, SIGKILL), waitpid (pid, &status, 0);
        return false;
    }
    kill (pid, SIGTERM);
    if (! waitFor (hasExited))
    {
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
        problem = "the application hung while quitting";
        return false;
    }
    // A signal death or nonzero exit is reported with the raw wait status.
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        problem = "the application quit with status " + juce::String (status);
    return problem.isEmpty();
}
} // namespace

// The application keeps its state in its settings file as the same blob its
// "Save current state..." writes to a file; a DAW hands that blob to the VST3
// as the component's state.
TEST (HostState, StateSavedByTheApplicationLoadsIntoTheVst3)
{
    auto source = open (Format::vst3);
    ASSERT_NE (source, nullptr);
    source->prepareToPlay (48000.0, 64);
    juce::Random random (25);
    randomise (*source, random);
    const auto values = valuesOf (*source);
    // The VST3 processor blob the application would hold in its settings; it must be more than the
    // 9-byte minimum.
    const auto blob = processorBlobOf (stateOf (*source));
    ASSERT_GT (blob.getSize(), 9u);
    source->releaseResources();

    // The temporary file's path is used as a folder; creating the settings file's parent creates
    // it too.
    juce::TemporaryFile homeFolder;
    const auto home = homeFolder.getFile();
    const auto settingsFile = home.getChildFile (".zirlin-verb/zirlin-verb.settings");
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile settings (settingsFile, options);
        // The blob goes under "filterState" as base64, the same form read back after the run.
        settings.setValue ("filterState", blob.toBase64Encoding());
        ASSERT_TRUE (settings.save());
    }

    juce::String problem;
    ASSERT_TRUE (runApplicationOnce (home, problem)) << problem;

    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (settingsFile, options);
    juce::MemoryBlock savedByApplication;
    ASSERT_TRUE (savedByApplication.fromBase64Encoding (settings.getValue ("filterState")));
    // The application must re-save exactly the bytes it loaded.
    EXPECT_EQ (savedByApplication, blob) << "the application re-saved different bytes";

    // Written to a file and read back, as a user saving and loading a state file would.
    const auto stateFile = home.getChildFile ("saved.state");
    ASSERT_TRUE (stateFile.replaceWithData (savedByApplication.getData(), savedByApplication.getSize()));
    juce::MemoryBlock fromFile;
    ASSERT_TRUE (stateFile.loadFileAsData (fromFile));

    auto target = open (Format::vst3);
    ASSERT_NE (target, nullptr);
    target->prepareToPlay (48000.0, 64);
    // Wrapped as a host state so the VST3 receives it as a DAW restoring a project would pass it.
    const auto hostState = hostStateWithComponent (fromFile);
    target->setStateInformation (hostState.getData(), (int) hostState.getSize());
    settle (*target);
    expectValues (*target, values, "loaded from the application's state");
    target->releaseResources();
    // Removes the folder and the settings inside it; skipped if an ASSERT above ends the test
    // early.
    home.deleteRecursively();
}
