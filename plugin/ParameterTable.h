// The seven parameters, once: what hosts see (ID, name, range, default, value
// text) and the editor's caption. The layout, the processor's raw values, the
// editor's knobs and the completion of loaded states all read this table.
#pragma once

#include <array>
#include <cstddef>

namespace zirlin
{
/** How a parameter's value reads as text (ParameterText.h). */
enum class TextKind { percent, time, threshold };

struct ParameterRow
{
    const char* id;
    /** The name hosts show. */
    const char* name;
    float start, end, interval, skew;
    float defaultValue;
    TextKind text;
    /** The editor's label above the knob. */
    const char* caption;
};

namespace Parameters
{
/** Part of every parameter's ID as hosts see it. */
inline constexpr int versionHint = 2;
/** Puts 2.4 s at the middle of the decay control's travel. */
inline constexpr float decaySkew = 0.4126755f;

/** Positions in the table: parameter order, the order of ParameterSnapshot and of the knob row. */
enum Index : std::size_t { space, decay, tone, birds, chatter, sensitivity, mix, count };

inline constexpr std::array<ParameterRow, count> table { {
    { "space", "Space", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, TextKind::percent, "Space" },
    { "decay", "Decay", 0.2f, 12.0f, 0.001f, decaySkew, 2.4f, TextKind::time, "Decay" },
    { "tone", "Tone", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, TextKind::percent, "Tone" },
    { "birds", "Birds", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, TextKind::percent, "Birds" },
    { "chatter", "Chatter", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, TextKind::percent, "Chatter" },
    { "sensitivity", "Sensitivity", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, TextKind::threshold, "Sensitivity" },
    { "mix", "Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.34f, TextKind::percent, "Mix" },
} };
} // namespace Parameters
} // namespace zirlin
