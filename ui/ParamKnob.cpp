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
    knob.setBounds (0, top, w, h - top);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, w, juce::roundToInt (valueBoxHeight * scale));
}

void ParamKnob::paint (juce::Graphics& g)
{
    // Only the dial itself lights the caption, not its value box.
    g.setColour (knob.isMouseOverOrDragging() ? Ink::accent : Ink::ink);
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
