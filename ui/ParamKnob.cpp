// Parameter knob: binding to the parameter, its texts, layout and caption.
#include "ui/ParamKnob.h"

#include "ui/Ink.h"

namespace Ink = zirlin::ui::Ink;

ParamKnob::ParamKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                      const juce::String& caption)
    : label (caption)
{
    if (auto* parameter = state.getParameter (parameterID))
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, knob, state.undoManager);

    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 100, 24);

    if (auto* parameter = state.getParameter (parameterID))
    {
        // The parameter's own texts, so the box reads and parses exactly as a host does.
        knob.textFromValueFunction = [parameter] (double v)
        { return parameter->getText (parameter->convertTo0to1 ((float) v), maxTextLength); };
        // Text with no number in it gives the parameter's current value: the box shows it again.
        knob.valueFromTextFunction = [parameter] (const juce::String& text)
        { return (double) parameter->convertFrom0to1 (parameter->getValueForText (text)); };
        knob.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));
        knob.updateText();
    }

    knob.setTitle (caption);
    addAndMakeVisible (knob);
}

ParamKnob::~ParamKnob() = default;

void ParamKnob::resized()
{
    const int w = getWidth(), h = getHeight();
    const int top = juce::jmin (h, juce::roundToInt (captionBand * scale));
    // The look-and-feel lays out the value box from `scale`; setting the slider's text-box
    // size here would rebuild the box and throw away anything being typed into it.
    knob.setBounds (0, top, w, h - top);
}

void ParamKnob::paint (juce::Graphics& g)
{
    // The dial under the pointer or the keyboard lights the caption; hovering its value box does not.
    g.setColour (knob.isMouseOverOrDragging() || knob.hasKeyboardFocus (true) ? Ink::accent : Ink::ink);
    g.setFont (Ink::serif (scale * captionFontSize, false));
    const auto band = (float) juce::jmin (getHeight(), juce::roundToInt (captionHeight * scale));
    g.drawText (label, juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), band),
                juce::Justification::centredBottom, true);
}

void ParamKnob::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void ParamKnob::mouseExit (const juce::MouseEvent&)
{
    repaint();
}
