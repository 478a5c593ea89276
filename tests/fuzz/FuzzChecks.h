// What must hold for any input the fuzzers (and the regression test that
// replays their corpora) hand to the state loader and the text parsers.
// Each check returns an empty string, or what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zirlin::fuzz
{
/** Any bytes as a saved state: every value stays finite and in range, and
    what is then saved restores to exactly the same values. */
std::string checkState (const std::uint8_t* data, std::size_t size);

/** Any bytes as the render tool's input: the first byte picks what the rest
    is (a WAV, AIFF or FLAC file, or a state file beside a valid input). The
    render may refuse it, but must finish, and what it writes must be finite. */
std::string checkRenderInput (const std::uint8_t* data, std::size_t size);

/** Any bytes as text typed into each parameter's box: a value in range whose
    own text reads back to the same value, within the text's precision. */
std::string checkParameterText (const std::uint8_t* data, std::size_t size);
} // namespace zirlin::fuzz
