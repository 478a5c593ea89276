// Bird shimmer generator, setting up: preparation for a sample rate, the
// kind-dependent settings, reset, and the controls with their derivations.
#include "dsp/birds/BirdShimmer.h"

#include <cmath>

#include "dsp/math/Clamp.h"
#include "dsp/math/InlineExpPow.h"

namespace zirlin::dsp
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
} // namespace

BirdShimmer::BirdShimmer() = default;

void BirdShimmer::applyKind()
{
    // Kind 1 gets a darker 5 kHz low-pass, any other kind 9 kHz; both go through limitedCutoff so
    // a low sample rate cannot push the cutoff to Nyquist.
    lowPass.setCutoffFrequency (limitedCutoff (kind == 1 ? 5000.0 : 9000.0));
    outputFilter.setCutoffFrequency (limitedCutoff (10000.0));

    // A replaced note sounds out over 30 ms in a whistle, 5 ms in a resonant generator.
    releaseStep = 1.0f / ((kind == 1 ? 0.03f : 0.005f) * (float) sampleRate);

    // The attack and decay times come from a per-kind table in deriveRate, so a rate derived under
    // the old kind is stale. Marking it unapplied means applyControls re-derives even if the same
    // rate arrives again.
    appliedNoteRate = -1.0f;
    phraseGap = std::max (phraseGap, minimumPhraseGap);
    if (sensitivity != appliedSensitivity)
        deriveSensitivity();
    if (noteRate != -1.0f)
        deriveRate();
}

void BirdShimmer::prepare (double newSampleRate, int /* blockSize: nothing here depends on it */)
{
    sampleRate = newSampleRate;
    historyLeft.prepare (sampleRate, historySeconds);
    historyRight.prepare (sampleRate, historySeconds);

    highPass.prepare (sampleRate);
    lowPass.prepare (sampleRate);
    outputFilter.prepare (sampleRate);
    highPass.setResonance (0.707f);
    lowPass.setResonance (0.707f);
    outputFilter.setResonance (0.707f);
    highPass.setCutoffFrequency (limitedCutoff (1200.0));

    static constexpr float pans[] = { -0.72f, 0.72f };
    static constexpr float vibratoRates[] = { 15.0f, 19.5f };
    for (size_t v = 0; v < voices.size(); ++v)
    {
        auto& voice = voices[v];
        voice.pan = pans[v];
        voice.vibratoRate = vibratoRates[v];
        // Equal-power pan law.
        const auto theta = (voice.pan + 1.0f) * (pi / 4.0f);
        voice.gainLeft = std::cos (theta);
        voice.gainRight = std::sin (theta);
    }

    // Q 18 and Q 9.9.
    for (auto& voiceSlots : slots)
        for (auto& slot : voiceSlots)
        {
            // The resonators' k is 1/Q, used in resonate() as the damping term.
            slot.k1 = 1.0f / 18.0f;
            slot.k2 = 1.0f / 9.9f;
        }

    sampleTime = 1.0f / (float) sampleRate;
    maxFrequency = 0.42f * (float) sampleRate;
    // This is a 5 ms placeholder; applyKind below sets the kind's own release time once sampleRate
    // is known.
    releaseStep = 1.0f / (0.005f * (float) sampleRate);

    appliedNoteRate = -1.0f;
    // Forces applyControls to derive the threshold on its next call even when sensitivity is
    // unchanged.
    appliedSensitivity = -1.0f;
    phraseGap = std::max (phraseGap, minimumPhraseGap);
    if (sensitivity != -1.0f)
        deriveSensitivity();
    if (noteRate != -1.0f)
        deriveRate();

    // Must follow the assignments to sampleRate and sampleTime above, since applyKind and
    // deriveRate both read them.
    applyKind();
    // Runs last so the coefficients it seeds use the new sample rate.
    reset();
}

void BirdShimmer::reset()
{
    historyLeft.clear();
    historyRight.clear();
    highPass.reset();
    lowPass.reset();
    outputFilter.reset();

    const auto fs = (float) sampleRate;
    // The initial resonator gains sit at 880 Hz and its near-octave 1762.64 Hz, capped at 0.42·fs.
    // At 48 kHz, g1 = tan(pi·880/48000) ≈ 0.0577.
    const auto g1 = std::tan (pi * std::min (0.42f * fs, 880.0f) / fs);
    const auto g2 = std::tan (pi * std::min (0.42f * fs, 1762.64f) / fs);
    for (auto& voiceSlots : slots)
        for (auto& slot : voiceSlots)
        {
            slot.ic1 = slot.ic2 = slot.ic3 = slot.ic4 = 0.0f;
            slot.g1Step = slot.g2Step = 0.0f;
            slot.release = 0.0f;
            slot.releasing = false;
            slot.g1 = g1;
            slot.g2 = g2;
        }

    static constexpr float countdowns[] = { 0.5f, 2.1f };
    for (size_t v = 0; v < voices.size(); ++v)
    {
        auto& voice = voices[v];
        voice.attack = voice.decay = 0.0f;
        voice.ratio = 1.0f;
        voice.ratioStep = 0.0f;
        voice.slot = 0;
        // Far past the end of any grain, so nothing sounds until a note starts.
        voice.grainPos = 10000000.0f;
        voice.notesLeft = voice.noteIndex = 0;
        // An age far past any glideTime leaves the glide envelope in contour() fully settled.
        voice.age = 10.0f;
        voice.baseFrequency = 880.0f;
        voice.octave = 1.0f;
        voice.answers = 0;
        // The two voices start on different countdowns, so they do not enter together.
        voice.countdown = countdowns[v];
    }

    controlCountdown = 0;
    heard = {};

    singing = duty >= 1.0f;
    // With duty below 1, the first gap before singing is 1 to 5 s, drawn from the seeded random.
    dutyCountdown = singing ? 0.0f : std::fma (4.0f, random.nextFloat(), 1.0f);
}

void BirdShimmer::applyControls (const Controls& c) noexcept
{
    amount = c.amount;
    semitoneBase = c.semitoneBase;
    glideBase = c.glideBase;
    vibratoDepth = c.vibratoDepth;
    phraseGap = std::max (c.phraseGap, minimumPhraseGap);

    noteRate = c.noteRate;
    // Re-deriving only on change keeps the exp calls out of every control call.
    if (noteRate != appliedNoteRate)
        deriveRate();

    sensitivity = c.sensitivity;
    if (sensitivity != appliedSensitivity)
        deriveSensitivity();
}

void BirdShimmer::deriveRate() noexcept
{
    struct Times { float attack, attackLow, attackHigh, decay, decayLow, decayHigh; };
    static constexpr Times resonant { 0.038f, 0.0025f, 0.018f, 0.62f, 0.035f, 0.26f };
    static constexpr Times whistling { 0.15f, 0.012f, 0.08f, 2.0f, 0.12f, 1.2f };
    const auto& t = kind == 1 ? whistling : resonant;

    appliedNoteRate = noteRate;
    // Written so that a NaN rate falls back to the slowest one.
    effectiveRate = noteRate > minimumRate ? noteRate : minimumRate;

    // Each time is scaled by 1/rate and then clamped to the kind's range. For example, a resonant
    // generator at rate 4 gets attack 0.038/4 = 9.5 ms and decay 0.62/4 = 155 ms, both inside
    // their limits.
    const auto attackTime = std::max (std::min (t.attack / effectiveRate, t.attackHigh), t.attackLow);
    const auto decayTime = std::max (std::min (t.decay / effectiveRate, t.decayHigh), t.decayLow);
    // This is a per-sample multiplier, so the contour falls by a factor of e over the chosen time.
    attackMul = inlineExp (-sampleTime / attackTime);
    decayMul = inlineExp (-sampleTime / decayTime);
    // The glide never runs faster than 30 ms, even when decay is shorter.
    glideTime = std::max (decayTime, 0.03f);
}

void BirdShimmer::deriveSensitivity() noexcept
{
    appliedSensitivity = sensitivity;
    // -30 dB at sensitivity 0 down to -70 dB at 1.
    const auto levelDb = std::fma (-40.0f, clampNanToLower (0.0f, 1.0f, sensitivity), -30.0f);
    // The dB level is converted to linear amplitude. For example, sensitivity 0.5 gives -50 dB,
    // which is about 0.00316; a NaN sensitivity clamps to 0 and gives -30 dB.
    threshold = std::pow (10.0f, levelDb / 20.0f);
}

void BirdShimmer::setSeed (juce::int64 seed) noexcept
{
    random.setSeed (seed);
}

float BirdShimmer::limitedCutoff (double hz) const noexcept
{
    // A trapezoidal filter tuned at or above Nyquist is unstable.
    return (float) std::min (hz, highestCutoff * sampleRate);
}
} // namespace zirlin::dsp
