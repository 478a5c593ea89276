// Temp-file-and-rename output. Every stream failure is recorded, including the
// ones the format writers meet while finishing their headers on destruction.
#include "tools/render/PendingOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zirlin::render
{
namespace
{
    // Forwards to a file stream and keeps its first failure: the writers own
    // their stream and write their final header as they die.
    class CheckedFileStream final : public juce::OutputStream
    {
    public:
        // The failure result is held by reference, not copied, so every later failure is recorded
        // in the owning PendingOutput's result.
        CheckedFileStream (const juce::File& file, juce::Result& firstFailure) : stream (file), failure (firstFailure) {}

        // Runs when the writer deletes its stream, after the writer's last header write, so the
        // outcome of that final flush is recorded before commit looks at it.
        ~CheckedFileStream() override
        {
            stream.flush(); // also fsyncs, so the rename publishes data that is on disk
            note (stream.getStatus().wasOk());
        }

        bool openedOk() const { return stream.openedOk(); }
        juce::Result status() const { return stream.getStatus(); }

        void flush() override
        {
            stream.flush();
            note (stream.getStatus().wasOk());
        }
        // Each forwarded call that can fail passes its result through note, so the caller still
        // sees the stream's own answer and the first failure also sticks.
        bool setPosition (juce::int64 position) override { return note (stream.setPosition (position)); }
        juce::int64 getPosition() override { return stream.getPosition(); }
        bool write (const void* data, size_t numBytes) override { return note (stream.write (data, numBytes)); }

    private:
        // Only the first failure is kept; later ones leave it alone. When a call returns false
        // while the stream's status still reads ok, the fixed message stands in for a system
        // reason.
        bool note (bool ok)
        {
            if (! ok && failure.wasOk())
                failure = stream.getStatus().failed() ? stream.getStatus() : juce::Result::fail ("no room for the data (disk full or file size limit)");
            return ok;
        }

        juce::FileOutputStream stream;
        juce::Result& failure;
    };

    // Works in the target's own directory, so the final rename never has to cross file systems.
    juce::File temporarySibling (const juce::File& target)
    {
        const auto dir = target.getParentDirectory();
        juce::Random random;
        for (;;)
        {
            // For a target "out.wav" this gives a dot-prefixed name such as ".out.wav.partial-"
            // followed by a random hex suffix.
            const auto name = "." + target.getFileName() + ".partial-" + juce::String::toHexString (random.nextInt64());
            const auto candidate = dir.getChildFile (name);
            // O_EXCL: never adopt a file that someone else created meanwhile.
            const int fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            // The descriptor is closed at once, and the empty file is reopened later by the file
            // stream. On a name clash the loop tries a fresh suffix; any other error returns an
            // empty File and leaves errno for the caller's message.
            if (fd >= 0)
            {
                ::close (fd);
                return candidate;
            }
            if (errno != EEXIST)
                return {};
        }
    }

    // Returns the index of the first quality option that contains "default" in any case, and 0
    // when none does or the list is empty.
    int defaultQualityIndex (juce::AudioFormat& format)
    {
        const auto options = format.getQualityOptions();
        for (int i = 0; i < options.size(); ++i)
            if (options[i].containsIgnoreCase ("default"))
                return i;
        return 0;
    }
} // namespace

PendingOutput::PendingOutput (const juce::File& t) : target (t) {}

PendingOutput::~PendingOutput()
{
    // The writer goes first so it finishes its header and closes the stream while failure is still
    // alive; only then is the unpublished temporary deleted.
    writer.reset();
    // The temporary is empty when open never created one.
    if (! committed && temporary != juce::File())
        temporary.deleteFile();
}

// Depths are sorted ascending so the first match is the nearest. With depths {8, 16, 24, 32}, an
// input of 20 bits gives 24, and an input of 64 bits falls through to 32.
int PendingOutput::chooseBits (juce::AudioFormat& format, std::optional<int> requested, int inputBits)
{
    if (requested)
        return *requested;
    // The nearest depth that loses nothing, else the deepest the format has.
    auto depths = format.getPossibleBitDepths();
    depths.sort();
    for (auto depth : depths)
        if (depth >= inputBits)
            return depth;
    return depths.getLast();
}

Status PendingOutput::open (juce::AudioFormat& format, double sampleRate, int numChannels, int bits)
{
    const auto dir = target.getParentDirectory();
    temporary = temporarySibling (target);
    // errno still holds the open failure from temporarySibling when strerror reads it below.
    if (temporary == juce::File())
        return Status::io ("cannot create a file in '" + dir.getFullPathName() + "': " + juce::String (std::strerror (errno)));

    // Until the release below, the unique_ptr deletes the stream on any early return.
    auto stream = std::make_unique<CheckedFileStream> (temporary, failure);
    if (! stream->openedOk())
        return Status::io ("cannot write '" + temporary.getFullPathName() + "': " + stream->status().getErrorMessage());

    writer.reset (format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {},
                                          defaultQualityIndex (format)));
    if (writer == nullptr)
        return Status::io ("cannot write " + format.getFormatName() + " at " + juce::String (sampleRate) + " Hz, "
                           + juce::String (bits) + " bits, " + juce::String (numChannels) + " channel(s)");
    stream.release(); // the writer owns it now
    return {};
}

Status PendingOutput::write (const juce::AudioBuffer<float>& block)
{
    // The recorded failure is checked as well, so a stream failure recorded during this block or
    // an earlier one ends the render even when the writer reports success.
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()) || failure.failed())
        return writeFailure();
    return {};
}

Status PendingOutput::writeFailure() const
{
    // Prefers the system's recorded reason over the generic message.
    return Status::io ("writing " + temporary.getFullPathName().quoted ('\'') + " failed: "
                       + (failure.failed() ? failure.getErrorMessage() : juce::String ("the writer refused the data")));
}

Status PendingOutput::commit()
{
    // The failure check must come after this reset, because the header is completed and flushed
    // only as the writer is destroyed.
    writer.reset(); // completes the header and flushes the stream
    if (failure.failed())
        return writeFailure();

    // rename replaces an existing target in one step. On failure committed stays false, so the
    // destructor deletes the finished temporary.
    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return Status::io ("cannot rename the finished file to '" + target.getFullPathName() + "': " + juce::String (std::strerror (errno)));

    committed = true;
    return {};
}
} // namespace zirlin::render
