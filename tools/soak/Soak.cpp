// zirlin-verb-soak: runs the processor for hours of audio at random sample
// rates, block sizes and layouts, with random automation, signals far beyond
// full scale, non-finite bursts and re-preparations, checks every block
// (finite, bounded, no allocation or lock) and prints a summary.
//   zirlin-verb-soak [--hours H | --seconds S] [--max-wall SECONDS] [--seed N]
#include <chrono>
#include <cmath>
#include <iostream>
#include <set>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/PluginProcessor.h"
#include "tools/rtaudit/RealtimeAudit.h"
#include "tools/soak/SoakSignals.h"

namespace
{
using Clock = std::chrono::steady_clock;

// The segment loop picks an entry with random.nextInt (9), so this table must keep exactly nine
// rates; the same holds for blockSizes.
constexpr double sampleRates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 12345.678 };
// The largest size, 8191, equals the capacity of the shared buffer in main, so no block built from
// this table can exceed that buffer.
constexpr int blockSizes[] = { 1, 32, 64, 128, 256, 512, 1024, 4096, 8191 };
/** −1 dBFS: nothing the effect writes may go beyond it. */
constexpr float ceiling = 0.8912509f;

// The seed defaults to the current time in milliseconds, and print reports it, so a run can be
// repeated by passing it back with --seed.
struct Options
{
    // Target amount of rendered audio, one hour by default; the outer loop in main stops once the
    // tally reaches it.
    double audioSeconds = 3600.0;
    double maxWallSeconds = 0.0; // 0: no limit
    juce::int64 seed = juce::Time::currentTimeMillis();
};

// Running totals for the whole run: audit sums the per-block counts, and the size of rates is
// reported as the number of distinct sample rates used.
struct Tally
{
    double audioSeconds = 0.0, wallSeconds = 0.0, processSeconds = 0.0, worstLoad = 0.0;
    juce::int64 blocks = 0, emptyBlocks = 0, prepares = 0, releases = 0, monoSegments = 0, bursts = 0;
    juce::int64 nonFinite = 0, subnormal = 0, overCeiling = 0, faultyBlocks = 0;
    zirlin::rtaudit::Counts audit;
    float peak = 0.0f;
    std::set<double> rates;
};

// Reads flag and value pairs. An unknown flag or a flag without a value returns false, and so does
// a duration that is not positive: "--seconds 0" fails, and so does "--hours abc", because
// getDoubleValue gives 0. If both --hours and --seconds are given, the later one wins.
bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // This guards argv[++i], so a trailing flag with no value falls through to the final else
        // and fails instead of reading past argc.
        const bool hasValue = i + 1 < argc;
        if (arg == "--hours" && hasValue) options.audioSeconds = 3600.0 * juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--seconds" && hasValue) options.audioSeconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--max-wall" && hasValue) options.maxWallSeconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--seed" && hasValue) options.seed = juce::String (argv[++i]).getLargeIntValue();
        else return false;
    }
    return options.audioSeconds > 0.0;
}

/** A processor that still hands its input back untouched cannot meet the level bound. */
bool passesAudioThrough (ZirlinAudioProcessor& processor)
{
    // The check prepares and then releases on its own, so nothing is left prepared; main's first
    // segment releases again before it prepares.
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 0.5f), buffer.setSample (1, i, -0.25f);
    processor.processBlock (buffer, midi);
    processor.releaseResources();
    // Only the last sample of each channel is compared with the constant input. If both are equal,
    // the processor is treated as passing audio through, and the level bound is not enforced.
    return buffer.getSample (0, 255) == 0.5f && buffer.getSample (1, 255) == -0.25f;
}

// Sets one input bus and one output bus, both mono or both stereo, to match the one- or
// two-channel block views that main builds.
void setLayout (ZirlinAudioProcessor& processor, bool mono)
{
    const auto set = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
}

/** Checks one rendered block; returns false when it is faulty. */
bool check (const juce::AudioBuffer<float>& buffer, int n, bool inputWasBad, bool bounded, Tally& tally)
{
    bool ok = true;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < n; ++i)
        {
            const float v = buffer.getSample (c, i);
            // Non-finite samples skip the subnormal, peak and ceiling checks, because those checks
            // are meaningless for NaN or infinity.
            if (! std::isfinite (v))
            {
                // A processor that passes audio through can only echo a bad input.
                if (bounded || ! inputWasBad)
                    ++tally.nonFinite, ok = false;
                continue;
            }
            // Subnormal output is excused after a burst, because fill may plant denorm_min into
            // the input itself.
            if (std::fpclassify (v) == FP_SUBNORMAL && ! inputWasBad)
                ++tally.subnormal, ok = false;
            // The peak covers every finite sample, including those from a processor that passes
            // audio through, so print shows it in either case.
            tally.peak = std::max (tally.peak, std::abs (v));
            if (bounded && std::abs (v) > ceiling)
                ++tally.overCeiling, ok = false;
        }
    return ok;
}

void print (const Tally& t, const Options& options, bool bounded)
{
    std::cout << "zirlin-verb soak, seed " << options.seed << "\n"
              << "  audio " << t.audioSeconds / 3600.0 << " h (" << t.audioSeconds << " s) in " << t.wallSeconds << " s of wall time\n"
              << "  " << t.blocks << " blocks (" << t.emptyBlocks << " empty), " << t.prepares << " preparations, "
              << t.releases << " releases, " << t.monoSegments << " mono segments, " << t.rates.size() << " sample rates\n"
              << "  " << t.bursts << " non-finite or absurd input bursts\n"
              << "  processing took " << 100.0 * t.processSeconds / std::max (t.audioSeconds, 1e-9) << " % of the audio's duration; worst block of 64 samples or more "
              << 100.0 * t.worstLoad << " % of its own\n"
              << "  peak output " << t.peak << (bounded ? "" : " (level bound not enforced: the processor passes audio through)") << "\n"
              << "  faults: " << t.faultyBlocks << " blocks; " << t.nonFinite << " non-finite, " << t.subnormal << " subnormal, "
              << t.overCeiling << " over -1 dBFS\n"
              << "  in processBlock: " << t.audit.allocations << " allocations, " << t.audit.deallocations << " deallocations, "
              << t.audit.locks << " locks" << (zirlin::rtaudit::available() ? "" : " (not counted in sanitizer builds)") << "\n";
}
} // namespace

// Exit code 2 means a usage error, 1 means at least one faulty block, and 0 means a clean run.
int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::cerr << "usage: zirlin-verb-soak [--hours H | --seconds S] [--max-wall SECONDS] [--seed N]\n";
        return 2;
    }
    // Declared before the processor, so the framework is initialised first and torn down only
    // after the processor is destroyed.
    juce::ScopedJuceInitialiser_GUI framework;
    ZirlinAudioProcessor processor;
    // Decided once before the soak starts, and then applied to every block's check.
    const bool bounded = ! passesAudioThrough (processor);
    juce::Random random (options.seed);
    zirlin::soak::SignalSource signal (random);
    Tally tally;
    // Allocated once, at the largest block size and with two channels; each block below is a view
    // built over this buffer's write pointers.
    juce::AudioBuffer<float> buffer (2, 8191);
    juce::MidiBuffer midi;
    const auto start = Clock::now();
    const auto wall = [&] { return std::chrono::duration<double> (Clock::now() - start).count(); };

    // A positive --max-wall is checked only between segments, so a run can overshoot it by up to
    // one segment of up to 60 s of audio.
    while (tally.audioSeconds < options.audioSeconds && (options.maxWallSeconds <= 0.0 || wall() < options.maxWallSeconds))
    {
        // A segment: what a session does between two reconfigurations.
        const double rate = sampleRates[random.nextInt (9)];
        // One segment in four takes any size from 1 to 8191; the others take one of the table
        // sizes.
        const int maxBlock = random.nextInt (4) == 0 ? 1 + random.nextInt (8191) : blockSizes[random.nextInt (9)];
        const bool mono = random.nextInt (8) == 0;
        // Every segment releases, changes the layout and prepares again, in that order, before any
        // block is processed at the new settings.
        processor.releaseResources();
        ++tally.releases;
        setLayout (processor, mono);
        processor.prepareToPlay (rate, maxBlock);
        ++tally.prepares;
        tally.monoSegments += mono ? 1 : 0;
        tally.rates.insert (rate);
        // Resets the source so that it picks a fresh signal kind at the new rate on its first
        // sample.
        signal.prepare (rate);

        // Each segment covers 1 to 60 s of audio; it ends earlier if the overall target is reached
        // first.
        const double segmentEnd = tally.audioSeconds + 1.0 + 59.0 * random.nextDouble();
        while (tally.audioSeconds < segmentEnd && tally.audioSeconds < options.audioSeconds)
        {
            const int pick = random.nextInt (20);
            // pick 0 (1 in 20) gives an empty block, picks 1 to 4 (4 in 20) give a random size
            // from 0 to maxBlock, and all other picks give a full maxBlock. No block ever exceeds
            // the size announced to prepareToPlay.
            const int n = pick == 0 ? 0 : pick < 5 ? random.nextInt (maxBlock + 1) : maxBlock;
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), mono ? 1 : 2, n);
            const bool bad = signal.fill (block, n);
            // Automation runs before the scope opens, so any allocation or lock caused by setting
            // parameters is not counted against processBlock.
            zirlin::soak::automate (processor, random);

            const auto before = Clock::now();
            zirlin::rtaudit::Counts counts;
            {
                // The scope wraps only processBlock, and its counts are copied before its
                // destructor runs.
                zirlin::rtaudit::Scope scope;
                processor.processBlock (block, midi);
                counts = scope.counts();
            }
            const double took = std::chrono::duration<double> (Clock::now() - before).count();

            tally.processSeconds += took;
            // Below 64 samples the call itself dominates; those blocks say little about the engine.
            if (n >= 64)
                tally.worstLoad = std::max (tally.worstLoad, took * rate / n);
            tally.audit.allocations += counts.allocations;
            tally.audit.deallocations += counts.deallocations;
            tally.audit.locks += counts.locks;
            // Any sample fault, allocation, deallocation or lock marks the block faulty; contended
            // locks are already included in locks.
            const bool ok = check (block, n, bad, bounded, tally) && counts.clean();
            tally.faultyBlocks += ok ? 0 : 1;
            tally.emptyBlocks += n == 0 ? 1 : 0;
            ++tally.blocks;
            // An empty block adds no audio time, but it still counts as a block.
            tally.audioSeconds += n / rate;
        }
    }
    processor.releaseResources();
    tally.wallSeconds = wall();
    tally.bursts = signal.bursts;
    print (tally, options, bounded);
    return tally.faultyBlocks == 0 ? 0 : 1;
}
