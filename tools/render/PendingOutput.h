// The output file while it is being written: a hidden temporary beside OUTPUT
// that replaces OUTPUT by one atomic rename, and only once it is complete.
#pragma once

#include <optional>

#include <juce_audio_formats/juce_audio_formats.h>

#include "tools/render/RenderStatus.h"

namespace zirlin::render
{
class PendingOutput
{
public:
    explicit PendingOutput (const juce::File& target);
    /** Deletes the temporary unless it was committed. */
    ~PendingOutput();

    /** Creates the temporary and a writer in the format named by the target's extension. */
    Status open (juce::AudioFormat& format, double sampleRate, int numChannels, int bits);

    /** Fails, with the system's reason, once anything written so far has failed. */
    Status write (const juce::AudioBuffer<float>& block);

    /** Finishes the file, makes it durable and renames it over the target. */
    Status commit();

    const juce::File& temporaryFile() const { return temporary; }

    /** The depth asked for, else the input's or the nearest deeper one the format has (32 means float). */
    static int chooseBits (juce::AudioFormat& format, std::optional<int> requested, int inputBits);

private:
    Status writeFailure() const;

    juce::File target, temporary;
    /** Declared before the writer: its stream reports here while the writer is destroyed. */
    juce::Result failure = juce::Result::ok();
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (PendingOutput)
};
} // namespace zirlin::render
