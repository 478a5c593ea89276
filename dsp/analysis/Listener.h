// What the bird generators hear of their input: level followers, a zero-crossing
// rate, an automatic gain and the pitch. Both generators hear the same input, so
// one listener hears it, once, and both read what it heard.
#pragma once

#include <array>
#include <cmath>

#include <juce_core/juce_core.h>

#include "dsp/analysis/PitchTracker.h"
#include "dsp/math/Clamp.h"

namespace zirlin::dsp
{
/** Hears a run of stereo input samples at a time and keeps, for each sample of the
    run, what it heard there, so that a generator can read it at any sample of the run.

    Non-finite input samples are taken as silence and magnitudes beyond inputLimit are
    limited to it, so no float input can make the state non-finite.
*/
class Listener
{
public:
    /** Longest run hear() takes. */
    static constexpr int maxRun = 32;
    static constexpr float inputLimit = 1.0e6f;
    /** The automatic gain raises quiet input by up to 24 dB. */
    static constexpr float maxGain = 16.0f;

    /** What the followers held just after one sample. */
    struct Heard
    {
        float fast = 0.0f, slow = 0.0f;
        /** Smoothed zero-crossing indicator, crossings per sample. */
        float crossing = 0.0f;
        /** Automatic input gain. */
        float gain = 1.0f;
        /** The tracker's pitch, Hz; 0 until a first voiced frame. */
        float pitch = 0.0f;
    };

    /** Sets the followers' time constants for a sample rate and prepares the tracker, then resets. */
    void prepare (double sampleRate);
    /** Forgets everything heard. */
    void reset();
    /** The followers as a long silence leaves them: at zero, with the automatic gain at its
        ceiling. The pitch last found stays, as silence keeps it. */
    void rest() noexcept;

    /** Hears `length` (at most maxRun) samples. */
    void hear (const float* inLeft, const float* inRight, int length) noexcept;

    /** What the followers hold now, after the last sample heard. */
    Heard now() const noexcept { return { fastEnvelope, slowEnvelope, crossingRate, inputGain, tracker.pitch }; }
    /** Samples in the run last heard. */
    int runLength() const noexcept { return length; }
    /** What was heard just after sample n of the last run. */
    Heard heardAt (int n) const noexcept
    {
        const auto i = (size_t) n;
        return { run.fast[i], run.slow[i], run.crossing[i], run.gain[i], run.pitch[i] };
    }
    /** The scheduler's level at sample n of the last run: the slow follower times the gain. */
    float slowLevelAt (int n) const noexcept { return run.slow[(size_t) n] * run.gain[(size_t) n]; }
    /** The automatic gain just after sample n of the last run. */
    float gainAt (int n) const noexcept { return run.gain[(size_t) n]; }
    /** Sample n of the last run as heard: non-finite samples silenced, the rest limited. */
    float inputLeftAt (int n) const noexcept { return run.left[(size_t) n]; }
    float inputRightAt (int n) const noexcept { return run.right[(size_t) n]; }

private:
    friend struct ListenerProbe;

    /** The running state of the followers, in registers while a run is heard. */
    struct Followers
    {
        float fast, slow, crossing, follower, gain;
        bool lastPositive;
    };

    PitchTracker tracker;
    float fastEnvelope = 0.0f, slowEnvelope = 0.0f;
    float crossingRate = 0.0f;
    float fastCoeff = 0.02f, slowCoeff = 0.0008f, crossingCoeff = 0.008f;
    /** Attack/release level follower driving the automatic gain. */
    float follower = 0.0f;
    float inputGain = 1.0f;
    float followerAttack = 0.002f, followerRelease = 0.00004f, gainCoeff = 0.0008f;
    bool lastPositive = false;

    struct Run
    {
        std::array<float, maxRun> fast {}, slow {}, crossing {}, gain {}, pitch {}, left {}, right {};
    };
    Run run;
    int length = 0;

    Followers followers() const noexcept;
    void setFollowers (const Followers& f) noexcept;
    void follow (Followers& f, float inLeft, float inRight) const noexcept;

    static float guard (float x) noexcept { return std::isfinite (x) ? clampNanToLower (-inputLimit, inputLimit, x) : 0.0f; }
};
} // namespace zirlin::dsp
