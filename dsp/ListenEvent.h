// What the audio thread tells the drawing about one moment of sound: an onset
// in the input or a bird note. Plain data, copied whole through a lock-free queue.
#pragma once

#include <cstdint>

namespace zirlin
{
struct ListenEvent
{
    static constexpr uint8_t onset = 0;
    static constexpr uint8_t birdNote = 1;

    uint8_t kind = onset;
    /** Onset: the block's input peak (linear). Note: the note's level. */
    float level = 0.0f;
    /** Note frequency in Hz; 0 for onsets. */
    float frequency = 0.0f;
    /** 0 for generator A (resonant), 1 for generator B (whistle). */
    int32_t generator = 0;
    /** The voice (0 or 1) that sings the note. */
    int32_t voice = 0;
    /** Samples since the processor was constructed. */
    int64_t samplePosition = 0;
};
} // namespace zirlin
