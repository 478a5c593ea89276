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

namespace
{
/** The message box on top of the dialog, if one is shown. */
juce::AlertWindow* alertOnTop()
{
    auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    return dynamic_cast<juce::AlertWindow*> (modal);
}

void click (juce::Component& parent, const juce::String& buttonText)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == buttonText)
        {
            button->triggerClick();
            zirlin::test::runMessagesFor (100);
            return;
        }
    ADD_FAILURE() << "no button '" << buttonText << "'";
}

juce::ListBox* fileList (StateFileDialog& d)
{
    for (auto* child : d.dialogBox().getContentComponent()->getChildren())
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (child))
            for (auto* part : browser->getChildren())
                if (auto* list = dynamic_cast<juce::ListBox*> (part))
                    return list;
    return nullptr;
}

/** Waits for the list, filled from another thread, to hold this many rows. */
int rowsOnceListed (StateFileDialog& d, int expected)
{
    int rows = -1;
    for (int i = 0; i < 50 && (rows = fileList (d)->getModel()->getNumRows()) != expected; ++i)
        zirlin::test::runMessagesFor (20);
    return rows;
}

/** The names the list offers, read as a user would: each row picked in turn. */
juce::StringArray listedNames (StateFileDialog& d)
{
    juce::StringArray names;
    auto* list = fileList (d);
    for (int row = 0; row < list->getModel()->getNumRows(); ++row)
    {
        list->selectRow (row);
        names.add (d.nameField()->getText());
    }
    return names;
}
} // namespace

TEST (StateFileDialog, SaveAsksBeforeReplacingAFileEvenWhenTheExtensionIsAddedForTheUser)
{
    Folder folder;
    folder.dir.getChildFile ("first.zvstate").replaceWithText ("kept unless the user agrees");
    struct Case { const char* typed; bool withButton; const char* answer; const char* expected; };
    const Case cases[] = {
        { "first", false, "Overwrite", "first.zvstate" },        // the name the extension completes exists
        { "first", true, "Cancel", nullptr },                    // declined: the dialog stays, nothing written
        { "first.zvstate", true, "Overwrite", "first.zvstate" }, // typed whole, as picking it would
        { "notes.txt", false, "Overwrite", "notes.txt" },        // another file keeps its own name
        { "fresh", false, nullptr, "fresh.zvstate" },            // nothing to replace: no question
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.typed) + (c.withButton ? " + Save" : " + Return"));
        const auto chosen = chosenAfter (StateFileDialog::Purpose::save, folder.dir.getChildFile ("first.zvstate"),
                                         [&] (StateFileDialog& d)
        {
            type (*d.nameField(), c.typed);
            if (c.withButton)
                click (*d.dialogBox().getContentComponent(), "Save");
            else
                d.nameField()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            zirlin::test::runMessagesFor (100);

            auto* alert = alertOnTop();
            if (c.answer == nullptr)
            {
                EXPECT_EQ (alert, nullptr) << "asked about a file that does not exist";
                return;
            }
            ASSERT_NE (alert, nullptr) << "replaced an existing file without asking";
            EXPECT_EQ (alert->getName(), "File already exists");
            EXPECT_EQ (d.nameField()->getText(), c.expected != nullptr ? c.expected : "first.zvstate")
                << "the question names the file that would be written";
            click (*alert, c.answer);
            if (c.expected == nullptr)
            {
                EXPECT_TRUE (d.dialogBox().isCurrentlyModal()) << "declining returns to the dialog";
                d.dialogBox().exitModalState (0);
            }
        });
        EXPECT_EQ (chosen, c.expected != nullptr ? folder.dir.getChildFile (c.expected) : juce::File());
    }
    EXPECT_EQ (folder.dir.getChildFile ("first.zvstate").loadFileAsString(), "kept unless the user agrees")
        << "the dialog only chooses; writing is the caller's";
}

TEST (StateFileDialog, LoadListsStatesAndEveryFileOnRequest)
{
    Folder folder;
    const auto chosen = chosenAfter (StateFileDialog::Purpose::load, folder.dir.getChildFile ("first.zvstate"),
                                     [&] (StateFileDialog& d)
    {
        EXPECT_EQ (listedNames (d), juce::StringArray ({ "first.zvstate", "second.zvstate" }));
        auto& allFiles = d.allFilesToggle();
        EXPECT_TRUE (allFiles.isShowing());
        EXPECT_EQ (allFiles.getY(), d.button ("Cancel")->getY()) << "in the button row";
        EXPECT_LT (allFiles.getRight(), d.button ("Cancel")->getX()) << "left of Cancel";

        allFiles.triggerClick();
        ASSERT_EQ (rowsOnceListed (d, 3), 3);
        const auto all = listedNames (d);
        EXPECT_EQ (all, juce::StringArray ({ "first.zvstate", "notes.txt", "second.zvstate" }));

        // A typed name stands while the list changes under a highlighted row.
        fileList (d)->selectRow (all.indexOf ("notes.txt"));
        type (*d.nameField(), "first.zvstate");
        for (const int rows : { 2, 3 })
        {
            allFiles.triggerClick();
            EXPECT_EQ (rowsOnceListed (d, rows), rows);
            EXPECT_EQ (d.nameField()->getText(), "first.zvstate");
        }

        // Picked from the list: a file that is not a state, for the loader to judge.
        fileList (d)->selectRow (all.indexOf ("notes.txt"));
        click (*d.dialogBox().getContentComponent(), "Open");
    });
    EXPECT_EQ (chosen, folder.dir.getChildFile ("notes.txt"));
}
