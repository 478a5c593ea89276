// The parameter knob against the processor's real parameter set: typed values,
// double-click reset, an unknown parameter, and the layout from `scale`.
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "ui/PaperLookAndFeel.h"
#include "ui/ParamKnob.h"
#include "ui/KnobTestSupport.h"

using zirlin::test::valueBox;

namespace
{
// A synthetic event at the component's centre with a click count of 2, and with the component as
// both event and original target, lets mouseDoubleClick be called directly without a window.
juce::MouseEvent doubleClickOn (juce::Component& component)
{
    const juce::Point<float> at = component.getLocalBounds().getCentre().toFloat();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, juce::Time::getCurrentTime(),
             at, juce::Time::getCurrentTime(), 2, false };
}

struct ParamKnobTest : testing::Test
{
    ParamKnobTest() { root.setLookAndFeel (&lookAndFeel); }
    ~ParamKnobTest() override { root.setLookAndFeel (nullptr); }

    ZirlinAudioProcessor processor;
    PaperLookAndFeel lookAndFeel;
    juce::Component root;
};
} // namespace

TEST_F (ParamKnobTest, TypedValuesGoThroughTheParameterTexts)
{
    ParamKnob decay (processor.parameterStore(), "decay", "Decay");
    root.addAndMakeVisible (decay);
    decay.setBounds (0, 0, 109, 168);

    auto* box = valueBox (decay.knob);
    ASSERT_NE (box, nullptr);
    // The box shows the parameter's own formatted text of its default value.
    EXPECT_EQ (box->getText(), "2.40 s");

    // Typed text, units included, goes through the parameter's text-to-value conversion, so "250
    // ms" stores 0.25; the box then shows the parameter's formatting of that value.
    box->setText ("250 ms", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.parameterStore().getRawParameterValue ("decay")->load(), 0.25f);
    EXPECT_EQ (box->getText(), "250 ms");

    ParamKnob sensitivity (processor.parameterStore(), "sensitivity", "Sensitivity");
    root.addAndMakeVisible (sensitivity);
    sensitivity.setBounds (0, 0, 109, 168);
    // The sensitivity box is looked up again on each use; the decibel text is also converted by
    // the parameter, and the stored value is 0.25.
    valueBox (sensitivity.knob)->setText ("-40 dB", juce::sendNotificationSync);
    EXPECT_NEAR (processor.parameterStore().getRawParameterValue ("sensitivity")->load(), 0.25f, 1e-6f);
    EXPECT_EQ (valueBox (sensitivity.knob)->getText(), "-40 dB");
}

TEST_F (ParamKnobTest, DoubleClickReturnsToTheDefault)
{
    ParamKnob mix (processor.parameterStore(), "mix", "Mix");
    root.addAndMakeVisible (mix);
    mix.setBounds (0, 0, 109, 168);

    mix.knob.setValue (0.9, juce::sendNotificationSync);
    ASSERT_FLOAT_EQ (processor.parameterStore().getRawParameterValue ("mix")->load(), 0.9f);
    mix.knob.mouseDoubleClick (doubleClickOn (mix.knob));
    // The reset goes through the attachment to the parameter's default, 0.34, which the box then
    // shows as "34 %".
    EXPECT_FLOAT_EQ (processor.parameterStore().getRawParameterValue ("mix")->load(), 0.34f);
    EXPECT_EQ (valueBox (mix.knob)->getText(), "34 %");
}

TEST_F (ParamKnobTest, AnUnknownParameterGivesAWorkingUnattachedDial)
{
    ParamKnob stray (processor.parameterStore(), "wobble", "Wobble");
    root.addAndMakeVisible (stray);
    stray.setBounds (0, 0, 109, 168);

    // With no parameter of that id, no attachment is made, and the slider keeps a 0 to 10 range,
    // takes values freely and still uses the caption as its title.
    EXPECT_EQ (stray.attachment, nullptr);
    EXPECT_EQ (stray.knob.getMinimum(), 0.0);
    EXPECT_EQ (stray.knob.getMaximum(), 10.0);
    stray.knob.setValue (4.0);
    EXPECT_EQ (stray.knob.getValue(), 4.0);
    EXPECT_EQ (stray.knob.getTitle(), "Wobble");
    // The bounds match the attached knob at scale 1, so an unknown id doesn't change the layout.
    EXPECT_EQ (stray.knob.getBounds(), juce::Rectangle<int> (0, 30, 109, 138));
}

TEST_F (ParamKnobTest, LayoutFollowsTheScale)
{
    struct Case
    {
        float scale;
        int width, height;
        juce::Rectangle<int> dial, box;
    };
    // A caption strip of 30 × scale sits at the top, the dial fills the rest, and the box is 24 ×
    // scale at the dial's bottom (138 − 24 = 114). When the height is under the strip (40 < 45, or
    // 20 < 30), the strip takes all of it and the dial and box are empty.
    const std::vector<Case> cases {
        { 1.0f, 109, 168, { 0, 30, 109, 138 }, { 0, 114, 109, 24 } },
        { 2.0f, 218, 336, { 0, 60, 218, 276 }, { 0, 228, 218, 48 } },
        { 1.5f, 160, 40, { 0, 40, 160, 0 }, { 0, 0, 160, 0 } },
        { 1.0f, 109, 20, { 0, 20, 109, 0 }, { 0, 0, 109, 0 } },
    };
    for (const auto& c : cases)
    {
        ParamKnob space (processor.parameterStore(), "space", "Space");
        root.addAndMakeVisible (space);
        // The knob and the look-and-feel both need the scale before setBounds, because the layout
        // is computed on resize.
        space.scale = lookAndFeel.scale = c.scale;
        space.setBounds (0, 0, c.width, c.height);
        EXPECT_EQ (space.knob.getBounds(), c.dial) << c.scale << " " << c.height;
        EXPECT_EQ (valueBox (space.knob)->getBounds(), c.box) << c.scale << " " << c.height;
    }
}
