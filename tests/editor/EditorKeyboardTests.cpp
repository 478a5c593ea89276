// The editor without a mouse: Tab and Shift+Tab walk the seven dials in order,
// the focused dial shows the accent, and screen readers hear each knob's
// caption and value and the drawing's title.
#include <gtest/gtest.h>

#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "support/Desktop.h"
#include "ui/Ink.h"

namespace
{
// Key presses through the peer, focus and accessibility handlers need the editor in a window, so
// it goes on the desktop for the fixture's lifetime. The processor is declared before the editor,
// so it is built first and destroyed last. The destructor's removeFromDesktop runs before either
// member is destroyed.
struct ShownEditor
{
    ShownEditor() { zirlin::test::showOnDesktop (*editor); }
    ~ShownEditor() { editor->removeFromDesktop(); }

    // hasKeyboardFocus(false) counts only the dial itself, not its children. The result is −1 when
    // no dial holds focus, for example while a value box is open.
    int focusedKnob() const
    {
        for (size_t i = 0; i < editor->knobs.size(); ++i)
            if (editor->knobs[i]->knob.hasKeyboardFocus (false))
                return (int) i;
        return -1;
    }

    void press (const juce::KeyPress& key)
    {
        // The key goes through the window's peer, so it reaches whichever component has focus, as
        // a real keystroke would, rather than being handed to a dial directly.
        editor->getPeer()->handleKeyPress (key);
        zirlin::test::runMessagesFor (30); // text editors answer Return and Escape through the queue
    }

    ZirlinAudioProcessor processor;
    // The dynamic_cast yields null if createEditor returns an editor of another type.
    std::unique_ptr<ZirlinAudioProcessorEditor> editor { dynamic_cast<ZirlinAudioProcessorEditor*> (processor.createEditor()) };
};

/** How many of the dial's ring pixels are drawn in the accent colour. */
int accentPixels (zirlin::ui::InkKnob& dial)
{
    // Counts pixels whose green exceeds red by more than 20 and whose brightness is under 0.8. A
    // dial with no such pixels shows no accent.
    const auto image = dial.createComponentSnapshot (dial.getLocalBounds(), true, 1.0f);
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            count += (c.getGreen() > c.getRed() + 20 && c.getBrightness() < 0.8f) ? 1 : 0;
        }
    return count;
}
} // namespace

TEST (EditorKeyboard, TabWalksTheSevenDialsInOrderAndBack)
{
    ShownEditor e;
    // Focus is placed by hand first. If the dial refuses it, the assert stops the test before the
    // Tab checks can mislead.
    e.editor->knobs[0]->knob.grabKeyboardFocus();
    ASSERT_EQ (e.focusedKnob(), 0) << "the display gives no keyboard focus";

    const juce::KeyPress tab (juce::KeyPress::tabKey), backTab (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
    // Starting on dial 0, presses 1 to 6 expect dials 1 to 6, and the seventh expects 7 % 7 = 0,
    // so the walk wraps from the last dial to the first.
    for (int i = 1; i <= 7; ++i)
    {
        e.press (tab);
        EXPECT_EQ (e.focusedKnob(), i % 7) << "Tab number " << i;
    }
    // Starting again on dial 0, the first Shift+Tab expects dial 6, wrapping backwards, and each
    // later press steps down to 0. (i + 7) % 7 is just i here.
    for (int i = 6; i >= 0; --i)
    {
        e.press (backTab);
        EXPECT_EQ (e.focusedKnob(), (i + 7) % 7);
    }

    // Arrows reach the focused dial through the window; Return opens its value box.
    e.press (tab);
    // One more Tab puts focus on dial 1, which the captions list names Decay, so the up arrow must
    // raise the decay parameter.
    const float before = e.processor.snapshotParameters().decay;
    e.press (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_GT (e.processor.snapshotParameters().decay, before);
    e.press (juce::KeyPress (juce::KeyPress::returnKey));
    // getCurrentlyFocusedComponent or the cast gives null unless Return has moved focus into a
    // text editor.
    auto* typing = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
    ASSERT_NE (typing, nullptr) << "Return opens Decay's value box for typing";
    e.press (juce::KeyPress (juce::KeyPress::escapeKey));
    // Escape must hand focus back to dial 1, the dial whose box was opened.
    EXPECT_EQ (e.focusedKnob(), 1) << "Escape hands the keyboard back to the dial";
}

TEST (EditorKeyboard, TheFocusedDialShowsTheAccent)
{
    ShownEditor e;
    auto& tone = e.editor->knobs[2]->knob;
    // The count is taken before focus: the resting dial must show no accent pixels and the focused
    // one more than 100.
    const int resting = accentPixels (tone);
    tone.grabKeyboardFocus();
    ASSERT_TRUE (tone.hasKeyboardFocus (false)) << "the display gives no keyboard focus";
    EXPECT_EQ (resting, 0);
    EXPECT_GT (accentPixels (tone), 100);
}

TEST (EditorKeyboard, ScreenReadersHearCaptionsValuesAndTheDrawingsTitle)
{
    ShownEditor e; // handlers exist for components in a window
    auto& processor = e.processor;
    auto& editor = e.editor;
    const char* captions[] = { "Space", "Decay", "Tone", "Birds", "Chatter", "Sensitivity", "Mix" };
    // The default values as spoken, in the same order as the captions.
    const char* values[] = { "50 %", "2.40 s", "50 %", "50 %", "50 %", "-50 dB", "34 %" };
    for (size_t i = 0; i < 7; ++i)
    {
        auto* handler = editor->knobs[i]->knob.getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
        EXPECT_EQ (handler->getTitle(), captions[i]);
        ASSERT_NE (handler->getValueInterface(), nullptr);
        EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), values[i]);
    }

    auto* decay = editor->knobs[1]->knob.getAccessibilityHandler()->getValueInterface();
    // "4 s" must parse to 4.0 and read back with two decimals. "soon" holds no number, so decay
    // must stay at 4.
    decay->setValueAsString ("4 s");
    EXPECT_FLOAT_EQ (processor.snapshotParameters().decay, 4.0f);
    EXPECT_EQ (decay->getCurrentValueAsString(), "4.00 s");
    decay->setValueAsString ("soon");
    EXPECT_FLOAT_EQ (processor.snapshotParameters().decay, 4.0f) << "text without a number changes nothing";

    auto* drawing = editor->drawing->getAccessibilityHandler();
    ASSERT_NE (drawing, nullptr);
    // The drawing must not be ignored by accessibility, so screen readers announce it as an image
    // with its title.
    EXPECT_FALSE (drawing->isIgnored());
    EXPECT_EQ (drawing->getRole(), juce::AccessibilityRole::image);
    EXPECT_EQ (drawing->getTitle(), "A bird at the centre of growing tree rings");
}
