// A silent instance sleeps: once its input and its tail have stayed below
// −120 dBFS for a while it stops running its engine, and it wakes on the first
// sound. What it plays then is what an instance that never slept would play.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "ProcessorTestSupport.h"
#include "dsp/Probes.h"

using namespace zirlin::test;

namespace
{
constexpr double rate = 48000.0;
constexpr float floorLevel = 1.0e-6f; // −120 dBFS

/** A repeatable noise, the same for every instance that hears it. */
float noiseAt (int64_t i)
{
    auto x = (uint32_t) (i * 2654435761u) ^ 0x9E3779B9u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return (float) x / 4294967296.0f - 0.5f;
}

float burst (int64_t i) { return noiseAt (i); }
float toneAndNoise (int64_t i) { return 0.3f * std::sin (0.031f * (float) i) + 0.2f * noiseAt (i + 7); }
float silence (int64_t) { return 0.0f; }

/** `seconds` of one input, with `before` done to the processor first. */
struct Stretch
{
    double seconds;
    std::function<float (int64_t)> input;
    std::function<void (ZirlinAudioProcessor&)> before = {};
};

/** What an instance played, and whether it slept through each sample's block. */
struct Take
{
    std::vector<float> left, right;
    std::vector<bool> asleep;
    /** What the editor would have read, block by block. */
    std::vector<zirlin::ListenEvent> events;
    /** First sample of each stretch. */
    std::vector<size_t> starts;
};

std::unique_ptr<ZirlinAudioProcessor> instance (int blockSize, bool maySleep, float decaySeconds = 0.2f)
{
    auto p = std::make_unique<ZirlinAudioProcessor>();
    quietBirds (*p);
    setRaw (*p, "decay", decaySeconds);
    p->prepareToPlay (rate, blockSize);
    if (! maySleep)
        ProcessorProbe::keepAwake (*p);
    return p;
}

Take play (ZirlinAudioProcessor& p, int blockSize, const std::vector<Stretch>& script)
{
    Take take;
    juce::AudioBuffer<float> block (2, blockSize);
    for (const auto& stretch : script)
    {
        if (stretch.before)
            stretch.before (p);
        take.starts.push_back (take.left.size());
        const auto length = (int64_t) std::llround (stretch.seconds * rate);
        for (int64_t done = 0; done < length; done += blockSize)
        {
            const auto n = (int) std::min<int64_t> (blockSize, length - done);
            juce::AudioBuffer<float> b (block.getArrayOfWritePointers(), 2, n);
            for (int i = 0; i < n; ++i)
            {
                const auto x = stretch.input (done + i);
                b.setSample (0, i, x);
                b.setSample (1, i, stretch.input (done + i + 5000));
            }
            const auto wasAsleep = ProcessorProbe::isAsleep (p);
            processBlock (p, b);
            take.left.insert (take.left.end(), b.getReadPointer (0), b.getReadPointer (0) + n);
            take.right.insert (take.right.end(), b.getReadPointer (1), b.getReadPointer (1) + n);
            // Slept through: asleep before and after it (a block that wakes it, the engine runs).
            take.asleep.insert (take.asleep.end(), (size_t) n, wasAsleep && ProcessorProbe::isAsleep (p));
            const auto events = drainEvents (p);
            take.events.insert (take.events.end(), events.begin(), events.end());
        }
    }
    return take;
}

float peakIn (const std::vector<float>& v, size_t from, size_t to)
{
    float peak = 0.0f;
    for (auto i = from; i < to; ++i)
        peak = std::max (peak, std::abs (v[i]));
    return peak;
}

/** The first sample in [from, to) at which the takes differ in their bits, or `to`. */
size_t firstDifference (const Take& a, const Take& b, size_t from, size_t to)
{
    for (auto i = from; i < to; ++i)
        if (std::memcmp (&a.left[i], &b.left[i], sizeof (float)) != 0 || std::memcmp (&a.right[i], &b.right[i], sizeof (float)) != 0)
            return i;
    return to;
}

size_t firstDifference (const Take& a, const Take& b, size_t from) { return firstDifference (a, b, from, a.left.size()); }

/** The first sample from `from` whose block it slept through (or did not), or the end. */
size_t firstWhere (const Take& t, bool asleep, size_t from)
{
    return (size_t) (std::find (t.asleep.begin() + (long) from, t.asleep.end(), asleep) - t.asleep.begin());
}
} // namespace

TEST (Sleep, AfterWakingPlaysWhatAnInstanceThatNeverSleptPlays)
{
    auto moveKnobs = [] (ZirlinAudioProcessor& p)
    {
        setRaw (p, "space", 0.9f);
        setRaw (p, "tone", 0.2f);
        setRaw (p, "mix", 0.8f);
        setRaw (p, "decay", 0.3f);
    };
    auto nanBlock = [] (int64_t i) { return i < 300 ? std::numeric_limits<float>::quiet_NaN() : 0.0f; };
    auto justAboveTheFloor = [] (int64_t i) { return i == 40 ? 2.0f * floorLevel : 0.0f; };

    struct Row
    {
        const char* name;
        int blockSize;
        std::vector<Stretch> sleep;
        std::function<float (int64_t)> wakeUp;
    };
    const Row rows[] = {
        { "steady knobs", 256, { { 12.0, silence } }, toneAndNoise },
        { "knobs moved while asleep", 100, { { 2.0, silence }, { 10.0, silence, moveKnobs } }, toneAndNoise },
        // Size, decay and pre-delay ramp over 0.18 s: the ramps are under way at the wake.
        { "knobs moved just before waking", 64, { { 11.9, silence }, { 0.1, silence, moveKnobs } }, toneAndNoise },
        { "NaN heard while asleep", 480, { { 6.0, silence }, { 0.01, nanBlock }, { 6.0, silence } }, toneAndNoise },
        { "woken by one sample just above the floor", 32, { { 12.0, silence } }, justAboveTheFloor },
    };
    for (const auto& row : rows)
    {
        std::vector<Stretch> script { { 0.4, burst } };
        script.insert (script.end(), row.sleep.begin(), row.sleep.end());
        script.push_back ({ 1.0, row.wakeUp });

        auto sleeper = instance (row.blockSize, true);
        auto reference = instance (row.blockSize, false);
        const auto slept = play (*sleeper, row.blockSize, script);
        const auto ran = play (*reference, row.blockSize, script);
        const auto wake = slept.starts.back();

        // It slept, and played silence then, where the reference's tail was below the floor.
        const auto firstAsleep = firstWhere (slept, true, 0);
        ASSERT_LT (firstAsleep, wake) << row.name;
        EXPECT_EQ (peakIn (slept.left, firstAsleep, wake), 0.0f) << row.name;
        EXPECT_LE (peakIn (ran.left, firstAsleep, wake), floorLevel) << row.name;
        EXPECT_LE (peakIn (ran.right, firstAsleep, wake), floorLevel) << row.name;

        // Exact identity needs the reference's own tail to have run out to zero, and its lines
        // to have taken nothing else since (they hold 2.5 s), so that both hold nothing but
        // what keeps moving.
        const auto zeroSince = wake - (size_t) (2.6 * rate);
        ASSERT_EQ (peakIn (ran.left, zeroSince, wake) + peakIn (ran.right, zeroSince, wake), 0.0f)
            << row.name << ": the reference's tail had not run out";

        // It wakes in the block that brings the sound, and plays as the reference does until
        // it may fall asleep again, when its tail has died away.
        const auto woke = firstWhere (slept, false, wake);
        ASSERT_LT (woke, wake + (size_t) (2 * row.blockSize)) << row.name;
        const auto sleptAgain = firstWhere (slept, true, woke);
        EXPECT_GT (sleptAgain, woke + (size_t) (0.5 * rate)) << row.name;
        const auto difference = firstDifference (slept, ran, wake, sleptAgain);
        EXPECT_EQ (difference, sleptAgain) << row.name << ": differs " << (double) (difference - wake) / rate << " s after waking";
    }
}

TEST (Sleep, OnlyInputAndTailBelowTheFloorLetItSleep)
{
    struct Row
    {
        const char* name;
        std::function<float (int64_t)> after;
        bool sleeps;
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        { "silence", silence, true },
        { "DC at -100 dBFS", [] (int64_t) { return 1.0e-5f; }, false },
        { "DC at -126 dBFS", [] (int64_t) { return 5.0e-7f; }, true },
        { "noise peaking at -110 dBFS", [] (int64_t i) { return 6.0e-6f * noiseAt (i); }, false },
        { "denormals", [] (int64_t i) { return (i & 1) != 0 ? 1.0e-40f : -1.0e-40f; }, true },
        { "NaN", [nan] (int64_t) { return nan; }, true },
        { "infinity", [infinity] (int64_t i) { return (i & 1) != 0 ? infinity : -infinity; }, true },
    };
    for (const auto& row : rows)
    {
        constexpr int blockSize = 256;
        auto p = instance (blockSize, true);
        const auto take = play (*p, blockSize, { { 0.3, burst }, { 3.0, row.after } });
        const auto asleepFrom = std::find (take.asleep.begin(), take.asleep.end(), true) - take.asleep.begin();
        EXPECT_EQ (asleepFrom < (long) take.asleep.size(), row.sleeps) << row.name;
        for (auto i = (size_t) asleepFrom; i < take.left.size(); ++i)
            ASSERT_TRUE (take.left[i] == 0.0f && take.right[i] == 0.0f) << row.name << ": plays while asleep";
    }
}

// Whatever the host does to an instance while it sleeps, it plays on as one that never slept.
TEST (Sleep, HostCallsWhileAsleep)
{
    struct Row
    {
        const char* name;
        std::function<void (ZirlinAudioProcessor&)> call;
    };
    const Row rows[] = {
        { "prepared again", [] (ZirlinAudioProcessor& p) { p.prepareToPlay (rate, 256); } },
        { "prepared at another rate", [] (ZirlinAudioProcessor& p) { p.prepareToPlay (96000.0, 256); } },
        { "released", [] (ZirlinAudioProcessor& p) { p.releaseResources(); } },
        { "reset after a blow-up", [] (ZirlinAudioProcessor& p) { zirlin::dsp::EngineProbe::needsReset (ProcessorProbe::engine (p)) = true; } },
    };
    for (const auto& row : rows)
    {
        // The reference's tail has not run out: the call itself must leave both alike.
        auto script = [&row] (bool maySleep)
        {
            auto call = [&row, maySleep] (ZirlinAudioProcessor& p)
            {
                row.call (p);
                if (! maySleep)
                    ProcessorProbe::keepAwake (p);
            };
            return std::vector<Stretch> { { 0.4, burst }, { 2.0, silence }, { 0.5, silence, call }, { 1.0, toneAndNoise } };
        };
        auto sleeper = instance (256, true);
        auto reference = instance (256, false);
        const auto slept = play (*sleeper, 256, script (true));
        const auto ran = play (*reference, 256, script (false));
        const auto call = slept.starts[2];
        ASSERT_TRUE (slept.asleep[call - 1]) << row.name;
        EXPECT_EQ (firstDifference (slept, ran, call), slept.left.size()) << row.name;
    }
}

TEST (Sleep, TheEditorSeesLevelsFallToZeroAndNoEvents)
{
    constexpr int blockSize = 256;
    auto p = instance (blockSize, true);
    const auto beforeSleep = play (*p, blockSize, { { 0.4, burst }, { 1.5, silence } });
    ASSERT_TRUE (beforeSleep.asleep.back());

    auto levels = [&p]
    {
        std::vector<float> v { p->getInputLevel(), p->getWetLevel() };
        for (int b = 0; b < ZirlinAudioProcessor::numBands; ++b)
            v.push_back (p->getBandLevel (b));
        return v;
    };
    auto last = levels();
    juce::AudioBuffer<float> quiet (2, blockSize);
    for (int k = 0; k < (int) (8.0 * rate) / blockSize; ++k)
    {
        quiet.clear();
        processBlock (*p, quiet);
        const auto now = levels();
        for (size_t i = 0; i < now.size(); ++i)
            ASSERT_LE (now[i], last[i]) << "level " << i << ", block " << k;
        last = now;
    }
    for (size_t i = 0; i < last.size(); ++i)
        EXPECT_EQ (last[i], 0.0f) << "level " << i;
    EXPECT_TRUE (drainEvents (*p).empty());

    // Positions count every sample, asleep or not: a hit that wakes it is placed where it came.
    const auto position = ProcessorProbe::samplePosition (*p);
    auto hit = click (blockSize, 10, 0.5f);
    processBlock (*p, hit);
    const auto events = drainEvents (*p);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].samplePosition, position);
    EXPECT_GT (p->getInputLevel(), 0.4f);
}

TEST (Sleep, WithBirdsSingingSeededRendersRepeat)
{
    constexpr int blockSize = 128;
    auto render = []
    {
        auto p = std::make_unique<ZirlinAudioProcessor>();
        setRaw (*p, "birds", 0.8f);
        setRaw (*p, "chatter", 0.8f);
        setRaw (*p, "decay", 0.3f);
        p->seedBirdSong (11);
        p->prepareToPlay (rate, blockSize);
        return play (*p, blockSize, { { 1.5, toneAndNoise }, { 8.0, silence }, { 2.0, toneAndNoise } });
    };
    const auto first = render();
    const auto second = render();
    ASSERT_NE (std::find (first.asleep.begin(), first.asleep.end(), true), first.asleep.end());
    EXPECT_EQ (firstDifference (first, second, 0), first.left.size());
    ASSERT_EQ (first.events.size(), second.events.size());
    for (size_t i = 0; i < first.events.size(); ++i)
    {
        const auto& a = first.events[i];
        const auto& b = second.events[i];
        EXPECT_TRUE (a.kind == b.kind && a.level == b.level && a.frequency == b.frequency && a.generator == b.generator
                     && a.voice == b.voice && a.samplePosition == b.samplePosition) << "event " << i;
    }

    // The birds sing again once woken.
    const auto wake = (juce::int64) first.starts.back();
    EXPECT_GT (std::count_if (first.events.begin(), first.events.end(), [wake] (const zirlin::ListenEvent& e)
                              { return e.kind == zirlin::ListenEvent::birdNote && e.samplePosition >= wake; }), 0);
}
