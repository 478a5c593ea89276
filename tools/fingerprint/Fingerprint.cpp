// Prints a hash of the processor's output bits for a fixed script of input,
// knob movements, sample rates, layouts and block sizes. Work on the audio path
// that is meant to leave the sound alone must leave this hash unchanged. Every
// processor gives the same hash: the script's sines are the engine's own, which
// do not depend on the processor as the library's do, and either build of the
// engine (first line; --build picks one) computes the same bits.
//   build/tools/zirlin-verb-fingerprint [seconds] [--build baseline|avx2]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dsp/CpuDispatch.h"
#include "dsp/math/InlineSinCos.h"
#include "plugin/PluginProcessor.h"

namespace
{
struct Fnv
{
    uint64_t value = 1469598103934665603ull;

    void add (const float* data, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            uint32_t bits;
            std::memcpy (&bits, data + i, sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                value ^= (bits >> (8 * b)) & 0xffu;
                value *= 1099511628211ull;
            }
        }
    }
};

struct Case
{
    double rate;
    int channels;
    int blockSize;
};

float sine (float x) { return zirlin::dsp::inlineSin (x); }

float input (int channel, int64_t i, double rate, juce::Random& noise)
{
    const auto t = (float) ((double) i / rate);
    const auto burst = std::fmod (t, 0.37f) < 0.04f ? 0.6f * (noise.nextFloat() - 0.5f) : 0.0f;
    const auto tone = sine (6.2831855f * std::fma (90.0f, sine (0.5f * t), 180.0f) * t);
    return std::fma (0.25f, tone, burst * (channel == 0 ? 1.0f : 0.7f));
}

uint64_t run (const Case& c, double seconds)
{
    ZirlinAudioProcessor processor;
    if (c.channels == 1)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        processor.setBusesLayout (layout);
    }
    processor.seedBirdSong (7);
    // Written straight into the parameters' raw values, as a host's automation is.
    const auto setRaw = [&processor] (const char* id, float value)
    { processor.parameterStore().getRawParameterValue (id)->store (value); };
    processor.prepareToPlay (c.rate, c.blockSize);

    juce::AudioBuffer<float> block (c.channels, c.blockSize);
    juce::MidiBuffer midi;
    juce::Random noise (3);
    Fnv hash;
    int64_t position = 0;
    const auto total = (int64_t) (seconds * c.rate);
    for (int b = 0; position < total; ++b)
    {
        // Knobs hold still for a while, then sweep, so both steady and ramping chunks run.
        if ((b / 40) % 2 == 1)
        {
            const auto phase = 0.05f * (float) b;
            setRaw ("space", std::fma (0.45f, sine (phase), 0.5f));
            setRaw ("decay", std::fma (2.5f, sine (1.3f * phase), 3.0f));
            setRaw ("tone", std::fma (0.45f, sine (0.7f * phase), 0.5f));
            setRaw ("birds", std::fma (0.4f, sine (1.7f * phase), 0.6f));
            setRaw ("chatter", std::fma (0.5f, sine (0.9f * phase), 0.5f));
            setRaw ("sensitivity", std::fma (0.5f, sine (0.4f * phase), 0.5f));
            setRaw ("mix", std::fma (0.5f, sine (1.1f * phase), 0.5f));
        }
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.blockSize; ++i)
                block.setSample (ch, i, input (ch, position + i, c.rate, noise));
        processor.processBlock (block, midi);
        for (int ch = 0; ch < c.channels; ++ch)
            hash.add (block.getReadPointer (ch), c.blockSize);
        position += c.blockSize;
    }
    return hash.value;
}
} // namespace

int main (int argc, char** argv)
{
    using zirlin::dsp::cpu::Build;
    auto seconds = 20.0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--build" && i + 1 < argc)
        {
            const std::string build = argv[++i];
            if ((build != "baseline" && build != "avx2") || ! zirlin::dsp::cpu::useBuild (build == "avx2" ? Build::avx2 : Build::baseline))
            {
                std::fprintf (stderr, "this processor cannot run the %s build\n", build.c_str());
                return 2;
            }
        }
        else
        {
            seconds = std::atof (arg.c_str());
        }
    }
    std::printf ("build %s\n", zirlin::dsp::cpu::activeBuild() == Build::avx2 ? "avx2" : "baseline");
    const Case cases[] { { 44100.0, 2, 512 }, { 48000.0, 2, 100 }, { 96000.0, 2, 64 },
                         { 48000.0, 1, 256 }, { 22050.0, 2, 31 } };
    uint64_t all = 0;
    for (const auto& c : cases)
    {
        const auto h = run (c, seconds);
        std::printf ("%8.0f Hz  %d ch  block %4d  %016llx\n", c.rate, c.channels, c.blockSize, (unsigned long long) h);
        all = all * 31 + h;
    }
    std::printf ("all %016llx\n", (unsigned long long) all);
    return 0;
}
