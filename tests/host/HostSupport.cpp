// Plug-in loading, the reference answers and the block checks of the test host.
#include "HostSupport.h"

#include <cmath>
#include <cstdlib>

namespace zirlin::host
{
namespace
{
// Created on first use by formats() and dropped by FormatRelease after the last test; every test
// in the process shares these same format objects.
std::unique_ptr<juce::AudioPluginFormatManager> manager;

juce::AudioPluginFormatManager& formats()
{
    // The first call registers VST3 and then LV2; formatFor finds them again by these names.
    if (manager == nullptr)
    {
        manager = std::make_unique<juce::AudioPluginFormatManager>();
        manager->addFormat (new juce::VST3PluginFormat());
        manager->addFormat (new juce::LV2PluginFormat());
    }
    return *manager;
}

// The formats hold module handles and the LV2 world: let them go while the
// framework is still up, at the end of the run.
class FormatRelease : public testing::Environment
{
    // A global environment's TearDown runs once, after every test has finished.
    void TearDown() override { manager = nullptr; }
};
// Registered during static initialisation, so the environment exists before any test runs; gtest
// owns and deletes it.
[[maybe_unused]] testing::Environment* const formatRelease = testing::AddGlobalTestEnvironment (new FormatRelease());

juce::AudioPluginFormat& formatFor (Format f)
{
    const juce::String wanted = f == Format::vst3 ? "VST3" : "LV2";
    for (auto* format : formats().getFormats())
        if (format->getName() == wanted)
            return *format;
    // Unreachable while both formats are registered; builds without assertions fall back to the
    // first format added, VST3.
    jassertfalse;
    return *formats().getFormat (0);
}
} // namespace

const char* nameOf (Format f) { return f == Format::vst3 ? "VST3" : "LV2"; }

Format formatOf (juce::AudioPluginInstance& instance)
{
    // Any format name other than "VST3" is taken to be LV2.
    return instance.getPluginDescription().pluginFormatName == "VST3" ? Format::vst3 : Format::lv2;
}

std::string testNameOf (const testing::TestParamInfo<Format>& info) { return nameOf (info.param); }

std::unique_ptr<juce::PluginDescription> describe (Format f)
{
    auto& format = formatFor (f);
    juce::OwnedArray<juce::PluginDescription> found;
    if (f == Format::vst3)
    {
        format.findAllTypesForFile (found, ZIRLIN_VST3_BUNDLE);
    }
    else
    {
        // Only our bundle's folder, not the system's plug-ins.
        format.searchPathsForPlugins (juce::FileSearchPath (ZIRLIN_LV2_FOLDER), false, false);
        format.findAllTypesForFile (found, ZIRLIN_LV2_URI);
    }
    // Exactly one description must come back; none or several fail the test and return null, which
    // open() passes on unchanged.
    if (found.size() != 1)
    {
        ADD_FAILURE() << nameOf (f) << ": scan found " << found.size() << " plug-ins";
        return nullptr;
    }
    // removeAndReturn takes the description out of the OwnedArray, so it is not deleted along with
    // found.
    return std::unique_ptr<juce::PluginDescription> (found.removeAndReturn (0));
}

std::unique_ptr<juce::AudioPluginInstance> open (Format f, double sampleRate, int blockSize)
{
    auto description = describe (f);
    if (description == nullptr)
        return nullptr;
    juce::String error;
    auto instance = formats().createPluginInstance (*description, sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << nameOf (f) << ": " << error;
    return instance;
}

const juce::var& reference()
{
    // A static local: the reference tool runs at most once per process, and later calls return the
    // cached answer, which is a void var if the tool could not be started.
    static const juce::var answers = []
    {
        juce::ChildProcess tool;
        if (! tool.start (ZIRLIN_REFERENCE_TOOL, juce::ChildProcess::wantStdOut))
            return juce::var();
        const auto output = tool.readAllProcessOutput();
        return juce::JSON::parse (output);
    }();
    return answers;
}

bool quick()
{
    const char* value = std::getenv ("ZIRLIN_QUICK");
    // Any value that parses to a nonzero integer turns quick mode on; "0", an empty value or
    // non-numeric text leaves it off.
    return value != nullptr && juce::String (value).getIntValue() != 0;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Accumulates over repeated calls. Each of the first numSamples samples on each channel is counted
// as non-finite or as subnormal; only the remaining samples, zeros included, can raise the peak.
void Faults::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
        {
            const float v = x[i];
            if (! std::isfinite (v))
                ++nonFinite;
            else if (std::fpclassify (v) == FP_SUBNORMAL)
                ++subnormal;
            else
                peak = std::max (peak, std::abs (v));
        }
    }
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* x = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            x[i] = amplitude * (2.0f * random.nextFloat() - 1.0f);
    }
}

bool passesAudioThrough (juce::AudioPluginInstance& instance)
{
    // Eight blocks of 256 samples of seeded noise at 48 kHz are compared bit for bit, stopping at
    // the first difference. Resources are released on return, so the caller must prepare the
    // instance again.
    constexpr int n = 256;
    instance.prepareToPlay (48000.0, n);
    juce::AudioBuffer<float> buffer (2, n), input (2, n);
    juce::Random random (7);
    juce::MidiBuffer midi;
    bool identical = true;
    for (int block = 0; block < 8 && identical; ++block)
    {
        fillNoise (input, random, 0.5f);
        buffer.makeCopyOf (input, true);
        instance.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            identical = identical && std::equal (input.getReadPointer (c), input.getReadPointer (c) + n, buffer.getReadPointer (c));
    }
    instance.releaseResources();
    return identical;
}

juce::String hostIdOf (Format f, const juce::String& id)
{
    // VST3 gets the string hash, reinterpreted as unsigned and printed in decimal; LV2 gets the
    // prefix and bundle URI, joined at compile time as one literal, followed by ":" and the ID.
    return f == Format::vst3 ? juce::String ((juce::uint32) id.hashCode()) : "des:" ZIRLIN_LV2_URI ":" + id;
}

float randomGridValue (Format f, int index, juce::Random& random)
{
    const auto& ref = reference()["parameters"][index];
    const juce::NormalisableRange<float> range (ref["start"], ref["end"], ref["interval"], ref["skew"]);
    // The number of grid steps between the ends: for a range of 0 to 1 with interval 0.01, steps
    // is 100 and nextInt (101) picks one of the 101 values 0, 0.01 … 1.
    const int steps = juce::roundToInt ((range.end - range.start) / range.interval);
    const float plain = range.start + range.interval * (float) random.nextInt (steps + 1);
    // The LV2 host normalises linearly; VST3 carries the processor's own curve.
    return f == Format::vst3 ? range.convertTo0to1 (plain) : (plain - range.start) / (range.end - range.start);
}

juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance)
{
    const auto format = formatOf (instance);
    juce::Array<juce::AudioProcessorParameter*> result;
    // The outer loop over parameterIds fixes the processor's order whatever order the wrapper
    // lists; a parameter matching no ID, such as the bypass, is left out, and an ID with no match
    // shortens the result.
    for (auto* id : parameterIds)
        for (auto* p : instance.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                if (hosted->getParameterID() == hostIdOf (format, id))
                    result.add (p);
    return result;
}
} // namespace zirlin::host
