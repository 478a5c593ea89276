// Scanning and opening the bundles, and what a host learns on opening them:
// name, MIDI, programs, tail, bus layouts.
#include "HostSupport.h"

using namespace zirlin::host;

namespace
{
class Scan : public testing::TestWithParam<Format> {};

void expectHostAnswers (juce::AudioPluginInstance& plugin, Format format)
{
    const auto& ref = reference();
    EXPECT_EQ (plugin.getName(), ref["name"].toString());
    EXPECT_FALSE (plugin.acceptsMidi());
    EXPECT_FALSE (plugin.producesMidi());
    EXPECT_FALSE (plugin.isMidiEffect());
    // A single program has no program-change parameter in VST3, so the framework's host shows
    // none; the wrapper still lists it in its unit information. LV2 lists it as one preset.
    const auto programName = ref["programName"].toString();
    EXPECT_FALSE (programName.isEmpty());
    if (format == Format::vst3)
    {
        EXPECT_EQ (plugin.getNumPrograms(), 0);
        EXPECT_EQ (vst3ProgramNames (plugin), juce::StringArray (programName));
    }
    else
    {
        EXPECT_EQ (plugin.getNumPrograms(), (int) ref["numPrograms"]);
        EXPECT_EQ (plugin.getProgramName (0), programName);
    }
    EXPECT_EQ (plugin.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin.getMainBusNumOutputChannels(), 2);

    // LV2 has no notion of a tail; VST3 carries it in samples at the current rate.
    if (format == Format::vst3)
    {
        plugin.prepareToPlay (48000.0, 512);
        EXPECT_NEAR (plugin.getTailLengthSeconds(), (double) ref["tailSeconds"], 1.0 / 48000.0);
        plugin.releaseResources();
    }
}
} // namespace

TEST_P (Scan, OpensColdAndWarmWithTheSameAnswers)
{
    const auto description = describe (GetParam());
    ASSERT_NE (description, nullptr);
    EXPECT_EQ (description->name, "zirlin-verb");
    EXPECT_FALSE (description->isInstrument);

    auto cold = open (GetParam());
    ASSERT_NE (cold, nullptr);
    expectHostAnswers (*cold, GetParam());

    // A second instance while the first lives, then one after both are gone.
    auto warm = open (GetParam());
    ASSERT_NE (warm, nullptr);
    expectHostAnswers (*warm, GetParam());
    cold = nullptr;
    warm = nullptr;
    auto again = open (GetParam());
    ASSERT_NE (again, nullptr);
    expectHostAnswers (*again, GetParam());
}

TEST_P (Scan, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    // An LV2 plug-in's ports are fixed in its manifest, so it offers stereo only.
    // A VST3 host switches buses on and off as it likes (the wrapper then feeds
    // silence or drops the output), so a disabled bus is never refused there.
    struct Row { Set in, out; bool vst3, lv2; };
    const Row rows[] = {
        { Set::mono(), Set::mono(), true, false },          { Set::stereo(), Set::stereo(), true, true },
        { Set::mono(), Set::stereo(), false, false },       { Set::stereo(), Set::mono(), false, false },
        { Set::disabled(), Set::stereo(), true, false },    { Set::stereo(), Set::disabled(), true, false },
        { Set::create5point1(), Set::create5point1(), false, false },
    };

    auto plugin = open (GetParam());
    ASSERT_NE (plugin, nullptr);
    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        const bool expected = GetParam() == Format::vst3 ? row.vst3 : row.lv2;
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), expected)
            << row.in.getDescription() << " -> " << row.out.getDescription();
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, Scan, testing::Values (Format::vst3, Format::lv2), testNameOf);
