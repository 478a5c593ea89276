// From the seven user parameters to the engine's twenty controls. The space
// knob lengthens the room and the pre-delay, tone opens the high cut and
// removes damping, birds raise the song, chatter makes it faster and wilder.
#include "plugin/PluginProcessor.h"

#include <cmath>

#include "dsp/math/InlineExpPow.h"

namespace
{
// NaN-safe: a value that is not above the floor is the floor.
float limit (float x, float lo, float hi) { return ! (x > lo) ? lo : (x < hi ? x : hi); }

// The curves below are piece-wise, continuous at 0.5; each half runs p over 0..1.
float firstHalf (float v) { return 2.0f * v; }
float secondHalf (float v) { return std::fma (2.0f, v, -1.0f); }
} // namespace

zirlin::dsp::Engine::Params ZirlinAudioProcessor::mapParameters (const ParameterSnapshot& raw)
{
    const auto s = limit (raw.space, 0.0f, 1.0f);
    const auto d = limit (raw.decay, 0.2f, 12.0f);
    const auto t = limit (raw.tone, 0.0f, 1.0f);
    const auto b = limit (raw.birds, 0.0f, 1.0f);
    const auto c = limit (raw.chatter, 0.0f, 1.0f);
    const auto e = limit (raw.sensitivity, 0.0f, 1.0f);
    const auto x = limit (raw.mix, 0.0f, 1.0f);

    zirlin::dsp::Engine::Params p;
    p.size = std::fma (0.96f, s, 0.04f);
    p.decay = d;

    // Pre-delay 2 .. 18 .. 60 ms; early reflections 0.6 .. 0.42 .. 0.3.
    if (s < 0.5f)
    {
        const auto q = firstHalf (s);
        p.preDelayMs = 2.0f * zirlin::dsp::inlinePow (9.0f, q);
        p.earlyLevel = std::fma (-0.18000004f, q, 0.6f);
    }
    else
    {
        const auto q = secondHalf (s);
        p.preDelayMs = 18.0f * zirlin::dsp::inlinePow (3.3333333f, q);
        p.earlyLevel = std::fma (-0.11999997f, q, 0.42f);
    }

    // Damping 0.85 .. 0.38 .. 0; high cut 3 .. 12.5 .. 18 kHz.
    if (t < 0.5f)
    {
        const auto q = firstHalf (t);
        p.damping = std::fma (-0.47000003f, q, 0.85f);
        p.highCutHz = 3000.0f * zirlin::dsp::inlinePow (4.1666665f, q);
    }
    else
    {
        const auto q = secondHalf (t);
        p.damping = std::fma (-0.38f, q, 0.38f);
        p.highCutHz = 12500.0f * zirlin::dsp::inlinePow (1.44f, q);
    }

    // Notes per second 1.2 .. 5.8 .. 13, glide 3 .. 9 .. 14 semitones, vibrato 0.05 .. 0.28 .. 0.7.
    if (c < 0.5f)
    {
        const auto q = firstHalf (c);
        p.noteRate = 1.2f * zirlin::dsp::inlinePow (4.8333335f, q);
        p.glideSemitones = std::fma (6.0f, q, 3.0f);
        p.vibratoDepth = std::fma (0.23f, q, 0.05f);
    }
    else
    {
        const auto q = secondHalf (c);
        p.noteRate = 5.8f * zirlin::dsp::inlinePow (2.2413793f, q);
        p.glideSemitones = std::fma (5.0f, q, 9.0f);
        p.vibratoDepth = std::fma (0.42f, q, 0.28f);
    }

    p.diffusion = 0.72f;
    p.lowCutHz = 80.0f;
    p.modDepth = 0.22f;
    p.width = 1.0f;
    p.mix = x;
    p.outputGainDb = 0.0f;
    p.birdAmount = 0.62f * zirlin::dsp::inlinePow (b, 1.5f);
    p.birdSemitones = 12.0f;
    p.birdSend = 0.55f;
    p.sensitivity = e;
    // More birds, shorter pauses between phrases: 2 .. 0.5.
    p.phraseGap = zirlin::dsp::inlineExp2 (std::fma (-2.0f, b, 1.0f));
    return p;
}
