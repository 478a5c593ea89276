// Proves that processBlock allocates and frees nothing. This file replaces the
// global operator new/delete and interposes the C allocator for the whole test
// binary; only calls made on a thread that has switched counting on are counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ProcessorTestSupport.h"
#include "dsp/Probes.h"

namespace
{
// A per-thread switch, so allocations made on other threads while a test runs are not counted.
thread_local bool countingHere = false;
// Shared count, reset by CountAllocations and read by the test on the thread that counts.
std::atomic<int> allocations { 0 };

// Every replaced allocator entry below calls this. Only calls on a thread whose switch is on are
// counted.
void noteAllocation()
{
    if (countingHere)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

// Scope guard. Construction zeroes the count and switches counting on for this thread; destruction
// switches it off, so only calls inside the scope are counted.
struct CountAllocations
{
    CountAllocations() { allocations = 0; countingHere = true; }
    ~CountAllocations() { countingHere = false; }
};
} // namespace

// Sanitizers bring allocators of their own; interposing beside them is not possible.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
extern "C"
{
// Glibc's internal allocator entry points. The replaced C functions forward to these so they reach
// the real allocator instead of calling themselves.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

// Defining the C allocator functions in the test binary puts them in place of the C library's.
// Allocations made from inside linked libraries are therefore counted as well.
void* malloc (size_t size) { noteAllocation(); return __libc_malloc (size); }
void* calloc (size_t count, size_t size) { noteAllocation(); return __libc_calloc (count, size); }
void* realloc (void* p, size_t size) { noteAllocation(); return __libc_realloc (p, size); }
void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
int posix_memalign (void** out, size_t alignment, size_t size)
{
    noteAllocation();
    *out = __libc_memalign (alignment, size);
    // posix_memalign reports failure through its return code. It returns ENOMEM when the
    // underlying allocator gave null.
    return *out != nullptr ? 0 : ENOMEM;
}
void free (void* p)
{
    // Freeing null is a no-op and is not counted; operator delete below follows the same rule.
    if (p != nullptr)
        noteAllocation();
    __libc_free (p);
}
}
// Marks that C-level calls are counted, so the first test can expect exact malloc counts.
#define ZIRLIN_COUNTS_MALLOC 1
#endif

// The replaced global new counts, then takes memory from malloc. When the C functions are also
// replaced, one new is counted twice: once here and once in malloc.
void* operator new (std::size_t size)
{
    noteAllocation();
    // A zero-size request must still give a distinct non-null pointer, so one byte is requested
    // instead.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    // On failure, the throwing form raises bad_alloc as the standard requires.
    throw std::bad_alloc();
}
// Array and sized forms forward to the plain ones, so each is counted through the same path.
void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    // The nothrow form returns null on failure instead of throwing.
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void operator delete (void* p) noexcept
{
    if (p != nullptr)
        noteAllocation();
    std::free (p);
}
void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept { operator delete (p); }

using namespace zirlin::test;

// Self-check of the counters. A new/delete pair counts at least 2, or 4 when malloc and free are
// counted too. A malloc/free pair counts exactly 2 when the C functions are replaced.
TEST (Realtime, TheCountersSeeAllocations)
{
    int byNew = 0, byMalloc = 0;
    {
        CountAllocations counting;
        delete new int (3);
        // exchange reads and resets in one step, so the malloc pair that follows is counted on its
        // own.
        byNew = allocations.exchange (0);
        std::free (std::malloc (16));
        byMalloc = allocations.load();
    }
    EXPECT_GE (byNew, 2);
#if ZIRLIN_COUNTS_MALLOC
    EXPECT_EQ (byMalloc, 2);
#else
    juce::ignoreUnused (byMalloc);
#endif
}

// Runs 60 blocks in stereo and in mono, with birds, chatter and sensitivity at maximum. Zero
// allocations are required across block sizes from 0 to 8192, above the 512 prepared, plus a NaN
// sample, jumps of four knobs and a forced engine reset.
TEST (Realtime, ProcessBlockNeverAllocates)
{
    for (int channels : { 2, 1 })
    {
        ZirlinAudioProcessor p;
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::mono());
            ASSERT_TRUE (p.setBusesLayout (layout));
        }
        setRaw (p, "birds", 1.0f);
        setRaw (p, "chatter", 1.0f);
        setRaw (p, "sensitivity", 1.0f);
        // A fixed seed makes the bird song the same on every run.
        p.seedBirdSong (9);
        p.prepareToPlay (48000.0, 512);

        // Buffers are made before counting starts; a host owns them too.
        const int sizes[] = { 512, 0, 1, 31, 100, 4096, 8192, 256 };
        std::vector<std::unique_ptr<juce::AudioBuffer<float>>> buffers;
        // Rounds cycle through the eight sizes; round 60 would be sizes[60 % 8] = sizes[4] = 100.
        for (int round = 0; round < 60; ++round)
            buffers.push_back (std::make_unique<juce::AudioBuffer<float>> (channels, sizes[round % 8]));

        juce::Random noise (1);
        juce::MidiBuffer midi;
        int total = 0;
        for (int round = 0; round < 60; ++round)
        {
            auto& b = *buffers[(size_t) round];
            // Input alternates every eight rounds: rounds 0–7 get a sine, rounds 8–15 noise, and
            // so on.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (c, i, (round / 8) % 2 == 0 ? 0.5f * std::sin (0.06f * (float) i) : noise.nextFloat() - 0.5f);
            // Round 20 has size sizes[4] = 100. The length check keeps a block of three or fewer
            // samples from being written past its end.
            if (round == 20 && b.getNumSamples() > 3)
                b.setSample (0, 3, std::nanf (""));
            if (round == 30)
                setRaw (p, "space", 0.9f), setRaw (p, "tone", 0.1f), setRaw (p, "mix", 1.0f), setRaw (p, "decay", 8.0f);
            if (round == 40)
                zirlin::dsp::EngineProbe::needsReset (ProcessorProbe::engine (p)) = true; // as after a blow-up: the next block resets the whole engine

            {
                // Only processBlock runs inside the counted scope. drainEvents builds a vector and
                // stays outside.
                CountAllocations counting;
                p.processBlock (b, midi);
                total += allocations.load();
            }
            if (round % 10 == 0)
                drainEvents (p);
        }
        EXPECT_EQ (total, 0) << channels << " channel(s)";
    }
}

// Falling asleep, sleeping through knob moves and a reset, waking, and falling asleep again.
TEST (Realtime, SleepingNeverAllocates)
{
    // No birds and decay at its 0.2 s minimum let the instance fall asleep soon after the sound
    // stops.
    ZirlinAudioProcessor p;
    quietBirds (p);
    setRaw (p, "decay", 0.2f);
    p.prepareToPlay (48000.0, 8192);

    const int sizes[] = { 512, 0, 1, 31, 100, 4096, 8192, 256 };
    std::vector<std::unique_ptr<juce::AudioBuffer<float>>> buffers;
    for (int round = 0; round < 400; ++round)
        buffers.push_back (std::make_unique<juce::AudioBuffer<float>> (2, sizes[round % 8]));

    juce::Random noise (2);
    juce::MidiBuffer midi;
    int total = 0, roundsAsleep = 0;
    for (int round = 0; round < 400; ++round)
    {
        auto& b = *buffers[(size_t) round];
        // Every round starts from zero, so the silent rounds feed true silence.
        b.clear();
        // Sound plays only in rounds 0–7 and 200–207. The silence in between lets the instance
        // fall asleep, and round 200 wakes it.
        const auto sounding = round < 8 || (round >= 200 && round < 208);
        for (int c = 0; c < 2 && sounding; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, noise.nextFloat() - 0.5f);
        // The knob moves at round 120 and the reset at round 150 land in the silence, while the
        // instance is expected to be asleep.
        if (round == 120)
            setRaw (p, "space", 0.9f), setRaw (p, "tone", 0.1f), setRaw (p, "mix", 1.0f);
        if (round == 150)
            zirlin::dsp::EngineProbe::needsReset (ProcessorProbe::engine (p)) = true;
        {
            CountAllocations counting;
            p.processBlock (b, midi);
            total += allocations.load();
        }
        // Counts rounds that end asleep. More than 100 of 400 shows the sleeping path was what ran
        // without allocating.
        roundsAsleep += ProcessorProbe::isAsleep (p) ? 1 : 0;
        drainEvents (p);
    }
    EXPECT_GT (roundsAsleep, 100);
    EXPECT_EQ (total, 0);
}
