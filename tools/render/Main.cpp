// zirlin-verb-render: runs the effect over a sound file from the command line.
// Exit codes: 0 done, 1 a file could not be read or written, 2 usage, 130 interrupted.
#include <csignal>
#include <cstdio>

#include <juce_events/juce_events.h>

#include "tools/render/ProcessorSetup.h"
#include "tools/render/Progress.h"

namespace
{
using namespace zirlin::render;

std::atomic<bool> stopRequested { false };
static_assert (std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void requestStop (int) { stopRequested.store (true); }

// The first signal lets the job remove its temporary file; a second one kills at once.
void installStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    action.sa_flags = (int) (SA_RESETHAND | SA_RESTART); // the job polls the flag; system calls carry on
    sigemptyset (&action.sa_mask);
    for (int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaction (signal, &action, nullptr);
}

int finish (const Status& status)
{
    if (! status.ok())
        std::fprintf (stderr, "zirlin-verb-render: %s%s\n", status.message.toRawUTF8(),
                      status.code == ExitCode::usageError ? " (see --help)" : "");
    return (int) status.code;
}

int printParameters (const Options& options)
{
    ZirlinAudioProcessor processor;
    if (auto status = configureProcessor (processor, options); ! status.ok())
        return finish (status);
    std::fputs (parameterReport (processor).toRawUTF8(), stdout);
    return 0;
}

int render (const Options& options)
{
    RenderReport report;
    {
        ProgressBar bar;
        RenderMonitor monitor;
        monitor.progress = [&bar] (juce::int64 done, juce::int64 total) { bar.update (done, total); };
        monitor.cancel = &stopRequested;
        report = renderFile (options, monitor);
    }
    if (report.status.ok())
        std::printf ("%s\n", summaryLine (options, report).toRawUTF8());
    return finish (report.status);
}
} // namespace

int main (int argc, char* argv[])
{
    installStopHandlers();
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseCommandLine (args);
    if (! parsed.status.ok())
        return finish (parsed.status);
    if (parsed.options.help)
    {
        std::fputs (usageText().toRawUTF8(), stdout);
        return 0;
    }

    // The processor's parameter store runs a framework timer, which needs a message manager.
    juce::ScopedJuceInitialiser_GUI framework;
    return parsed.options.printParams ? printParameters (parsed.options) : render (parsed.options);
}
