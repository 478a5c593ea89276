// The render loop: file checks that refuse before anything is written, then
// read, process, write, block by block, and an atomic rename at the end.
#include "tools/render/RenderJob.h"

#include <array>
#include <cmath>
#include <filesystem>

#include "dsp/ListenEvent.h"
#include "tools/render/PendingOutput.h"
#include "tools/render/ProcessorSetup.h"
#include "tools/render/TailWatch.h"

namespace zirlin::render
{
namespace
{
    juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName() + "'"; }

    // The error_code form does not throw. equivalent also catches links and different spellings of
    // one file, and reports false when either path does not exist yet, such as a new output.
    bool sameFile (const juce::File& a, const juce::File& b)
    {
        std::error_code error;
        return a == b || std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
    }

    // Checks run from the most specific message to the least. A zero-length file is refused before
    // any format reader sees it.
    Status checkInput (const juce::File& input)
    {
        if (! input.exists())
            return Status::io ("cannot read input " + quoted (input) + ": no such file");
        if (input.isDirectory())
            return Status::io ("cannot read input " + quoted (input) + ": it is a directory");
        juce::FileInputStream stream (input);
        if (stream.failedToOpen())
            return Status::io ("cannot read input " + quoted (input) + ": " + stream.getStatus().getErrorMessage());
        if (stream.getTotalLength() == 0)
            return Status::io ("input " + quoted (input) + " is empty");
        return {};
    }

    // Runs before any temporary is created, so a refusal leaves the disk untouched.
    Status checkOutput (const juce::File& output, const juce::File& input)
    {
        if (! output.getParentDirectory().isDirectory())
            return Status::io ("output directory " + quoted (output.getParentDirectory()) + " does not exist");
        if (output.isDirectory())
            return Status::io ("output " + quoted (output) + " is a directory");
        if (sameFile (input, output))
            return Status::usage ("OUTPUT is the same file as INPUT; refusing to overwrite the input");
        return {};
    }

    constexpr double lowestSampleRate = 8000.0, highestSampleRate = 384000.0;

    juce::String rateText (double hz)
    {
        // Finite whole rates print without decimals (44100 gives "44100"); others print three
        // decimals (44100.5 gives "44100.500"). The 1e15 bound keeps the int64 cast in range, and
        // NaN and infinity take the decimal path.
        if (std::isfinite (hz) && hz == std::floor (hz) && std::abs (hz) < 1.0e15)
            return juce::String ((juce::int64) hz);
        return juce::String (hz, 3);
    }

    Status checkReader (const juce::AudioFormatReader* reader, const juce::File& input)
    {
        if (reader == nullptr)
            return Status::io ("cannot read input " + quoted (input) + ": not a WAV, AIFF or FLAC file, or damaged");
        if (reader->numChannels != 1 && reader->numChannels != 2)
            return Status::io ("input " + quoted (input) + " has " + juce::String (reader->numChannels)
                               + " channels; only mono and stereo files can be rendered");
        if (reader->lengthInSamples <= 0)
            return Status::io ("input " + quoted (input) + " contains no audio");
        // A damaged header can claim any rate, and the effect's lines grow with it:
        // at megahertz rates they would take gigabytes.
        if (! (reader->sampleRate >= lowestSampleRate && reader->sampleRate <= highestSampleRate))
            return Status::io ("input " + quoted (input) + " has a sample rate of " + rateText (reader->sampleRate)
                               + " Hz; the effect runs at " + rateText (lowestSampleRate) + " to "
                               + rateText (highestSampleRate) + " Hz");
        return {};
    }

    // Drains the queue the editor would read (nobody else reads it here), counting what the processor heard and sang.
    void countEvents (ZirlinAudioProcessor& processor, RenderReport& report)
    {
        // Reads in batches of 64 until readEvents returns 0. Every event that is not a bird note
        // is counted as an onset.
        std::array<zirlin::ListenEvent, 64> events;
        while (const auto count = processor.readEvents (events.data(), (int) events.size()))
            for (int i = 0; i < count; ++i)
                ++(events[(size_t) i].kind == zirlin::ListenEvent::birdNote ? report.birdNotes : report.onsets);
    }

    // The layout must match the file's channel count before prepareToPlay. The seed and the
    // non-realtime flag are likewise set before preparation.
    Status prepareProcessor (ZirlinAudioProcessor& processor, const Options& options, double sampleRate, int numChannels)
    {
        if (auto status = configureProcessor (processor, options); ! status.ok())
            return status;

        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! processor.setBusesLayout (layout))
            return Status::io ("the effect refused a " + juce::String (numChannels) + "-channel layout");

        // Seeded before preparation, so whatever the generators draw while preparing follows the seed too.
        if (options.seed)
            processor.seedBirdSong (*options.seed);
        processor.setNonRealtime (true);
        processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
        processor.prepareToPlay (sampleRate, options.blockSize);
        return {};
    }

    Status interrupted (const juce::File& output)
    {
        // Only the hidden temporary was ever written, and PendingOutput's destructor removes it,
        // so OUTPUT is untouched.
        return { ExitCode::interrupted, "interrupted; " + quoted (output) + " left as it was" };
    }

    // Options and the monitor are held by reference and must outlive the Job. The reader is
    // declared after the format manager, so it is destroyed first.
    struct Job
    {
        Job (const Options& o, const RenderMonitor& m) : options (o), monitor (m) {}

        const Options& options;
        const RenderMonitor& monitor;
        RenderReport report;
        juce::AudioFormatManager formats;
        std::unique_ptr<juce::AudioFormatReader> reader;
        ZirlinAudioProcessor processor;

        bool cancelled() const { return monitor.cancel != nullptr && monitor.cancel->load(); }

        // Every refusal happens before a PendingOutput exists. The report's rate, channel count
        // and length come from the reader.
        Status open()
        {
            if (auto s = checkInput (options.input); ! s.ok())
                return s;
            if (auto s = checkOutput (options.output, options.input); ! s.ok())
                return s;
            reader.reset (formats.createReaderFor (options.input));
            if (auto s = checkReader (reader.get(), options.input); ! s.ok())
                return s;

            report.sampleRate = reader->sampleRate;
            report.numChannels = (int) reader->numChannels;
            report.inputSamples = reader->lengthInSamples;
            if (auto s = prepareProcessor (processor, options, report.sampleRate, report.numChannels); ! s.ok())
                return s;
            return {};
        }

        Status run (PendingOutput& output, int bits)
        {
            const int channels = report.numChannels;
            // Allocated once; each block below wraps its pointers with the current length, so a
            // short final block needs no new allocation.
            juce::AudioBuffer<float> buffer (channels, options.blockSize);
            juce::MidiBuffer midi;

            // A tail asked for is exact; otherwise the output runs on until it is below the format's floor.
            const auto samplesOf = [this] (double seconds) { return (juce::int64) std::llround (seconds * report.sampleRate); };
            TailWatch watch (report.inputSamples, report.sampleRate, bits);
            const auto fixedTotal = options.tailSeconds ? std::optional (report.inputSamples + samplesOf (*options.tailSeconds))
                                                        : std::nullopt;
            // limit caps every block length: the exact total when one was asked for, else the
            // watch's ceiling.
            const auto limit = fixedTotal.value_or (watch.limit());
            const auto finished = [&] (juce::int64 done) { return fixedTotal ? done >= *fixedTotal : watch.finished (done); };
            // Progress counts towards the effect's own tail length while the real end is not known.
            const auto expected = fixedTotal.value_or (report.inputSamples + samplesOf (processor.getTailLengthSeconds()));

            juce::int64 done = 0;
            while (! finished (done))
            {
                if (cancelled())
                    return interrupted (options.output);

                // With blockSize 512, limit 1000 and done 512, n is 488.
                const int n = (int) std::min<juce::int64> (options.blockSize, limit - done);
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
                // The number of samples still to come from the file; past the input's end it is 0.
                // With 700 input samples, done 512 and n 488, 188 samples are read and the other
                // 300 are cleared.
                const int fromInput = (int) juce::jlimit<juce::int64> (0, n, report.inputSamples - done);
                // The right channel is read only for stereo; mono reads the left alone.
                if (fromInput > 0 && ! reader->read (&block, 0, fromInput, done, true, channels > 1))
                    return Status::io ("reading " + quoted (options.input) + " failed");
                // Also zeroes stale samples left from the previous block, so the tail is fed true
                // silence.
                block.clear (fromInput, n - fromInput);

                processor.processBlock (block, midi);
                // Drained after every block, because nothing else reads the queue here.
                countEvents (processor, report);
                report.peak = juce::jmax (report.peak, block.getMagnitude (0, n));
                // The watch sees the processed output at its absolute sample position.
                watch.heard (block, done);

                if (auto status = output.write (block); ! status.ok())
                    return cancelled() ? interrupted (options.output) : status;
                done += n;
                report.outputSamples = done;
                if (monitor.progress)
                    monitor.progress (done, std::max (expected, done));
            }
            // Checked once more, so a stop during the last block never publishes the file.
            return cancelled() ? interrupted (options.output) : output.commit();
        }

        Status render()
        {
            // Must come before open, which creates the reader from these formats.
            formats.registerBasicFormats();
            if (auto s = open(); ! s.ok())
                return s;

            auto* format = formats.findFormatForFileExtension (options.output.getFileExtension());
            // The output format must both be known to the manager and appear on the writable list.
            if (format == nullptr || ! isWritableExtension (options.output.getFileExtension().toLowerCase()))
                return Status::usage ("cannot tell the output format from " + quoted (options.output));

            // inputBits comes from the reader's bitsPerSample.
            const int bits = PendingOutput::chooseBits (*format, options.bits, (int) reader->bitsPerSample);
            PendingOutput output (options.output);
            if (auto s = output.open (*format, report.sampleRate, report.numChannels, bits); ! s.ok())
                return s;

            // Times only the processing loop, not the checks or opening; this is the figure behind
            // the real-time factor.
            const auto start = juce::Time::getMillisecondCounterHiRes();
            auto status = run (output, bits);
            report.elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            return status;
        }
    };
} // namespace

RenderReport renderFile (const Options& options, const RenderMonitor& monitor)
{
    Job job (options, monitor);
    // The report comes back even on failure, with the status set and only the fields filled so
    // far.
    job.report.status = job.render();
    return job.report;
}
} // namespace zirlin::render
