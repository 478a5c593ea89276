// The editor's palette (dark ink on white paper) and its one serif face.
// Every widget and the ink sheet draw with these; the serif family is chosen
// once per process, preferring the face bundled with the product.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zirlin::ui::Ink
{
const juce::Colour paper { 0xFFFFFFFFu };
const juce::Colour ink { 0xFF18211Bu };
const juce::Colour accent { 0xFF4C6B3Cu };
/** What the thickest ink on a sheet turns to. */
const juce::Colour pile { 0xFF060A07u };

/** Serif families in order of preference. */
inline constexpr const char* serifCandidates[] = { "IM FELL English", "Hoefler Text", "Baskerville", "Georgia" };

/** Loads the bundled serif faces into memory; safe to call any number of times. */
void registerBundledFonts();

/** Family names of the faces loaded by registerBundledFonts(). */
juce::StringArray bundledFamilies();

/** The first candidate present in `installed` (compared ignoring case, returned
    as spelt in serifCandidates), else the framework's default serif. */
juce::String chooseSerif (const juce::StringArray& installed);

/** The serif family for this process: chooseSerif over the system's families
    and the bundled ones, decided on first call. */
const juce::String& serifName();

/** A font of `family` at `size` logical pixels. A bundled family is built on
    its in-memory typeface, since the framework cannot find those by name. */
juce::Font font (const juce::String& family, float size, bool italic);

/** font (serifName(), size, italic). */
juce::Font serif (float size, bool italic);
} // namespace zirlin::ui::Ink
