/*
 * Checks the state files a user picks by hand and proposes where to save one. read tests, in
 * order, whether the path is a file, its size, whether it can be loaded, and whether it is a
 * state, so the error names the first thing wrong. A blob counts as a state only when isSavedState
 * accepts it.
 */
#include "plugin/StateFile.h"

#include "plugin/PluginProcessor.h"
#include "plugin/StateGuard.h"

namespace zirlin::StateFile
{
bool isSavedState (const juce::MemoryBlock& blob)
{
    // The guard runs before the XML parser sees the bytes.
    if (! StateGuard::parserCanRead (blob.getData(), (int) blob.getSize()))
        return false;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    // The root tag must be PARAMETERS with a stateVersion equal to the processor's own. A tree
    // that repeats an attribute is refused.
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("PARAMETERS")
           && xml->hasAttribute ("stateVersion")
           && xml->getIntAttribute ("stateVersion") == ZirlinAudioProcessor::stateVersion
           && ! StateGuard::repeatsAnAttribute (juce::ValueTree::fromXml (*xml));
}

Reading read (const juce::File& file)
{
    const auto name = file.getFullPathName();
    Reading reading;
    if (! file.existsAsFile())
        reading.error = "cannot read state file '" + name + "': " + (file.exists() ? "not a file" : "no such file");
    else if (file.getSize() > maxBytes)
        reading.error = "'" + name + "' is too large to be a zirlin-verb state file";
    else if (! file.loadFileAsData (reading.blob))
        reading.error = "cannot read state file '" + name + "'";
    else if (! isSavedState (reading.blob))
        reading.error = "'" + name + "' is not a zirlin-verb state file (version "
                        + juce::String (ZirlinAudioProcessor::stateVersion) + ")";
    return reading;
}

juce::File suggestedSaveFile (const juce::File& lastStateFile)
{
    auto folder = lastStateFile.getParentDirectory();
    // An empty last file, or a folder that is gone, falls back to the documents folder and then to
    // the home folder.
    if (lastStateFile == juce::File() || ! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // A last file that still exists keeps its name, so "mine.zvstate" is offered again. Otherwise
    // the name is "zirlin-verb.zvstate".
    const auto name = lastStateFile.existsAsFile() ? lastStateFile.getFileNameWithoutExtension() : juce::String ("zirlin-verb");
    return folder.getChildFile (name + extension);
}
} // namespace zirlin::StateFile
