// The reverb engine: two bird-song generators listening to the input, the reverb
// network (ReverbNetwork.h, its shape in ReverbTopology.h) fed by the input and
// the song, and the output stage (OutputStage.h). The engine itself keeps the
// lifecycle and the controls.
//
// Controls move at control rate. The twenty `Params` each have a linear
// smoother; while any of them moves, audio runs in chunks of at most 32
// samples, the per-sample `Controls` are re-derived once per chunk and ramped
// linearly across it. When nothing moves, nothing is re-derived. Where the
// controls allow, the network takes a chunk at once (NetworkAccelerator),
// otherwise sample by sample; both give the same bits.
#pragma once

#include <array>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/CpuDispatch.h"
#include "dsp/EngineControls.h"
#include "dsp/LinearSmoother.h"
#include "dsp/NetworkAccelerator.h"
#include "dsp/OutputStage.h"
#include "dsp/Remembered.h"
#include "dsp/ReverbNetwork.h"
#include "dsp/ReverbTopology.h"
#include "dsp/analysis/InputBands.h"
#include "dsp/analysis/Listener.h"
#include "dsp/birds/BirdShimmer.h"
#include "dsp/filters/DcBlocker.h"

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
    static_assert (chunkLength <= BirdShimmer::maxChunk && chunkLength <= Listener::maxRun
                   && chunkLength == NetworkAccelerator::chunkLength);

    /** The network the engine runs. */
    using Network = ReverbNetwork<ReverbTopology>;
    static constexpr int numLines = Network::numLines;
    /** Per-sample controls, derived from a Params. */
    using Controls = EngineControls<(size_t) numLines>;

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
    /** Processes in place. `right` may be null: left then feeds both sides and only left is written.
        Runs the build of dsp/ chosen for this processor (CpuDispatch.h). */
    void process (float* left, float* right, int numSamples);
    /** Filter cutoffs and the generators' controls. */
    void applyChunkControls (const Params& p);

    /** The per-sample controls of a Params at the current sample rate. */
    Controls deriveControls (const Params& p) const;
    /** Makes the bird song reproducible from this seed (both generators). */
    void seedBirdSong (int64_t seed);

    // At rest (EngineRest.cpp): while the input is silent and the tail and the song have died
    // away, the processor stops running the engine. What keeps moving moves on exactly, so
    // that sound returning finds the engine as one that never rested would have it once its
    // own tail had run out to zero.
    /** True when only input can make the engine sound again: no generator that can be heard
        has a phrase under way or has heard enough to start one. Whether the network's tail
        has died away the caller judges from getWetPeak(). */
    bool canRest() const noexcept;
    /** Takes the signal state where silence takes it: the network's damping, filters and DC
        blockers and the band analysers at zero, the listener's followers at rest. The lines
        take their silence in restThrough(). */
    void rest() noexcept;
    /** After rest(), what process() does over numSamples of silence, without the audio: the
        smoothers step and the controls follow them chunk by chunk, the oscillators turn, the
        limiter recovers and the lines take the silence, exactly as process() would; the peaks
        read 0 and the generators start no notes. */
    void restThrough (int numSamples) noexcept;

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
    std::array<LinearSmoother, numParams> smoothers;
    float inputPeak = 0.0f, wetPeak = 0.0f;
    InputBands inputBands;

    Network network;
    Controls controls, controlTargets, controlSteps;
    bool ramping = false;
    /** No knob moves these: each chunk of a ramp takes them as they were. */
    mutable Remembered<float> outputGain;
    mutable Remembered<SinCos> birdSendGains;
    /** Held through ramps of the other knobs; forgotten when the rate changes. */
    mutable Remembered<float> dampCoeffs;
    float appliedLowCut = -1.0f, appliedHighCut = -1.0f;
    /** Width, dry/wet mix, limiter and soft clip. */
    OutputStage output;
    /** Set when the output went non-finite; the next block starts with reset(). */
    bool needsReset = false;
    /** What both generators hear: one listener, heard once per chunk. */
    Listener listener;
    BirdShimmer generatorA, generatorB;
    /** DC blockers of the engine input: {previous input, previous output}. */
    float dcLeft[2] {}, dcRight[2] {};
    /** Their pole, set for the sample rate by prepare(). */
    float dcPole = DcBlocker::pole48k;
    /** Keeps the network to its sample-by-sample path (tests hold the chunk path to it). */
    bool networkSampleBySample = false;

    friend void baseline::process (Engine&, float*, float*, int) noexcept;
    friend void avx2::process (Engine&, float*, float*, int) noexcept;
    /** process(), as compiled into the build of dsp/ this is part of. */
    void processInThisBuild (float* left, float* right, int numSamples);

    NetworkAccelerator accelerator;
    /** What a chunk's steps hand each other. Kept in the engine rather than on the stack,
        as the accelerator's buffers are. */
    struct ChunkBuffers
    {
        float dryL[chunkLength], dryR[chunkLength], wetL[chunkLength], wetR[chunkLength];
        float width[chunkLength], dryGain[chunkLength], wetGain[chunkLength];
        float inL[chunkLength], inR[chunkLength];
        /** The input as it came (mid of the two sides), for the band analysers. */
        float rawInput[chunkLength];
        /** Each generator's song before its output filter. */
        float birdAL[chunkLength], birdAR[chunkLength], birdBL[chunkLength], birdBR[chunkLength];
    };
    ChunkBuffers chunk {};
    bool prepared = false;

    /** What every block begins with, processed or rested through: a pending reset, the
        generators' and the band analysers' block counts restarted. */
    void startBlock() noexcept;
    void startChunk (int length);
    void processChunk (float* left, float* right, int length, float& peakIn, float& peakWet);
    /** The chunk's DC-free input and song through the network, sample by sample. */
    void wetSamples (int length);
    Params currentParams() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Engine)
};
} // namespace zirlin::dsp
