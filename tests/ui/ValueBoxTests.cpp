// Typing into a knob's value box: the text shows where the value stood, in the
// same ink, face and size; text with no number keeps the value; a resize while
// typing keeps the typing.
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "support/Desktop.h"
#include "ui/Ink.h"
#include "ui/PaperLookAndFeel.h"
#include "ui/ParamKnob.h"
#include "ui/KnobTestSupport.h"

namespace Ink = zirlin::ui::Ink;

using zirlin::test::valueBox;

namespace
{
void type (juce::TextEditor& editor, const juce::String& text)
{
    for (auto c : text)
        editor.keyPressed (juce::KeyPress ((int) c, {}, c));
}

/** The editor answers Return and Escape through its message queue. */
void press (juce::TextEditor& editor, int key)
{
    editor.keyPressed (juce::KeyPress (key));
    zirlin::test::runMessagesFor (30);
}

/** Bounds of the ink-dark pixels of the knob's value box, in the box's coordinates
    (the accent of the focus underline is left out). */
juce::Rectangle<int> inkIn (juce::Component& knob, juce::Label& box)
{
    const auto area = knob.getLocalArea (&box, box.getLocalBounds());
    const auto image = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    int left = area.getRight(), right = area.getX(), top = area.getBottom(), bottom = area.getY();
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getBrightness() < 0.5f && c.getGreen() < c.getRed() + 16)
            {
                left = std::min (left, x), right = std::max (right, x + 1);
                top = std::min (top, y), bottom = std::max (bottom, y + 1);
            }
    return right > left ? juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom) - area.getPosition()
                        : juce::Rectangle<int>();
}

struct ValueBoxTest : testing::Test
{
    ValueBoxTest()
    {
        root.setLookAndFeel (&lookAndFeel);
        root.setSize (300, 400);
        root.addAndMakeVisible (decay);
        decay.setBounds (0, 0, 109, 168);
        // On the display, as in the app: the box being typed in holds the keyboard focus.
        zirlin::test::showOnDesktop (root);
    }
    ~ValueBoxTest() override
    {
        root.removeFromDesktop();
        root.setLookAndFeel (nullptr);
    }

    juce::TextEditor& openEditor()
    {
        decay.knob.showTextBox();
        auto* editor = valueBox (decay.knob)->getCurrentTextEditor();
        EXPECT_NE (editor, nullptr);
        EXPECT_TRUE (editor->hasKeyboardFocus (false));
        editor->setCaretVisible (false); // it blinks; only the text is compared
        return *editor;
    }

    ZirlinAudioProcessor processor;
    PaperLookAndFeel lookAndFeel;
    juce::Component root;
    ParamKnob decay { processor.parameterStore(), "decay", "Decay" };
};
} // namespace

TEST_F (ValueBoxTest, TypedTextShowsWhereTheValueStoodInTheSameInkFaceAndSize)
{
    auto& box = *valueBox (decay.knob);
    for (const juce::String text : { "4 s", "12.0 s", "250 ms" })
    {
        box.setText (text, juce::dontSendNotification);
        const auto shown = inkIn (decay.knob, box);
        ASSERT_FALSE (shown.isEmpty()) << text;

        auto& editor = openEditor();
        editor.clear();
        type (editor, text);
        EXPECT_EQ (editor.getText(), text);
        const auto typed = inkIn (decay.knob, box);
        ASSERT_FALSE (typed.isEmpty()) << "typed text '" << text << "' is not drawn";
        // Centred as the value was, at its height: no jump to the left or down.
        EXPECT_NEAR (typed.getCentreX(), shown.getCentreX(), 1) << text;
        EXPECT_NEAR (typed.getY(), shown.getY(), 1) << text;
        EXPECT_NEAR (typed.getHeight(), shown.getHeight(), 1) << text;
        EXPECT_NEAR (typed.getWidth(), shown.getWidth(), 2) << text;

        const auto font = editor.getFont();
        const auto valueFont = lookAndFeel.getLabelFont (box);
        EXPECT_EQ (font.getTypefaceName(), valueFont.getTypefaceName());
        EXPECT_TRUE (font.isItalic());
        EXPECT_FLOAT_EQ (font.getHeight(), valueFont.getHeight());
        EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), Ink::ink);
        decay.knob.hideTextBox (true);
    }
}

TEST_F (ValueBoxTest, TextWithoutANumberKeepsTheValueAndShowsItAgain)
{
    struct Case { const char* typed; const char* shown; float value; };
    const Case cases[] = {
        { "abc", "3.00 s", 3.0f }, { "", "3.00 s", 3.0f }, { "s", "3.00 s", 3.0f }, { "ms", "3.00 s", 3.0f },
        { "2,5 s", "2.50 s", 2.5f }, { "800 ms", "800 ms", 0.8f },
    };
    for (const auto& c : cases)
    {
        decay.knob.setValue (3.0, juce::sendNotificationSync);
        auto& editor = openEditor();
        editor.clear();
        type (editor, c.typed);
        press (editor, juce::KeyPress::returnKey);
        EXPECT_FLOAT_EQ (processor.snapshotParameters().decay, c.value) << "'" << c.typed << "'";
        EXPECT_EQ (valueBox (decay.knob)->getText(), c.shown) << "'" << c.typed << "'";
    }
}

TEST_F (ValueBoxTest, EscapeCancelsTyping)
{
    decay.knob.setValue (3.0, juce::sendNotificationSync);
    auto& editor = openEditor();
    type (editor, "9 s");
    press (editor, juce::KeyPress::escapeKey);
    EXPECT_EQ (valueBox (decay.knob)->getCurrentTextEditor(), nullptr);
    EXPECT_FLOAT_EQ (processor.snapshotParameters().decay, 3.0f);
    EXPECT_EQ (valueBox (decay.knob)->getText(), "3.00 s");
}

TEST_F (ValueBoxTest, AResizeWhileTypingKeepsTheTyping)
{
    auto& editor = openEditor();
    editor.clear();
    type (editor, "7");

    // The editor grows by a quarter, as a host's resize drag would.
    decay.scale = lookAndFeel.scale = 1.25f;
    decay.setBounds (0, 0, 136, 210);

    auto* box = valueBox (decay.knob);
    auto* stillOpen = box->getCurrentTextEditor();
    ASSERT_NE (stillOpen, nullptr) << "the typing was thrown away";
    EXPECT_EQ (stillOpen->getText(), "7");
    EXPECT_FLOAT_EQ (stillOpen->getFont().getHeight(), lookAndFeel.getLabelFont (*box).getHeight());
    type (*stillOpen, " s");
    press (*stillOpen, juce::KeyPress::returnKey);
    EXPECT_FLOAT_EQ (processor.snapshotParameters().decay, 7.0f);
}
