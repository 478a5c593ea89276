/*
 * Wraps the framework's standalone window so that the editor's size is restored from the settings
 * and saved to them, and so that the Options button opens a menu whose save and load items go
 * through StateFileDialog. Menu choices and dialog results arrive asynchronously; each callback
 * holds a SafePointer and does nothing once the window is gone. A successful load or save stores
 * the file's path under "lastStateFile", and the next dialog is given it.
 */
#include "plugin/app/AppWindow.h"

#include "plugin/StateFile.h"

namespace zirlin
{
AppWindow::AppWindow (const juce::String& title, juce::PropertySet* settings)
    : juce::StandaloneFilterWindow (title,
                                    juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                    settings, false, juce::String(), nullptr,
                                    juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false)
{
    if (settings != nullptr && settings->containsKey (widthKey) && settings->containsKey (heightKey))
    {
        // Taken before resizing so the window's top-left corner stays where the framework put it.
        const auto position = getPosition();
        setEditorSize (settings->getIntValue (widthKey), settings->getIntValue (heightKey));
        // The framework placed the window for the default size; keep a larger one on the screen.
        setBoundsConstrained (getBounds().withPosition (position));
    }
}

AppWindow::~AppWindow()
{
    // Runs while the editor still exists, so its last size can be written; without settings or an
    // editor nothing is saved.
    if (auto* settings = pluginHolder->settings.get())
        if (auto* e = editor())
        {
            settings->setValue (widthKey, e->getWidth());
            settings->setValue (heightKey, e->getHeight());
        }
}

juce::AudioProcessorEditor* AppWindow::editor() const
{
    auto* processor = getAudioProcessor();
    return processor != nullptr ? processor->getActiveEditor() : nullptr;
}

void AppWindow::setEditorSize (int width, int height)
{
    auto* e = editor();
    // A zero size, as the reset path passes when no editor existed, leaves the editor alone.
    if (e == nullptr || width <= 0 || height <= 0)
        return;
    auto bounds = e->getBounds().withSize (width, height);
    // The flags mark the bottom and right edges as the moving ones, so the limits and proportions
    // are met while the top-left stays put.
    if (auto* editorConstrainer = e->getConstrainer())
        editorConstrainer->checkBounds (bounds, e->getBounds(), {}, false, false, true, true);
    e->setSize (bounds.getWidth(), bounds.getHeight());
}

juce::File AppWindow::lastStateFile() const
{
    auto* settings = pluginHolder->settings.get();
    // An empty or absent setting gives a default File.
    return settings != nullptr && settings->getValue ("lastStateFile").isNotEmpty()
               ? juce::File (settings->getValue ("lastStateFile"))
               : juce::File();
}

void AppWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu m;
    m.addItem (1, TRANS ("Audio/MIDI Settings..."));
    m.addSeparator();
    m.addItem (2, TRANS ("Save current state..."));
    m.addItem (3, TRANS ("Load a saved state..."));
    m.addSeparator();
    m.addItem (4, TRANS ("Reset to default state"));

    juce::Component::SafePointer<AppWindow> window (this);
    // Result 0 means the menu was dismissed; the SafePointer is null if the window was deleted
    // while the menu was open.
    m.showMenuAsync (juce::PopupMenu::Options(), [window] (int result)
    {
        if (window != nullptr && result != 0)
            window->handleOptionsMenu (result);
    });
}

void AppWindow::handleOptionsMenu (int itemId)
{
    juce::Component::SafePointer<AppWindow> window (this);
    // Turns a member function into the dialog's callback; the file is dropped if the window has
    // closed by the time the user confirms.
    const auto then = [window] (void (AppWindow::*action) (const juce::File&))
    {
        return [window, action] (const juce::File& file)
        {
            if (window != nullptr)
                (window.getComponent()->*action) (file);
        };
    };

    switch (itemId)
    {
        case 1: pluginHolder->showAudioSettingsDialog(); break;
        case 2: dialog = StateFileDialog::show (StateFileDialog::Purpose::save, lastStateFile(), then (&AppWindow::saveStateFile)); break;
        case 3: dialog = StateFileDialog::show (StateFileDialog::Purpose::load, lastStateFile(), then (&AppWindow::loadStateFile)); break;
        case 4:
        {
            // A fresh processor and editor; the sheet keeps the size the user gave it.
            auto* e = editor();
            // Captured before the reset replaces the editor; with no editor the empty rectangle
            // makes setEditorSize do nothing.
            const auto size = e != nullptr ? e->getBounds() : juce::Rectangle<int>();
            resetToDefaultState();
            setEditorSize (size.getWidth(), size.getHeight());
            break;
        }
        default: break;
    }
}

void AppWindow::loadStateFile (const juce::File& file)
{
    const auto reading = StateFile::read (file);
    if (! reading.ok())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst loading"),
                                                reading.error.substring (0, 1).toUpperCase() + reading.error.substring (1)
                                                    + ".\n" + TRANS ("Nothing was changed."));
        return;
    }
    // The path is remembered only once the file has read as a state, and before the blob is handed
    // to the processor.
    if (auto* settings = pluginHolder->settings.get())
        settings->setValue ("lastStateFile", file.getFullPathName());
    getAudioProcessor()->setStateInformation (reading.blob.getData(), (int) reading.blob.getSize());
}

void AppWindow::saveStateFile (const juce::File& file)
{
    juce::MemoryBlock data;
    getAudioProcessor()->getStateInformation (data);
    if (! file.replaceWithData (data.getData(), data.getSize()))
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst saving"),
                                                TRANS ("Couldn't write to the specified file!"));
        return;
    }
    if (auto* settings = pluginHolder->settings.get())
        settings->setValue ("lastStateFile", file.getFullPathName());
}
} // namespace zirlin
