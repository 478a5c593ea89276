// The app's window: the framework's standalone window with our own Options
// menu actions (state files that say when they are not states, a reset that
// keeps the window's size) and a window size remembered beside its position.
#pragma once

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "plugin/StateFileDialog.h"

namespace zirlin
{
class AppWindow : public juce::StandaloneFilterWindow
{
public:
    /** Settings keys of the editor's size, beside the framework's "windowX" and "windowY". */
    static constexpr const char* widthKey = "windowWidth";
    static constexpr const char* heightKey = "windowHeight";

    AppWindow (const juce::String& title, juce::PropertySet* settings);
    ~AppWindow() override;

    /** The Options menu's actions, by item id (1 settings, 2 save, 3 load, 4 reset). */
    void handleOptionsMenu (int itemId);
    /** Reads a state file into the processor; a file that is not a state changes nothing and says so. */
    void loadStateFile (const juce::File&);
    void saveStateFile (const juce::File&);

private:
    void buttonClicked (juce::Button*) override;
    juce::AudioProcessorEditor* editor() const;
    /** Sets the editor's size, as its own limits and proportions allow. */
    void setEditorSize (int width, int height);
    juce::File lastStateFile() const;

    std::weak_ptr<StateFileDialog> dialog;
};
} // namespace zirlin
