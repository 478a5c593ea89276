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
    auto* editor = juce::Label::createEditorComponent();
    matchEditorToText (*editor);
    return editor;
}

void ValueBox::matchEditorToText (juce::TextEditor& editor)
{
    // The label draws its text inside its border, aligned by its justification; the
    // editor's text starts at its border plus its indents. No indents, the label's
    // border and justification: typed text stands where the value stood.
    editor.setJustification (getJustificationType());
    editor.setBorder (getBorderSize());
    editor.setIndents (0, 0);
    editor.applyFontToAllText (getLookAndFeel().getLabelFont (*this));
}

void ValueBox::resized()
{
    juce::Label::resized();
    if (auto* editor = getCurrentTextEditor())
        matchEditorToText (*editor);
}

void ValueBox::editorAboutToBeHidden (juce::TextEditor* editor)
{
    if (editor != nullptr && editor->hasKeyboardFocus (true))
        if (auto* dial = getParentComponent(); dial != nullptr && dial->getWantsKeyboardFocus())
            dial->grabKeyboardFocus();
}
} // namespace zirlin::ui
