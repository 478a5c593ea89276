// The editor's window: its children, size limits and proportional layout.
#include <gtest/gtest.h>

#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"

namespace
{
// Unlike the keyboard fixture, this one never puts the editor on the desktop. Bounds, the
// constrainer and snapshots are all checked without a window.
struct Editor
{
    ZirlinAudioProcessor processor;
    std::unique_ptr<ZirlinAudioProcessorEditor> editor { dynamic_cast<ZirlinAudioProcessorEditor*> (processor.createEditor()) };
};
} // namespace

TEST (EditorLayout, ChildrenInOrderWithTheirCaptionsAndTitle)
{
    Editor e;
    ASSERT_NE (e.editor, nullptr);
    EXPECT_EQ (e.editor->getWidth(), 880);
    EXPECT_EQ (e.editor->getHeight(), 580);
    EXPECT_TRUE (e.editor->isOpaque());
    EXPECT_EQ (e.editor->drawing->getTitle(), "A bird at the centre of growing tree rings");
    EXPECT_EQ (&e.editor->getLookAndFeel(), e.editor->lookAndFeel.get());
    EXPECT_TRUE (e.editor->isResizable());
    auto* c = e.editor->getConstrainer();
    ASSERT_NE (c, nullptr);
    // The limits are 0.75 and 2 times the default 880×580 (660×435 and 1760×1160), and the ratio
    // stays fixed at 880/580.
    EXPECT_EQ (c->getMinimumWidth(), 660);
    EXPECT_EQ (c->getMinimumHeight(), 435);
    EXPECT_EQ (c->getMaximumWidth(), 1760);
    EXPECT_EQ (c->getMaximumHeight(), 1160);
    EXPECT_DOUBLE_EQ (c->getFixedAspectRatio(), 880.0 / 580.0);
}

TEST (EditorLayout, FiguresAtDefaultAndMinimumSize)
{
    struct Row { int w, h; juce::Rectangle<int> drawing; juce::Rectangle<float> title; int knobY, knobW, knobH, knobX0, knobStep; float scale; };
    // Knob figures follow margin 28·s, column (w − 2·margin)/7 in integer division, x = margin +
    // 4·s + i·column and width = column − 8·s. At 880: (880 − 56)/7 = 117, x0 = 32, width 109. At
    // 660 (s = 0.75): (660 − 42)/7 = 88, x0 = 21 + 3 = 24, width 82.
    const Row rows[] = {
        { 880, 580, { 28, 14, 418, 370 }, { 446.0f, 14.0f, 406.0f, 36.0f }, 398, 109, 168, 32, 117, 1.0f },
        { 660, 435, { 21, 10, 314, 278 }, { 335.0f, 10.0f, 304.0f, 27.0f }, 298, 82, 127, 24, 88, 0.75f },
    };
    Editor e;
    for (const auto& row : rows)
    {
        e.editor->setSize (row.w, row.h);
        EXPECT_EQ (e.editor->drawing->getBounds(), row.drawing) << row.w;
        EXPECT_EQ (e.editor->titleArea, row.title) << row.w;
        EXPECT_FLOAT_EQ (e.editor->lookAndFeel->scale, row.scale);
        for (int i = 0; i < 7; ++i)
        {
            const auto& knob = *e.editor->knobs[(size_t) i];
            EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (row.knobX0 + i * row.knobStep, row.knobY, row.knobW, row.knobH))
                << row.w << " knob " << i;
            EXPECT_FLOAT_EQ (knob.scale, row.scale);
        }
        // The title ends at the right margin, where the knob row's margin is.
        EXPECT_EQ (juce::roundToInt (e.editor->titleArea.getRight()), row.w - juce::roundToInt (28.0f * row.scale));
    }
}

TEST (EditorLayout, KnobsShareEqualColumnsAtEverySize)
{
    Editor e;
    // Widths run from 660 in steps of 37 (the last is 1733). Each height is rounded from the
    // 880:580 ratio.
    for (int w = 660; w <= 1760; w += 37)
    {
        const int h = juce::roundToInt (w * 580.0 / 880.0);
        e.editor->setSize (w, h);
        const float s = (float) w / 880.0f;
        const int mx = juce::roundToInt (28.0f * s), kx = juce::roundToInt (4.0f * s);
        // Integer division drops the remainder, so the seven columns can leave up to six pixels
        // unused. At 660, 618/7 = 88 leaves 2.
        const int col = (w - 2 * mx) / 7;
        for (int i = 0; i < 7; ++i)
        {
            const auto b = e.editor->knobs[(size_t) i]->getBounds();
            EXPECT_EQ (b.getX(), mx + kx + i * col);
            EXPECT_EQ (b.getWidth(), col - 2 * kx);
        }
        // The drawing must end inside the right margin, and the knob row must start below it.
        EXPECT_LE (e.editor->drawing->getRight(), w - mx);
        EXPECT_GE (e.editor->knobs[0]->getY(), e.editor->drawing->getBottom());
    }
}

TEST (EditorLayout, PaintsPaperAndTitle)
{
    Editor e;
    auto image = e.editor->createComponentSnapshot (e.editor->getLocalBounds(), true, 1.0f);
    // The bottom-right pixel must be opaque white. The title region, x 700 to 851 and y 14 to 49,
    // must hold more than 50 pixels darker than half brightness.
    EXPECT_EQ (image.getPixelAt (870, 570).getARGB(), 0xffffffffu);
    int inkInTitle = 0;
    for (int y = 14; y < 50; ++y)
        for (int x = 700; x < 852; ++x)
            inkInTitle += image.getPixelAt (x, y).getBrightness() < 0.5f ? 1 : 0;
    EXPECT_GT (inkInTitle, 50);
}
