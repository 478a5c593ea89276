// Command-line parsing for zirlin-verb-render: "--name value" or "--name=value",
// two positional paths, "--" ending the options.
#include "tools/render/RenderOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "plugin/ParameterTable.h"
#include "plugin/ParameterText.h"
#include "plugin/PluginProcessor.h"

namespace zirlin::render
{
namespace
{
    // Scans Parameters::table linearly, so every parameter ID in the table is accepted as an
    // option name without a second list here.
    bool isParameterId (const juce::String& name)
    {
        for (const auto& row : Parameters::table)
            if (name == row.id)
                return true;
        return false;
    }

    // Accepts only a base-10 integer with nothing else after trimming. "512" passes, while "512x",
    // "5.0" and "" fail. A value past the long long range also fails, because strtoll sets errno.
    std::optional<juce::int64> wholeNumber (const juce::String& text)
    {
        const auto utf8 = text.trim().toStdString();
        if (utf8.empty())
            return {};
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll (utf8.c_str(), &end, 10);
        if (errno != 0 || *end != '\0')
            return {};
        return (juce::int64) value;
    }

    /** A duration in seconds: "2.5", "2,5", "2.5 s" or "500 ms". */
    std::optional<double> seconds (const juce::String& text)
    {
        // Commas become points, so "2,5" reads as 2.5. After the number, only whitespace and an
        // optional unit may follow.
        const auto utf8 = text.trim().replaceCharacter (',', '.').toStdString();
        char* end = nullptr;
        const double value = std::strtod (utf8.c_str(), &end);
        // The text is rejected if it has no digits (end is still at the start) or if the result is
        // infinite or NaN. For example, "500 ms" parses 500, leaves " ms", which trims to "ms",
        // and returns 0.5.
        if (end == utf8.c_str() || ! std::isfinite (value))
            return {};
        const auto unit = juce::String (end).trim();
        if (unit.isEmpty() || unit == "s")
            return value;
        if (unit == "ms")
            return value / 1000.0;
        return {};
    }

    // Builds hint text for the error message from the parameter ID. Every ID other than decay and
    // sensitivity gets the percentage form.
    juce::String exampleText (const juce::String& id)
    {
        if (id == "decay")
            return "\"4 s\" or \"250 ms\"";
        if (id == "sensitivity")
            return "\"-50 dB\"";
        return "\"50 %\" or \"0.5\"";
    }

    // Fills result while collecting positional paths. run must come before checkFiles, which turns
    // the positional list into the input and output files.
    struct Parser
    {
        ParsedCommandLine result;
        juce::StringArray positional;

        Options& options() { return result.options; }

        // Keeps only the first error: later failures leave the message unchanged, and run's loop
        // stops once status is no longer ok.
        void fail (const juce::String& message)
        {
            if (result.status.ok())
                result.status = Status::usage (message);
        }

        // Each name here needs a value and has a branch in option. Any other name is reported as
        // unknown before option is reached.
        bool takesValue (const juce::String& name)
        {
            return isParameterId (name) || name == "block" || name == "tail" || name == "bits"
                   || name == "state" || name == "seed";
        }

        void option (const juce::String& name, const juce::String& value)
        {
            // Every rejecting branch returns through this, so options keep their earlier values.
            const auto bad = [&] (const juce::String& expected)
            { fail ("invalid value '" + value + "' for --" + name + " (" + expected + ")"); };

            if (isParameterId (name))
            {
                // The value boxes read any text with a number in it; text without one is a typo, not zero.
                if (! ParameterText::hasNumber (value))
                    return bad ("expected a value such as " + exampleText (name));
                options().parameterTexts.emplace_back (name, value);
            }
            else if (name == "block")
            {
                const auto n = wholeNumber (value);
                // Parsing as int64 first means a huge number fails this range check instead of
                // wrapping in the int cast below.
                if (! n || *n < 1 || *n > Options::maxBlockSize)
                    return bad ("expected a whole number of samples from 1 to " + juce::String (Options::maxBlockSize));
                options().blockSize = (int) *n;
            }
            else if (name == "tail")
            {
                const auto s = seconds (value);
                // A negative or over-limit tail is rejected, while 0 is allowed.
                if (! s || *s < 0.0 || *s > Options::maxTailSeconds)
                    return bad ("expected seconds from 0 to " + juce::String ((int) Options::maxTailSeconds));
                options().tailSeconds = *s;
            }
            else if (name == "bits")
            {
                // Only these exact strings pass, so "32" without the f fails.
                if (value == "16" || value == "24")
                    options().bits = value.getIntValue();
                else if (value == "32f")
                    options().bits = Options::floatBits;
                else
                    return bad ("expected 16, 24 or 32f");
            }
            else if (name == "seed")
            {
                const auto n = wholeNumber (value);
                if (! n)
                    return bad ("expected a whole number");
                options().seed = *n;
            }
            else if (name == "state")
            {
                if (value.isEmpty())
                    return bad ("expected a file");
                // A relative path resolves against the working directory at parse time. Whether
                // the file exists is not checked here.
                options().stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            }
        }

        void run (const juce::StringArray& args)
        {
            bool optionsEnded = false;
            for (int i = 0; i < args.size() && result.status.ok(); ++i)
            {
                const auto& arg = args[i];
                // Bare words, a lone "-" and everything after "--" are positional paths.
                if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
                {
                    positional.add (arg);
                    continue;
                }
                if (arg == "--")
                {
                    optionsEnded = true;
                    continue;
                }
                if (arg == "-h" || arg == "--help")
                {
                    options().help = true;
                    continue;
                }
                if (arg == "--print-params")
                {
                    options().printParams = true;
                    continue;
                }

                // For "--block=512", body is "block=512" and name is "block". A single-dash
                // argument such as "-x" contains no "--", so the startsWith test below reports it
                // as unknown.
                const auto body = arg.fromFirstOccurrenceOf ("--", false, false);
                const auto name = body.upToFirstOccurrenceOf ("=", false, false);
                if (! arg.startsWith ("--") || ! takesValue (name))
                    return fail ("unknown option '" + arg + "'");

                // In the two-argument form, the next argument is taken whatever it looks like. So
                // "--sensitivity -50" keeps "-50" as the value instead of reading it as an option.
                if (body.containsChar ('='))
                    option (name, body.fromFirstOccurrenceOf ("=", false, false));
                else if (i + 1 < args.size())
                    option (name, args[++i]);
                else
                    fail ("option --" + name + " needs a value");
            }
        }

        void checkFiles()
        {
            // Help needs no files, and an error that is already set stays the reported one.
            if (! result.status.ok() || options().help)
                return;
            // --print-params alone may omit both paths, but with any positional argument the usual
            // two are required.
            if (options().printParams && positional.isEmpty())
                return;
            // With three or more arguments, the message names the third; with fewer than two, it
            // asks for both files.
            if (positional.size() != 2)
                return fail (positional.size() < 2 ? "expected INPUT and OUTPUT files" : "unexpected argument '" + positional[2] + "'");

            const auto cwd = juce::File::getCurrentWorkingDirectory();
            options().input = cwd.getChildFile (positional[0]);
            options().output = cwd.getChildFile (positional[1]);

            // Lower-casing lets "OUT.WAV" pass the extension check.
            const auto extension = options().output.getFileExtension().toLowerCase();
            if (! isWritableExtension (extension))
                return fail ("cannot tell the output format from '" + options().output.getFileName()
                             + "': use .wav, .aiff or .flac");
            // 32-bit float output is accepted only with a .wav extension.
            if (options().bits == Options::floatBits && extension != ".wav")
                return fail ("32-bit float output needs a .wav file");
        }
    };
} // namespace

// Expects the extension in lower case with its leading dot, as getFileExtension returns it.
bool isWritableExtension (const juce::String& extension)
{
    return extension == ".wav" || extension == ".aif" || extension == ".aiff" || extension == ".flac";
}

// The returned status is either ok or the first usage error found in either pass.
ParsedCommandLine parseCommandLine (const juce::StringArray& args)
{
    Parser parser;
    parser.run (args);
    parser.checkFiles();
    return parser.result;
}

juce::String usageText()
{
    return "usage: zirlin-verb-render INPUT OUTPUT [options]\n"
           "       zirlin-verb-render [--state FILE] [parameter options] --print-params\n"
           "\n"
           "Runs zirlin-verb over a mono or stereo WAV, AIFF or FLAC file and writes the\n"
           "result, with the reverb tail appended, in the format OUTPUT's extension names.\n"
           "\n"
           "Parameters take the same text as the editor's value boxes:\n"
           "  --space 50%   --decay \"4 s\"   --tone 0.5   --birds 50%\n"
           "  --chatter 50%   --sensitivity \"-50 dB\"   --mix 34%\n"
           "Options:\n"
           "  --state FILE      load a state saved by the app first; options above override it\n"
           "  --seed N          reproducible bird song (default: seeded from the clock)\n"
           "  --tail SECONDS    tail to append exactly (default: until the output is below\n"
           "                    -96 dBFS for 16-bit output, -120 dBFS otherwise, at most 60 s;\n"
           "                    0 for none)\n"
           "  --block N         processing block size in samples (default 512)\n"
           "  --bits 16|24|32f  output sample format (default: the input's)\n"
           "  --print-params    print the seven parameter values and exit\n"
           "  -h, --help        show this text\n"
           "Exit codes: 0 done, 1 file error, 2 usage error, 130 interrupted.\n";
}
} // namespace zirlin::render
