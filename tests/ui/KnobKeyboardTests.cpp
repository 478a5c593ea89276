// The knob by keyboard and wheel: the steps of each key, Return opening the
// value box, and a wheel turn that the dial uses and nobody else sees.
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "ui/PaperLookAndFeel.h"
#include "support/Desktop.h"
#include "ui/ParamKnob.h"
#include "ui/KnobTestSupport.h"

namespace
{
// Each knob is kept behind a unique_ptr so the reference returned by add stays valid when later
// calls grow the vector.
struct KnobKeyboardTest : testing::Test
{
    KnobKeyboardTest()
    {
        root.setLookAndFeel (&lookAndFeel);
        root.setSize (300, 400);
    }
    // The look-and-feel is detached in the body, before any member is destroyed.
    ~KnobKeyboardTest() override { root.setLookAndFeel (nullptr); }

    ParamKnob& add (const char* id, const char* caption)
    {
        auto& knob = *knobs.emplace_back (std::make_unique<ParamKnob> (processor.parameterStore(), id, caption));
        root.addAndMakeVisible (knob);
        // 109 by 168 puts the value box at 144 to 168 in the parent (caption 30, then box 114 to
        // 138 inside the dial), which the wheel test relies on.
        knob.setBounds (0, 0, 109, 168);
        return knob;
    }

    ZirlinAudioProcessor processor;
    PaperLookAndFeel lookAndFeel;
    juce::Component root;
    std::vector<std::unique_ptr<ParamKnob>> knobs;
};

/** Counts the wheel turns that reach it. */
struct WheelWatcher : juce::Component
{
    // Every wheel event that bubbles up to this component is counted, whatever child it started
    // in.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++turns; }
    int turns = 0;
};
} // namespace

// Arrows move 1% of the travel, Shift arrows 0.1%, Page keys 10%, and Home and End jump to the
// ends. Steps clamp at the ends: Up from 1.0 stays at 1.0, and Page Down from 0.05 stops at 0.0.
// Comparing the snapshot's tone with the proportion also requires tone's value to equal its
// proportion of travel.
TEST_F (KnobKeyboardTest, KeysStepAPartOfTheTravel)
{
    using K = juce::KeyPress;
    const auto shift = juce::ModifierKeys::shiftModifier;
    struct Case { int key; int mods; double from, to; };
    const Case cases[] = {
        { K::upKey, 0, 0.5, 0.51 }, { K::rightKey, 0, 0.5, 0.51 }, { K::downKey, 0, 0.5, 0.49 }, { K::leftKey, 0, 0.5, 0.49 },
        { K::upKey, shift, 0.5, 0.501 }, { K::downKey, shift, 0.5, 0.499 },
        { K::pageUpKey, 0, 0.5, 0.6 }, { K::pageDownKey, 0, 0.5, 0.4 },
        { K::homeKey, 0, 0.5, 0.0 }, { K::endKey, 0, 0.5, 1.0 },
        { K::upKey, 0, 1.0, 1.0 }, { K::pageDownKey, 0, 0.05, 0.0 },
    };
    auto& tone = add ("tone", "Tone");
    for (const auto& c : cases)
    {
        // A synchronous notification pushes the start value through to the parameter before the
        // key arrives.
        tone.knob.setValue (tone.knob.proportionOfLengthToValue (c.from), juce::sendNotificationSync);
        EXPECT_TRUE (tone.knob.keyPressed (K (c.key, c.mods, 0)));
        EXPECT_NEAR (tone.knob.valueToProportionOfLength (tone.knob.getValue()), c.to, 1e-6) << c.key << " from " << c.from;
        EXPECT_NEAR (processor.snapshotParameters().tone, (float) c.to, 1e-6f);
    }

    // On the skewed decay range a step near the bottom still moves, and keys leave shortcuts alone.
    auto& decay = add ("decay", "Decay");
    // Unlike the tone cases this is a value rather than a proportion, so it checks that a Shift
    // step still changes a skewed parameter near its bottom.
    decay.knob.setValue (0.2, juce::sendNotificationSync);
    EXPECT_TRUE (decay.knob.keyPressed (K (K::upKey, shift, 0)));
    EXPECT_GT (processor.snapshotParameters().decay, 0.2f);
    // Returning false for Command-modified keys and Tab leaves them to shortcuts and focus
    // traversal.
    EXPECT_FALSE (decay.knob.keyPressed (K (K::upKey, juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (decay.knob.keyPressed (K (K::tabKey)));
}

TEST_F (KnobKeyboardTest, ReturnOpensTheValueBoxAndTheKeyboardWalksDialsOnly)
{
    auto& mix = add ("mix", "Mix");
    // Only the dial takes focus, so Tab moves from dial to dial and skips the boxes.
    EXPECT_TRUE (mix.knob.getWantsKeyboardFocus());
    auto* box = zirlin::test::valueBox (mix.knob);
    ASSERT_NE (box, nullptr);
    EXPECT_FALSE (box->getWantsKeyboardFocus()) << "Tab must not stop in the value box";

    EXPECT_TRUE (mix.knob.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (box->isBeingEdited());
}

TEST_F (KnobKeyboardTest, TheWheelTurnsTheDialAndGoesNoFurther)
{
    // The host counts any wheel turn the knob lets through, so a zero count means both turns were
    // consumed.
    WheelWatcher host;
    host.setSize (300, 400);
    host.setLookAndFeel (&lookAndFeel);
    auto& space = add ("space", "Space");
    host.addAndMakeVisible (space);
    // As the editor does: the knob hears its dial's mouse events.
    for (auto* child : space.getChildren())
        child->addMouseListener (&space, true);
    // A desktop peer is needed so the wheel events are routed by hit-testing, as real ones would
    // be.
    zirlin::test::showOnDesktop (host);

    auto* peer = host.getPeer();
    ASSERT_NE (peer, nullptr);
    juce::MouseWheelDetails wheel { 0.0f, 0.25f, false, false, false };
    const auto before = processor.snapshotParameters().space;
    const auto overDial = host.getLocalArea (&space.knob, space.knob.getLocalBounds()).getCentre().toFloat();
    // A y of 150 falls inside the value box, which spans 144 to 168 in the host.
    const auto overBox = host.getLocalArea (&space.knob, space.knob.getLocalBounds()).getCentre().toFloat().withY (150.0f);
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, overDial, juce::Time::currentTimeMillis(), wheel);
    // The second event is stamped 1 ms later so it stays distinct from the first.
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, overBox, juce::Time::currentTimeMillis() + 1, wheel);
    EXPECT_GT (processor.snapshotParameters().space, before) << "the dial uses the wheel";
    EXPECT_EQ (host.turns, 0) << "and passes it on to no one";
    // The host leaves the desktop and drops its look-and-feel before the fixture's look-and-feel
    // is destroyed.
    host.removeFromDesktop();
    host.setLookAndFeel (nullptr);
}
