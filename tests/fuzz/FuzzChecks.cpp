// The fuzzing properties; see FuzzChecks.h.
#include "FuzzChecks.h"

#include <cmath>

#include "plugin/ParameterTable.h"
#include "plugin/ParameterText.h"
#include "plugin/PluginProcessor.h"

namespace zirlin::fuzz
{
namespace
{
// Returns the first parameter whose normalised value, converted back to plain units, is not finite
// or falls outside its range's start and end, as its ID and value; empty when every parameter
// passes. The reference dynamic_cast requires every parameter to be a RangedAudioParameter and
// throws std::bad_cast otherwise.
std::string checkRanges (ZirlinAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto& p = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const float plain = p.convertFrom0to1 (p.getValue());
        const auto& range = p.getNormalisableRange();
        // The isfinite test must come first: a NaN compares false against both bounds and would
        // otherwise pass.
        if (! std::isfinite (plain) || plain < range.start || plain > range.end)
            return p.getParameterID().toStdString() + " left its range: " + std::to_string (plain);
    }
    return {};
}

// Reads the store's raw values in the table's order, so two processors' vectors line up index by
// index and index i is always named by table[i].id.
std::vector<float> valuesOf (ZirlinAudioProcessor& processor)
{
    std::vector<float> values;
    for (const auto& row : zirlin::Parameters::table)
        values.push_back (processor.parameterStore().getRawParameterValue (row.id)->load());
    return values;
}

/** How far a value may move when written as its text and read back. */
float precisionOf (const juce::String& id, float plain)
{
    // Decay's tolerance grows tenfold per band: a plain 0.4 allows 0.0005, 5.0 allows 0.005 and
    // 20.0 allows 0.05.
    if (id == "decay")
        return plain < 1.0f ? 0.0005f : plain < 10.0f ? 0.005f : 0.05f;
    if (id == "sensitivity")
        return 0.5f / 40.0f; // whole decibels over a 40 dB span
    return 0.005f;           // whole percent
}
} // namespace

std::string checkState (const std::uint8_t* data, std::size_t size)
{
    ZirlinAudioProcessor processor;
    // setStateInformation takes an int, so a size above 0x7fffffff is cut to that many bytes
    // instead of wrapping negative.
    processor.setStateInformation (data, (int) std::min<std::size_t> (size, 0x7fffffff));
    if (auto problem = checkRanges (processor); ! problem.empty())
        return problem;

    juce::MemoryBlock saved;
    // Round trip: the state as loaded is saved and loaded into a second fresh processor, whose
    // values must then match exactly, with no tolerance.
    processor.getStateInformation (saved);
    ZirlinAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto before = valuesOf (processor), after = valuesOf (restored);
    // Both vectors come from the same table, so they always have the same length.
    for (size_t i = 0; i < before.size(); ++i)
        if (after[i] != before[i])
            return std::string ("a re-saved state restores ") + zirlin::Parameters::table[i].id + " as "
                 + std::to_string (after[i]) + " instead of " + std::to_string (before[i]);
    return {};
}

std::string checkParameterText (const std::uint8_t* data, std::size_t size)
{
    ZirlinAudioProcessor processor;
    // Only the first 4096 bytes are decoded, which bounds the work per input.
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) std::min<std::size_t> (size, 4096));

    // The parsers themselves: a number, or an infinity for absurdly long digit strings, never NaN.
    namespace pt = zirlin::ParameterText;
    for (float raw : { pt::percentFromText (text), pt::timeFromText (text), pt::thresholdFromText (text) })
        if (std::isnan (raw))
            return "a parser returned NaN";

    for (auto* parameter : processor.getParameters())
    {
        auto& p = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const auto id = p.getParameterID();
        const float normalised = p.getValueForText (text);
        // Written as a negated conjunction so that a NaN, which fails both comparisons, is
        // reported too.
        if (! (normalised >= 0.0f && normalised <= 1.0f))
            return id.toStdString() + ": normalised value out of [0, 1]";

        const float plain = p.convertFrom0to1 (normalised);
        const auto shown = p.getText (normalised, 1024);
        const float again = p.convertFrom0to1 (p.getValueForText (shown));
        // The extra 1e-6 absorbs float rounding; for decay at a plain 5.0 the shown text may read
        // back anywhere within 0.005001.
        if (std::abs (again - plain) > precisionOf (id, plain) + 1.0e-6f)
            return id.toStdString() + ": " + std::to_string (plain) + " shows as '" + shown.toStdString()
                 + "', which reads back as " + std::to_string (again);
    }
    return {};
}
} // namespace zirlin::fuzz
