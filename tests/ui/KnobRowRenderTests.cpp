// Renders the seven parameter knobs, some of them mid-turn, at 1x and 2x pixel
// scale into build/knobs-1x.png and build/knobs-2x.png for a look by eye.
#include <gtest/gtest.h>

#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "ui/Ink.h"
#include "ui/PaperLookAndFeel.h"
#include "ui/ParamKnob.h"

namespace Ink = zirlin::ui::Ink;

namespace
{
// Filling with the palette's paper means the dark-pixel counts measure only what the knobs draw.
struct Paper : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (Ink::paper); }
};

struct KnobRow
{
    // The row is 8 + 7 × 117 = 827 px wide and 168 + 16 = 184 px high.
    static constexpr int knobWidth = 109, knobHeight = 168, gap = 8;

    KnobRow()
    {
        paper.setLookAndFeel (&lookAndFeel);
        // The captions are matched by index to the first seven ids in Parameters::table, so they
        // must follow its order.
        const char* captions[] = { "Space", "Decay", "Tone", "Birds", "Chatter", "Sensitivity", "Mix" };
        for (int i = 0; i < 7; ++i)
        {
            knobs.push_back (std::make_unique<ParamKnob> (processor.parameterStore(), zirlin::Parameters::table[(size_t) i].id, captions[i]));
            paper.addAndMakeVisible (*knobs.back());
            // Each knob is offset by one width plus a gap; for example the third (i = 2) starts at
            // 8 + 2 × 117 = 242.
            knobs.back()->setBounds (gap + i * (knobWidth + gap), gap, knobWidth, knobHeight);
        }
        paper.setSize (gap + 7 * (knobWidth + gap), knobHeight + 2 * gap);
    }
    ~KnobRow()
    {
        // The knobs go first while the look-and-feel they draw with is still attached to their
        // parent.
        knobs.clear();
        paper.setLookAndFeel (nullptr);
    }

    /** Turns a knob as a hand would, past the editor's opening grace. */
    void turn (int index, std::initializer_list<double> proportions)
    {
        auto& knob = knobs[(size_t) index]->knob;
        // Moving the creation time back one second puts the turn outside the knob's opening grace,
        // which the comment above says would otherwise apply.
        knob.createdMs -= 1000.0;
        for (const double p : proportions)
        {
            knob.setValue (knob.proportionOfLengthToValue (p), juce::sendNotificationSync);
            // Advancing 0.03 after each move lets the knob's animation state evolve between moves,
            // as it would from frame to frame.
            knob.advance (0.03f);
        }
    }

    ZirlinAudioProcessor processor;
    PaperLookAndFeel lookAndFeel;
    Paper paper;
    std::vector<std::unique_ptr<ParamKnob>> knobs;
};

void save (const juce::Image& image, const char* name)
{
    const auto file = juce::File (ZIRLIN_BUILD_DIR).getChildFile (name);
    // The old file is removed first because JUCE's FileOutputStream appends to an existing file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

int darkPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y).getBrightness() < 0.5f ? 1 : 0;
    return count;
}
} // namespace

TEST (KnobRow, RendersCaptionsDialsValuesAndInkAtOneAndTwoTimes)
{
    KnobRow row;
    row.turn (1, { 0.2, 0.35, 0.5, 0.62 });
    row.turn (4, { 0.9, 0.8, 0.7 });
    row.turn (6, { 0.1, 0.3, 0.6, 0.85, 0.95 });

    for (const float scale : { 1.0f, 2.0f })
    {
        // The snapshot is rendered at the given scale, so pixel coordinates are component
        // coordinates multiplied by scale.
        const auto image = row.paper.createComponentSnapshot (row.paper.getLocalBounds(), true, scale);
        ASSERT_EQ (image.getWidth(), juce::roundToInt (scale * (float) row.paper.getWidth()));
        save (image, scale == 1.0f ? "knobs-1x.png" : "knobs-2x.png");

        for (const auto& knob : row.knobs)
        {
            // Rectangles are scaled to image pixels and rounded outward, so the area checked at 2x
            // covers the whole 1x area.
            const auto at = [&] (juce::Rectangle<int> r) { return (r.toFloat() * scale).getSmallestIntegerContainer(); };
            const auto bounds = knob->getBounds();
            const auto dial = knob->knob.getBounds() + bounds.getPosition();
            // The top 30 px hold the caption, the dial less its bottom 24 px is the drawing, and
            // the bottom 24 px are the value box; the knob's own layout stays at scale 1 while
            // only the snapshot is doubled.
            EXPECT_GT (darkPixels (image, at (bounds.withHeight (30))), 20) << knob->label << " caption";
            EXPECT_GT (darkPixels (image, at (dial.withTrimmedBottom (24))), 100) << knob->label << " dial";
            EXPECT_GT (darkPixels (image, at (dial.withTrimmedTop (dial.getHeight() - 24))), 20) << knob->label << " value";
        }
        // Mix (index 6) was turned five times, so it is wet and its sheet matches the pixel width:
        // 109 at 1x, 218 at 2x. Space was never turned, so it has no sheet.
        const auto& stirred = row.knobs[6]->knob;
        EXPECT_TRUE (stirred.wet);
        EXPECT_EQ (stirred.sheet.width, juce::roundToInt (scale * 109.0f));
        EXPECT_FALSE (row.knobs[0]->knob.wet);
        EXPECT_EQ (row.knobs[0]->knob.sheet.width, 0);
    }
}
