// Puts the processor into the state the command line asks for: a saved state
// file first, then each parameter text through the parameter's own parser.
#pragma once

#include "plugin/PluginProcessor.h"
#include "tools/render/RenderOptions.h"

namespace zirlin::render
{
/** Loads the state file (if any) and applies the parameter texts. */
Status configureProcessor (ZirlinAudioProcessor& processor, const Options& options);

/** Loads a state file as the app's "Load a saved state..." does, refusing files the processor would ignore. */
Status loadStateFile (ZirlinAudioProcessor& processor, const juce::File& file);

/** The seven parameters, one "id: text" line each, as the editor shows them. */
juce::String parameterReport (ZirlinAudioProcessor& processor);
} // namespace zirlin::render
