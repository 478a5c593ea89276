// Paper look-and-feel: the colour table and the six drawing overrides.
#include "ui/PaperLookAndFeel.h"

#include "ui/Ink.h"
#include "ui/ValueBox.h"

namespace Ink = zirlin::ui::Ink;

PaperLookAndFeel::PaperLookAndFeel()
{
    // This accent at alpha 0x40 of 0xff, about a quarter, marks selected text in slider boxes and
    // text editors.
    const auto highlight = Ink::accent.withAlpha ((juce::uint8) 0x40);
    // Fully transparent outlines and backgrounds let the paper show through the value boxes.
    const auto clear = juce::Colours::transparentWhite;

    setColour (juce::ResizableWindow::backgroundColourId, Ink::paper);
    setColour (juce::Label::textColourId, Ink::ink);
    setColour (juce::Slider::textBoxTextColourId, Ink::ink);
    setColour (juce::Slider::textBoxBackgroundColourId, clear);
    setColour (juce::Slider::textBoxOutlineColourId, clear);
    setColour (juce::Slider::textBoxHighlightColourId, highlight);
    setColour (juce::TextEditor::backgroundColourId, Ink::paper);
    setColour (juce::TextEditor::textColourId, Ink::ink);
    setColour (juce::TextEditor::highlightColourId, highlight);
    setColour (juce::TextEditor::highlightedTextColourId, Ink::ink);
    setColour (juce::TextEditor::outlineColourId, clear);
    setColour (juce::TextEditor::focusedOutlineColourId, Ink::accent);
    setColour (juce::CaretComponent::caretColourId, Ink::accent);
}

// The editor is filled with paper regardless of its backgroundColourId.
void PaperLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (Ink::paper);
    g.fillRect (0, 0, width, height);
}

// hasKeyboardFocus (true) also counts focus held by a child of the editor.
void PaperLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // No box around text; only an underline while it is being typed in.
    if (! editor.hasKeyboardFocus (true))
        return;
    g.setColour (Ink::accent);
    g.fillRect (0, height - 1, width, 1);
}

juce::Font PaperLookAndFeel::getLabelFont (juce::Label& label)
{
    // Only labels whose parent is a slider get the serif sized by scale, for example 1.5 * 17 =
    // 25.5. Other labels keep their own font.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        return Ink::serif (scale * valueFontSize, true);
    return label.getFont();
}

juce::Label* PaperLookAndFeel::createSliderTextBox (juce::Slider&)
{
    // JUCE's Slider takes ownership of the label returned here.
    auto* box = new zirlin::ui::ValueBox();
    const auto clear = juce::Colours::transparentWhite;
    box->setColour (juce::Label::outlineColourId, clear);
    box->setColour (juce::Label::backgroundColourId, clear);
    box->setColour (juce::Label::outlineWhenEditingColourId, clear);
    box->setColour (juce::Label::textColourId, Ink::ink);
    box->setColour (juce::Label::textWhenEditingColourId, Ink::ink);
    // The box gets a paper background only while it is being edited.
    box->setColour (juce::Label::backgroundWhenEditingColourId, Ink::paper);
    return box;
}

juce::Slider::SliderLayout PaperLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // The value box always runs under the dial, whatever position the slider asks for.
    const int w = slider.getWidth(), h = slider.getHeight();
    // Example: scale 1.5 and height 120 give a 36-pixel box and a dial 84 pixels tall. A component
    // shorter than the box gives its whole height to the box and none to the dial.
    const int box = juce::jmin (h, juce::roundToInt (scale * valueBoxHeight));
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { 0, 0, w, h - box };
    layout.textBoxBounds = { 0, h - box, w, box };
    return layout;
}

void PaperLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    // The hatch is accent while hovered or dragged, and otherwise ink at alpha 0x73 of 0xff.
    g.setColour (isMouseOver || isMouseDragging ? Ink::accent : Ink::ink.withAlpha ((juce::uint8) 0x73));
    // Hatch a square of the smaller side, pushed into the bottom-right corner
    // when the component is not square (a no-op when it is).
    const auto s = (float) juce::jmin (w, h);
    const auto e = s - 1.0f;
    // For w = 20 and h = 16, s = 16, so dx = 4 and dy = 0.
    const auto dx = (float) w - s, dy = (float) h - s;
    for (const float f : { 0.35f, 0.6f, 0.85f })
        g.drawLine (dx + f * s, dy + e, dx + e, dy + f * s, 1.0f);
}
