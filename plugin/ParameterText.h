// The seven parameters' value texts and their typed-text parsers. Hosts show
// these in automation lanes and the editor's value boxes use them, so they
// must read the same everywhere.
#pragma once

#include <juce_core/juce_core.h>

namespace zirlin::ParameterText
{
/** Keeps "0123456789.-" of the text, a decimal comma read as a point, and reads the
    rest as a number (0 without digits). */
float numberOf (const juce::String& text);

/** True when the text has a digit: text without one names no value at all. */
bool hasNumber (const juce::String& text);

/** "50 %" for 0.5. */
juce::String percentToText (float value);
/** "50", "50 %" and "0.5" all give 0.5; "1" gives 1, "1 %" gives 0.01. Not clamped. */
float percentFromText (const juce::String& text);

/** "250 ms" below one second, "2.40 s" below ten, "12.0 s" from there. */
juce::String timeToText (float seconds);
/** "250 ms" gives 0.25, "2.5" and "2.5 s" give 2.5. */
float timeFromText (const juce::String& text);

/** The sensitivity fraction as an input threshold, 0 → "-30 dB", 1 → "-70 dB". */
juce::String thresholdToText (float value);
/** "-50 dB", "-50" and "50" give 0.5; clamped to [0, 1]. */
float thresholdFromText (const juce::String& text);
} // namespace zirlin::ParameterText
