// The app's state-file dialogs, driven by keys: a typed name is the file
// loaded, Return in the name field opens it, and saving offers a named file
// with the state extension.
#include <gtest/gtest.h>

#include "plugin/StateFile.h"
#include "plugin/StateFileDialog.h"
#include "support/Desktop.h"
#include "support/TestProcess.h"

using zirlin::StateFileDialog;

namespace
{
struct Folder
{
    Folder() : dir (zirlin::test::makeTempDirectory ("zirlin-dialog"))
    {
        for (auto* name : { "first.zvstate", "second.zvstate", "notes.txt" })
            dir.getChildFile (name).replaceWithText (name);
    }
    ~Folder() { dir.deleteRecursively(); }
    juce::File dir;
};

void type (juce::TextEditor& field, const juce::String& text)
{
    field.selectAll();
    for (auto c : text)
        field.keyPressed (juce::KeyPress ((int) c, {}, c));
}

/** Shows the dialog, lets `act` drive it, and returns what was chosen (nothing on cancel). */
juce::File chosenAfter (StateFileDialog::Purpose purpose, const juce::File& last,
                        const std::function<void (StateFileDialog&)>& act)
{
    zirlin::test::ignoreXErrors();
    juce::File chosen;
    bool answered = false;
    std::weak_ptr<StateFileDialog> dialog = StateFileDialog::show (purpose, last, [&] (const juce::File& f)
    {
        chosen = f;
        answered = true;
    });
    // Let the folder's listing arrive, as it would before a person starts typing.
    zirlin::test::runMessagesFor (300);
    if (auto shown = dialog.lock())
        act (*shown);
    for (int i = 0; i < 50 && ! dialog.expired(); ++i)
        zirlin::test::runMessagesFor (20);
    EXPECT_TRUE (dialog.expired()) << "the dialog closed";
    if (auto left = dialog.lock())
        left->dialogBox().exitModalState (0);
    return answered ? chosen : juce::File();
}
} // namespace

TEST (StateFileDialog, LoadsExactlyTheFileTypedOrPicked)
{
    Folder folder;
    const auto last = folder.dir.getChildFile ("first.zvstate");
    struct Case { const char* typed; bool confirmWithButton; const char* expected; };
    const Case cases[] = {
        { "second.zvstate", false, "second.zvstate" },   // Return in the name field opens it
        { "second.zvstate", true, "second.zvstate" },    // so does Open, even after the field lost focus
        { "notes.txt", false, "notes.txt" },              // any file can be named
        { nullptr, true, "first.zvstate" },               // untouched: the last state file
    };
    for (const auto& c : cases)
    {
        const auto chosen = chosenAfter (StateFileDialog::Purpose::load, last, [&] (StateFileDialog& d)
        {
            auto* field = d.nameField();
            ASSERT_NE (field, nullptr);
            if (c.typed != nullptr)
                type (*field, c.typed);
            // Leaving the field used to put the highlighted file's name back over the typed one.
            if (field->onFocusLost)
                field->onFocusLost();
            if (c.confirmWithButton)
                d.dialogBox().exitModalState (1); // what Open does
            else
                field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        });
        EXPECT_EQ (chosen, folder.dir.getChildFile (c.expected)) << (c.typed != nullptr ? c.typed : "(nothing typed)");
    }

    // A whole path typed into the field is opened too.
    const auto absolute = folder.dir.getChildFile ("second.zvstate").getFullPathName();
    EXPECT_EQ (chosenAfter (StateFileDialog::Purpose::load, juce::File(), [&] (StateFileDialog& d)
               {
                   type (*d.nameField(), absolute);
                   d.nameField()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
               }),
               juce::File (absolute));
}

TEST (StateFileDialog, SaveOffersANamedStateFile)
{
    Folder folder;
    const auto fresh = chosenAfter (StateFileDialog::Purpose::save, juce::File(), [] (StateFileDialog& d)
    {
        EXPECT_EQ (d.nameField()->getText(), juce::String ("zirlin-verb") + zirlin::StateFile::extension);
        d.dialogBox().exitModalState (0);
    });
    EXPECT_EQ (fresh, juce::File()) << "cancelled";

    const auto beside = chosenAfter (StateFileDialog::Purpose::save, folder.dir.getChildFile ("first.zvstate"),
                                     [] (StateFileDialog& d)
                                     {
                                         type (*d.nameField(), "evening");
                                         d.nameField()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
                                     });
    EXPECT_EQ (beside, folder.dir.getChildFile ("evening.zvstate")) << "named, in the last state's folder, with the extension";
}
