// Parameter set-up for the render tool, through the processor's own state
// loading and text parsing so a render sounds exactly like the plug-in.
#include "tools/render/ProcessorSetup.h"

#include "plugin/ParameterTable.h"
#include "plugin/StateGuard.h"

namespace zirlin::render
{
namespace
{
    // A saved state is a few hundred bytes; anything this large was named by mistake.
    constexpr juce::int64 maxStateFileBytes = 1 << 20;

    // The processor silently ignores a blob it cannot use, which suits a host;
    // a user who named a file on the command line wants to hear about it.
    bool isUsableState (const juce::MemoryBlock& blob)
    {
        if (! StateGuard::parserCanRead (blob.getData(), (int) blob.getSize()))
            return false;
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        return xml != nullptr && xml->getTagName().equalsIgnoreCase ("PARAMETERS")
               && xml->hasAttribute ("stateVersion")
               && xml->getIntAttribute ("stateVersion") == ZirlinAudioProcessor::stateVersion
               && ! StateGuard::repeatsAnAttribute (juce::ValueTree::fromXml (*xml));
    }
} // namespace

Status loadStateFile (ZirlinAudioProcessor& processor, const juce::File& file)
{
    const auto name = file.getFullPathName();
    if (! file.existsAsFile())
        return Status::io ("cannot read state file '" + name + "': " + (file.exists() ? "not a file" : "no such file"));

    juce::MemoryBlock blob;
    if (file.getSize() > maxStateFileBytes)
        return Status::io ("'" + name + "' is too large to be a zirlin-verb state file");
    if (! file.loadFileAsData (blob))
        return Status::io ("cannot read state file '" + name + "'");
    if (! isUsableState (blob))
        return Status::io ("'" + name + "' is not a zirlin-verb state file (version "
                           + juce::String (ZirlinAudioProcessor::stateVersion) + ")");

    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    return {};
}

Status configureProcessor (ZirlinAudioProcessor& processor, const Options& options)
{
    if (options.stateFile)
        if (auto status = loadStateFile (processor, *options.stateFile); ! status.ok())
            return status;

    for (const auto& [id, text] : options.parameterTexts)
    {
        auto* parameter = processor.parameterStore().getParameter (id);
        if (parameter == nullptr)
            return Status::usage ("unknown parameter '" + id + "'");
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }
    return {};
}

juce::String parameterReport (ZirlinAudioProcessor& processor)
{
    juce::String report;
    for (const auto& spec : Parameters::table)
        report << spec.id << ": " << processor.parameterStore().getParameter (spec.id)->getCurrentValueAsText() << "\n";
    return report;
}
} // namespace zirlin::render
