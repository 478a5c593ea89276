// The parameter set as hosts see it: IDs, names, ranges, defaults and texts.
#include "plugin/ParameterText.h"
#include "plugin/PluginProcessor.h"

namespace
{
using Attributes = juce::AudioParameterFloatAttributes;
namespace text = zirlin::ParameterText;

Attributes percentText()
{
    return Attributes().withStringFromValueFunction ([] (float v, int) { return text::percentToText (v); })
                       .withValueFromStringFunction ([] (const juce::String& s) { return text::percentFromText (s); });
}

Attributes timeText()
{
    return Attributes().withStringFromValueFunction ([] (float v, int) { return text::timeToText (v); })
                       .withValueFromStringFunction ([] (const juce::String& s) { return text::timeFromText (s); });
}

Attributes thresholdText()
{
    return Attributes().withStringFromValueFunction ([] (float v, int) { return text::thresholdToText (v); })
                       .withValueFromStringFunction ([] (const juce::String& s) { return text::thresholdFromText (s); });
}

std::unique_ptr<juce::AudioParameterFloat> makeParameter (const char* id, const char* name,
                                                          juce::NormalisableRange<float> range,
                                                          float defaultValue, Attributes attributes)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, ZirlinAudioProcessor::parameterVersionHint }, name, range, defaultValue, attributes);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout ZirlinAudioProcessor::createParameterLayout()
{
    const juce::NormalisableRange<float> unit (0.0f, 1.0f, 0.001f, 1.0f);
    const juce::NormalisableRange<float> seconds (0.2f, 12.0f, 0.001f, decaySkew);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeParameter ("space", "Space", unit, 0.5f, percentText()),
                makeParameter ("decay", "Decay", seconds, 2.4f, timeText()),
                makeParameter ("tone", "Tone", unit, 0.5f, percentText()),
                makeParameter ("birds", "Birds", unit, 0.5f, percentText()),
                makeParameter ("chatter", "Chatter", unit, 0.5f, percentText()),
                makeParameter ("sensitivity", "Sensitivity", unit, 0.5f, thresholdText()),
                makeParameter ("mix", "Mix", unit, 0.34f, percentText()));
    return layout;
}
