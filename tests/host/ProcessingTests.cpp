// Rendering through the wrappers: every sample rate and block size, odd
// blocks, automation at audio rate, and a long silence after loud noise.
#include "HostSupport.h"

#include <algorithm>
#include <chrono>

using namespace zirlin::host;

namespace
{
// The three fixtures are identical apart from their names, which keep the suites apart in the test
// listing and in the instantiations at the end of the file.
class Processing : public testing::TestWithParam<Format> {};
class Automation : public testing::TestWithParam<Format> {};
class Silence : public testing::TestWithParam<Format> {};

/** Renders blocks of noise of the given sizes; `beforeBlock` may automate. */
template <typename SizeOf, typename BeforeBlock>
Faults render (juce::AudioPluginInstance& plugin, int numBlocks, SizeOf sizeOf, float amplitude, juce::Random& random,
               BeforeBlock beforeBlock)
{
    // Faults accumulate over every block. Each block is a view onto the first n samples of
    // storage, so a size above 16384 would overrun it; the largest used here is 8191.
    Faults faults;
    juce::AudioBuffer<float> storage (2, 16384);
    juce::MidiBuffer midi;
    for (int block = 0; block < numBlocks; ++block)
    {
        const int n = sizeOf (block);
        juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), 2, n);
        fillNoise (buffer, random, amplitude);
        // Noise is written first, so whatever beforeBlock sets applies to the very block that is
        // processed next.
        beforeBlock (block);
        plugin.processBlock (buffer, midi);
        faults.add (buffer, n);
    }
    return faults;
}

Faults renderNoise (juce::AudioPluginInstance& plugin, int numBlocks, int blockSize, juce::Random& random)
{
    // Full-scale noise in blocks of a fixed size, with no automation.
    return render (plugin, numBlocks, [=] (int) { return blockSize; }, 1.0f, random, [] (int) {});
}

void expectClean (const Faults& faults, bool bounded, const std::string& where)
{
    EXPECT_EQ (faults.nonFinite, 0) << where;
    EXPECT_EQ (faults.subnormal, 0) << where;
    // The peak is held to the ceiling only once the processor has stopped passing its input
    // through, because noise at full scale would exceed −1 dBFS.
    if (bounded)
    {
        EXPECT_LE (faults.peak, outputCeiling) << where;
    }
}

std::string describeCase (double rate, int block, bool released)
{
    return juce::String (rate).toStdString() + " Hz, " + std::to_string (block) + " samples"
         + (released ? ", released before preparing" : ", prepared again");
}
} // namespace

TEST_P (Processing, EverySampleRateAndBlockSize)
{
    // 12345.678 is a deliberately non-standard rate; the quick list keeps it along with the
    // extremes.
    std::vector<double> rates { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 12345.678 };
    std::vector<int> blocks { 1, 32, 64, 128, 256, 512, 1024, 8191 };
    if (quick())
    {
        rates = { 12345.678, 44100.0, 96000.0, 384000.0 };
        blocks = { 1, 64, 1024, 8191 };
    }

    auto plugin = open (GetParam());
    ASSERT_NE (plugin, nullptr);
    const bool bounded = ! passesAudioThrough (*plugin);
    juce::Random random (11);
    // release flips after every variant, and each rate and block pair has two variants, so each
    // pair is first prepared again directly and then released before preparing.
    bool release = false;
    for (double rate : rates)
        for (int block : blocks)
            for (int variant = 0; variant < 2; ++variant, release = ! release)
            {
                if (release)
                    plugin->releaseResources();
                plugin->prepareToPlay (rate, block);
                expectClean (renderNoise (*plugin, 10, block, random), bounded, describeCase (rate, block, release));
            }
    plugin->releaseResources();
}

TEST_P (Processing, EmptyAndRandomlySizedBlocks)
{
    auto plugin = open (GetParam());
    ASSERT_NE (plugin, nullptr);
    const bool bounded = ! passesAudioThrough (*plugin);
    juce::Random random (12);

    plugin->prepareToPlay (48000.0, 512);
    // Even-numbered blocks carry zero samples, so ten empty calls alternate with ten full
    // 512-sample ones.
    expectClean (render (*plugin, 20, [] (int block) { return block % 2 == 0 ? 0 : 512; }, 1.0f, random, [] (int) {}),
                 bounded, "blocks of 0 samples between full ones");
    plugin->releaseResources();

    plugin->prepareToPlay (48000.0, 8191);
    juce::Random sizes (13);
    // nextInt (8192) gives 0 to 8191, never more than the prepared size.
    expectClean (render (*plugin, quick() ? 60 : 300, [&] (int) { return sizes.nextInt (8192); }, 1.0f, random, [] (int) {}),
                 bounded, "random sizes from 0 to 8191");
    plugin->releaseResources();
}

// VST3 forbids a host to exceed the block size it set up, and the framework's
// VST3 wrapper copies input into scratch buffers of exactly that size: a longer
// block overruns them before the processor is called. Only LV2 can be asked.
TEST_P (Processing, BlocksTwiceThePreparedSize)
{
    if (GetParam() == Format::vst3)
        GTEST_SKIP() << "the VST3 wrapper's scratch buffers hold only the prepared block size";

    auto plugin = open (GetParam());
    ASSERT_NE (plugin, nullptr);
    const bool bounded = ! passesAudioThrough (*plugin);
    juce::Random random (16);
    plugin->prepareToPlay (48000.0, 512);
    // Each block holds 1024 samples while only 512 were prepared.
    expectClean (renderNoise (*plugin, 20, 1024, random), bounded, "blocks twice the prepared size");
    plugin->releaseResources();
}

TEST_P (Automation, EveryParameterAtAudioRate)
{
    const double rate = 48000.0;
    const double seconds = quick() ? 2.0 : 10.0;
    auto plugin = open (GetParam());
    ASSERT_NE (plugin, nullptr);
    const bool bounded = ! passesAudioThrough (*plugin);
    const auto parameters = ownParameters (*plugin);
    juce::Random random (14);

    for (int interval : { 1, 32, 100 })
    {
        plugin->prepareToPlay (rate, interval);
        // For example, 2 quick seconds at 48 kHz give 96000 blocks at an interval of 1, 3000 at 32
        // and 960 at 100.
        const int numBlocks = (int) (seconds * rate / interval);
        // Mostly hard jumps between the ends of every range, every third block random values.
        const auto automate = [&] (int block)
        {
            for (auto* p : parameters)
                p->setValue (block % 3 == 2 ? random.nextFloat() : (float) (block % 2));
        };
        expectClean (render (*plugin, numBlocks, [=] (int) { return interval; }, 1.0f, random, automate), bounded,
                     "parameters changed every " + std::to_string (interval) + " samples");
        plugin->releaseResources();
    }
}

TEST_P (Silence, SettlesToQuietWithoutSubnormalsOrSlowdown)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    // 48000 / 256 is 187.5, truncated here to 187 blocks per second.
    constexpr int blocksPerSecond = (int) rate / blockSize;
    auto plugin = open (GetParam());
    ASSERT_NE (plugin, nullptr);
    auto parameters = ownParameters (*plugin);
    // ownParameters returns the processor's order, so indices 0 and 1 are space and decay, both
    // set to the top of their ranges before preparing.
    parameters[0]->setValueNotifyingHost (1.0f); // space
    parameters[1]->setValueNotifyingHost (1.0f); // decay
    plugin->prepareToPlay (rate, blockSize);

    juce::Random random (15);
    // 374 loud blocks, then 11407 silent ones.
    const int loudBlocks = 2 * blocksPerSecond;
    const int silentBlocks = 61 * blocksPerSecond;
    std::vector<double> microseconds ((size_t) (loudBlocks + silentBlocks));
    Faults silent, last;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < loudBlocks + silentBlocks; ++block)
    {
        if (block < loudBlocks)
            fillNoise (buffer, random, 1.0f);
        else
            buffer.clear();
        const auto start = std::chrono::steady_clock::now();
        plugin->processBlock (buffer, midi);
        microseconds[(size_t) block] = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
        if (block >= loudBlocks)
            silent.add (buffer, blockSize);
        // Only the final 187 blocks, those after 60 s of silence, count towards this peak.
        if (block >= loudBlocks + 60 * blocksPerSecond)
            last.add (buffer, blockSize);
    }
    plugin->releaseResources();

    EXPECT_EQ (silent.nonFinite, 0);
    EXPECT_EQ (silent.subnormal, 0);
    EXPECT_LT (last.peak, 1.32e-4f) << "still sounding after 60 s of silence";

    // Subnormal arithmetic costs tens of times more: a tail decaying into that
    // range would show as blocks far slower than the loud ones.
    const auto median = [&] (int from, int to)
    {
        std::vector<double> part (microseconds.begin() + from, microseconds.begin() + to);
        // With an even count this takes the upper of the two middle values.
        std::nth_element (part.begin(), part.begin() + (long) part.size() / 2, part.end());
        return part[part.size() / 2];
    };
    // The first half second of loud blocks (93) is left out; the late median covers the final 1870
    // silent blocks.
    const double loud = median (blocksPerSecond / 2, loudBlocks);
    const double late = median (loudBlocks + silentBlocks - 10 * blocksPerSecond, loudBlocks + silentBlocks);
    // For example, a loud median of 10 µs lets the late median reach 49.99 µs; the added 20 µs
    // keeps very short loud times from making the bound too tight.
    EXPECT_LT (late, 3.0 * loud + 20.0) << "median block time " << loud << " us loud, " << late << " us late in the silence";
}

// Each suite runs once for VST3 and once for LV2, named after the format by testNameOf.
INSTANTIATE_TEST_SUITE_P (Formats, Processing, testing::Values (Format::vst3, Format::lv2), testNameOf);
INSTANTIATE_TEST_SUITE_P (Formats, Automation, testing::Values (Format::vst3, Format::lv2), testNameOf);
INSTANTIATE_TEST_SUITE_P (Formats, Silence, testing::Values (Format::vst3, Format::lv2), testNameOf);
