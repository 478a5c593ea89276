// The listener's followers, run by run: envelopes, zero crossings, the
// attack/release follower and the automatic gain it drives, and the pitch.
#include "dsp/analysis/Listener.h"

#include <algorithm>

namespace zirlin::dsp
{
namespace
{
    /** One-pole coefficient of time constant seconds. */
    float onePole (float seconds, double sampleRate)
    {
        return 1.0f - std::exp (-1.0f / (seconds * (float) sampleRate));
    }
} // namespace

void Listener::prepare (double sampleRate)
{
    tracker.prepare (sampleRate);
    fastCoeff = onePole (0.004f, sampleRate);
    slowCoeff = onePole (0.045f, sampleRate);
    crossingCoeff = onePole (0.012f, sampleRate);
    followerAttack = onePole (0.010f, sampleRate);
    followerRelease = onePole (0.6f, sampleRate);
    gainCoeff = onePole (0.03f, sampleRate);
    reset();
}

void Listener::reset()
{
    tracker.reset();
    fastEnvelope = slowEnvelope = 0.0f;
    crossingRate = 0.0f;
    follower = 0.0f;
    inputGain = 1.0f;
    lastPositive = false;
    run = {};
    length = 0;
}

void Listener::rest() noexcept
{
    fastEnvelope = slowEnvelope = crossingRate = follower = 0.0f;
    inputGain = maxGain;
    // Silence sums to zero, which counts as positive: it crosses nothing.
    lastPositive = true;
}

void Listener::hear (const float* inLeft, const float* inRight, int newLength) noexcept
{
    jassert (newLength >= 0 && newLength <= maxRun);
    length = newLength;
    for (int n = 0; n < length; ++n)
    {
        run.left[(size_t) n] = guard (inLeft[n]);
        run.right[(size_t) n] = guard (inRight[n]);
    }

    // The followers and the pitch tracker share nothing: each takes the run in a loop of its
    // own, the followers in registers, free of the tracker's analysis calls.
    auto f = followers();
    for (int n = 0; n < length; ++n)
    {
        const auto i = (size_t) n;
        follow (f, run.left[i], run.right[i]);
        run.fast[i] = f.fast;
        run.slow[i] = f.slow;
        run.crossing[i] = f.crossing;
        run.gain[i] = f.gain;
    }
    setFollowers (f);
    tracker.pushEach (length, [this] (int n) { return 0.5f * (run.left[(size_t) n] + run.right[(size_t) n]); }, run.pitch.data());
}

Listener::Followers Listener::followers() const noexcept
{
    return { fastEnvelope, slowEnvelope, crossingRate, follower, inputGain, lastPositive };
}

void Listener::setFollowers (const Followers& f) noexcept
{
    fastEnvelope = f.fast;
    slowEnvelope = f.slow;
    crossingRate = f.crossing;
    follower = f.follower;
    inputGain = f.gain;
    lastPositive = f.lastPositive;
}

forcedinline void Listener::follow (Followers& f, float inLeft, float inRight) const noexcept
{
    const auto x = (std::abs (inLeft) + std::abs (inRight)) * 0.5f;
    f.fast = std::fma (x - f.fast, fastCoeff, f.fast);
    f.slow = std::fma (x - f.slow, slowCoeff, f.slow);

    // A crossing is a change of the sum's sign from one sample to the next.
    const auto positive = inLeft + inRight >= 0.0f;
    f.crossing = std::fma ((positive != f.lastPositive ? 1.0f : 0.0f) - f.crossing, crossingCoeff, f.crossing);
    f.lastPositive = positive;

    f.follower = std::fma (x - f.follower, x > f.follower ? followerAttack : followerRelease, f.follower);

    const auto gainTarget = clampNanToLower (1.0f, maxGain, 0.16f / std::max (f.follower, 0.000001f));
    f.gain = std::fma (gainTarget - f.gain, gainCoeff, f.gain);
}
} // namespace zirlin::dsp
