// The plug-in's window: a sheet of paper with the animated drawing of the
// sound, the product's name and a row of seven ink knobs, all in proportion.
#pragma once

#include <array>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/PaperLookAndFeel.h"
#include "ui/ParamKnob.h"
#include "ui/VerbDrawing.h"

class ZirlinAudioProcessor;

class ZirlinAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int defaultWidth = 880, defaultHeight = 580;
    static constexpr int minWidth = 660, minHeight = 435;
    static constexpr int maxWidth = 1760, maxHeight = 1160;
    /** The drawing's logical area, 696 : 616, in single precision. */
    static constexpr float drawingAspect = 1.1298702f;

    explicit ZirlinAudioProcessorEditor (ZirlinAudioProcessor&);
    ~ZirlinAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    ZirlinAudioProcessor& processorRef;
    std::unique_ptr<PaperLookAndFeel> lookAndFeel;
    std::unique_ptr<zirlin::ui::VerbDrawing> drawing;
    std::array<std::unique_ptr<ParamKnob>, 7> knobs;
    juce::Rectangle<float> titleArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZirlinAudioProcessorEditor)
};
