// Parameter set-up for the render tool, through the processor's own state
// loading and text parsing so a render sounds exactly like the plug-in.
#include "tools/render/ProcessorSetup.h"

#include "plugin/ParameterTable.h"
#include "plugin/StateFile.h"

namespace zirlin::render
{
Status loadStateFile (ZirlinAudioProcessor& processor, const juce::File& file)
{
    // A file the reader rejects is reported as an I/O failure, and its blob never reaches the
    // processor.
    const auto reading = StateFile::read (file);
    if (! reading.ok())
        return Status::io (reading.error);
    processor.setStateInformation (reading.blob.getData(), (int) reading.blob.getSize());
    return {};
}

Status configureProcessor (ZirlinAudioProcessor& processor, const Options& options)
{
    // The state file is loaded first, so parameter texts on the command line override its values.
    // The first unknown id stops with a usage error, and the parameters set before it stay set.
    if (options.stateFile)
        if (auto status = loadStateFile (processor, *options.stateFile); ! status.ok())
            return status;

    for (const auto& [id, text] : options.parameterTexts)
    {
        auto* parameter = processor.parameterStore().getParameter (id);
        if (parameter == nullptr)
            return Status::usage ("unknown parameter '" + id + "'");
        // The text goes through the parameter's own parser to a normalised value, exactly as typed
        // text is handled in the editor.
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }
    return {};
}

juce::String parameterReport (ZirlinAudioProcessor& processor)
{
    juce::String report;
    // One line per table row, in table order.
    for (const auto& row : Parameters::table)
        report << row.id << ": " << processor.parameterStore().getParameter (row.id)->getCurrentValueAsText() << "\n";
    return report;
}
} // namespace zirlin::render
