// The engine's last steps: the wet signal widened, mixed with the dry one at
// equal power, guarded against a blown-up state, then a limiter and a soft
// clipper that keep the result under -1 dB.
#pragma once

#include <algorithm>
#include <cmath>

#include <juce_core/juce_core.h>

namespace zirlin::dsp
{
class OutputStage
{
public:
    /** What a chunk's frames take, one entry per frame. */
    struct Controls
    {
        /** Side gain of the wet signal. */
        const float* width;
        /** Equal-power gains of the dry and the wet signal (output gain included). */
        const float* dryGain;
        const float* wetGain;
    };

    /** The limiter's time constants for a sample rate. */
    void prepare (double sampleRate) noexcept
    {
        const auto fs = (float) sampleRate;
        clipThreshold = 0.8413951f; // -1.5 dB
        clipCeiling = 0.8912509f;   // -1 dB
        gainAttack = 1.0f - std::exp (-1.0f / (0.0005f * fs));
        gainRelease = 1.0f - std::exp (-1.0f / (0.15f * fs));
    }

    /** Below this magnitude a sample passes the soft clip unchanged (-1.5 dB). */
    float getThreshold() const noexcept { return clipThreshold; }
    /** No sample reaches this magnitude (-1 dB). */
    float getCeiling() const noexcept { return clipCeiling; }

    /** The limiter lets go. */
    void reset() noexcept { limiterGain = 1.0f; }

    /** The limiter over numSamples of output below the threshold, as process() steps it:
        its gain rises back towards 1 until a step no longer changes it. */
    void recover (int numSamples) noexcept
    {
        for (int n = 0; n < numSamples; ++n)
        {
            const auto next = limiterStep (limiterGain, 1.0f);
            if (next == limiterGain)
                return;
            limiterGain = next;
        }
    }

    /** Frames [0, length): `wet (n, yL, yR)` gives frame n's wet pair, and may do independent
        work beside it (this loop waits on the limiter's recurrence); `dryL`, `dryR` are the
        input. Writes `left` and, when it is not null, `right`; raises `wetPeak` to the widened
        wet signal's largest magnitude. False when a frame went non-finite: it is silenced, and
        the state that produced it must be reset. */
    template <typename Wet>
    bool process (Wet&& wet, const Controls& c, const float* dryL, const float* dryR,
                  float* left, float* right, int length, float& wetPeak) noexcept
    {
        const auto threshold = clipThreshold;
        const auto clipRange = clipCeiling - clipThreshold;
        // In registers through the loop: through the member, every output store might alias it.
        auto gain = limiterGain;
        auto peak = wetPeak;
        auto finite = true;
        for (int n = 0; n < length; ++n)
        {
            float yL, yR;
            wet (n, yL, yR);
            const auto mid = (yL + yR) * 0.5f;
            const auto halfSide = (yL - yR) * 0.5f;
            const auto oL = std::fma (c.width[n], halfSide, mid);
            const auto oR = std::fma (-c.width[n], halfSide, mid);
            peak = std::max (peak, std::max (std::abs (oL), std::abs (oR)));

            auto zL = std::fma (dryL[n], c.dryGain[n], oL * c.wetGain[n]);
            auto zR = std::fma (dryR[n], c.dryGain[n], oR * c.wetGain[n]);
            // A blown-up state must not keep sounding.
            if (! (std::isfinite (zL) && std::isfinite (zR)))
            {
                finite = false;
                zL = zR = 0.0f;
            }

            const auto loudest = std::max (std::abs (zL), std::abs (zR));
            const auto target = loudest > threshold ? threshold / loudest : 1.0f;
            gain = limiterStep (gain, target);

            // Soft clip: unchanged below the threshold, approaching the ceiling above it.
            auto clip = [&] (float z)
            {
                const auto v = z * gain;
                const auto magnitude = std::abs (v);
                if (! (magnitude > threshold))
                    return v;
                return std::copysign (std::fma (clipRange, std::tanh ((magnitude - threshold) / clipRange), threshold), v);
            };
            left[n] = clip (zL);
            if (right != nullptr)
                right[n] = clip (zR);
        }
        limiterGain = gain;
        wetPeak = peak;
        return finite;
    }

private:
    friend struct OutputStageProbe;

    /** One sample of the limiter's gain towards `target`: fast down, slow back up. */
    forcedinline float limiterStep (float gain, float target) const noexcept
    {
        const auto coefficient = target < gain ? gainAttack : gainRelease;
        return std::fma (coefficient, target - gain, gain);
    }

    float clipThreshold = 0.84f, clipCeiling = 0.89f;
    float gainAttack = 0.05f, gainRelease = 0.0002f;
    float limiterGain = 1.0f;
};
} // namespace zirlin::dsp
