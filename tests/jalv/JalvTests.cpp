// The LV2 bundle in a real host: jalv loads it from LV2_PATH under a running
// JACK server and sets its parameters through its control interface (-c), and
// a JACK client of this test plays a burst of noise into it and records the
// reply. The framework's LV2 plug-ins have no control ports, only parameters
// (patch properties); jalv 1.6 forwards changes of those to the plug-in only
// from a UI, so the GTK build runs with its generic UI on the test display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <jack/jack.h>

// Passed to jalv unchanged, so it inherits LV2_PATH, the JACK variables and the display.
extern char** environ;

namespace
{
using namespace std::chrono_literals;

// The condition is checked before the deadline is, so a condition that is already true returns
// true at once. Polling is every 10 ms; false only after the limit has passed.
template <typename Condition>
bool waitFor (Condition condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (10ms);
    }
    return true;
}

/** jalv as a child process, until it is asked to quit. */
class Jalv
{
public:
    // jalv's stdin is the read end of a pipe whose write end this object keeps open in input, so
    // jalv sees no end of input until the destructor closes it. Its stdout goes to /dev/null.
    Jalv (const std::string& clientName, const std::vector<std::string>& controls)
    {
        std::vector<std::string> args { "jalv.gtk3", "--generic-ui", "-x", "-n", clientName };
        for (const auto& c : controls)
            args.insert (args.end(), { "-c", c });
        args.push_back (ZIRLIN_LV2_URI);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        int fds[2];
        // If the pipe cannot be made, pid stays -1 and started() is false.
        if (pipe (fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose (&actions, fds[1]);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // posix_spawnp searches PATH for the program. On failure pid is -1, but input is still set
        // and closed later.
        if (posix_spawnp (&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        close (fds[0]);
        input = fds[1];
    }

    // Closes jalv's stdin first, then sends SIGTERM and waits up to 10 s before SIGKILL; it always
    // reaps.
    ~Jalv()
    {
        if (input >= 0)
            close (input);
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        int status = 0;
        if (! waitFor ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, 10s))
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
    }

    bool started() const { return pid > 0; }

private:
    pid_t pid = -1;
    int input = -1;
};

/** What came back from the plug-in, per channel. */
struct Recording
{
    double sampleRate = 0.0;
    std::vector<float> left, right;
};

/** A JACK client feeding a signal to the plug-in's inputs and recording its outputs. */
class Probe
{
public:
    // JackNoStartServer makes a missing server give a null client rather than starting one. The
    // callback gets this as its argument, so the Probe must stay at one address while the client
    // lives.
    explicit Probe (const char* name)
    {
        client = jack_client_open (name, JackNoStartServer, nullptr);
        if (client == nullptr)
            return;
        for (int c = 0; c < 2; ++c)
        {
            outs[c] = jack_port_register (client, ("out_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            ins[c] = jack_port_register (client, ("in_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        jack_set_process_callback (client, [] (jack_nframes_t n, void* self) { return static_cast<Probe*> (self)->process (n); }, this);
    }

    ~Probe()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    bool opened() const { return client != nullptr; }
    // Valid only on an opened client.
    double sampleRate() const { return (double) jack_get_sample_rate (client); }

    bool hasPort (const std::string& name) const { return jack_port_by_name (client, name.c_str()) != nullptr; }

    /** Plays the signal into `plugin`'s inputs from the next cycle on and records `frames` of its outputs. */
    Recording run (const std::string& plugin, std::vector<float> signal, size_t frames)
    {
        // Signal and recording buffers are set before activation so the callback never sees them
        // half-built. Our out_N feeds the plug-in's audio_in_N, and its audio_out_N feeds our
        // in_N.
        Recording r;
        r.sampleRate = sampleRate();
        played = std::move (signal);
        recorded[0].assign (frames, 0.0f);
        recorded[1].assign (frames, 0.0f);
        position = 0;
        if (jack_activate (client) != 0)
            return r;
        for (int c = 0; c < 2; ++c)
        {
            const auto index = std::to_string (c + 1);
            jack_connect (client, jack_port_name (outs[c]), (plugin + ":audio_in_" + index).c_str());
            jack_connect (client, (plugin + ":audio_out_" + index).c_str(), jack_port_name (ins[c]));
        }
        // Set only after the connections, so playback and recording start together at position 0.
        running = true;
        // Limit is the recording's length plus 5 s; e.g. 3 s at 48 kHz is 144000 frames and 8 s.
        const auto seconds = std::chrono::milliseconds ((long) (1000.0 * (double) frames / r.sampleRate)) + 5s;
        waitFor ([&] { return position.load() >= frames; }, seconds);
        running = false;
        jack_deactivate (client);
        r.left = recorded[0];
        r.right = recorded[1];
        // Truncated to the frames actually reached if the wait timed out.
        r.left.resize (std::min (frames, position.load()));
        r.right.resize (r.left.size());
        return r;
    }

private:
    // Runs on the JACK thread. The increment `running ? ++p : p` advances the position only while
    // running. The signal plays then silence follows, and recording stops once the buffers are
    // full; position is read once and stored once per cycle.
    int process (jack_nframes_t n)
    {
        float* out[2] = { (float*) jack_port_get_buffer (outs[0], n), (float*) jack_port_get_buffer (outs[1], n) };
        const float* in[2] = { (const float*) jack_port_get_buffer (ins[0], n), (const float*) jack_port_get_buffer (ins[1], n) };
        size_t p = position.load();
        for (jack_nframes_t i = 0; i < n; ++i, running ? ++p : p)
        {
            const float x = running && p < played.size() ? played[p] : 0.0f;
            out[0][i] = x;
            out[1][i] = x;
            if (running && p < recorded[0].size())
            {
                recorded[0][p] = in[0][i];
                recorded[1][p] = in[1][i];
            }
        }
        position.store (p);
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* outs[2] {};
    jack_port_t* ins[2] {};
    std::vector<float> played;
    std::vector<float> recorded[2];
    std::atomic<size_t> position { 0 };
    std::atomic<bool> running { false };
};

// Mean square over both channels between the two times, the end clamped to the recording, divided
// by twice the sample count. Example: 48 kHz and 1.25–1.75 s covers samples 60000 to 84000. An
// empty range gives 0.
float rms (const Recording& r, double fromSeconds, double toSeconds)
{
    const auto from = (size_t) (fromSeconds * r.sampleRate), to = std::min ((size_t) (toSeconds * r.sampleRate), r.left.size());
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += r.left[i] * r.left[i] + r.right[i] * r.right[i];
    return to > from ? (float) std::sqrt (sum / (2.0 * (double) (to - from))) : 0.0f;
}

constexpr double burstSeconds = 0.25;

/** Runs jalv with the given parameters, plays a burst of noise and records three seconds. */
Recording burstThroughJalv (const std::vector<std::string>& controls)
{
    // The pid plus a per-process counter makes each jalv client name distinct, so one run's ports
    // are not taken for an earlier run's.
    static int run = 0;
    const std::string name = "zirlin-jalv-" + std::to_string (getpid()) + "-" + std::to_string (++run);
    Probe probe (("zirlin-probe-" + std::to_string (getpid())).c_str());
    EXPECT_TRUE (probe.opened()) << "no JACK server (JACK_DEFAULT_SERVER)";
    if (! probe.opened())
        return {};
    Jalv jalv (name, controls);
    EXPECT_TRUE (jalv.started());
    // jalv counts as ready once its second output port exists; this waits up to 30 s.
    const bool ready = waitFor ([&] { return probe.hasPort (name + ":audio_out_2"); }, 30s);
    EXPECT_TRUE (ready) << "jalv never showed the plug-in's ports";
    if (! ready)
        return {};

    // Seed 7 gives both runs the same noise, so only the decay differs between them.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> signal ((size_t) (burstSeconds * probe.sampleRate()));
    for (auto& x : signal)
        x = noise (random);
    return probe.run (name, signal, (size_t) (3.0 * probe.sampleRate()));
}

void expectSound (const Recording& r)
{
    // Over 2.5 s must have been recorded. The ASSERTs stop at the first non-finite or subnormal
    // sample.
    ASSERT_GT (r.left.size(), (size_t) (2.5 * r.sampleRate)) << "the recording stopped early";
    for (size_t i = 0; i < r.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (r.left[i]) && std::isfinite (r.right[i])) << "sample " << i;
        ASSERT_FALSE (std::fpclassify (r.left[i]) == FP_SUBNORMAL || std::fpclassify (r.right[i]) == FP_SUBNORMAL) << "sample " << i;
    }
    EXPECT_GT (rms (r, 0.0, burstSeconds + 0.1), 1.0e-3f) << "nothing came back while the burst played";
}
} // namespace

TEST (Jalv, ReverbTailFollowsTheDecaySetThroughJalv)
{
    // Birds off: their song would sound in the tail whatever the decay.
    const auto shortTail = burstThroughJalv ({ "decay=0.2", "mix=1", "birds=0" });
    expectSound (shortTail);
    const auto longTail = burstThroughJalv ({ "decay=12", "mix=1", "birds=0" });
    expectSound (longTail);
    // The level comparison means nothing if either recording failed.
    if (HasFailure())
        return;

    // Both levels are measured over the same half second, starting 1 s after the burst ends.
    const float longLevel = rms (longTail, burstSeconds + 1.0, burstSeconds + 1.5);
    const float shortLevel = rms (shortTail, burstSeconds + 1.0, burstSeconds + 1.5);
    EXPECT_GT (longLevel, 1.0e-3f) << "a 12 s decay should still sound a second after the burst";
    EXPECT_GT (longLevel, 10.0f * shortLevel) << "decay set through jalv had no effect: " << longLevel << " vs " << shortLevel;
    // The bound matches the -1 dBFS named in the message.
    for (const auto* r : { &shortTail, &longTail })
        for (size_t i = 0; i < r->left.size(); ++i)
            ASSERT_LE (std::max (std::abs (r->left[i]), std::abs (r->right[i])), 0.8912509f) << "sample " << i << " over -1 dBFS";
}
