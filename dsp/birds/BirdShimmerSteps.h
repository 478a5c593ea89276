// Bird shimmer generator, the steps of one sample: conditioning, contours,
// grains, resonators and the output filter. Both the
// per-sample and the chunked path (BirdShimmer.cpp) are built from these, so
// they are inline: the calls would cost more than their bodies, and both paths
// must do exactly the same arithmetic.
#pragma once

#include <cmath>

#include "dsp/birds/BirdShimmer.h"
#include "dsp/math/InlineSinCos.h"
#include "dsp/math/Clamp.h"

namespace zirlin::dsp
{
namespace shimmer
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

/** Trapezoidal state-variable filter step; the band-pass output. */
forcedinline float resonate (float& ic1, float& ic2, float g, float k, float x) noexcept
{
    const auto a1 = 1.0f / std::fma (g, g + k, 1.0f);
    const auto a2 = g * a1;
    const auto a3 = g * a2;
    const auto v3 = x - ic2;
    const auto v1 = std::fma (a1, ic1, a2 * v3);
    const auto v2 = std::fma (a3, v3, std::fma (a2, ic1, ic2));
    ic1 = std::fma (2.0f, v1, -ic1);
    ic2 = std::fma (2.0f, v2, -ic2);
    return v1;
}

inline float fractionalPart (float x) noexcept
{
    return x - std::floor (x);
}
} // namespace shimmer

// Out of line: a chunk sings this way only at the rare samples where something is decided.
[[gnu::noinline]] inline void BirdShimmer::sing (int historySlot, float& outLeft, float& outRight) noexcept
{
    outLeft = outRight = 0.0f;

    if (isSilent())
    {
        // Ringing resonators and releasing slots run down unheard.
        processSlots (0, 0.0f, 0.0f, historySlot);
        processSlots (1, 0.0f, 0.0f, historySlot);
        controlCountdown = 0;
        return;
    }

    const auto blockStart = controlCountdown < 1;
    if (blockStart)
        controlCountdown = controlBlock;

    // What the scheduler hears is only needed when a voice is due: rarely. Louder input
    // makes the birds up to about twice as busy.
    const auto slowLevel = heard.slow * heard.gain;
    const auto rateScale = std::fma (0.8f, clampNanToLower (0.0f, 1.0f, 7.0f * slowLevel), 0.7f);
    const auto countStep = -effectiveRate * sampleTime;
    if (duty < 1.0f)
        updateDuty();

    // Summed in locals: the outputs are references, and stores through them between loads
    // of this object's fields can stall the loads on some processors.
    auto sumLeft = 0.0f, sumRight = 0.0f;
    for (size_t v = 0; v < voices.size(); ++v)
    {
        auto& voice = voices[v];
        const auto started = countDown (voice, countStep, rateScale) && decide (voice, schedulerInput());
        advance (voice);

        // A note start switches slots: look them up after it.
        auto& current = slots[v][(size_t) voice.slot];
        updateContour (voice, current, started, blockStart, controlCountdown);
        const auto y = voiceOutput (voice, current, slots[v][(size_t) (1 - voice.slot)], historySlot);
        sumLeft = std::fma (y, voice.gainLeft, sumLeft);
        sumRight = std::fma (y, voice.gainRight, sumRight);
    }

    --controlCountdown;

    sumLeft = clampNanToLower (-1.8f, 1.8f, sumLeft);
    sumRight = clampNanToLower (-1.8f, 1.8f, sumRight);
    outLeft = sumLeft;
    outRight = sumRight;
}

inline void BirdShimmer::keepHistory (float inLeft, float inRight, float gain) noexcept
{
    highPass.processPair (inLeft, inRight);
    lowPass.processPair (inLeft, inRight);
    historyLeft.push (clampNanToLower (-1.8f, 1.8f, inLeft * gain));
    historyRight.push (clampNanToLower (-1.8f, 1.8f, inRight * gain));
}

// Out of line: it runs once per voice and control block, and inline it would crowd the loops.
[[gnu::noinline]] inline BirdShimmer::Contour BirdShimmer::contour (const Voice& voice, int ahead) const noexcept
{
    const auto k = (float) ahead * sampleTime;
    const auto t = voice.age + k;
    const auto env = std::pow (clampNanToLower (0.0f, 1.0f, 1.0f - std::exp (-t / glideTime)), 0.62f);
    const auto depth = kind == 1 ? std::fma (vibratoDepth, 2.2f, 0.15f) : vibratoDepth * 1.15f;
    const auto vibrato = inlineSin (shimmer::twoPi * std::fma (voice.vibratoRate, k, voice.vibratoPhase));
    const auto st = std::fma (depth, vibrato, std::fma (glideBase + voice.glide, env, semitoneBase + voice.semitones));

    Contour c;
    c.ratio = clampNanToLower (0.25f, 6.5f, std::exp2 (st / 12.0f));
    // A whistle rings no resonators: its slots' coefficients stay unused.
    if (kind == 1)
    {
        c.g1 = c.g2 = 0.0f;
        return c;
    }

    const auto f1 = noteFrequencyLimit (voice.baseFrequency * voice.octave * c.ratio);
    const auto f2 = std::min (2.003f * f1, maxFrequency);
    const auto fs = (float) sampleRate;
    const auto ceiling = 0.42f * fs;
    c.g1 = std::tan (shimmer::pi * clampNanToLower (40.0f, ceiling, f1) / fs);
    c.g2 = std::tan (shimmer::pi * clampNanToLower (40.0f, ceiling, f2) / fs);
    return c;
}

inline void BirdShimmer::updateContour (Voice& voice, Slot& slot, bool noteStarted, bool blockStart, int countdown) noexcept
{
    // The contour's transcendentals run at note starts and control-block starts;
    // in between ratio and coefficients move in straight lines.
    if (noteStarted)
    {
        const auto now = contour (voice, 0);
        voice.ratio = now.ratio;
        slot.g1 = now.g1;
        slot.g2 = now.g2;

        if (countdown >= 2)
        {
            const auto n = countdown - 1;
            const auto ahead = contour (voice, n);
            voice.ratioStep = (ahead.ratio - now.ratio) / (float) n;
            slot.g1Step = (ahead.g1 - now.g1) / (float) n;
            slot.g2Step = (ahead.g2 - now.g2) / (float) n;
        }
        else
        {
            voice.ratioStep = slot.g1Step = slot.g2Step = 0.0f;
        }
        return;
    }

    if (blockStart)
    {
        // contour() is out of line: handed the voice itself, the voice would have to live in
        // memory through the whole loop that sings it. A copy leaves it in registers.
        const auto ahead = contour (Voice { voice }, countdown - 1);
        const auto steps = (float) countdown;
        voice.ratioStep = (ahead.ratio - voice.ratio) / steps;
        slot.g1Step = (ahead.g1 - slot.g1) / steps;
        slot.g2Step = (ahead.g2 - slot.g2) / steps;
    }

    voice.ratio += voice.ratioStep;
    if (kind == 0)
    {
        slot.g1 += slot.g1Step;
        slot.g2 += slot.g2Step;
    }
}

inline void BirdShimmer::advance (Voice& voice) const noexcept
{
    voice.age += sampleTime;
    voice.attack *= attackMul;
    voice.decay *= decayMul;
    voice.vibratoPhase = std::fma (voice.vibratoRate, sampleTime, voice.vibratoPhase);
    if (voice.vibratoPhase >= 1.0f)
        voice.vibratoPhase -= 1.0f;
}

inline float BirdShimmer::voiceOutput (Voice& voice, Slot& current, Slot& releasing, int historySlot) noexcept
{
    // A whistle's slots never ring their resonators, so it has no grain to play.
    auto grain = 0.0f, sine = 0.0f;
    if (kind == 0)
    {
        voice.grainPos += voice.ratio;
        const auto level = (1.0f - voice.attack) * voice.decay * voice.amplitude;
        grain = excitation (voice.grainPos, voice.grainStart, voice.grainLength, level, historySlot);
    }
    else
    {
        sine = whistle (voice);
    }
    return soundSlots (current, releasing, grain, sine, historySlot);
}

inline float BirdShimmer::whistle (Voice& voice) noexcept
{
    const auto f = noteFrequencyLimit (voice.baseFrequency * voice.octave * voice.ratio);
    voice.sinePhase = shimmer::fractionalPart (std::fma (f, sampleTime, voice.sinePhase));
    const auto level = (1.0f - voice.attack) * voice.decay * voice.amplitude * voice.sineLevel;
    return level > 0.0001f ? level * inlineSin (shimmer::twoPi * voice.sinePhase) * 0.35f : 0.0f;
}

inline float BirdShimmer::excitation (float grainPos, float grainStart, float grainLength, float amplitude, int historySlot) const noexcept
{
    if (amplitude < silentAmount)
        return 0.0f;

    // Both the read position and the write position move, so the grain plays
    // the input back at (1 + ratio) times its speed. The read stays at least four
    // samples behind the write, and a grain starts at most about 0.2 s back: a
    // chunk may push its whole input before its grains read.
    const auto d = grainStart - grainPos;
    if (! (d >= 4.0f))
        return 0.0f;

    const auto w = grainPos / std::max (grainLength, 1.0f);
    if (w < 0.0f || w > 1.0f)
        return 0.0f;

    const auto window = (1.0f - inlineCos (shimmer::twoPi * w)) * 0.5f;
    float left, right;
    historyLeft.readPairAt (historyRight, historySlot, d, left, right);
    return (left + right) * 0.5f * amplitude * window * 8.5f;
}

inline float BirdShimmer::processSlots (size_t voiceIndex, float grain, float sine, int historySlot) noexcept
{
    const auto slot = (size_t) voices[voiceIndex].slot;
    return soundSlots (slots[voiceIndex][slot], slots[voiceIndex][1 - slot], grain, sine, historySlot);
}

inline float BirdShimmer::soundSlots (Slot& s, Slot& r, float grain, float sine, int historySlot) noexcept
{
    auto out = sine;

    if (kind == 0)
    {
        const auto bp1 = shimmer::resonate (s.ic1, s.ic2, s.g1, s.k1, grain);
        const auto bp2 = shimmer::resonate (s.ic3, s.ic4, s.g2, s.k2, grain);
        out = std::fma (1.15f, bp1, 0.22f * bp2);
    }

    return r.releasing ? soundOut (r, out, historySlot) : out;
}

// Out of line: a replaced note sounds out for a few milliseconds after a note start,
// and the loops that sing stay small enough for the instruction cache.
[[gnu::noinline]] inline float BirdShimmer::soundOut (Slot& r, float out, int historySlot) noexcept
{
    r.release -= releaseStep;
    if (r.release <= 0.0f)
    {
        r.ic1 = r.ic2 = r.ic3 = r.ic4 = 0.0f;
        r.g1Step = r.g2Step = 0.0f;
        r.release = 0.0f;
        r.releasing = false;
        return out;
    }

    r.attack *= attackMul;
    r.decay *= decayMul;
    // Smoothstep from 1 down to 0.
    const auto fade = r.release * r.release * std::fma (-2.0f, r.release, 3.0f);

    if (kind == 1)
    {
        r.sinePhase = shimmer::fractionalPart (std::fma (r.sineFrequency, sampleTime, r.sinePhase));
        return std::fma (r.level * (1.0f - r.attack) * fade * inlineSin (shimmer::twoPi * r.sinePhase), r.decay * 0.35f, out);
    }

    r.grainPos += r.ratio;
    const auto e = excitation (r.grainPos, r.grainStart, r.grainLength, (1.0f - r.attack) * r.decay * r.level, historySlot);
    const auto bp1 = shimmer::resonate (r.ic1, r.ic2, r.g1, r.k1, e);
    const auto bp2 = shimmer::resonate (r.ic3, r.ic4, r.g2, r.k2, e);
    return std::fma (fade, std::fma (1.15f, bp1, 0.22f * bp2), out);
}
} // namespace zirlin::dsp
