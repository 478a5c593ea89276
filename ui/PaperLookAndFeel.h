// The editor's look-and-feel: ink on paper, value boxes in italic serif under
// the dials, text editors with no outline but a focus underline, and a hatched
// corner resizer. Every size it computes follows `scale`.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PaperLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PaperLookAndFeel();

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    /** Editor width / 880; set by the editor before each layout. */
    float scale = 1.0f;

    static constexpr float valueFontSize = 17.0f;
    static constexpr float valueBoxHeight = 24.0f;
};
