// Real-time safety through the wrappers: while the plug-in processes on an
// audio thread, every heap call and mutex lock made from the plug-in's code on
// that thread is counted, block by block, and traced to the function making it.
#include "HostSupport.h"

#include <map>
#include <thread>

#include "tools/rtaudit/RealtimeAudit.h"

using namespace zirlin::host;
namespace rtaudit = zirlin::rtaudit;

namespace
{
// Fixture parameterised by plug-in format; the instantiation at the end runs each of its tests
// once for vst3 and once for lv2.
class Realtime : public testing::TestWithParam<Format> {};

/** Calls the framework itself makes on the audio thread, identical in every
    JUCE 7.0.5 plug-in and out of this project's reach. Anything else fails. */
struct FrameworkCall { const char* function; const char* kinds; const char* why; };
// Each entry excuses calls of the listed kinds ('a' allocation, 'd' deallocation, 'l' lock, as
// judge labels them) whose resolved caller name contains the entry's function text. One function
// may appear twice, with different kinds and reasons, and each is tallied apart.
constexpr FrameworkCall frameworkCalls[] = {
    { "juce::JuceVST3Component::processAudio<float>(", "l", "holds the processor's callback lock around processBlock" },
    { "juce::JuceVST3Component::processAudio<float>(", "ad", "copies each input bus's channel mapping, a std::vector, every block" },
    { "juce::lv2_client::LV2PluginInstance::run(", "l", "holds the processor's callback lock around processBlock" },
    { "juce::AudioProcessorParameter::sendValueChangedMessageToListeners(", "l", "locks its listener list on every parameter change" },
    { "juce::AudioProcessorValueTreeState::ParameterAdapter::parameterValueChanged(", "l", "locks its listener list on every parameter change" },
};

// The VST3 wrapper keeps a thread_local flag; the first time a thread touches
// it the dynamic linker allocates that thread's copy. Once per thread.
constexpr FrameworkCall threadLocalSetUp { "the dynamic linker", "a", "allocates a thread's copy of the wrapper's thread_local on first use" };

// Linear scan where the first match wins: the entry's text must occur somewhere in the resolved
// name, and the kind letter must be among its kinds. The trailing "(" in each entry means a longer
// name that only shares the prefix does not match. Null means nothing excuses the call, and judge
// then reports it.
const FrameworkCall* frameworkCallFor (const std::string& function, char kind)
{
    for (const auto& call : frameworkCalls)
        if (function.find (call.function) != std::string::npos && std::strchr (call.kinds, kind) != nullptr)
            return &call;
    return nullptr;
}

/** Per-block records of a run on its own thread; the host automates between blocks when asked. */
std::vector<rtaudit::Record> auditBlocks (juce::AudioPluginInstance& plugin, int numBlocks, int blockSize, bool automate)
{
    // One record per block, indexed by block number. Only the audio thread writes the slots, and
    // the caller reads them after the join, so no locking is needed.
    std::vector<rtaudit::Record> perBlock ((size_t) numBlocks);
    // Gathered on the calling thread before the audio thread starts, so any heap use here falls
    // outside the audited scope.
    const auto parameters = ownParameters (plugin);
    std::thread audio ([&]
    {
        // Buffer, MIDI buffer and generator are built before the scope opens, so their allocations
        // are never counted. Seed 31 repeats the same noise and automation on every run.
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (31);
        // The host's own calls (this executable) are not the plug-in's.
        rtaudit::Scope scope (rtaudit::Callers::outsideThisExecutable);
        // Per block: noise, optional automation, reset, process, record. The reset comes directly
        // before processBlock, so each record covers that one call and not the steps before it.
        for (int block = 0; block < numBlocks; ++block)
        {
            fillNoise (buffer, random, 0.5f);
            if (automate)
                for (auto* p : parameters)
                    p->setValue (random.nextFloat());
            scope.reset();
            plugin.processBlock (buffer, midi);
            perBlock[(size_t) block] = scope.recorded();
        }
    });
    // Joined before returning; the lambda holds perBlock, parameters and the arguments by
    // reference.
    audio.join();
    return perBlock;
}

// Result of judge: how many blocks had unexcused calls, the report of the first such block, and a
// count per excused framework call.
struct Verdict
{
    int faultyBlocks = 0;
    std::string firstFault;
    std::map<std::string, std::uint64_t> frameworkTotals;
};

// Two passes. The first collects each distinct caller address over all blocks, only the first
// maxCallers per block being stored, and resolves them all in one functionsAt call. The second
// pass classifies every call.
Verdict judge (const std::vector<rtaudit::Record>& perBlock)
{
    std::vector<const void*> addresses;
    for (const auto& record : perBlock)
        for (int i = 0; i < std::min (record.numCalls, rtaudit::Record::maxCallers); ++i)
            if (std::find (addresses.begin(), addresses.end(), record.callers[i]) == addresses.end())
                addresses.push_back (record.callers[i]);
    const auto names = rtaudit::functionsAt (addresses);
    // Looks up a name by the address's position in addresses. Every address asked for was inserted
    // in the first pass, so the find never reaches end. Example: callers A, B, A give addresses
    // [A, B], and A maps to names[0].
    const auto nameOf = [&] (const void* a) { return names[(size_t) (std::find (addresses.begin(), addresses.end(), a) - addresses.begin())]; };

    Verdict verdict;
    for (size_t block = 0; block < perBlock.size(); ++block)
    {
        const auto& record = perBlock[block];
        std::string faults;
        // Calls past maxCallers have no recorded caller, so they cannot be excused and the block
        // fails outright.
        if (record.numCalls > rtaudit::Record::maxCallers)
            faults += "  more calls than can be traced: " + std::to_string (record.numCalls) + "\n";
        // A contended lock fails the block whoever took it.
        if (record.counts.contendedLocks > 0)
            faults += "  waited for a lock another thread held\n";
        for (int i = 0; i < std::min (record.numCalls, rtaudit::Record::maxCallers); ++i)
        {
            const auto function = nameOf (record.callers[i]);
            // A caller inside the dynamic linker is excused only for an allocation, and only until
            // the thread-local key appears in frameworkTotals. So one linker allocation passes per
            // judged run, and any later one is reported.
            const bool fromLinker = rtaudit::describe (record.callers[i]).find ("/ld-linux") != std::string::npos;
            const auto* known = fromLinker ? (record.kinds[i] == 'a' && verdict.frameworkTotals.count (threadLocalSetUp.why) == 0
                                                  ? &threadLocalSetUp : nullptr)
                                           : frameworkCallFor (function, record.kinds[i]);
            // The thread-local entry is keyed by its reason alone; other entries by function plus
            // reason, so the lock and the copy in the same function count separately.
            if (known == &threadLocalSetUp)
                verdict.frameworkTotals[known->why]++;
            else if (known != nullptr)
                verdict.frameworkTotals[std::string (known->function) + " " + known->why]++;
            else
                faults += std::string ("  ") + (record.kinds[i] == 'a' ? "allocation" : record.kinds[i] == 'd' ? "deallocation" : "lock")
                        + " in " + function + " (" + rtaudit::describe (record.callers[i]) + ")\n";
        }
        // Post-increment: only the first faulty block sees 0 and stores its text; later ones just
        // raise the count. Example: faulty blocks 3 and 7 give faultyBlocks 2 and a firstFault
        // beginning "block 3:".
        if (! faults.empty() && verdict.faultyBlocks++ == 0)
            verdict.firstFault = "block " + std::to_string (block) + ":\n" + faults;
    }
    return verdict;
}
} // namespace

TEST_P (Realtime, NoAllocationOrLockOfItsOwnInAnyBlock)
{
    if (! rtaudit::available())
        GTEST_SKIP() << "allocation hooks are compiled out in sanitizer builds";

    auto plugin = open (GetParam());
    ASSERT_NE (plugin, nullptr);
    // Four runs of 500 blocks at 48 kHz: automation off and on, each at 32 and 256 samples. Each
    // run gets its own prepareToPlay and releaseResources.
    for (bool automate : { false, true })
        for (int blockSize : { 32, 256 })
        {
            plugin->prepareToPlay (48000.0, blockSize);
            const auto verdict = judge (auditBlocks (*plugin, 500, blockSize, automate));
            plugin->releaseResources();

            const auto where = std::to_string (blockSize) + "-sample blocks" + (automate ? " with automation" : "");
            EXPECT_EQ (verdict.faultyBlocks, 0) << where << "\n" << verdict.firstFault;
            // Excused calls are printed for each configuration, not asserted. This nameOf takes
            // the format, not judge's local lambda.
            std::cout << nameOf (GetParam()) << ", " << where << ": framework calls in 500 blocks\n";
            for (const auto& [call, count] : verdict.frameworkTotals)
                std::cout << "  " << count << " x " << call << "\n";
        }
}

INSTANTIATE_TEST_SUITE_P (Formats, Realtime, testing::Values (Format::vst3, Format::lv2), testNameOf);
