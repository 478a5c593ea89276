// The saved state: the parameter tree as XML in the framework's binary
// wrapper, marked with the state version. Other versions are ignored.
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateGuard.h"

namespace
{
// The value-tree state would reset a parameter that the new tree lacks to its
// default; a parameter missing from a saved state keeps its current value instead.
void addMissingParameters (juce::XmlElement& root, ZirlinAudioProcessor& processor)
{
    for (const auto& row : zirlin::Parameters::table)
    {
        if (root.getChildByAttribute ("id", row.id) != nullptr)
            continue;
        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute ("id", row.id);
        child->setAttribute ("value", processor.parameterStore().getRawParameterValue (row.id)->load());
    }
}
} // namespace

void ZirlinAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty ("stateVersion", stateVersion, nullptr);
    if (auto xml = state.createXml())
    {
        destData.reset();
        copyXmlToBinary (*xml, destData);
    }
}

void ZirlinAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || ! zirlin::StateGuard::parserCanRead (data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr
        || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString())
        || ! xml->hasAttribute ("stateVersion")
        || xml->getIntAttribute ("stateVersion") != stateVersion)
        return;

    // A lower-case root is accepted; keep the tree's own type so the next save writes it as usual.
    xml->setTagName (apvts.state.getType().toString());
    zirlin::StateGuard::removeNonFiniteValues (*xml);
    addMissingParameters (*xml, *this);
    if (zirlin::StateGuard::repeatsAnAttribute (juce::ValueTree::fromXml (*xml)))
        return;
    zirlin::StateGuard::keepOnlyParameters (*xml);
    apvts.replaceState (juce::ValueTree::fromXml (*xml));
}
