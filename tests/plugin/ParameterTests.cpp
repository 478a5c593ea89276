// The parameter set as hosts see it, and the processor's answers to hosts.
#include <gtest/gtest.h>

#include "plugin/ParameterText.h"
#include "plugin/PluginProcessor.h"

namespace
{
// Looks up a parameter by ID in the processor's parameter store and casts it to the float type.
// The result is dereferenced directly, so callers pass only IDs from the parameter table.
juce::AudioParameterFloat& parameter (ZirlinAudioProcessor& p, const char* id)
{
    return *dynamic_cast<juce::AudioParameterFloat*> (p.parameterStore().getParameter (id));
}
} // namespace

// Checks each parameter, in the order hosts see them, against its row. The row gives the ID,
// version hint 2, display name, an empty unit label, range start and end, a 0.001 step, skew and
// default value.
TEST (Parameters, TableOfIdsNamesRangesAndDefaults)
{
    // skew is the range's skew factor, where 1.0 means linear travel. Decay is the only row that
    // is not linear.
    struct Row { const char* id; const char* name; float start, end, skew, defaultValue; };
    const Row rows[] = {
        { "space", "Space", 0.0f, 1.0f, 1.0f, 0.5f },
        { "decay", "Decay", 0.2f, 12.0f, 0.4126755f, 2.4f },
        { "tone", "Tone", 0.0f, 1.0f, 1.0f, 0.5f },
        { "birds", "Birds", 0.0f, 1.0f, 1.0f, 0.5f },
        { "chatter", "Chatter", 0.0f, 1.0f, 1.0f, 0.5f },
        { "sensitivity", "Sensitivity", 0.0f, 1.0f, 1.0f, 0.5f },
        { "mix", "Mix", 0.0f, 1.0f, 1.0f, 0.34f },
    };

    ZirlinAudioProcessor processor;
    const auto& params = processor.getParameters();
    // ASSERT rather than EXPECT, because the loop pairs parameters with rows by index and a
    // different count would read past the table.
    ASSERT_EQ (params.size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        const auto& row = rows[i];
        // Parameters are matched to rows by position, so the order of getParameters() is part of
        // what is checked.
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getVersionHint(), 2);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_TRUE (p->getLabel().isEmpty());
        EXPECT_EQ (p->range.start, row.start);
        EXPECT_EQ (p->range.end, row.end);
        EXPECT_EQ (p->range.interval, 0.001f);
        EXPECT_EQ (p->range.skew, row.skew);
        // The streamed ID names the failing row.
        EXPECT_FLOAT_EQ (p->get(), row.defaultValue) << row.id;
    }
    // The decay skew puts 2.4 s at the middle of the control's travel.
    EXPECT_NEAR (parameter (processor, "decay").convertTo0to1 (2.4f), 0.5f, 1e-6f);
}

// Checks the three text formatters directly. Where a value survives the 0.001 grid, it also checks
// the text a host gets back for the normalised value.
TEST (Parameters, ValueTexts)
{
    struct Row { const char* id; float value; const char* text; };
    const Row rows[] = {
        { "space", 0.5f, "50 %" }, { "mix", 0.34f, "34 %" }, { "tone", 1.0f, "100 %" }, { "birds", 0.0f, "0 %" },
        { "decay", 0.25f, "250 ms" }, { "decay", 0.999f, "999 ms" }, { "decay", 0.9996f, "1000 ms" },
        { "decay", 1.0f, "1.00 s" }, { "decay", 2.4f, "2.40 s" }, { "decay", 9.99f, "9.99 s" },
        { "decay", 10.0f, "10.0 s" }, { "decay", 12.0f, "12.0 s" },
        { "sensitivity", 0.0f, "-30 dB" }, { "sensitivity", 0.5f, "-50 dB" }, { "sensitivity", 1.0f, "-70 dB" },
    };

    ZirlinAudioProcessor processor;
    for (const auto& row : rows)
    {
        const juce::String id (row.id);
        // The formatter is chosen by ID: decay reads as time, sensitivity as a level in dB, and
        // every other parameter as a percent. In the rows, sensitivity 0 → "-30 dB" and 1 → "-70
        // dB"; decay below 1 s is in ms, from 1 s two decimals, from 10 s one decimal. The row
        // 0.9996 → "1000 ms" shows rounding can reach 1000 without switching unit.
        const auto text = id == "decay" ? zirlin::ParameterText::timeToText (row.value)
                        : id == "sensitivity" ? zirlin::ParameterText::thresholdToText (row.value)
                        : zirlin::ParameterText::percentToText (row.value);
        EXPECT_EQ (text, row.text) << row.id << " " << row.value;

        // Hosts ask with normalised values, which snap to the 0.001 grid first.
        auto& p = parameter (processor, row.id);
        // A reference to the base class, so the text comes through the interface a host holds.
        const juce::AudioProcessorParameter& asHostSeesIt = p;
        // The round trip snaps to the 0.001 grid counted from the range start. For decay 0.9996,
        // that is 0.2 + 0.001 × round(799.6) = 1.0. Such a row no longer equals itself and skips
        // the host check.
        const float snapped = p.convertFrom0to1 (p.convertTo0to1 (row.value));
        if (snapped == row.value)
        {
            EXPECT_EQ (asHostSeesIt.getText (p.convertTo0to1 (row.value), 100), row.text) << row.id << " " << row.value;
        }
    }
}

// Typed text is parsed through the host interface. Units are optional and case does not matter
// ("800MS"). For percent parameters, "50" and "0.5" both give 0.5 while "1" gives 1.0 and "1 %"
// gives 0.01. Sensitivity accepts "50 dB" as 0.5 and clamps out-of-range levels: "-20" → 0, "-90"
// → 1.
TEST (Parameters, TypedTexts)
{
    struct Row { const char* id; const char* text; float value; };
    const Row rows[] = {
        { "space", "50", 0.5f }, { "space", "50 %", 0.5f }, { "space", "0.5", 0.5f }, { "space", "1", 1.0f },
        { "space", "1 %", 0.01f }, { "mix", "34 %", 0.34f },
        { "decay", "250 ms", 0.25f }, { "decay", "2.5", 2.5f }, { "decay", "2.5 s", 2.5f }, { "decay", "800MS", 0.8f },
        { "sensitivity", "-50 dB", 0.5f }, { "sensitivity", "-50", 0.5f }, { "sensitivity", "50 dB", 0.5f },
        { "sensitivity", "-20", 0.0f }, { "sensitivity", "-90", 1.0f },
        // A decimal comma reads as a point.
        { "decay", "2,5 s", 2.5f }, { "decay", "2,5", 2.5f }, { "space", "0,25", 0.25f },
        { "mix", "12,5 %", 0.125f }, { "sensitivity", "-50,0 dB", 0.5f },
    };

    ZirlinAudioProcessor processor;
    for (const auto& row : rows)
    {
        auto& p = parameter (processor, row.id);
        const juce::AudioProcessorParameter& asHostSeesIt = p;
        // getValueForText answers in normalised form. Converting back to the real range lets the
        // row state plain values, and the 1e-5 tolerance covers the round trip.
        EXPECT_NEAR (p.convertFrom0to1 (asHostSeesIt.getValueForText (row.text)), row.value, 1e-5f) << row.id << " '" << row.text << "'";
    }
}

// For every parameter, at three held positions, text with no number must return the current
// normalised value. A failed parse therefore leaves the control where it is.
TEST (Parameters, TypedTextWithoutANumberKeepsTheCurrentValue)
{
    // A host's automation field, a value box and a screen reader all parse through the parameter.
    const char* texts[] = { "abc", "", "ms", "s", "%", "-", "dB", ",", "loud" };
    ZirlinAudioProcessor processor;
    for (auto* p : processor.getParameters())
    {
        auto& ranged = *dynamic_cast<juce::RangedAudioParameter*> (p);
        for (const float held : { 0.0f, 0.37f, 1.0f })
        {
            // setValueNotifyingHost takes a normalised value. The value read back is what the
            // parameter actually holds after any snapping, so the comparison uses that rather than
            // the held value.
            ranged.setValueNotifyingHost (held);
            const float current = ranged.getValue();
            for (auto* text : texts)
                EXPECT_FLOAT_EQ (p->getValueForText (text), current) << ranged.getParameterID() << " '" << text << "'";
        }
        // A number in the text still names a value.
        EXPECT_NE (p->getValueForText ("0.7"), p->getValue()) << ranged.getParameterID();
    }
}

// Feeds empty, malformed, overflowing, non-finite and invalid UTF-8 text to each parameter. The
// range check also rejects NaN, because every comparison with NaN is false.
TEST (Parameters, AnyTypedTextGivesAValueInRange)
{
    const char* texts[] = { "", "-", ".", "--..--", "1e999", "99999999999999999999999999999999999999999999",
                            "-99999999999999999999999999999999999999999999", "nan", "inf", "-inf", "\xff\xfe",
                            "1.2.3", "%", "ms", "0x10" };
    ZirlinAudioProcessor processor;
    for (auto* p : processor.getParameters())
        for (auto* text : texts)
        {
            const float normalised = p->getValueForText (juce::String::fromUTF8 (text));
            EXPECT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << text;
        }
}

// Fixed answers to a host: its name, no MIDI in or out, an editor, and a single program named
// "Default". The program does not change under setCurrentProgram or changeProgramName. There is
// one input and one output bus, each stereo by default.
TEST (Processor, HostAnswers)
{
    ZirlinAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "zirlin-verb");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // Index 3 lies outside the single program; the following checks show both this call and the
    // rename have no effect.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

// Only the same mono or stereo set on both sides is supported. Mismatched, disabled or 5.1 layouts
// are refused.
TEST (Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Row { Set in, out; bool supported; };
    const Row rows[] = {
        { Set::mono(), Set::mono(), true },     { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },  { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::disabled(), false }, { Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    ZirlinAudioProcessor processor;
    for (const auto& row : rows)
    {
        // A fresh layout with one bus on each side, matching the processor's bus count.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), row.supported)
            << row.in.getDescription() << " -> " << row.out.getDescription();
    }
}

// The tail length follows the parameters: defaults give 2.818 s, every parameter at its maximum
// gives 12.46 s, and every parameter at its minimum gives 0.2 + 0.002 + 0.4 s. The 0.2 matches the
// decay range's start.
TEST (Processor, TailLength)
{
    ZirlinAudioProcessor processor;
    EXPECT_NEAR (processor.getTailLengthSeconds(), 2.818, 1e-5);
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (1.0f);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 12.46, 1e-4);
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (0.0f);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 0.2 + 0.002 + 0.4, 1e-5);
}
