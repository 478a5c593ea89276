// A bird-song generator: it hears its input (level, onsets, brightness, pitch)
// through a listener, keeps 1.4 s of it, and two voices sing phrases of short
// chirps whose pitch follows the input, folded into a bird register.
#pragma once

#include <array>
#include <cmath>

#include <juce_core/juce_core.h>

#include "dsp/delay/InterpDelay.h"
#include "dsp/analysis/Listener.h"
#include "dsp/filters/TptFilter.h"
#include "dsp/math/Clamp.h"

namespace zirlin::dsp
{
/** Bird shimmer generator of two kinds.

    Kind 0 (resonant): each chirp is a Hann-windowed grain of the recent input,
    read back faster than real time and rung through two narrow resonators that
    follow the chirp's pitch contour. Kind 1 (whistle): each chirp is a sine on
    the same kind of contour.

    It hears its input through a Listener, which one engine shares between
    its generators: they hear the same input, so it is heard once. A resonant
    generator keeps its own conditioned history of what the listener heard,
    for its grains to read.

    Lifecycle: setKind() (and setDuty()), applyKind(), prepare(), then, once
    the listener has heard a sample, process(), or singChunk() once it has
    heard a run of them, followed by the output filter (BirdSong); both give
    the same bits. The owner calls startBlock() at the start of each block and
    reads getNoteEvents() after it. Control fields are set through
    applyControls() so that their derivations follow them.

    Setting up lives in BirdShimmerSetup.cpp; the steps of one sample in
    BirdShimmerSteps.h, and their running, a sample or a chunk at a time, in
    BirdShimmer.cpp; when notes start and what they are (the scheduler and
    startNote) in BirdScheduling.cpp.
*/
class BirdShimmer
{
public:
    struct Voice
    {
        /** Scheduler units left before the next decision. */
        float countdown = 1.0f;
        /** Seconds since the last note start. */
        float age = 0.0f;
        /** Position inside the grain, advanced by ratio each sample. */
        float grainPos = 0.0f;
        /** The grain's delay in samples at its start. */
        float grainStart = 2000.0f;
        /** Grain length in grainPos units. */
        float grainLength = 2000.0f;
        float semitones = 0.0f;
        float amplitude = 1.0f;
        float pan = 0.0f;
        /** The note's random glide offset, semitones. */
        float glide = 0.0f;
        /** 0..1 */
        float vibratoPhase = 0.0f;
        /** Hz */
        float vibratoRate = 16.0f;
        /** Frequency handed to startNote. */
        float baseFrequency = 880.0f;
        /** Notes still to come in the phrase. */
        int notesLeft = 0;
        /** Index of the next note in the phrase. */
        int noteIndex = 0;
        /** Phrase pitch: semitone offset, and step per note. */
        float phraseOffset = 0.0f;
        float phraseSlope = 0.0f;
        /** Phrase loudness and its change per note. */
        float phraseLevel = 1.0f;
        float phraseLevelStep = 0.0f;
        /** Power of two folding the note into the bird register. */
        float octave = 1.0f;
        /** Whistle sine phase, 0..1. */
        float sinePhase = 0.0f;
        /** Whistle level factor; 1 in kind 0. */
        float sineLevel = 1.0f;
        /** Consecutive waits after input onsets. */
        int answers = 0;
        /** 1 at a note start, decaying; the sound rises as 1 - attack. */
        float attack = 0.0f;
        /** 1 at a note start, decaying. */
        float decay = 0.0f;
        /** Current pitch-contour ratio, 0.25..6.5. */
        float ratio = 1.0f;
        float ratioStep = 0.0f;
        float gainLeft = 0.7071f;
        float gainRight = 0.7071f;
        /** Index of the voice's current slot. */
        int slot = 0;
    };

    /** Sounds a note: the current one, or a replaced one fading out. */
    struct Slot
    {
        /** Resonator 1: states, damping. */
        float ic1 = 0.0f, ic2 = 0.0f, k1 = 0.1f;
        /** Resonator 2: states, damping. */
        float ic3 = 0.0f, ic4 = 0.0f, k2 = 0.1f;
        /** Frequency coefficients tan(pi f / sampleRate) and their per-sample steps. */
        float g1 = 0.1f, g1Step = 0.0f, g2 = 0.1f, g2Step = 0.0f;
        /** Countdown from 1 to 0 of a releasing slot. */
        float release = 0.0f;
        bool releasing = false;
        /** Snapshot of the note being sounded out. */
        float grainPos = 0.0f;
        float ratio = 1.0f;
        float grainStart = 0.0f;
        float grainLength = 1.0f;
        float attack = 0.0f;
        float decay = 0.0f;
        float level = 0.0f;
        float sinePhase = 0.0f;
        float sineFrequency = 1000.0f;
    };

    /** A note started during the current block. */
    struct NoteEvent
    {
        float frequency = 0.0f;
        float level = 0.0f;
        /** Sample index within the block. */
        int sampleIndex = 0;
        int voice = 0;
    };

    /** The control values the engine hands over once per chunk. */
    struct Controls
    {
        float amount = 0.22f;
        float semitoneBase = 12.0f;
        float noteRate = 5.8f;
        float glideBase = 9.0f;
        float vibratoDepth = 0.28f;
        float sensitivity = 0.5f;
        float phraseGap = 1.0f;
    };

    static constexpr int maxEvents = 8;
    static constexpr int controlBlock = 32;
    /** Longest run singChunk() takes. */
    static constexpr int maxChunk = 32;
    static constexpr float silentAmount = 0.0008f;
    static constexpr float minimumPhraseGap = 0.05f;
    static constexpr float minimumRate = 0.18f;
    static constexpr double historySeconds = 1.4;
    /** No filter is tuned above this fraction of the sample rate. */
    static constexpr double highestCutoff = 0.45;

    /** The notes started in the current block, in order. */
    struct NoteEvents
    {
        const NoteEvent* first = nullptr;
        int count = 0;

        const NoteEvent* begin() const noexcept { return first; }
        const NoteEvent* end() const noexcept { return first + count; }
        int size() const noexcept { return count; }
        const NoteEvent& operator[] (int i) const noexcept { return first[i]; }
    };

    BirdShimmer();

    /** 0 resonant, 1 whistle; set before applyKind() and prepare(). */
    void setKind (int newKind) noexcept { kind = newKind; }
    /** Fraction of time the generator sings; 1 or more means always. Set before prepare(),
        whose reset() starts a generator of a lower duty in a resting period. */
    void setDuty (float newDuty) noexcept
    {
        duty = newDuty;
        singing = duty >= 1.0f;
    }
    /** Applies the settings that depend on `kind`. */
    void applyKind();
    /** Sizes and configures everything for a sample rate, then applyKind() and reset(). */
    void prepare (double sampleRate, int blockSize);
    /** Clears all signal state; the random generator, phrases and events stay. */
    void reset();
    /** Forgets the last block's notes and restarts the count of samples within the block. */
    void startBlock() noexcept
    {
        eventCount = 0;
        sampleCounter = 0;
    }
    /** One sample out, for the last sample `listener` heard; the outputs' previous contents
        are ignored. */
    void process (const Listener& listener, float& outLeft, float& outRight) noexcept;
    /** The run `listener` heard last (at most maxChunk samples), exactly as process() would
        sing it sample by sample, up to the output filter: the caller runs the outputs through
        `outputFilter` in order before the next chunk (BirdSong does), and while isSilent()
        silences what it gives. */
    void singChunk (const Listener& listener, float* outLeft, float* outRight) noexcept;
    /** Runs one voice's two slots for one sample; the voice's mono output. */
    float processSlots (size_t voiceIndex, float excitation, float sine, int historySlot) noexcept;
    /** One sample of a grain read from the input history, whose next write slot is `historySlot`. */
    float excitation (float grainPos, float grainStart, float grainLength, float amplitude, int historySlot) const noexcept;
    /** Starts a note on a voice and records its event. */
    void startNote (Voice& voice, float frequency, bool bright) noexcept;
    /** The notes started since startBlock(), at most maxEvents. */
    NoteEvents getNoteEvents() const noexcept { return { events.data(), eventCount }; }

    /** Sets the chunk controls; re-derives the threshold and envelope times when their sources changed. */
    void applyControls (const Controls& controls) noexcept;
    /** Makes the draws reproducible (tests, offline renders). */
    void setSeed (juce::int64 seed) noexcept;
    /** Silent, a generator keeps its history and its sounds run down unheard. */
    bool isSilent() const noexcept { return amount <= silentAmount; }
    /** True when, hearing only silence, it would start no note: no phrase is under way and
        what it heard last is below its threshold. */
    bool isIdle() const noexcept { return heard.slow <= threshold && voices[0].notesLeft < 1 && voices[1].notesLeft < 1; }

private:
    friend struct BirdShimmerProbe;
    // The song takes over the output filters while a chunk runs through them.
    friend class BirdSong;

    double sampleRate = 44100.0;
    /** 0 resonant, 1 whistle. */
    int kind = 0;
    InterpDelay historyLeft, historyRight;
    std::array<Voice, 2> voices;
    /** Per voice: the current slot and the releasing one. */
    std::array<std::array<Slot, 2>, 2> slots;
    TptFilter<TptResponse::highpass> highPass;
    using LowPass = TptFilter<TptResponse::lowpass>;
    LowPass lowPass, outputFilter;
    juce::Random random;
    /** What the listener heard at the sample being sung. */
    Listener::Heard heard;
    float sensitivity = 0.5f;
    float appliedSensitivity = -1.0f;
    /** Linear level above which phrases may start. */
    float threshold = 0.003f;
    /** Fraction of time the generator sings; 1 or more means always. */
    float duty = 1.0f;
    /** Seconds left in the current singing or resting period. */
    float dutyCountdown = 0.0f;
    bool singing = true;
    /** Bird level; at or below silentAmount the generator is silent. */
    float amount = 0.22f;
    float semitoneBase = 12.0f;
    float noteRate = 5.8f;
    float glideBase = 9.0f;
    float vibratoDepth = 0.28f;
    /** Scale of the pause after a phrase, kept >= minimumPhraseGap. */
    float phraseGap = 1.0f;
    float appliedNoteRate = -1.0f;
    float effectiveRate = 5.8f;
    float attackMul = 0.99f, decayMul = 0.999f;
    float glideTime = 0.1f;
    float sampleTime = 1.0f / 44100.0f;
    float maxFrequency = 18522.0f;
    float releaseStep = 0.0045f;
    /** Samples left in the current control block. */
    int controlCountdown = 0;
    std::array<NoteEvent, maxEvents> events {};
    int eventCount = 0;
    /** process() calls since the owner last zeroed it. */
    int sampleCounter = 0;

    /** Per-sample inputs the scheduler shares between both voices. */
    struct SchedulerInput
    {
        bool onset = false;
        bool bright = false;
        float slowLevel = 0.0f;
        float noteFrequency = 0.0f;
    };

    /** The first voice's output at each sample of a stretch. */
    std::array<float, maxChunk> firstVoiceOut {};
    /** Each sample's scheduler speed in the current chunk. */
    std::array<float, maxChunk> rateScales {};

    /** Everything after hearing for one sample up to the output filter; `historySlot` is the
        history's next write slot. */
    void sing (int historySlot, float& outLeft, float& outRight) noexcept;
    /** The history's step for sample n of the listener's run, in a generator that keeps one. */
    void keepHistoryAt (const Listener& listener, int n) noexcept;
    /** Samples up to `end` (exclusive) in which no voice is due and no period ends, and the
        voices' and the period's countdowns after them. */
    struct Stretch
    {
        int end;
        std::array<float, 2> countdowns;
        float dutyCountdown;
    };
    /** The stretch from `from`: it ends at the first sample in [from, length) where a voice is
        due or the duty period ends, or at length. */
    Stretch nextDecision (int from, int length, float countStep) const noexcept;
    /** Sings samples [from, stretch.end). */
    void singQuietly (const Listener& listener, int from, const Stretch& stretch, int firstHistorySlot, float* outLeft, float* outRight) noexcept;
    /** singQuietly() for the resonant kind: a loop per voice. */
    void ringQuietly (const Listener& listener, int from, int to, int firstHistorySlot, float* outLeft, float* outRight) noexcept;
    /** singQuietly() for the whistle: both voices in one loop. */
    void whistleQuietly (int from, int to, int firstHistorySlot, float* outLeft, float* outRight) noexcept;
    /** One voice's sample of a quiet stretch, its output. */
    float singQuietSample (Voice& voice, Slot& current, Slot& releasing, bool blockStart, int countdown, int historySlot) noexcept;
    /** The voices' outputs y1 and y2 panned, summed and limited. */
    void mixVoices (float y1, const Voice& first, float y2, const Voice& second, float& outLeft, float& outRight) noexcept;
    /** One voice through such a stretch; `emit (n, y)` takes its output at each sample. */
    template <typename Emit>
    void singVoiceQuietly (size_t v, int from, int to, int firstHistorySlot, Emit&& emit) noexcept;
    /** The conditioned input into the history the grains read. */
    void keepHistory (float inLeft, float inRight, float gain) noexcept;
    SchedulerInput schedulerInput() const noexcept;
    /** Envelope times from noteRate. */
    void deriveRate() noexcept;
    /** Threshold from sensitivity. */
    void deriveSensitivity() noexcept;
    /** Alternates singing and resting; only for a duty below 1. */
    void updateDuty() noexcept
    {
        dutyCountdown -= sampleTime;
        if (! (dutyCountdown > 0.0f))
            toggleSinging();
    }
    void toggleSinging() noexcept;
    /** Counts a voice down by one sample of `step` scheduler units (negative) times
        `rateScale`; true when its next decision is due. */
    static bool countDown (Voice& voice, float step, float rateScale) noexcept
    {
        voice.countdown = std::fma (step, rateScale, voice.countdown);
        return ! (voice.countdown > 0.0f);
    }
    /** A due voice's decision: a note, a phrase, or a wait; true when a note started. */
    bool decide (Voice& voice, const SchedulerInput& input) noexcept;
    void startPhrase (Voice& voice, float u0, const SchedulerInput& input) noexcept;
    void releaseCurrentSlot (size_t voiceIndex) noexcept;
    /** Sets the voice's octave so the note starts in the bird register; that start frequency. */
    float foldOctave (float frequency, Voice& voice) noexcept;
    void recordEvent (float frequency, float level, int voiceIndex) noexcept;
    /** Ratio and resonator coefficients of a voice's contour, `ahead` samples on. */
    struct Contour { float ratio, g1, g2; };
    Contour contour (const Voice& voice, int ahead) const noexcept;
    /** `countdown` is the control block's sample count left at this sample. */
    void updateContour (Voice& voice, Slot& slot, bool noteStarted, bool blockStart, int countdown) noexcept;
    /** A voice's per-sample envelopes and vibrato. */
    void advance (Voice& voice) const noexcept;
    /** The voice's grain or whistle through its current and releasing slots. */
    float voiceOutput (Voice& voice, Slot& current, Slot& releasing, int historySlot) noexcept;
    float soundSlots (Slot& current, Slot& releasing, float grain, float sine, int historySlot) noexcept;
    /** A releasing slot's sound added to `out`. */
    float soundOut (Slot& releasing, float out, int historySlot) noexcept;
    float whistle (Voice& voice) noexcept;
    /** A note's audible range: 90 Hz up to the generator's ceiling. */
    float noteFrequencyLimit (float f) const noexcept { return clampNanToLower (90.0f, maxFrequency, f); }
    float limitedCutoff (double hz) const noexcept;
    size_t indexOf (const Voice& voice) const noexcept;
};
} // namespace zirlin::dsp
