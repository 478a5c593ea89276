// One column of the editor's knob row: a serif caption above an ink dial with
// an editable value box, the dial bound to one parameter of the processor.
#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/InkKnob.h"

class ParamKnob : public juce::Component
{
public:
    static constexpr float captionBand = 30.0f;
    static constexpr float captionHeight = 28.0f;
    static constexpr float captionFontSize = 21.0f;
    static constexpr float valueBoxHeight = 24.0f;
    static constexpr int maxTextLength = 16;

    /** An ID the state does not know gives a working dial with no attachment. */
    ParamKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::String& caption);
    ~ParamKnob() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    /** The dial turns on the wheel; the knob, which hears its dial's mouse events, keeps
        the wheel from reaching the editor and a host that would scroll on it. */
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    juce::String label;
    zirlin::ui::InkKnob knob;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    /** Editor width / 880; set by the editor before each layout. */
    float scale = 1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamKnob)
};
