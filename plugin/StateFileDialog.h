// The app's dialogs for saving and loading state files. The file a user picks
// or types is the file used: the framework's own chooser put the highlighted
// file's name back over a typed one when the name field lost focus. Load lists
// state files, or every file on request; Save asks before replacing a file.
#pragma once

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace zirlin
{
class StateFileDialog : public std::enable_shared_from_this<StateFileDialog>,
                        private juce::ComponentListener
{
public:
    enum class Purpose { save, load };
    using Chosen = std::function<void (const juce::File&)>;

    /** Shows the dialog; `chosen` gets the file once the user confirms, nothing on cancel.
        The dialog keeps itself alive while it is shown. */
    static std::shared_ptr<StateFileDialog> show (Purpose, const juce::File& lastStateFile, Chosen chosen);

    StateFileDialog (Purpose, const juce::File& lastStateFile, Chosen chosen);
    ~StateFileDialog() override;

    juce::FileChooserDialogBox& dialogBox() { return box; }
    /** The file the dialog would hand over now: a saved file gets the state extension if it has none. */
    juce::File chosenFile() const;
    /** The field the file name is typed into. */
    juce::TextEditor* nameField();
    /** Save or Open, Cancel: the dialog's buttons, found by their text. */
    juce::TextButton* button (const juce::String& text);
    /** Load only: ticked, the list shows every file, not only state files. */
    juce::ToggleButton& allFilesToggle() { return allFiles; }

private:
    void finished (int result);
    /** "mine" becomes "mine.zvstate" in the field, so the overwrite check sees the file written. */
    void showExtensionInName();
    void showAllFiles (bool all);
    /** Keeps the all-files toggle in the button row, left of Cancel. */
    void componentMovedOrResized (juce::Component&, bool, bool) override;

    Purpose purpose;
    Chosen onChosen;
    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    juce::FileChooserDialogBox box;
    juce::ToggleButton allFiles { "Show all files" };

    JUCE_DECLARE_NON_COPYABLE (StateFileDialog)
};
} // namespace zirlin
