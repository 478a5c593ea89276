// The reverb engine: pre-delays, all-pass diffusers, early reflections and an
// eight-line feedback delay network whose input is seeded by two bird-song
// generators, then filtered, widened, mixed with the dry signal and limited.
//
// Controls move at control rate. The twenty `Params` each have a linear
// smoother; while any of them moves, audio runs in chunks of at most 32
// samples, the per-sample `Controls` are re-derived once per chunk and ramped
// linearly across it. When nothing moves, nothing is re-derived, and the
// network takes the chunk in passes (EngineNetworkChunk.cpp) instead of
// sample by sample (EngineNetwork.cpp).
#pragma once

#include <array>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/birds/BirdShimmer.h"
#include "dsp/analysis/InputBands.h"
#include "dsp/delay/InterpDelay.h"
#include "dsp/OutputStage.h"
#include "dsp/Remembered.h"
#include "dsp/filters/TptFilter.h"

namespace zirlin::dsp
{
struct SinCos
{
    float sin = 0.0f, cos = 0.0f;
};

class Engine
{
public:
    /** The twenty control values the processor derives from its parameters. */
    struct Params
    {
        float size = 0.52f;           ///< room size, 0..1
        float decay = 2.35f;          ///< T60, seconds
        float preDelayMs = 18.0f;
        float damping = 0.38f;        ///< high-frequency damping in the network, 0..1
        float diffusion = 0.72f;
        float earlyLevel = 0.42f;
        float lowCutHz = 48.0f;
        float highCutHz = 12500.0f;
        float modDepth = 0.22f;       ///< 1 = 1.35 ms of line length modulation
        float width = 1.05f;          ///< side gain of the wet signal
        float mix = 0.34f;
        float outputGainDb = 0.0f;
        float birdAmount = 0.22f;
        float birdSemitones = 12.0f;
        float noteRate = 5.8f;        ///< bird notes per second
        float glideSemitones = 9.0f;
        float vibratoDepth = 0.28f;
        float birdSend = 0.55f;       ///< 0 = birds straight to the wet output, 1 = only through the network
        float sensitivity = 0.5f;
        float phraseGap = 1.0f;
    };

    static constexpr int numParams = 20;

    /** Field k of Params belongs to smoother k; every transfer walks this table. */
    static constexpr std::array<float Params::*, numParams> kFields {
        &Params::size, &Params::decay, &Params::preDelayMs, &Params::damping, &Params::diffusion,
        &Params::earlyLevel, &Params::lowCutHz, &Params::highCutHz, &Params::modDepth, &Params::width,
        &Params::mix, &Params::outputGainDb, &Params::birdAmount, &Params::birdSemitones, &Params::noteRate,
        &Params::glideSemitones, &Params::vibratoDepth, &Params::birdSend, &Params::sensitivity, &Params::phraseGap
    };

    /** Size, decay and pre-delay move slowly so that line lengths glide without zipper noise. */
    static constexpr double slowRampSeconds = 0.18;
    static constexpr double fastRampSeconds = 0.04;
    static constexpr int numSlowParams = 3;
    static constexpr int chunkLength = 32;
    static_assert (chunkLength <= BirdShimmer::maxChunk);

    /** Per-sample controls, derived from a Params. */
    struct Controls
    {
        float lengthScale = 0.0f;
        float preDelaySamples = 0.0f;
        float diffuserGainA = 0.0f;
        float diffuserGainB = 0.0f;
        float modSamples = 0.0f;
        float dampCoeff = 0.0f;
        float feedback[8] {};
        float earlyLevel = 0.0f;
        float birdDirect = 0.0f;
        float birdIntoTail = 0.0f;
        float width = 0.0f;
        float dryGain = 0.0f;
        float wetGain = 0.0f;
    };

    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;
    static constexpr int numTaps = 10;

    static constexpr float lineSeconds[numLines] { 0.01911f, 0.02387f, 0.02947f, 0.03793f,
                                                   0.04612f, 0.05327f, 0.06707f, 0.07913f };
    static constexpr float diffuserSeconds[numDiffusers] { 0.00476f, 0.00358f, 0.01273f, 0.00931f };
    static constexpr float tapSecondsLeft[numTaps] { 0.0073f, 0.0112f, 0.0139f, 0.0176f, 0.0217f,
                                                     0.0274f, 0.0341f, 0.0428f, 0.0516f, 0.0632f };
    static constexpr float tapSecondsRight[numTaps] { 0.0081f, 0.0104f, 0.0151f, 0.0193f, 0.0238f,
                                                      0.0291f, 0.0368f, 0.0402f, 0.0539f, 0.0610f };
    /** 2π × the oscillator frequencies 0.11 … 0.41 Hz, as floats. */
    static constexpr float lfoRadiansPerSecond[numLines] { 0.6911504f, 1.0681416f, 1.1938052f, 1.4451327f,
                                                           1.8221238f, 1.9477875f, 2.3247786f, 2.576106f };
    static constexpr float earlyGain[numTaps] { 0.9f, 0.74f, -0.61f, 0.52f, -0.44f,
                                                0.37f, -0.30f, 0.24f, -0.19f, 0.14f };

    /** Every line holds this much, so size and pre-delay can move without reallocation. */
    static constexpr double lineCapacitySeconds = 2.5;
    /** Trapezoidal filters tuned near Nyquist misbehave; no cutoff is set above this fraction of the rate. */
    static constexpr float maxCutoffRatio = 0.45f;

    Engine();
    ~Engine();

    /** Sizes everything for a sample rate (allocates), jumps the smoothers to `start`, then resets. */
    void prepare (double sampleRate, int maximumBlockSize, const Params& start);
    /** Silences every signal state; the controls' targets are kept. */
    void reset();
    /** New targets for the smoothers; once per audio block, before process(). */
    void setTargets (const Params& p);
    /** Processes in place. `right` may be null: left then feeds both sides and only left is written. */
    void process (float* left, float* right, int numSamples);
    /** Filter cutoffs and the generators' controls. */
    void applyChunkControls (const Params& p);

    /** The per-sample controls of a Params at the current sample rate. */
    Controls deriveControls (const Params& p) const;
    /** Makes the bird song reproducible from this seed (both generators). */
    void seedBirdSong (int64_t seed);

    /** The largest input magnitude of the last process(). */
    float getInputPeak() const noexcept { return inputPeak; }
    /** The largest magnitude of the widened wet signal in the last process(). */
    float getWetPeak() const noexcept { return wetPeak; }
    /** The processor's band analysers, run over the raw input of each process() (their
        sums restart with it); the processor tunes them and reads them between blocks. */
    InputBands& getInputBands() noexcept { return inputBands; }
    /** The notes generator 0 (A, resonant) or 1 (B, whistle) started in the last process(). */
    BirdShimmer::NoteEvents getNoteEvents (int generator) const noexcept
    {
        return (generator == 0 ? generatorA : generatorB).getNoteEvents();
    }

private:
    friend struct EngineProbe;

    double sampleRate = 44100.0;
    std::array<juce::SmoothedValue<float>, numParams> smoothers;
    float inputPeak = 0.0f, wetPeak = 0.0f;
    InputBands inputBands;

    InterpDelay preDelayL, preDelayR, earlyL, earlyR;
    std::array<InterpDelay, numLines> lines;
    std::array<InterpDelay, numDiffusers> diffusersL, diffusersR;
    float damp[numLines] {};
    float lfoX[numLines] {}, lfoY[numLines] {};
    float lfoSin[numLines] {}, lfoCos[numLines] {};
    float lineBase[numLines] {};
    float diffuserBase[numDiffusers] {};
    float tapsL[numTaps] {}, tapsR[numTaps] {};
    Controls controls, controlTargets, controlSteps;
    bool ramping = false;
    /** No knob moves these: each chunk of a ramp takes them as they were. */
    mutable Remembered<float> outputGain;
    mutable Remembered<SinCos> birdSendGains;
    float appliedLowCut = -1.0f, appliedHighCut = -1.0f;
    /** Width, dry/wet mix, limiter and soft clip. */
    OutputStage output;
    /** Set when the output went non-finite; the next block starts with reset(). */
    bool needsReset = false;
    TptFilter<TptResponse::highpass> lowCut;
    TptFilter<TptResponse::lowpass> highCut;
    /** What both generators hear: one listener, heard once per chunk. */
    Listener listener;
    BirdShimmer generatorA, generatorB;
    /** DC blockers of the engine input: {previous input, previous output}. */
    float dcLeft[2] {}, dcRight[2] {};
    /** Keeps the network to its sample-by-sample path (tests hold the chunk path to it). */
    bool networkSampleBySample = false;
    /** True when the network can take a chunk of `length` samples at once, with the current
        controls, and give what it would sample by sample: no read of a line reaches a slot
        the chunk itself writes. Needs AVX2 and FMA. */
    bool chunkAtOnceFits (int length) const;

    /** Line, diffuser and tap lengths times lengthScale, laid out as the batched reads want them. */
    struct ScaledLengths
    {
        float lines[numLines];
        float diffusers[2 * numDiffusers];
        float taps[3][8];
    };
    ScaledLengths scaled {};
    /** Rows of ChunkBuffers::perSample. */
    enum PerSampleRow { lengthScaleRow, preDelayRow, diffuserGainARow, diffuserGainBRow, modRow, dampRow };
    /** What a chunk's passes hand each other. Kept in the engine rather than on the stack:
        where the host's heap puts the engine relative to the audio thread's stack decided
        whether stores to these stalled loads of the engine's fields (addresses equal in
        their low twelve bits), a fifth of the speed from one run to the next. */
    struct ChunkBuffers
    {
        float dryL[chunkLength], dryR[chunkLength], wetL[chunkLength], wetR[chunkLength];
        float width[chunkLength], dryGain[chunkLength], wetGain[chunkLength];
        float inL[chunkLength], inR[chunkLength];
        /** The input as it came (mid of the two sides), for the band analysers. */
        float rawInput[chunkLength];
        /** Each generator's song before its output filter. */
        float birdAL[chunkLength], birdAR[chunkLength], birdBL[chunkLength], birdBR[chunkLength];
        // The network's passes over a whole chunk: pre-delayed and diffused input, early
        // reflections, and the lines' lengths, then their reads, by sample and by line.
        float pL[chunkLength], pR[chunkLength], eL[chunkLength], eR[chunkLength];
        float linesBySample[chunkLength][numLines], linesByLine[numLines][chunkLength];
        float intoDiffusersL[numDiffusers][chunkLength], intoDiffusersR[numDiffusers][chunkLength];
        float intoLines[chunkLength][numLines];
        alignas (32) float mixedLines[numLines];
        /** While ramping, every sample's controls, as the per-sample path steps them; rows
            past the chunk's end repeat its last, to fill out the last vector. */
        Controls ramp[chunkLength];
        /** The passes' controls at every sample, a row per control in the order of the first
            fields of Controls, so that a ramp transposes straight into them. All alike while
            nothing moves. */
        float perSample[8][chunkLength];
        /** Whether the size, so the diffuser and tap delays, holds over the chunk. */
        bool lengthsHold = false;
        /** The steady controls the rows hold, while `steadyStaged`. */
        Controls stagedControls;
        bool steadyStaged = false;
    };
    ChunkBuffers chunk {};
    bool prepared = false;

    void startChunk (int length);
    ScaledLengths lengthsAt (float lengthScale) const;
    void scaleLengths();
    void processChunk (float* left, float* right, int length, float& peakIn, float& peakWet);
    void readNetwork (float (&o)[numLines]);
    void diffuse (float& pL, float& pR);
    void earlyReflections (float pL, float pR, float& eL, float& eR);
    /** One sample of DC-free input and bird song through the network, up to the wet taps (before the filters). */
    void wetSample (float uL, float uR, float birdL, float birdR, float& wL, float& wR);
    /** chunkAtOnceFits() for given lengths and modulation depth. */
    bool linesFit (const ScaledLengths& lengths, float modSamples, int length) const;
    /** The lines' mix: what each line takes next (`into`), and the wet taps, for one sample
        of line outputs `o`. */
    void mixLines (const float (&o)[numLines], float pL, float pR, float birdL, float birdR,
                   float eL, float eR, float (&into)[numLines], float& wL, float& wR);
    /** The wet taps of the mixed lines `m`, with the early reflections and direct bird song, under controls `c`. */
    static void wetTaps (const Controls& c, const float (&m)[numLines], float birdL, float birdR, float eL, float eR, float& wL, float& wR);
    /** Lays out the chunk's per-sample controls for the passes (stepping them while ramping);
        false, with the controls as they were, when the chunk cannot be taken at once. */
    bool stageChunk (int length);
    /** wetSample() over the chunk's buffers, pass by pass, each line read eight samples at a time. */
    void wetChunk (int length);
    void preDelayChunk (int length);
    void diffuseChunk (int length);
    void earlyReflectionsChunk (int length);
    void readLinesChunk (int length);
    void renormaliseOscillators();
    Params currentParams() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Engine)
};
} // namespace zirlin::dsp
