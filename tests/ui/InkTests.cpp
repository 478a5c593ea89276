// The palette's serif family choice, its fallback, and the bundled face.
#include <gtest/gtest.h>

#include "ui/Ink.h"

namespace Ink = zirlin::ui::Ink;

// The expected names show that matching ignores case but returns the candidate's own spelling
// ("georgia" gives "Georgia", "IM Fell English" gives "IM FELL English"). The candidate list's
// ranking, not the installed order, decides: Baskerville beats Georgia, IM FELL English beats
// Hoefler Text, and Hoefler Text beats Baskerville. Near names such as "Georgia Pro" don't match,
// and with no match or an empty list the result is JUCE's default serif name.
TEST (InkSerif, ChoosesTheFirstInstalledCandidateAsSpeltInTheList)
{
    struct Case
    {
        juce::StringArray installed;
        juce::String expected;
    };
    const std::vector<Case> cases {
        { { "Georgia", "Baskerville" }, "Baskerville" },
        { { "georgia", "DejaVu Serif" }, "Georgia" },
        { { "Georgia", "IM Fell English", "Hoefler Text" }, "IM FELL English" },
        { { "HOEFLER TEXT", "Baskerville" }, "Hoefler Text" },
        { { "IM Fell English SC", "Georgia Pro" }, juce::Font::getDefaultSerifFontName() },
        { {}, juce::Font::getDefaultSerifFontName() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Ink::chooseSerif (c.installed), c.expected) << c.installed.joinIntoString (", ");
}

TEST (InkSerif, TheBundledFaceIsChosenAndDrawable)
{
    EXPECT_TRUE (Ink::bundledFamilies().contains ("IM FELL English", true));
    EXPECT_EQ (Ink::serifName(), "IM FELL English");

    for (const bool italic : { false, true })
    {
        const auto font = Ink::serif (17.0f, italic);
        EXPECT_FLOAT_EQ (font.getHeight(), 17.0f);
        EXPECT_EQ (font.isItalic(), italic);
        auto face = font.getTypefacePtr();
        ASSERT_NE (face, nullptr);
        EXPECT_TRUE (face->getName().equalsIgnoreCase ("IM FELL English"));
        // A width over 10 px for a five-letter word at height 17 shows the face really lays out
        // glyphs rather than being an empty typeface.
        EXPECT_GT (font.getStringWidthFloat ("Space"), 10.0f);
    }
}

TEST (InkSerif, WithoutACandidateTheDefaultSerifStillDraws)
{
    const auto fallback = Ink::chooseSerif ({});
    for (const bool italic : { false, true })
    {
        const auto font = Ink::font (fallback, 21.0f, italic);
        EXPECT_FLOAT_EQ (font.getHeight(), 21.0f);
        auto face = font.getTypefacePtr();
        ASSERT_NE (face, nullptr);
        // The fallback must come from the system, so its face must not be the bundled one.
        EXPECT_FALSE (face->getName().containsIgnoreCase ("FELL"));
        EXPECT_GT (font.getStringWidthFloat ("Space"), 10.0f);
    }
}
