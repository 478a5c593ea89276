/*
 * Turns the app's arguments into an Options record, and supplies the help text and version line
 * that the caller prints. Parsing goes left to right and stops at the first bad argument, so
 * options.error names only that one, and Options set before it are kept.
 */
#include "plugin/AppCommandLine.h"

namespace zirlin::AppCommandLine
{
Options parse (const juce::StringArray& args)
{
    Options options;
    for (int i = 0; i < args.size() && options.error.isEmpty(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
        else if (arg == "--mute-input" || arg == "--unmute-input")
            options.muteInput = arg == "--mute-input";
        else if (arg == "--state" || arg.startsWith ("--state="))
        {
            // "--state=a=b" takes everything after the first '=', giving "a=b". A bare "--state"
            // consumes the next argument, whatever it is, even "--help". A second --state replaces
            // the first.
            const auto path = arg.startsWith ("--state=") ? arg.fromFirstOccurrenceOf ("=", false, false)
                                                           : (i + 1 < args.size() ? args[++i] : juce::String());
            // Empty from "--state=" or from "--state" as the last argument.
            if (path.isEmpty())
                options.error = "option --state needs a file";
            else
                options.stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }
        else
            options.error = "unknown option '" + arg + "'";
    }
    return options;
}

juce::String usage()
{
    return "usage: zirlin-verb [--state FILE] [--mute-input | --unmute-input]\n"
           "       zirlin-verb --help | --version\n"
           "\n"
           "Runs the zirlin-verb reverb on the audio device: in a window when there is a\n"
           "display, without one otherwise (quit with Ctrl+C or SIGTERM).\n"
           "\n"
           "  --state FILE     load a state saved with Options > \"Save current state...\"\n"
           "  --unmute-input   hear the live input through the effect (beware of feedback\n"
           "                   between microphone and speakers); remembered\n"
           "  --mute-input     feed the effect silence instead of the input; remembered\n"
           "  --help           show this text\n"
           "  --version        print the version\n"
           "\n"
           "Settings (audio device, input muting, last state, window) are kept in\n"
           "~/.zirlin-verb/zirlin-verb.settings.\n";
}

juce::String versionLine()
{
    return juce::String (JucePlugin_Name) + " " + JucePlugin_VersionString;
}
} // namespace zirlin::AppCommandLine
