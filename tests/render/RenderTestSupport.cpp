// Helpers for the render tests (see RenderTestSupport.h).
#include "render/RenderTestSupport.h"

#include <cmath>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// Declared here so posix_spawn can hand the child this process's environment unchanged.
extern char** environ;

namespace zirlin::render::test
{
// getNonexistentChildFile picks a name that is not yet taken, so two scratch folders never share a
// path.
ScratchDir::ScratchDir()
    : dir (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zirlin-render-test", ""))
{
    dir.createDirectory();
}

ScratchDir::~ScratchDir() { dir.deleteRecursively(); }

juce::StringArray ScratchDir::listing() const
{
    juce::StringArray names;
    // Not recursive: lists only the direct children, both files and folders.
    for (const auto& entry : juce::RangedDirectoryIterator (dir, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    // Case-sensitive sorting gives the same order on every run, so a listing can be compared with
    // a fixed list.
    names.sort (false);
    return names;
}

void writeAudio (const juce::File& file, int channels, double sampleRate, int bits, int numSamples,
                 const std::function<float (int, int)>& value)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    // A juce::FileOutputStream opened on an existing file writes from its end, so an old file must
    // be removed first or the new data would follow it.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
    jassert (writer != nullptr);
    // On success the writer owns the stream and deletes it, so the unique_ptr must let go of it to
    // avoid a second delete.
    stream.release();

    // The buffer is at least one sample long, so numSamples == 0 still gives a valid buffer;
    // nothing is written from it in that case.
    juce::AudioBuffer<float> buffer (channels, juce::jmax (1, numSamples));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, value (c, i));
    // The file is completed when the writer is destroyed as it goes out of scope.
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
}

void writeTestSignal (const juce::File& file, int channels, double sampleRate, double seconds, int bits)
{
    // A fixed seed makes the noise the same on every run.
    juce::Random random (7);
    writeAudio (file, channels, sampleRate, bits, (int) std::lround (seconds * sampleRate), [&] (int c, int i)
    {
        const double t = i / sampleRate;
        // Each burst lasts 0.25 s of every 0.6 s cycle. For example, at t = 0.7 s, fmod gives 0.1,
        // which is below 0.25, so the burst is on.
        const double burst = std::fmod (t, 0.6) < 0.25 ? 0.4 : 0.0; // a sung "la" every 0.6 s
        // The pitch rises by half of 330 Hz each cycle: floor(0.7 / 0.6) = 1 gives 330 × 1.5 = 495
        // Hz, and the third cycle gives 660 Hz.
        const double pitch = 330.0 * (1.0 + 0.5 * std::floor (t / 0.6));
        // Channel 1 is 0.8 times channel 0, and every channel gets noise of at most ±0.005.
        return (float) (burst * std::sin (2.0 * juce::MathConstants<double>::pi * pitch * t) * (c == 0 ? 1.0 : 0.8)
                        + 0.01 * (random.nextFloat() - 0.5f));
    });
}

AudioFile readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    AudioFile result;
    // An unreadable or unknown file gives an AudioFile with no channels and sampleRate 0.
    if (reader == nullptr)
        return result;
    result.sampleRate = reader->sampleRate;
    result.bits = (int) reader->bitsPerSample;
    result.isFloat = reader->usesFloatingPointData;
    result.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}

int startProgram (const char* program, const juce::StringArray& args, const juce::File& out, const juce::File& err)
{
    // argv[0] is the program path itself.
    std::vector<std::string> strings { program };
    for (const auto& a : args)
        strings.push_back (a.toStdString());
    // The argv pointers point into `strings`, which must outlive the posix_spawn call.
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Stdin is /dev/null, so the child can never block waiting for input.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, out.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, err.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno; 0 means the child was started.
    const int failed = posix_spawn (&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    return failed == 0 ? pid : -1;
}

int startTool (const juce::StringArray& args, const juce::File& out, const juce::File& err)
{
    return startProgram (ZIRLIN_RENDER_TOOL, args, out, err);
}

ToolRun runTool (const juce::StringArray& args) { return runProgram (ZIRLIN_RENDER_TOOL, args); }

ToolRun runProgram (const char* program, const juce::StringArray& args)
{
    const auto out = juce::File::createTempFile ("out");
    const auto err = juce::File::createTempFile ("err");
    ToolRun run;
    const int pid = startProgram (program, args, out, err);
    int status = 0;
    // exitCode stays -1 when the child did not start, could not be waited for, or was ended by a
    // signal.
    if (pid > 0 && waitpid (pid, &status, 0) == pid && WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);
    // The files are read only after the child has been waited for, so its output is complete; they
    // are deleted afterwards.
    run.out = out.loadFileAsString();
    run.err = err.loadFileAsString();
    out.deleteFile();
    err.deleteFile();
    return run;
}
} // namespace zirlin::render::test
