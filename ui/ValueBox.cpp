#include "ui/ValueBox.h"

namespace zirlin::ui
{
ValueBox::ValueBox() : juce::Label ({}, {})
{
    setJustificationType (juce::Justification::centredTop);
    setKeyboardType (juce::TextInputTarget::decimalKeyboard);
}

std::unique_ptr<juce::AccessibilityHandler> ValueBox::createAccessibilityHandler()
{
    // The dial announces the value text itself.
    return createIgnoredAccessibilityHandler (*this);
}

juce::TextEditor* ValueBox::createEditorComponent()
{
    auto* textEditor = juce::Label::createEditorComponent();
    matchEditorToText (*textEditor);
    return textEditor;
}

void ValueBox::matchEditorToText (juce::TextEditor& textEditor)
{
    // The label draws its text inside its border, aligned by its justification; the
    // editor's text starts at its border plus its indents. No indents, the label's
    // border and justification: typed text stands where the value stood.
    textEditor.setJustification (getJustificationType());
    textEditor.setBorder (getBorderSize());
    textEditor.setIndents (0, 0);
    textEditor.applyFontToAllText (getLookAndFeel().getLabelFont (*this));
}

void ValueBox::resized()
{
    juce::Label::resized();
    if (auto* textEditor = getCurrentTextEditor())
        matchEditorToText (*textEditor);
}

void ValueBox::editorAboutToBeHidden (juce::TextEditor* textEditor)
{
    if (textEditor != nullptr && textEditor->hasKeyboardFocus (true))
        if (auto* dial = getParentComponent(); dial != nullptr && dial->getWantsKeyboardFocus())
            dial->grabKeyboardFocus();
}
} // namespace zirlin::ui
