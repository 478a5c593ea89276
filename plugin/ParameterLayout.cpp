// The parameter set as hosts see it, built from the parameter table: IDs,
// names, ranges, defaults and the value texts of each kind.
#include "plugin/ParameterTable.h"
#include "plugin/ParameterText.h"
#include "plugin/PluginProcessor.h"

namespace
{
using Attributes = juce::AudioParameterFloatAttributes;
namespace text = zirlin::ParameterText;

Attributes textOfKind (zirlin::TextKind kind)
{
    switch (kind)
    {
        case zirlin::TextKind::time:
            return Attributes().withStringFromValueFunction ([] (float v, int) { return text::timeToText (v); })
                               .withValueFromStringFunction ([] (const juce::String& s) { return text::timeFromText (s); });
        case zirlin::TextKind::threshold:
            return Attributes().withStringFromValueFunction ([] (float v, int) { return text::thresholdToText (v); })
                               .withValueFromStringFunction ([] (const juce::String& s) { return text::thresholdFromText (s); });
        case zirlin::TextKind::percent:
            break;
    }
    return Attributes().withStringFromValueFunction ([] (float v, int) { return text::percentToText (v); })
                       .withValueFromStringFunction ([] (const juce::String& s) { return text::percentFromText (s); });
}

std::unique_ptr<juce::AudioParameterFloat> makeParameter (const zirlin::ParameterSpec& spec)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { spec.id, zirlin::Parameters::versionHint }, spec.name,
        juce::NormalisableRange<float> (spec.start, spec.end, spec.interval, spec.skew), spec.defaultValue,
        textOfKind (spec.text));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout ZirlinAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : zirlin::Parameters::table)
        layout.add (makeParameter (spec));
    return layout;
}
