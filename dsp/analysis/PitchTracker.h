// Follows the fundamental of a mono signal between 70 and 1800 Hz, so that a
// bird generator can sing around the pitch of what it hears. YIN-style: a
// cumulative-mean-normalised difference function over a decimated ring.
#pragma once

#include <cmath>
#include <vector>

#include <juce_core/juce_core.h>

#include "dsp/math/Clamp.h"

namespace zirlin::dsp
{
/** Pitch follower with a confidence gate and an octave-jump guard.

    The input is low-passed, decimated and kept in a ring of 512 samples; every
    64 decimated samples the ring is analysed and `pitch` moves towards the lag
    found. The decimation follows the sample rate (4 at 44.1 and 48 kHz, 8 at
    88.2 and 96 kHz, 16 at 176.4 and 192 kHz, ...), so the decimated rate, and
    with it the lag range, the window (43-46 ms) and the hop, are the same at
    every usual rate. Silence, noise and pitches outside the range leave `pitch`
    as it was and only lower `confidence`.

    Non-finite input samples count as silence and magnitudes beyond
    inputLimit are limited to it, so no float can make the state non-finite.
*/
class PitchTracker
{
public:
    /** Sizes the buffers and the lag range for a sample rate, then resets. */
    void prepare (double sampleRate);
    /** Forgets all input and any pitch found. */
    void reset();
    /** One input sample; runs an analysis every hopLength decimated samples. Inline: it runs every sample. */
    void pushSample (float x) noexcept
    {
        float pitchAfter;
        pushEach (1, [x] (int) { return x; }, &pitchAfter);
    }

    /** pushSample (input (i)) for i in [0, n), with the pitch after each in pitchAfter[i].
        The filter's state stays in registers between the analyses' calls. */
    template <typename Input>
    void pushEach (int n, Input input, float* pitchAfter) noexcept
    {
        jassert (! ring.empty());
        auto s = smooth, sum = accumulator;
        auto count = decimCount;
        const auto coefficient = preFilter;
        const auto last = decimation - 1;
        for (int i = 0; i < n; ++i)
        {
            auto x = input (i);
            x = std::isfinite (x) ? clampNanToLower (-inputLimit, inputLimit, x) : 0.0f;

            s = std::fma (x - s, coefficient, s);
            sum += s;

            if (count < last)
            {
                ++count;
            }
            else
            {
                smooth = s;
                accumulator = sum;
                decimCount = count;
                pushDecimated();
                sum = accumulator;
                count = decimCount;
            }
            pitchAfter[i] = pitch;
        }
        smooth = s;
        accumulator = sum;
        decimCount = count;
    }

    /** The 512 most recent decimated samples, circular, each held twice (at i and
        i + ringSize) so that the window starting at writeIndex is contiguous; then
        lag-block slack. */
    std::vector<float> ring;
    /** Normalised difference per lag. */
    std::vector<float> difference;
    float decimatedRate = 11025.0f;
    /** Current estimate in Hz; 0 until a first voiced frame. */
    float pitch = 0.0f;
    /** 0..1: how periodic the last voiced frame was, decaying while none is found. */
    float confidence = 0.0f;
    /** One-pole pre-filter state. */
    float smooth = 0.0f;
    /** Sum of pre-filtered samples since the last decimated sample. */
    float accumulator = 0.0f;
    int writeIndex = 0;
    /** Decimated samples since the last analysis. */
    int hopCount = 0;
    /** Input samples since the last decimated sample. */
    int decimCount = 0;
    /** Lag range searched, in decimated samples. */
    int minLag = 4;
    int maxLag = 180;
    /** Input samples per decimated sample. */
    int decimation = baseDecimation;
    /** The pre-filter's one-pole coefficient; its corner keeps its place against the decimated rate. */
    float preFilter = 0.4f;

    static constexpr int ringSize = 512;
    static constexpr int frameLength = 256;
    static constexpr int hopLength = 64;
    /** The decimation at every rate up to 64 kHz. */
    static constexpr int baseDecimation = 4;
    static constexpr int largestDecimation = 64;
    /** Above this the decimation doubles. */
    static constexpr double highestDecimatedRate = 16000.0;
    static constexpr int largestLag = 254;
    static constexpr float lowestPitch = 70.0f;
    static constexpr float highestPitch = 1800.0f;
    static constexpr float inputLimit = 1.0e6f;

    /** baseDecimation, doubled until the decimated rate is at most highestDecimatedRate:
        11.025 or 12 kHz at 44.1 and 48 kHz and at their multiples. */
    static int decimationFor (double sampleRate) noexcept;

private:
    void pushDecimated() noexcept;
    void analyse() noexcept;
    /** The lag with the clearest period, or 0 when the frame has none. */
    int chooseLag() const noexcept;
    void smoothTowards (float frequency, float newConfidence) noexcept;
};
} // namespace zirlin::dsp
