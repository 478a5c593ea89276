// libFuzzer target: arbitrary bytes as a saved state.
#include <cstdio>
#include <cstdlib>

#include <juce_events/juce_events.h>

#include "FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Never torn down: at exit the framework's own statics may already be gone.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
    if (const auto problem = zirlin::fuzz::checkState (data, size); ! problem.empty())
    {
        std::fprintf (stderr, "state fuzzing: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
