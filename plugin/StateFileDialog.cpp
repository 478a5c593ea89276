#include "plugin/StateFileDialog.h"

#include "plugin/StateFile.h"

namespace zirlin
{
namespace
{
    int browserFlags (StateFileDialog::Purpose purpose)
    {
        using B = juce::FileBrowserComponent;
        return B::canSelectFiles | (purpose == StateFileDialog::Purpose::save ? B::saveMode : B::openMode);
    }

    /** Save offers a name in the last state's folder; Load starts on the last state itself. */
    juce::File startingFile (StateFileDialog::Purpose purpose, const juce::File& last)
    {
        const auto suggestion = StateFile::suggestedSaveFile (last);
        if (purpose == StateFileDialog::Purpose::save)
            return suggestion;
        return last.existsAsFile() ? last : suggestion.getParentDirectory();
    }
} // namespace

StateFileDialog::StateFileDialog (Purpose p, const juce::File& lastStateFile, Chosen chosen)
    : purpose (p),
      onChosen (std::move (chosen)),
      filter (juce::String ("*") + StateFile::extension, "*", "zirlin-verb states"),
      browser (browserFlags (p), startingFile (p, lastStateFile), &filter, nullptr),
      box (p == Purpose::save ? "Save current state" : "Load a saved state",
           p == Purpose::save ? juce::String()
                              : juce::String ("The list shows zirlin-verb states (") + StateFile::extension
                                    + "), or every file with \"Show all files\"; a name typed is the file opened.",
           browser, p == Purpose::save, browser.findColour (juce::AlertWindow::backgroundColourId))
{
    if (auto* field = nameField())
    {
        // The typed name stands: no focus change may replace it with the highlighted file.
        field->onFocusLost = nullptr;
        // Return opens the file named, given as a name or a whole path; a folder is entered.
        auto enterFolder = field->onReturnKey;
        field->onReturnKey = [this, enterFolder]
        {
            if (purpose == Purpose::load && chosenFile().existsAsFile())
                box.exitModalState (1);
            else if (enterFolder)
                enterFolder();
        };
    }

    if (auto* confirm = button (browser.getActionVerb()); confirm != nullptr && purpose == Purpose::save)
    {
        // Return in the name field ends here too, through the framework's double-click path.
        auto confirmAsBefore = confirm->onClick;
        confirm->onClick = [this, confirmAsBefore]
        {
            showExtensionInName();
            if (confirmAsBefore)
                confirmAsBefore();
        };
    }

    if (purpose == Purpose::load)
    {
        allFiles.onClick = [this] { showAllFiles (allFiles.getToggleState()); };
        if (auto* content = box.getContentComponent())
        {
            content->addAndMakeVisible (allFiles);
            content->addComponentListener (this);
        }
    }
}

StateFileDialog::~StateFileDialog()
{
    if (auto* content = box.getContentComponent())
        content->removeComponentListener (this);
    box.exitModalState (0);
}

std::shared_ptr<StateFileDialog> StateFileDialog::show (Purpose purpose, const juce::File& lastStateFile, Chosen chosen)
{
    auto dialog = std::make_shared<StateFileDialog> (purpose, lastStateFile, std::move (chosen));
    dialog->box.centreWithDefaultSize (nullptr);
    // The callback owns the dialog until the user has answered.
    dialog->box.enterModalState (true, juce::ModalCallbackFunction::create ([dialog] (int result) { dialog->finished (result); }),
                                 false);
    return dialog;
}

void StateFileDialog::finished (int result)
{
    if (result != 0 && onChosen)
        onChosen (chosenFile());
}

juce::File StateFileDialog::chosenFile() const
{
    const auto file = browser.getSelectedFile (0);
    // "mine" is saved as "mine.zvstate"; a name with an extension of its own keeps it.
    if (purpose == Purpose::save && file.getFileName().isNotEmpty() && file.getFileExtension().isEmpty())
        return file.withFileExtension (StateFile::extension);
    return file;
}

void StateFileDialog::showExtensionInName()
{
    auto* field = nameField();
    if (field != nullptr && chosenFile() != browser.getSelectedFile (0))
        field->setText (field->getText() + StateFile::extension);
}

void StateFileDialog::showAllFiles (bool all)
{
    // A highlighted row would name another file once the list changes under it.
    browser.deselectAllFiles();
    browser.setFileFilter (all ? nullptr : &filter);
}

void StateFileDialog::componentMovedOrResized (juce::Component&, bool, bool)
{
    const auto* confirm = button (browser.getActionVerb());
    const auto* cancel = button (TRANS ("Cancel"));
    if (confirm != nullptr && cancel != nullptr)
        allFiles.setBounds (juce::Rectangle<int>::leftTopRightBottom (16, confirm->getY(), cancel->getX() - 16,
                                                                      confirm->getBottom()));
}

juce::TextButton* StateFileDialog::button (const juce::String& text)
{
    if (auto* content = box.getContentComponent())
        for (auto* child : content->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                return b;
    return nullptr;
}

juce::TextEditor* StateFileDialog::nameField()
{
    for (auto* child : browser.getChildren())
        if (auto* field = dynamic_cast<juce::TextEditor*> (child))
            return field;
    return nullptr;
}
} // namespace zirlin
