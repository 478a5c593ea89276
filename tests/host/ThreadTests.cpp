// Threads as a host runs them: automation from the message thread during
// playback, the editor open while processing, opened and closed many times,
// and the plug-in unloaded while its editor is on screen.
#include "HostSupport.h"

#include <atomic>
#include <condition_variable>
#include <dlfcn.h>
#include <malloc.h>
#include <thread>

#include "tools/rtaudit/RealtimeAudit.h"

using namespace zirlin::host;

namespace
{
class Threads : public testing::TestWithParam<Format> {};

/** Aborts the run, with a message, when a test takes far longer than it should: a hang. */
class Watchdog
{
public:
    explicit Watchdog (int seconds)
        : thread ([this, seconds]
          {
              std::unique_lock<std::mutex> lock (mutex);
              if (! finished.wait_for (lock, std::chrono::seconds (seconds), [this] { return done; }))
              {
                  std::fprintf (stderr, "hang: still running after %d s\n", seconds);
                  std::abort();
              }
          })
    {
    }

    ~Watchdog()
    {
        { std::lock_guard<std::mutex> lock (mutex); done = true; }
        finished.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread thread;
};

/** An audio thread playing noise through the plug-in in real time until stopped. */
class Playback
{
public:
    Playback (juce::AudioPluginInstance& p, int blockSize, int maxBlocks = -1)
        : plugin (p),
          thread ([this, blockSize, maxBlocks]
          {
              juce::AudioBuffer<float> buffer (2, blockSize);
              juce::MidiBuffer midi;
              juce::Random random (41);
              const auto period = std::chrono::microseconds ((int) (1.0e6 * blockSize / 48000.0));
              for (int block = 0; ! stopped.load() && block != maxBlocks; ++block)
              {
                  fillNoise (buffer, random, 0.5f);
                  {
                      const juce::ScopedLock lock (plugin.getCallbackLock());
                      plugin.processBlock (buffer, midi);
                  }
                  faults.add (buffer, blockSize);
                  blocks.store (block + 1);
                  std::this_thread::sleep_for (period);
              }
              finished = true;
          })
    {
    }

    ~Playback() { stop(); }

    void stop()
    {
        stopped = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> finished { false };
    std::atomic<int> blocks { 0 };
    Faults faults;

private:
    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stopped { false };
    std::thread thread;
};

/** Every copy of the framework in the process (ours, and the one inside each
    loaded plug-in) swaps the process-wide X error handler on start and puts
    back what it found on shutdown, so after plug-ins come and go the default
    one, which exits on any error, may be back. A host keeps its own, as this
    one does: without a window manager, probing window state raises harmless
    BadAtom errors. */
void keepIgnoringXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    static auto* setHandler = reinterpret_cast<SetHandler> (dlsym (dlopen ("libX11.so.6", RTLD_LAZY), "XSetErrorHandler"));
    if (setHandler != nullptr)
        setHandler ([] (void*, void*) { return 0; });
}

/** A top-level window holding an editor, as a host shows it. */
std::unique_ptr<juce::DocumentWindow> showEditor (juce::AudioPluginInstance& plugin)
{
    keepIgnoringXErrors();
    auto* editor = plugin.createEditorIfNeeded();
    if (editor == nullptr)
        return nullptr;
    auto window = std::make_unique<juce::DocumentWindow> ("zirlin-verb", juce::Colours::white, juce::DocumentWindow::closeButton);
    window->setContentOwned (editor, true);
    window->setVisible (true);
    return window;
}

/** Closes the window as a host does: hidden, then destroyed once the window
    system has settled. The framework's XEmbed host component (it carries LV2
    editors) queues a callback holding a raw pointer to itself for each resize
    event of the embedded window; destroyed before that runs, it is called
    after its death. The settling keeps this host clear of that fault. */
void closeEditor (std::unique_ptr<juce::DocumentWindow>& window)
{
    window->setVisible (false);
    pumpMessages (100);
    // Messages run in order: once a marker posted now has run, so has everything queued before it.
    for (int round = 0; round < 2; ++round)
    {
        auto drained = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([drained] { *drained = true; });
        for (int i = 0; i < 2000 && ! drained->load(); ++i)
            pumpMessages (1);
    }
    window = nullptr;
}

std::size_t heapInUse() { return mallinfo2().uordblks; }
} // namespace

TEST_P (Threads, MessageThreadAutomatesEveryParameterDuringPlayback)
{
    Watchdog watchdog (120);
    auto plugin = open (GetParam());
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 32);
    const auto parameters = ownParameters (*plugin);
    juce::Random random (42);
    {
        Playback playback (*plugin, 32, 500);
        while (! playback.finished.load())
        {
            for (auto* p : parameters)
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost (random.nextFloat());
                p->endChangeGesture();
            }
            pumpMessages (1);
        }
        playback.stop();
        EXPECT_EQ (playback.blocks.load(), 500);
        EXPECT_EQ (playback.faults.nonFinite, 0);
    }
    plugin->releaseResources();
}

TEST_P (Threads, EditorOpenWhileProcessing)
{
    Watchdog watchdog (120);
    auto plugin = open (GetParam());
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 128);
    Playback playback (*plugin, 128);
    auto window = showEditor (*plugin);
    ASSERT_NE (window, nullptr);
    const auto parameters = ownParameters (*plugin);
    juce::Random random (43);
    for (int frame = 0; frame < 60; ++frame)
    {
        parameters[frame % 7]->setValueNotifyingHost (random.nextFloat());
        pumpMessages (16);
    }
    closeEditor (window);
    pumpMessages (50);
    playback.stop();
    EXPECT_GT (playback.blocks.load(), 0);
    EXPECT_EQ (playback.faults.nonFinite, 0);
    plugin->releaseResources();
}

TEST_P (Threads, EditorOpenedAHundredTimesThenUnloadedWhileOpen)
{
    Watchdog watchdog (600);
    const int openings = quick() ? 40 : 100;
    auto plugin = open (GetParam());
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    auto playback = std::make_unique<Playback> (*plugin, 256);

    std::size_t heapAfterWarmUp = 0;
    for (int i = 0; i < openings; ++i)
    {
        auto window = showEditor (*plugin);
        ASSERT_NE (window, nullptr) << "opening " << i;
        pumpMessages (40); // a few frames of animation
        closeEditor (window);
        if (i == 19)
            heapAfterWarmUp = heapInUse();
    }
    pumpMessages (100);
    // An editor's ink sheets alone take megabytes: a leaked editor per opening
    // would show. (Sanitizer builds have their own heap and leak checker.)
    if (zirlin::rtaudit::available())
    {
        const auto growth = (double) heapInUse() - (double) heapAfterWarmUp;
        EXPECT_LT (growth, 8.0e6) << "heap grew by " << growth << " bytes over " << openings - 20 << " openings";
    }

    // Closing a project: the host stops audio, closes the window and unloads
    // the plug-in in one step, its editor open and animating until then.
    auto window = showEditor (*plugin);
    ASSERT_NE (window, nullptr);
    pumpMessages (100);
    playback = nullptr;
    closeEditor (window);
    plugin = nullptr;
    // Anything the plug-in left queued would now run against freed objects.
    pumpMessages (300);
}

INSTANTIATE_TEST_SUITE_P (Formats, Threads, testing::Values (Format::vst3, Format::lv2), testNameOf);
