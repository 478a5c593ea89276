// The value text under a dial, and the editor a user types a value into. The
// typed text sits where the value was shown, in the same ink, face and size.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zirlin::ui
{
class ValueBox : public juce::Label
{
public:
    ValueBox();

    /** The wheel belongs to the dial above; the box neither uses it nor passes it on. */
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    /** Keeps text being typed when the box changes size, in the face of the new size. */
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

protected:
    juce::TextEditor* createEditorComponent() override;
    /** Return or Escape hands the keyboard back to the dial the box belongs to. */
    void editorAboutToBeHidden (juce::TextEditor*) override;

private:
    void matchEditorToText (juce::TextEditor&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueBox)
};
} // namespace zirlin::ui
