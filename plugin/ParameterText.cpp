/*
 * Turns the plug-in's parameter values into display text, and typed text back into values, for
 * percentages, times in ms or s, and a 0–1 sensitivity shown as a dB threshold. Each parser reads
 * its digits through numberOf and looks for units in the raw text separately.
 */
#include "plugin/ParameterText.h"

#include <cmath>

namespace zirlin::ParameterText
{
namespace
{
    // Rounds half to even, as the framework's roundToInt does on doubles.
    int rounded (float x) { return juce::roundToInt ((double) x); }
}

float numberOf (const juce::String& text)
{
    // "2,5 s" is how much of the world writes 2.5 s.
    return (float) text.replaceCharacter (',', '.').retainCharacters ("0123456789.-").getDoubleValue();
}

bool hasNumber (const juce::String& text)
{
    return text.containsAnyOf ("0123456789");
}

juce::String percentToText (float value)
{
    return juce::String (rounded (value * 100.0f)) + " %";
}

float percentFromText (const juce::String& text)
{
    const float x = numberOf (text);
    // "50" is above 1 and gives 0.5, and "0.5" stays 0.5. "1" stays 1 because it is not above 1.
    return (text.containsChar ('%') || x > 1.0f) ? x / 100.0f : x;
}

juce::String timeToText (float seconds)
{
    if (seconds < 1.0f)
        return juce::String (rounded (seconds * 1000.0f)) + " ms";

    return juce::String ((double) seconds, seconds < 10.0f ? 2 : 1) + " s";
}

float timeFromText (const juce::String& text)
{
    const float x = numberOf (text);
    return text.containsIgnoreCase ("ms") ? x / 1000.0f : x;
}

juce::String thresholdToText (float value)
{
    // This is -40·v − 30: v = 0.5 gives -50 dB, and the clamp keeps the text between -30 and -70
    // dB.
    const float db = std::fma (-40.0f, juce::jlimit (0.0f, 1.0f, value), -30.0f);
    return juce::String (rounded (db)) + " dB";
}

float thresholdFromText (const juce::String& text)
{
    const float x = numberOf (text);
    // abs makes "50" and "-50" read alike: (30 − 50) / -40 = 0.5.
    return juce::jlimit (0.0f, 1.0f, (30.0f - std::abs (x)) / -40.0f);
}
} // namespace zirlin::ParameterText
