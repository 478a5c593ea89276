// Prints, as JSON, what the processor itself answers about its parameters,
// texts and host-facing properties. The test host, which only loads the built
// bundles, compares what the wrappers report against this.
#include <iostream>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/PluginProcessor.h"

namespace
{
// Normalised positions probed for value texts: the ends, the middle, thirds,
// and points next to the decay display's unit change.
constexpr float probedValues[] = { 0.0f, 0.001f, 0.1f, 0.25f, 0.3333333f, 0.5f, 0.6666667f, 0.75f, 0.9f, 0.999f, 1.0f };

// Texts a user might type into any parameter's box.
constexpr const char* typedTexts[] = { "0", "0.5", "1", "50", "50 %", "1 %", "100 %", "250 ms", "800MS", "2.5",
                                       "2.5 s", "12.0 s", "-50 dB", "-20", "-90", "abc", "" };

juce::var pair (juce::var a, juce::var b) { return juce::Array<juce::var> { a, b }; }

juce::var describe (juce::AudioProcessorParameter& parameter)
{
    auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (parameter);
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", ranged.getParameterID());
    object->setProperty ("name", ranged.getName (1024));
    object->setProperty ("start", ranged.getNormalisableRange().start);
    object->setProperty ("end", ranged.getNormalisableRange().end);
    object->setProperty ("interval", ranged.getNormalisableRange().interval);
    object->setProperty ("skew", ranged.getNormalisableRange().skew);
    object->setProperty ("defaultNormalised", ranged.getDefaultValue());
    object->setProperty ("default", ranged.convertFrom0to1 (ranged.getDefaultValue()));

    juce::Array<juce::var> texts;
    for (float v : probedValues)
        texts.add (pair (v, ranged.getText (v, 1024)));
    object->setProperty ("texts", texts);

    juce::Array<juce::var> parsed;
    for (const char* text : typedTexts)
        parsed.add (pair (juce::String (text), ranged.getValueForText (text)));
    object->setProperty ("parsed", parsed);
    return object;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    ZirlinAudioProcessor processor;

    juce::Array<juce::var> parameters;
    for (auto* parameter : processor.getParameters())
        parameters.add (describe (*parameter));

    auto* root = new juce::DynamicObject();
    root->setProperty ("name", processor.getName());
    root->setProperty ("numPrograms", processor.getNumPrograms());
    root->setProperty ("programName", processor.getProgramName (0));
    root->setProperty ("tailSeconds", processor.getTailLengthSeconds());
    root->setProperty ("parameters", parameters);
    std::cout << juce::JSON::toString (juce::var (root)) << std::endl;
    return 0;
}
