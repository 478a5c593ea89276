// The parameters as a host sees them through each wrapper, against the
// processor's own answers.
#include "HostSupport.h"

using namespace zirlin::host;

namespace
{
class HostParameters : public testing::TestWithParam<Format> {};
} // namespace

TEST_P (HostParameters, SevenWithTheProcessorsIdsNamesAndDefaults)
{
    const auto& expected = *reference()["parameters"].getArray();
    ASSERT_EQ (expected.size(), 7);
    auto plugin = open (GetParam());
    ASSERT_NE (plugin, nullptr);

    // Both wrappers give a processor without a bypass parameter one of their own
    // (the LV2 host maps the plug-in's "enabled" port to it).
    const auto& all = plugin->getParameters();
    ASSERT_EQ (all.size(), 8);
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    const auto own = ownParameters (*plugin);
    ASSERT_EQ (own.size(), 7);
    // The LV2 host lists parameters by URI; VST3 keeps the processor's order, bypass last.
    if (GetParam() == Format::vst3)
    {
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (all[i], own[i]) << parameterIds[i];
        EXPECT_EQ (plugin->getBypassParameter(), all.getLast());
    }

    for (int i = 0; i < 7; ++i)
    {
        const auto& ref = expected[i];
        auto* p = own[i];
        const auto id = ref["id"].toString();
        EXPECT_EQ (id, parameterIds[i]);
        EXPECT_EQ (p->getName (1024), ref["name"].toString());
        EXPECT_TRUE (p->getLabel().isEmpty());
        EXPECT_TRUE (p->isAutomatable());

        // LV2 normalises linearly between its minimum and maximum; VST3 carries the processor's own curve.
        const float start = ref["start"], end = ref["end"], plain = ref["default"];
        const float expectedDefault = GetParam() == Format::vst3 ? (float) ref["defaultNormalised"]
                                                                 : (plain - start) / (end - start);
        EXPECT_NEAR (p->getDefaultValue(), expectedDefault, 1e-6f) << id;
        EXPECT_NEAR (p->getValue(), expectedDefault, 1e-6f) << id;
    }
}

// LV2 carries no value texts or text parsing: a host shows plain numbers there.
TEST_P (HostParameters, TextsAndTypedValuesMatchTheProcessor)
{
    if (GetParam() == Format::lv2)
        GTEST_SKIP() << "LV2 has no value-to-text or text-to-value for parameters";

    const auto& expected = *reference()["parameters"].getArray();
    ASSERT_EQ (expected.size(), 7);
    auto plugin = open (GetParam());
    ASSERT_NE (plugin, nullptr);
    const auto own = ownParameters (*plugin);
    ASSERT_EQ (own.size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        const auto& ref = expected[i];
        const auto id = ref["id"].toString();
        for (const auto& row : *ref["texts"].getArray())
            EXPECT_EQ (own[i]->getText ((float) row[0], 1024), row[1].toString()) << id << " at " << (float) row[0];
        for (const auto& row : *ref["parsed"].getArray())
            EXPECT_EQ (own[i]->getValueForText (row[0].toString()), (float) row[1]) << id << " '" << row[0].toString() << "'";
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostParameters, testing::Values (Format::vst3, Format::lv2), testNameOf);
