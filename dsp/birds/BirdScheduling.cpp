// When a bird generator's voices start notes, and what each note is: singing
// and resting periods, phrases of two to six notes, holding back after input
// onsets, and startNote with its draws, register fold and event record.
#include "dsp/birds/BirdShimmer.h"
#include "dsp/math/Clamp.h"

#include <cmath>

namespace zirlin::dsp
{
// Builds the inputs both voices' decisions share from what the listener heard, scaled by its gain.
// An onset needs the fast level above 2.8 times the slow level and above 0.08: at slow 0.05 the
// fast level must pass 0.14.
BirdShimmer::SchedulerInput BirdShimmer::schedulerInput() const noexcept
{
    SchedulerInput in;
    const auto fastLevel = heard.fast * heard.gain;
    in.slowLevel = heard.slow * heard.gain;
    in.onset = fastLevel > 2.8f * in.slowLevel && fastLevel > 0.08f;

    // A zero crossing rate of r per sample is a tone of r * sampleRate / 2 Hz.
    const auto crossingHz = heard.crossing * (float) sampleRate * 0.5f;
    in.bright = in.slowLevel > 0.01f && crossingHz > 3200.0f;
    // With no pitch above 60 Hz, the crossing-rate tone is used instead, limited to 80..1500 Hz.
    in.noteFrequency = heard.pitch > 60.0f ? heard.pitch : clampNanToLower (80.0f, 1500.0f, crossingHz);
    return in;
}

// A period lasts 1.5 to 3.5 s, and a rest is scaled by (1 - duty) / duty: at duty 0.25 a rest is
// three times as long as a song. The floor of 0.05 keeps a zero duty finite, a factor of 20.
void BirdShimmer::toggleSinging() noexcept
{
    const auto wasSinging = singing;
    singing = ! wasSinging;
    dutyCountdown = std::fma (2.0f, random.nextFloat(), 1.5f);
    if (wasSinging)
        dutyCountdown *= (1.0f - duty) / std::max (duty, 0.05f);
}

// Cases in order: a phrase under way always goes on, whatever the level or period; then quiet
// input, onset waits and resting each only wait; else a phrase starts.
bool BirdShimmer::decide (Voice& voice, const SchedulerInput& in) noexcept
{
    if (voice.notesLeft >= 1)
    {
        --voice.notesLeft;
        startNote (voice, in.noteFrequency, in.bright);
        voice.countdown = std::fma (0.8f, random.nextFloat(), 0.25f);
        // After a phrase's last note the pause grows by phraseGap times 1.8 to 5.2.
        if (voice.notesLeft == 0)
            voice.countdown = std::fma (phraseGap, std::fma (3.4f, random.nextFloat(), 1.8f), voice.countdown);
        return true;
    }

    if (heard.slow <= threshold)
    {
        voice.countdown = std::fma (0.8f, random.nextFloat(), 0.4f);
        return false;
    }

    // Wait while the input attacks, at most twice in a row.
    if (in.onset && voice.answers < 2)
    {
        ++voice.answers;
        voice.countdown = std::fma (0.5f, random.nextFloat(), 0.35f);
        return false;
    }

    // Reached only past the onset check, so only the onset wait counts answers.
    voice.answers = 0;
    // Drawn before the singing check, so a resting voice uses it too; startPhrase reuses it for
    // the phrase length.
    const auto u0 = random.nextFloat();
    if (! singing)
    {
        voice.countdown = std::fma (0.8f, u0, 0.4f);
        return false;
    }

    startPhrase (voice, u0, in);
    return true;
}

void BirdShimmer::startPhrase (Voice& voice, float u0, const SchedulerInput& in) noexcept
{
    const auto u1 = random.nextFloat();
    const auto u2 = random.nextFloat();
    const auto u3 = random.nextFloat();
    // Offset within ±1.5 semitones; slope 0.4 to 2.1 semitones a note, its sign drawn from u2.
    voice.phraseOffset = std::fma (2.0f, u1, -1.0f) * 1.5f;
    voice.phraseSlope = std::fma (1.7f, u3, 0.4f);
    if (u2 < 0.5f)
        voice.phraseSlope = -voice.phraseSlope;

    voice.phraseLevel = std::fma (0.5f, random.nextFloat(), 0.55f);
    voice.phraseLevelStep = std::fma (2.0f, random.nextFloat(), -1.0f) * 0.3f;

    // This note and 1 to 5 more.
    voice.notesLeft = 1 + (int) std::nearbyint (4.0f * u0);
    voice.noteIndex = 0;

    startNote (voice, in.noteFrequency, in.bright);
    voice.countdown = std::fma (0.8f, random.nextFloat(), 0.25f);
}

// Snapshots the voice's note into its current slot to fade from 1, then flips the voice to its
// other slot and clears that slot's resonator states.
void BirdShimmer::releaseCurrentSlot (size_t voiceIndex) noexcept
{
    auto& voice = voices[voiceIndex];
    auto& r = slots[voiceIndex][(size_t) voice.slot];
    r.releasing = true;
    r.release = 1.0f;
    r.g1Step = r.g2Step = 0.0f;
    r.grainPos = voice.grainPos;
    r.ratio = voice.ratio;
    r.grainStart = voice.grainStart;
    r.grainLength = voice.grainLength;
    r.attack = voice.attack;
    r.decay = voice.decay;
    r.level = voice.amplitude * voice.sineLevel;
    r.sinePhase = voice.sinePhase;
    const auto f = voice.ratio * voice.baseFrequency * voice.octave;
    r.sineFrequency = noteFrequencyLimit (f);

    voice.slot = 1 - voice.slot;
    auto& next = slots[voiceIndex][(size_t) voice.slot];
    next.ic1 = next.ic2 = next.ic3 = next.ic4 = 0.0f;
    next.g1Step = next.g2Step = 0.0f;
    next.release = 0.0f;
    next.releasing = false;
}

void BirdShimmer::startNote (Voice& voice, float frequency, bool bright) noexcept
{
    const auto v = indexOf (voice);
    const auto k = voice.noteIndex++;

    // Must precede the resets below, since the snapshot copies the voice's attack, grain and ratio
    // as they stand.
    releaseCurrentSlot (v);

    voice.attack = voice.decay = 1.0f;
    voice.age = 0.0f;
    voice.grainPos = 0.0f;

    // Offset plus slope times note index, jittered by ±0.25: offset 1, slope -0.8, k = 2 gives
    // -0.6 ± 0.25.
    voice.semitones = std::fma (0.25f, std::fma (2.0f, random.nextFloat(), -1.0f), std::fma (voice.phraseSlope, (float) k, voice.phraseOffset));
    voice.amplitude = clampNanToLower (0.15f, 1.4f, voice.phraseLevel * std::fma (0.4f, random.nextFloat(), 0.8f));
    voice.phraseLevel += voice.phraseLevelStep;
    voice.glide = std::fma (2.0f, random.nextFloat(), -1.0f) * std::fma (0.08f, std::abs (glideBase), 0.15f);
    voice.vibratoRate = std::fma (16.0f, random.nextFloat(), 11.0f);

    if (kind == 1)
    {
        voice.vibratoRate = 10.0f * std::fma (0.6f, random.nextFloat(), 0.7f);
        voice.sinePhase = 0.0f;
        voice.sineLevel = clampNanToLower (0.25f, 1.0f, heard.slow * heard.gain / 0.05f);
    }
    else
    {
        voice.sineLevel = 1.0f;
    }

    voice.vibratoPhase = random.nextFloat();
    voice.baseFrequency = frequency;

    const auto start = foldOctave (frequency, voice);
    recordEvent (start, voice.amplitude * voice.sineLevel * amount, (int) v);

    // The first note of a phrase is the longest; the third and later are 40 % shorter.
    const auto shortening = std::fma (-0.2f, (float) std::min (k, 2), 1.0f);
    const auto duration = clampNanToLower (0.045f, 0.16f, shortening * (0.42f / effectiveRate) * std::fma (0.5f, random.nextFloat(), 0.75f));
    const auto fs = (float) sampleRate;
    voice.grainLength = duration * fs;
    // The delay reaches back past the grain's length by 12 or 22 ms, plus up to 20 ms more.
    voice.grainStart = std::fma (0.02f * random.nextFloat(), fs, std::fma (fs, bright ? 0.022f : 0.012f, voice.grainLength));
}

// Doubles until at least low, then halves while at or above 2 low, ending in [low, 2 low): 440 Hz
// against 2200 folds by 8 to 3520 Hz.
float BirdShimmer::foldOctave (float frequency, Voice& voice) noexcept
{
    const auto low = kind == 1 ? 1700.0f : 2200.0f;
    const auto c = std::exp2 ((semitoneBase + voice.semitones) / 12.0f) * frequency;

    // Bounded, so that a zero or non-finite frequency cannot loop for long.
    static constexpr int maxSteps = 64;
    voice.octave = 1.0f;
    for (int i = 0; i < maxSteps && c * voice.octave < low; ++i)
        voice.octave *= 2.0f;
    for (int i = 0; i < maxSteps && c * voice.octave >= 2.0f * low; ++i)
        voice.octave *= 0.5f;

    return c * voice.octave;
}

// Events past maxEvents are dropped; sampleCounter was already advanced for this sample, hence the
// minus one.
void BirdShimmer::recordEvent (float frequency, float level, int voiceIndex) noexcept
{
    if (eventCount >= maxEvents)
        return;

    events[(size_t) eventCount++] = { frequency, level, sampleCounter - 1, voiceIndex };
}

// Only valid for an element of voices.
size_t BirdShimmer::indexOf (const Voice& voice) const noexcept
{
    return (size_t) (&voice - voices.data());
}
} // namespace zirlin::dsp
