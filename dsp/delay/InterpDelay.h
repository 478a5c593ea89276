// The engine's one delay-line type: a power-of-two ring of floats read at
// fractional delays with four-point Catmull-Rom interpolation. Every line of the
// reverb network and each bird generator's input history is one of these.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <juce_core/juce_core.h>

#include "dsp/delay/DelayKernel.h"

#if defined(__x86_64__)
 #include <x86intrin.h>
#endif

namespace zirlin::dsp
{
/** Fixed-capacity fractional delay line; allocates only in prepare().

    read() measures from the slot the next push() fills: reading before pushing
    x[n] with an integral delay d gives x[n - d]; pushing first gives x[n + 1 - d].

    The line stores whatever it is given: non-finite samples are read back as
    such until they are overwritten or the line is cleared. Any delay value,
    including NaN or infinity, reads inside the buffer.
*/
class InterpDelay
{
public:
    /** Sizes the line for delays up to maxSeconds and silences it. */
    void prepare (double sampleRate, double maxSeconds)
    {
        // The nudge keeps products such as 1.4 s x 44100 Hz, which double
        // arithmetic puts a hair below 61740, from losing a sample.
        const auto longest = (int) std::fma (maxSeconds, sampleRate, 1.0e-6);
        const auto need = juce::jmax (longest + guardSamples, minimumNeed);

        auto v = need - 1;
        v |= v >> 1;
        v |= v >> 2;
        v |= v >> 4;
        v |= v >> 8;
        v |= v >> 16;
        size = v + 1;
        mask = size - 1;

        // The four-point read reaches two entries past the delay point.
        maxDelay = (float) (need - 4);
        buffer.assign ((size_t) size, 0.0f);
        writeIndex = 0;
    }

    /** Silences the line without changing its size. */
    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    void push (float x) noexcept
    {
        jassert (! buffer.empty());
        buffer[(size_t) writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    /** `count` pushes of 0, a fill at a time. */
    void pushSilence (int count) noexcept
    {
        jassert (! buffer.empty() && count >= 0);
        const auto filled = juce::jmin (count, size);
        const auto beforeEnd = juce::jmin (filled, size - writeIndex);
        std::fill_n (buffer.begin() + writeIndex, beforeEnd, 0.0f);
        std::fill_n (buffer.begin(), filled - beforeEnd, 0.0f);
        writeIndex = (writeIndex + count) & mask;
    }

    /** pushSilence() for a line that holds nothing but zeros: only the write position moves. */
    void skipSilence (int count) noexcept
    {
        jassert (count >= 0);
        writeIndex = (writeIndex + count) & mask;
    }

    /** The value delaySamples behind the next write slot, limited to [2, maxDelay]. */
    float read (float delaySamples) const noexcept { return readAt (writeIndex, delaySamples); }

    /** What read() returns when the next write slot is `slot`. */
    float readAt (int slot, float delaySamples) const noexcept { return readRing (buffer.data(), slot, delaySamples); }

    /** readAt() of the ring `ring`, which belongs to a line of this one's geometry. */
    float readRing (const float* ring, int slot, float delaySamples) const noexcept
    {
        jassert (! buffer.empty());

        const auto pos = positionAt (slot, delaySamples);
        const auto i = (int) pos;
        const auto f = pos - (float) i;
        return delay::catmullRom (ring[(size_t) ((i - 1) & mask)], ring[(size_t) (i & mask)],
                                  ring[(size_t) ((i + 1) & mask)], ring[(size_t) ((i + 2) & mask)], f);
    }

    /** readAt (slot, delaySamples) of this line and of `other`, which was prepared alike:
        the position is worked out once, and both lines interpolate side by side. */
    void readPairAt (const InterpDelay& other, int slot, float delaySamples, float& mine, float& others) const noexcept
    {
       #if ZIRLIN_LANES_AVX
        const auto pos = positionAt (slot, delaySamples);
        const auto i = (int) pos;
        // Near the ring's ends the four neighbours wrap: read one line at a time there.
        if (i >= 1 && i + 2 <= mask && other.size == size && other.maxDelay == maxDelay)
        {
            const auto f = _mm_set1_ps (pos - (float) i);
            const auto rowMine = _mm_loadu_ps (buffer.data() + i - 1);
            const auto rowOthers = _mm_loadu_ps (other.buffer.data() + i - 1);
            // Lanes 0 and 1 hold this line's and the other's neighbours; the upper two are spare.
            const auto ab = _mm_unpacklo_ps (rowMine, rowOthers);
            const auto ce = _mm_unpackhi_ps (rowMine, rowOthers);
            const auto y = delay::catmullRom (ab, _mm_movehl_ps (ab, ab), ce, _mm_movehl_ps (ce, ce), f);
            mine = _mm_cvtss_f32 (y);
            others = _mm_cvtss_f32 (_mm_movehdup_ps (y));
            return;
        }
       #endif
        mine = readAt (slot, delaySamples);
        others = other.readAt (slot, delaySamples);
    }

    /** Asks for slots [from, from + count) ahead of their writing. A long ring's next slots were
        last written seconds ago and have left the caches: without this, a run of stores waits
        on them, and waits longer while other work on the machine crowds the caches. */
    void prefetchForWriting (int from, int count) noexcept
    {
       #if defined(__x86_64__)
        constexpr int floatsPerLine = 16;
        for (int i = 0; i < count; i += floatsPerLine)
            _m_prefetchw (buffer.data() + ((from + i) & mask));
        _m_prefetchw (buffer.data() + ((from + count - 1) & mask));
       #else
        juce::ignoreUnused (from, count);
       #endif
    }

    /** Where readAt() reads: `delaySamples`, limited, behind `slot`, in [0, size). */
    float positionAt (int slot, float delaySamples) const noexcept
    {
        return delay::readPosition ((float) slot, limitDelay (delaySamples), (float) size);
    }

    /** A delay limited to [2, maxDelay], as read() limits it; NaN reads at 2. */
    float limitDelay (float delaySamples) const noexcept { return delay::limitDelay (delaySamples, maxDelay); }

    /** Lines prepared together and pushed in step share one write position: each stores
        its value there, and all advance together. */
    template <size_t N>
    static forcedinline void pushInStep (std::array<InterpDelay, N>& lines, const float* values) noexcept
    {
        const auto w = lines[0].writeIndex;
        const auto next = (w + 1) & lines[0].mask;
        for (size_t i = 0; i < N; ++i)
        {
            jassert (lines[i].writeIndex == w);
            lines[i].buffer[(size_t) w] = values[i];
            lines[i].writeIndex = next;
        }
    }

    /** The ring storage, size entries. */
    const float* data() const noexcept { return buffer.data(); }
    /** Slot the next push() fills. */
    int getWriteIndex() const noexcept { return writeIndex; }
    /** Number of entries, a power of two. */
    int getSize() const noexcept { return size; }
    /** size - 1: wraps every index. */
    int getMask() const noexcept { return mask; }
    /** Longest delay, in samples, that read() uses. */
    float getMaxDelay() const noexcept { return maxDelay; }

    /** Headroom beyond the longest requested delay, for the interpolation taps. */
    static constexpr int guardSamples = 80;
    static constexpr int minimumNeed = 32;

private:
    friend struct InterpDelayProbe;
    // Runs of reads and writes belong to the line's own unit.
    friend class InterpDelayRun;

    std::vector<float> buffer;
    int writeIndex = 0;
    int size = 1;
    int mask = 0;
    float maxDelay = 28.0f;
};
} // namespace zirlin::dsp
