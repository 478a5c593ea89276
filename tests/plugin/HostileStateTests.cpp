// State blobs a host or a user may hand over that no save of ours produced:
// truncated, enormous, nested to exhaust the parser, wrong in their values or
// their version. None may crash; each leaves every parameter valid.
#include <gtest/gtest.h>

#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"

namespace
{
std::vector<float> valuesOf (ZirlinAudioProcessor& p)
{
    std::vector<float> v;
    for (const auto& row : zirlin::Parameters::table)
        v.push_back (p.parameterStore().getRawParameterValue (row.id)->load());
    return v;
}

juce::MemoryBlock blobOfText (const std::string& xml)
{
    juce::MemoryBlock b;
    b.append ("VC2!", 4);
    const auto n = (uint32_t) xml.size();
    b.append (&n, 4);
    b.append (xml.c_str(), xml.size() + 1);
    return b;
}

void load (ZirlinAudioProcessor& p, const juce::MemoryBlock& b) { p.setStateInformation (b.getData(), (int) b.getSize()); }

/** Each text, loaded as a state, leaves space at its default. */
template <size_t n>
void expectAllRefused (const std::string (&cases)[n])
{
    for (const auto& xml : cases)
    {
        ZirlinAudioProcessor processor;
        load (processor, blobOfText (xml));
        EXPECT_FLOAT_EQ (processor.snapshotParameters().space, 0.5f) << xml;
    }
}

juce::MemoryBlock savedWithOddValues (std::vector<float>& values)
{
    ZirlinAudioProcessor source;
    const float plain[] = { 0.123f, 7.654f, 0.987f, 0.001f, 0.25f, 0.777f, 0.9f };
    for (int i = 0; i < 7; ++i)
    {
        auto* p = source.parameterStore().getParameter (zirlin::Parameters::table[(size_t) i].id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain[i]));
    }
    values = valuesOf (source);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    return blob;
}
} // namespace

TEST (HostileState, EveryTruncationRestoresAllOrNothing)
{
    std::vector<float> saved;
    const auto blob = savedWithOddValues (saved);
    const auto defaults = valuesOf (*std::make_unique<ZirlinAudioProcessor>());
    ZirlinAudioProcessor processor;
    for (size_t length = 0; length <= blob.getSize(); ++length)
    {
        for (const auto& row : zirlin::Parameters::table)
            processor.parameterStore().getParameter (row.id)->setValueNotifyingHost (processor.parameterStore().getParameter (row.id)->getDefaultValue());
        processor.setStateInformation (blob.getData(), (int) length);
        const auto values = valuesOf (processor);
        EXPECT_TRUE (values == defaults || values == saved) << "cut to " << length << " of " << blob.getSize() << " bytes";
    }
}

TEST (HostileState, HugeBlobs)
{
    constexpr size_t hundredMegabytes = 100u << 20;
    std::string junkInsideValidState = "<PARAMETERS stateVersion=\"2\"><PARAM id=\"space\" value=\"0.25\"/><JUNK data=\"";
    junkInsideValidState.append (hundredMegabytes, 'x');
    junkInsideValidState += "\"/></PARAMETERS>";

    ZirlinAudioProcessor processor;
    load (processor, blobOfText (junkInsideValidState));
    EXPECT_FLOAT_EQ (processor.snapshotParameters().space, 0.25f);
    EXPECT_FLOAT_EQ (processor.snapshotParameters().decay, 2.4f);

    // A header announcing 100 MB over a blob of zeros.
    juce::MemoryBlock zeros (hundredMegabytes + 9, true);
    std::memcpy (zeros.getData(), "VC2!", 4);
    const auto n = (uint32_t) hundredMegabytes;
    std::memcpy (static_cast<char*> (zeros.getData()) + 4, &n, 4);
    const auto before = valuesOf (processor);
    load (processor, zeros);
    EXPECT_EQ (valuesOf (processor), before);
}

TEST (HostileState, LengthFieldsThatLie)
{
    std::vector<float> saved;
    auto blob = savedWithOddValues (saved);
    // A stored length beyond the blob is cut to the blob, which still holds the whole text.
    auto* length = static_cast<uint8_t*> (blob.getData()) + 4;
    length[0] = length[1] = length[2] = 0xff;
    length[3] = 0x7f;
    ZirlinAudioProcessor processor;
    load (processor, blob);
    EXPECT_EQ (valuesOf (processor), saved);
}

TEST (HostileState, DeepNestingInsideAnAcceptedRoot)
{
    std::string xml = "<PARAMETERS stateVersion=\"2\"><PARAM id=\"space\" value=\"0.25\"/>";
    for (int i = 0; i < 100000; ++i) xml += "<a>";
    for (int i = 0; i < 100000; ++i) xml += "</a>";
    xml += "</PARAMETERS>";
    ZirlinAudioProcessor processor;
    load (processor, blobOfText (xml));
    EXPECT_FLOAT_EQ (processor.snapshotParameters().space, 0.5f);
}

TEST (HostileState, ValuesAndVersions)
{
    struct Row { const char* version; const char* space; const char* decay; float expectedSpace, expectedDecay; };
    const Row rows[] = {
        { "2", "inf", "-inf", 0.5f, 2.4f },            // not finite: kept
        { "2", "NaN", "nan(0x1)", 0.5f, 2.4f },
        { "2", "", "seconds", 0.5f, 2.4f },            // no number at all: kept
        { "2", "-1e30", "1e30", 0.0f, 12.0f },         // out of range: clamped
        { "2", "1e-45", "0", 0.0f, 0.2f },
        { "2", "0.25abc", "3 s", 0.25f, 3.0f },        // leading number read as usual
        { "1", "0.25", "3", 0.5f, 2.4f },              // other versions: ignored
        { "3", "0.25", "3", 0.5f, 2.4f },
        { "-2", "0.25", "3", 0.5f, 2.4f },
        { "two", "0.25", "3", 0.5f, 2.4f },
        { "99999999999999999999", "0.25", "3", 0.5f, 2.4f },
    };
    for (const auto& row : rows)
    {
        ZirlinAudioProcessor processor;
        load (processor, blobOfText (std::string ("<PARAMETERS stateVersion=\"") + row.version + "\">"
                                     + "<PARAM id=\"space\" value=\"" + row.space + "\"/>"
                                     + "<PARAM id=\"decay\" value=\"" + row.decay + "\"/></PARAMETERS>"));
        EXPECT_FLOAT_EQ (processor.snapshotParameters().space, row.expectedSpace) << row.version << " " << row.space;
        EXPECT_FLOAT_EQ (processor.snapshotParameters().decay, row.expectedDecay) << row.version << " " << row.decay;
        for (float v : valuesOf (processor))
            EXPECT_TRUE (std::isfinite (v));
    }
}

// The framework's text and XML readers require valid UTF-8 and run past the
// end of a sequence cut short; such a state is unreadable and ignored.
TEST (HostileState, MalformedUtf8)
{
    const std::string cases[] = {
        "<PARAMETERS stateVersion=\"2\"><PARAM id=\"space\" value=\"0.25\"/><X a=\"\xfa\xfa\"/></PARAMETERS>",
        "<PARAMETERS stateVersion=\"2\"><PARAM id=\"space\" value=\"0.25\"/></PARAMETERS>\xf0\x9f",
        "<?x\xfa\xfa\xfa\xfaml version=\"1.0\"?><PARAMETERS stateVersion=\"2\"><PARAM id=\"space\" value=\"0.25\"/></PARAMETERS>",
    };
    expectAllRefused (cases);
    // Valid multi-byte text is fine.
    ZirlinAudioProcessor processor;
    load (processor, blobOfText ("<PARAMETERS stateVersion=\"2\" note=\"Vogelgezwitscher \xc3\xa4 \xf0\x9f\x90\xa6\">"
                                 "<PARAM id=\"space\" value=\"0.25\"/></PARAMETERS>"));
    EXPECT_FLOAT_EQ (processor.snapshotParameters().space, 0.25f);
}

// An attribute given twice is not well-formed XML. Read anyway, the state would
// load the first value and every later save would write the last one.
TEST (HostileState, RepeatedAttributes)
{
    const std::string cases[] = {
        "<PARAMETERS stateVersion=\"2\"><PARAM id=\"space\" value=\"0.25\" value=\"0.75\"/></PARAMETERS>",
        "<PARAMETERS stateVersion=\"2\" stateVersion=\"1\"><PARAM id=\"space\" value=\"0.25\"/></PARAMETERS>",
        "<PARAMETERS stateVersion=\"2\"><PARAM id=\"space\" value=\"0.25\"/><X><Y a=\"1\" a=\"2\"/></X></PARAMETERS>",
    };
    expectAllRefused (cases);
}

// The framework's parser never returns from a processing instruction followed
// by text inside an element; a state holds none there and is refused at once.
TEST (HostileState, ProcessingInstructionsInsideTheRoot)
{
    const std::string cases[] = {
        "<PARAMETERS stateVersion=\"2\"><PARAM id=\"space\" value=\"0.25\"/><?pi?>text</PARAMETERS>",
        "<PARAMETERS stateVersion=\"2\"><a>text<?x?>more</a><PARAM id=\"space\" value=\"0.25\"/></PARAMETERS>",
    };
    expectAllRefused (cases);
    // The declaration at the top, where the framework writes it, is fine.
    ZirlinAudioProcessor processor;
    load (processor, blobOfText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PARAMETERS stateVersion=\"2\">"
                                 "<PARAM id=\"space\" value=\"0.25\"/></PARAMETERS>"));
    EXPECT_FLOAT_EQ (processor.snapshotParameters().space, 0.25f);
}
