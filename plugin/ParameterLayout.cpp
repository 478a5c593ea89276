// The parameter set as hosts see it, built from the parameter table: IDs,
// names, ranges, defaults and the value texts of each kind.
#include "plugin/ParameterTable.h"
#include "plugin/ParameterText.h"
#include "plugin/PluginProcessor.h"

namespace
{
namespace text = zirlin::ParameterText;

/** A kind's value text and its parser. */
struct Texts
{
    juce::String (*toText) (float);
    float (*fromText) (const juce::String&);
};

Texts textsOfKind (zirlin::TextKind kind)
{
    switch (kind)
    {
        case zirlin::TextKind::time: return { text::timeToText, text::timeFromText };
        case zirlin::TextKind::threshold: return { text::thresholdToText, text::thresholdFromText };
        case zirlin::TextKind::percent: break;
    }
    return { text::percentToText, text::percentFromText };
}

/** Text with no number in it, typed into a host's field, a value box or read by a
    screen reader, names no value: the parameter keeps its own. */
class Parameter final : public juce::AudioParameterFloat
{
public:
    Parameter (const zirlin::ParameterRow& row, Texts kindTexts)
        : juce::AudioParameterFloat (
              juce::ParameterID { row.id, zirlin::Parameters::versionHint }, row.name,
              juce::NormalisableRange<float> (row.start, row.end, row.interval, row.skew), row.defaultValue,
              juce::AudioParameterFloatAttributes().withStringFromValueFunction (
                  [toText = kindTexts.toText] (float v, int) { return toText (v); })),
          fromText (kindTexts.fromText)
    {
    }

private:
    float getValueForText (const juce::String& typed) const override
    {
        return convertTo0to1 (text::hasNumber (typed) ? fromText (typed) : get());
    }

    float (*fromText) (const juce::String&);
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout ZirlinAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : zirlin::Parameters::table)
        layout.add (std::make_unique<Parameter> (row, textsOfKind (row.text)));
    return layout;
}
