// Reads a VST3 plug-in's program lists through the wrapper's own unit
// information, as a host that shows presets does.
#include "HostSupport.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

namespace zirlin::host
{
// The visitor is filled by getExtensions, which calls visitVST3Client only for a VST3 instance;
// for other formats the result stays empty. Names come in list order, then program order, and a
// list whose info cannot be read is skipped.
juce::StringArray vst3ProgramNames (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        juce::StringArray names;

        void visitVST3Client (const VST3Client& client) override
        {
            auto* component = client.getIComponentPtr();
            // A successful queryInterface hands out a reference that must be released at the end.
            Steinberg::Vst::IUnitInfo* units = nullptr;
            if (component == nullptr
                || component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units) != Steinberg::kResultOk
                || units == nullptr)
            {
                ADD_FAILURE() << "the VST3 component offers no unit information";
                return;
            }
            for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
            {
                Steinberg::Vst::ProgramListInfo info {};
                if (units->getProgramListInfo (list, info) != Steinberg::kResultOk)
                    continue;
                for (Steinberg::int32 program = 0; program < info.programCount; ++program)
                {
                    // Zero-filled UTF-16 buffer, so a failed call adds an empty name rather than
                    // garbage.
                    Steinberg::Vst::String128 name {};
                    EXPECT_EQ (units->getProgramName (info.id, program, name), Steinberg::kResultOk);
                    names.add (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name)));
                }
            }
            // Balances the reference taken by queryInterface.
            units->release();
        }
    };

    Visitor visitor;
    plugin.getExtensions (visitor);
    return visitor.names;
}
} // namespace zirlin::host
