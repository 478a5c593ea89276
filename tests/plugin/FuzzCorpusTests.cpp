// Replays the fuzzers' seed corpora and every input that once made them fail,
// so the properties they check hold in every ordinary build too.
#include <gtest/gtest.h>

#include "fuzz/FuzzChecks.h"

#include <juce_core/juce_core.h>

namespace
{
void replay (const char* target, std::string (*check) (const std::uint8_t*, std::size_t))
{
    int inputs = 0;
    for (const char* kind : { "corpus", "regressions" })
    {
        const auto folder = juce::File (ZIRLIN_SOURCE_DIR).getChildFile ("tests/fuzz").getChildFile (kind).getChildFile (target);
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            EXPECT_EQ (check (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize()), "") << file.getFullPathName();
            ++inputs;
        }
    }
    EXPECT_GT (inputs, 0) << "no seeds for " << target;
}
} // namespace

TEST (FuzzCorpus, State) { replay ("state", zirlin::fuzz::checkState); }
TEST (FuzzCorpus, ParameterText) { replay ("parameter-text", zirlin::fuzz::checkParameterText); }
TEST (FuzzCorpus, RenderInput) { replay ("render-input", zirlin::fuzz::checkRenderInput); }
