// The saved state: exact round trips, the blob's layout, and everything it must refuse.
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"

namespace
{
// The seven parameter ids in a fixed order; valuesOf reports values in this order and the
// round-trip test pairs its plain values with ids by the same position.
const char* const ids[] = { "space", "decay", "tone", "birds", "chatter", "sensitivity", "mix" };

// Reads each parameter's plain value through the store's atomic, in ids order, so two vectors
// compare equal with == only when every value matches exactly.
std::vector<float> valuesOf (ZirlinAudioProcessor& p)
{
    std::vector<float> v;
    for (auto* id : ids)
        v.push_back (p.parameterStore().getRawParameterValue (id)->load());
    return v;
}

// convertTo0to1 maps a plain value into the normalised range that setValueNotifyingHost takes, so
// decay 7.654 lands at its place in decay's own range rather than being read as a normalised
// fraction.
void setPlain (ZirlinAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.parameterStore().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Wraps arbitrary XML text in the processor's binary state format, so tests can build blobs with
// any root, version or children; the text must parse, because the result is dereferenced without a
// check.
juce::MemoryBlock blobOf (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    ZirlinAudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// An empty versionAttribute still leaves a space after the root tag, which XML accepts, giving a
// root with no version at all.
juce::String paramsXml (const juce::String& rootTag, const juce::String& versionAttribute, const juce::String& children)
{
    return "<" + rootTag + " " + versionAttribute + ">" + children + "</" + rootTag + ">";
}

// Hands a blob to setStateInformation the way a host would, with the size narrowed to int.
void load (ZirlinAudioProcessor& p, const juce::MemoryBlock& b) { p.setStateInformation (b.getData(), (int) b.getSize()); }
} // namespace

// Every parameter is moved away from its default before saving, so a load that skipped or reset
// any one of them would show up as a mismatch.
TEST (State, RoundTripRestoresEveryValueExactly)
{
    ZirlinAudioProcessor source;
    const float plain[] = { 0.123f, 7.654f, 0.987f, 0.001f, 0.5f, 0.777f, 1.0f };
    for (int i = 0; i < 7; ++i)
        setPlain (source, ids[i], plain[i]);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    ZirlinAudioProcessor target;
    load (target, blob);
    EXPECT_EQ (valuesOf (target), valuesOf (source));

    juce::MemoryBlock again;
    target.getStateInformation (again);
    // Byte equality of the second save shows that loading and saving again neither rounds values
    // nor reorders entries.
    EXPECT_EQ (again, blob);
}

// Expected layout: four fixed header bytes, a four-byte little-endian length, that many bytes of
// UTF-8 XML, then one zero byte, so the total size is 8 + length + 1.
TEST (State, BlobLayout)
{
    ZirlinAudioProcessor processor;
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    // Checked first so that reading bytes[0] to bytes[8] and the last byte stays inside the block.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // Little-endian: bytes[4] is the lowest. Example: 0x2C, 0x01, 0, 0 gives 44 + 256 = 300. The
    // top byte is widened to uint32_t so that shifting it by 24 cannot overflow a signed int.
    const uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    // Parses exactly length bytes after the 8-byte header, leaving out the trailing zero.
    auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) bytes + 8, (int) length));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    // A load accepts only version "2"; the refusal test shows versions 1 and 3 being turned away.
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "2");
    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        EXPECT_TRUE (child->hasAttribute ("id"));
        EXPECT_TRUE (child->hasAttribute ("value"));
        ++params;
    }
    EXPECT_EQ (params, 7);
}

// The root tag is matched without regard to case on load, but a save always writes it in upper
// case.
TEST (State, AcceptsVersionTwoWithAnyCaseOfRoot)
{
    ZirlinAudioProcessor processor;
    load (processor, blobOf (paramsXml ("parameters", "stateVersion=\"2\"", "<PARAM id=\"space\" value=\"0.25\"/>")));
    EXPECT_FLOAT_EQ (processor.snapshotParameters().space, 0.25f);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    EXPECT_EQ (ZirlinAudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize())->getTagName(), "PARAMETERS");
}

// Each case uses a fresh processor, so a partial load in one case cannot hide or cause a change in
// the next; after every refused blob all seven values must still be the defaults.
TEST (State, RefusedBlobsChangeNothing)
{
    const juce::String space = "<PARAM id=\"space\" value=\"0.25\"/>";
    juce::MemoryBlock badMagic = blobOf (paramsXml ("PARAMETERS", "stateVersion=\"2\"", space));
    // Only the first header byte is spoiled; the length and XML stay valid, so the header check
    // alone has to refuse it.
    static_cast<char*> (badMagic.getData())[0] = 'X';
    juce::MemoryBlock zeroLength = blobOf (paramsXml ("PARAMETERS", "stateVersion=\"2\"", space));
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    juce::MemoryBlock negativeLength = blobOf (paramsXml ("PARAMETERS", "stateVersion=\"2\"", space));
    // All bits set: read as a signed 32-bit length that is -1; read as unsigned it is far larger
    // than the data.
    std::memset (static_cast<char*> (negativeLength.getData()) + 4, 0xff, 4);
    juce::MemoryBlock notXml;
    // A correct header followed by non-XML: the ten appended bytes are the text and two zeros,
    // with the length field counting nine of them; the length is written in host byte order.
    notXml.append ("VC2!", 4);
    const uint32_t len = 9;
    notXml.append (&len, 4);
    notXml.append ("not <xml\0", 10);
    // Just the eight header bytes of a valid blob, with no XML and no trailing zero.
    juce::MemoryBlock eightBytes (blobOf (paramsXml ("PARAMETERS", "stateVersion=\"2\"", space)).getData(), 8);
    std::string deep;
    // 200000 unclosed opening tags (600000 bytes); the blob must be refused without any parameter
    // changing.
    for (int i = 0; i < 200000; ++i) deep += "<a>";

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "version 1", blobOf (paramsXml ("PARAMETERS", "stateVersion=\"1\"", space)) },
        { "version 3", blobOf (paramsXml ("PARAMETERS", "stateVersion=\"3\"", space)) },
        { "no version", blobOf (paramsXml ("PARAMETERS", "", space)) },
        { "other root", blobOf (paramsXml ("STATE", "stateVersion=\"2\"", space)) },
        { "bad magic", badMagic },
        { "zero length", zeroLength },
        { "negative length", negativeLength },
        { "not xml", notXml },
        { "eight bytes", eightBytes },
        { "empty", juce::MemoryBlock() },
        { "deeply nested", [&] { juce::MemoryBlock b; b.append ("VC2!", 4); uint32_t n = (uint32_t) deep.size();
                                 // n leaves out the terminator, and appending n + 1 bytes copies
                                 // c_str's trailing zero, matching the layout checked above.
                                 b.append (&n, 4); b.append (deep.c_str(), n + 1); return b; }() },
    };

    for (const auto& [name, blob] : cases)
    {
        ZirlinAudioProcessor processor;
        const auto before = valuesOf (processor);
        load (processor, blob);
        EXPECT_EQ (valuesOf (processor), before) << name;
    }

    ZirlinAudioProcessor processor;
    // Null data must be refused whether its stated size is zero or not; space keeps its default of
    // 0.5.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (nullptr, 100);
    EXPECT_FLOAT_EQ (processor.snapshotParameters().space, 0.5f);
}

// An accepted state is applied entry by entry: a bad entry is skipped on its own without refusing
// the rest.
TEST (State, OnlyValidEntriesOfAnAcceptedStateApply)
{
    ZirlinAudioProcessor processor;
    // Tone and sensitivity are first moved off their defaults, so "kept" can be told apart from
    // "reset".
    setPlain (processor, "tone", 0.75f);
    setPlain (processor, "sensitivity", 0.8f);
    load (processor, blobOf (paramsXml ("PARAMETERS", "stateVersion=\"2\"",
                                         "<PARAM id=\"sensitivity\"/>"
                                         "<PARAM id=\"space\" value=\"nan\"/>"
                                         "<PARAM id=\"decay\" value=\"1e999\"/>"
                                         "<PARAM id=\"birds\" value=\"1e30\"/>"
                                         "<PARAM id=\"chatter\" value=\"-5\"/>"
                                         "<PARAM id=\"mix\" value=\"0.6\"/>"
                                         "<PARAM id=\"unknown\" value=\"0.9\"/>")));
    EXPECT_FLOAT_EQ (processor.snapshotParameters().space, 0.5f);   // unreadable: kept
    EXPECT_FLOAT_EQ (processor.snapshotParameters().decay, 2.4f);   // infinite: kept
    EXPECT_FLOAT_EQ (processor.snapshotParameters().tone, 0.75f);   // missing: kept
    EXPECT_FLOAT_EQ (processor.snapshotParameters().sensitivity, 0.8f); // no value: kept
    EXPECT_FLOAT_EQ (processor.snapshotParameters().birds, 1.0f);   // huge: clamped
    EXPECT_FLOAT_EQ (processor.snapshotParameters().chatter, 0.0f); // negative: clamped
    EXPECT_FLOAT_EQ (processor.snapshotParameters().mix, 0.6f);
}

TEST (State, OnlyTheParametersOfALoadedStateAreSavedAgain)
{
    // Extra attributes, elements and nesting, and an entry under another tag: the values
    // apply, the rest is not carried into the next save.
    ZirlinAudioProcessor processor;
    // Carries an extra root attribute, an extra attribute and a nested child inside PARAM, an
    // OTHER entry and a JUNK entry with no id.
    load (processor, blobOf (paramsXml ("PARAMETERS", "stateVersion=\"2\" extra=\"1\"",
                                         "<PARAM id=\"mix\" value=\"0.6\" note=\"x\"><INNER a=\"b\"/></PARAM>"
                                         "<OTHER id=\"space\" value=\"0.25\"/>"
                                         "<JUNK value=\"0.9\"/>")));
    EXPECT_FLOAT_EQ (processor.snapshotParameters().mix, 0.6f);
    // Space is applied even though its entry is tagged OTHER, so a load reads id and value from
    // any child, whatever its tag.
    EXPECT_FLOAT_EQ (processor.snapshotParameters().space, 0.25f);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto xml = ZirlinAudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // The only root attribute written is the state version.
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getNumChildElements(), (int) std::size (ids));
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getNumChildElements(), 0);
    }
}

// 2000 trials from a fixed seed, so any failure repeats. One processor serves every trial, so
// values from a partial load carry into the next trial and can pile up there.
TEST (State, ArbitraryBytesNeverCrash)
{
    juce::Random random (1234);
    ZirlinAudioProcessor processor;
    juce::MemoryBlock valid;
    processor.getStateInformation (valid);
    for (int trial = 0; trial < 2000; ++trial)
    {
        juce::MemoryBlock blob (valid);
        const int flips = 1 + random.nextInt (8);
        for (int f = 0; f < flips; ++f)
            static_cast<uint8_t*> (blob.getData())[random.nextInt ((int) blob.getSize())] = (uint8_t) random.nextInt (256);
        // nextInt(size + 1) returns 0 to size, so both an empty blob and the full length can come
        // up.
        blob.setSize ((size_t) random.nextInt ((int) blob.getSize() + 1));
        load (processor, blob);
        for (float v : valuesOf (processor))
            ASSERT_TRUE (std::isfinite (v));
    }
}
