// The paper look-and-feel: slider layout, value-box font and colours, the text
// editor's outline and the corner resizer's hatch.
#include <gtest/gtest.h>

#include "ui/Ink.h"
#include "ui/PaperLookAndFeel.h"

namespace Ink = zirlin::ui::Ink;

namespace
{
juce::Image render (int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    // The image starts as solid paper, so countInk reports only pixels that the paint callback
    // changed.
    juce::Image image (juce::Image::RGB, w, h, false);
    juce::Graphics g (image);
    g.fillAll (Ink::paper);
    paint (g);
    return image;
}

int countInk (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y) != Ink::paper ? 1 : 0;
    return count;
}
} // namespace

// Whatever position the slider asks for, the box sits below the dial and is 24 × scale high (1.3 ×
// 24 = 31.2, rounded to 31). The dial takes the rest: 138 − 24 = 114 and 180 − 31 = 149. When the
// height is smaller than the box, as with 20, the box takes all of it and the dial is empty.
TEST (PaperLookAndFeel, PutsTheValueBoxUnderTheDialWhateverTheSliderAsks)
{
    struct Case
    {
        float scale;
        int w, h;
        juce::Slider::TextEntryBoxPosition position;
        juce::Rectangle<int> dial, box;
    };
    const std::vector<Case> cases {
        { 1.0f, 109, 138, juce::Slider::TextBoxBelow, { 0, 0, 109, 114 }, { 0, 114, 109, 24 } },
        { 1.0f, 109, 138, juce::Slider::TextBoxLeft, { 0, 0, 109, 114 }, { 0, 114, 109, 24 } },
        { 1.3f, 140, 180, juce::Slider::TextBoxAbove, { 0, 0, 140, 149 }, { 0, 149, 140, 31 } },
        { 1.0f, 109, 20, juce::Slider::TextBoxBelow, { 0, 0, 109, 0 }, { 0, 0, 109, 20 } },
        { 1.0f, 50, 0, juce::Slider::NoTextBox, { 0, 0, 50, 0 }, { 0, 0, 50, 0 } },
    };
    for (const auto& c : cases)
    {
        PaperLookAndFeel lookAndFeel;
        // scale is set before getSliderLayout because the layout reads it on each call.
        lookAndFeel.scale = c.scale;
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, c.position);
        slider.setSize (c.w, c.h);
        const auto layout = lookAndFeel.getSliderLayout (slider);
        EXPECT_EQ (layout.sliderBounds, c.dial) << c.scale << " " << c.h;
        EXPECT_EQ (layout.textBoxBounds, c.box) << c.scale << " " << c.h;
    }
}

TEST (PaperLookAndFeel, ValueBoxesAreItalicSerifOtherLabelsKeepTheirFont)
{
    PaperLookAndFeel lookAndFeel;
    lookAndFeel.scale = 1.5f;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&lookAndFeel);

    // The unique_ptr takes ownership of the returned label.
    std::unique_ptr<juce::Label> box (lookAndFeel.createSliderTextBox (slider));
    EXPECT_EQ (box->getJustificationType(), juce::Justification::centredTop);
    EXPECT_EQ (box->findColour (juce::Label::textColourId), Ink::ink);
    EXPECT_EQ (box->findColour (juce::Label::backgroundWhenEditingColourId), Ink::paper);
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colours::transparentWhite);
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId), juce::Colours::transparentWhite);
    EXPECT_EQ (box->findColour (juce::Label::outlineWhenEditingColourId), juce::Colours::transparentWhite);

    // The box is made a child of the slider because getLabelFont gives the italic serif only to
    // labels whose parent is a slider. At scale 1.5 the height is 17 × 1.5 = 25.5.
    slider.addChildComponent (*box);
    const auto font = lookAndFeel.getLabelFont (*box);
    EXPECT_TRUE (font.isItalic());
    EXPECT_FLOAT_EQ (font.getHeight(), 17.0f * 1.5f);
    EXPECT_TRUE (font.getTypefaceName().equalsIgnoreCase (Ink::serifName()));
    slider.removeChildComponent (box.get());

    juce::Component panel;
    juce::Label caption;
    caption.setFont (juce::Font (13.0f, juce::Font::bold));
    panel.addChildComponent (caption);
    // A label on a plain panel must keep the font set on it, not the serif.
    EXPECT_EQ (lookAndFeel.getLabelFont (caption), caption.getFont());
    slider.setLookAndFeel (nullptr);
}

// Focus needs a window, and JUCE 7's X11 windows fail on a display with no
// window manager; so only the unfocused side is checked here.
TEST (PaperLookAndFeel, TextEditorsHaveNoOutlineWithoutFocus)
{
    PaperLookAndFeel lookAndFeel;
    juce::TextEditor editor;
    editor.setSize (60, 20);
    const auto image = render (60, 20, [&] (juce::Graphics& g)
    {
        // Red goes down first, so any red left unpainted would differ from paper; a count of zero
        // means the background is paper and the outline draws nothing.
        g.fillAll (juce::Colours::red);
        lookAndFeel.fillTextEditorBackground (g, 60, 20, editor);
        lookAndFeel.drawTextEditorOutline (g, 60, 20, editor);
    });
    EXPECT_EQ (countInk (image, { 60, 20 }), 0);
}

TEST (PaperLookAndFeel, CornerHatchStaysSquareInTheCorner)
{
    PaperLookAndFeel lookAndFeel;
    // Square, wide and tall components must all keep the hatch inside the bottom-right 16 by 16
    // square. There must be more than 12 inked pixels there and none anywhere else.
    for (const auto& [w, h] : { std::pair { 16, 16 }, std::pair { 40, 16 }, std::pair { 16, 40 } })
    {
        const auto image = render (w, h, [&] (juce::Graphics& g) { lookAndFeel.drawCornerResizer (g, w, h, false, false); });
        const juce::Rectangle<int> corner (w - 16, h - 16, 16, 16);
        const juce::Rectangle<int> all (w, h);
        EXPECT_GT (countInk (image, corner), 12) << w << "x" << h;
        EXPECT_EQ (countInk (image, all), countInk (image, corner)) << w << "x" << h;
    }

    const auto hovered = render (16, 16, [&] (juce::Graphics& g) { lookAndFeel.drawCornerResizer (g, 16, 16, true, false); });
    const auto resting = render (16, 16, [&] (juce::Graphics& g) { lookAndFeel.drawCornerResizer (g, 16, 16, false, false); });
    // The line nearest the corner, from (13.6, 15) to (15, 13.6), crosses pixel (14, 14).
    EXPECT_LT (hovered.getPixelAt (14, 14).getGreen(), resting.getPixelAt (14, 14).getGreen());
}
