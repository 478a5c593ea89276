// The reverb network over a whole chunk at once, eight lanes wide: the same
// arithmetic as its per-sample step (ReverbNetwork.h), in another order, with the
// controls laid out per sample. It takes one shape, eight lines, a line per lane,
// and only chunks in which every line is read where it held the same values as
// sample by sample (fits()); the engine goes sample by sample otherwise.
// Needs AVX2 and FMA; without them fits() is false.
#pragma once

#include "dsp/ReverbNetwork.h"
#include "dsp/ReverbTopology.h"

#if defined(__AVX2__) && defined(__FMA__)
 #include <immintrin.h>
 #define ZIRLIN_NETWORK_ACCELERATOR 1
#endif

namespace zirlin::dsp
{
class NetworkAccelerator
{
public:
    using Network = ReverbNetwork<ReverbTopology>;
    using Controls = Network::Controls;
    static constexpr int chunkLength = 32;
    static constexpr int lanes = 8;

    /** The shape it takes: a line per lane. Were the engine's table of another shape,
        fits() and stage() would say no to every chunk, and the network would run sample
        by sample: slower, and still correct. */
    template <typename Topology>
    static constexpr bool takes = ReverbNetwork<Topology>::numLines == lanes;

    /** True when `network` can take a chunk of `length` samples at once with controls `c`
        and give what it would sample by sample: no read of a line reaches a slot the chunk
        itself writes. */
    bool fits (const Network& network, const Controls& c, int length) const noexcept;

    /** Lays out a chunk's per-sample controls for the passes. While `ramping`, `controls`
        step by `steps` at every sample as sample by sample, and end the chunk at its last
        row. False, with the controls as they were, when the chunk does not fit. */
    bool stage (const Network& network, Controls& controls, const Controls& steps, bool ramping, int length) noexcept;

    /** Forgets the rows staged for steady controls. */
    void reset() noexcept { buffers.steadyStaged = false; }

    /** The controls at sample n of the staged chunk. */
    const Controls& controlsAt (int n) const noexcept { return ramping ? buffers.ramp[n] : buffers.stagedControls; }

    /** The staged chunk's DC-free input through the network and its wet filters. `song (n,
        birdL, birdR)` gives sample n's bird song; it runs in the mixing loop, beside the
        network's recurrences. */
    template <typename Song>
    void wetChunk (Network& network, const float* inL, const float* inR, Song&& song, float* wetL, float* wetR, int length) noexcept;

private:
    static constexpr int numLines = Network::numLines;
    static constexpr int numDiffusers = Network::numDiffusers;
    static constexpr int numTaps = Network::numTaps;

    /** Line, diffuser and tap lengths times lengthScale. */
    struct ScaledLengths
    {
        float lines[numLines];
        float diffusersL[numDiffusers], diffusersR[numDiffusers];
        float tapsL[numTaps], tapsR[numTaps];
    };
    /** Rows of Buffers::perSample: the first fields of Controls, in their order. */
    enum PerSampleRow { lengthScaleRow, preDelayRow, diffuserGainARow, diffuserGainBRow, modRow, dampRow };
    /** What a chunk's passes hand each other. Kept in the engine rather than on the stack:
        where the host's heap puts the engine relative to the audio thread's stack decided
        whether stores to these stalled loads of the engine's fields (addresses equal in
        their low twelve bits), a fifth of the speed from one run to the next. */
    struct Buffers
    {
        // Pre-delayed and diffused input, early reflections, and the lines' lengths, then
        // their reads, by sample and by line.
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
    Buffers buffers {};
    ScaledLengths scaled {};
    bool ramping = false;

    static ScaledLengths lengthsAt (const Network& network, float lengthScale) noexcept;
    /** fits() for given lengths and modulation depth. */
    static bool linesFit (const Network& network, const ScaledLengths& lengths, float modSamples, int length) noexcept;
    void preDelayChunk (Network& network, const float* inL, const float* inR, int length) noexcept;
    void readLinesChunk (Network& network, int length) noexcept;
    void diffuseChunk (Network& network, int length) noexcept;
    void earlyReflectionsChunk (Network& network, int length) noexcept;
    /** Every read of the lines is done: the chunk's pushes go in at once. */
    void pushLines (Network& network, int length) noexcept;

   #if ZIRLIN_NETWORK_ACCELERATOR
    /** Network::mix on eight lanes: each line's sums and differences in the same order
        (x + -y is x - y exactly). */
    static forcedinline __m256 mixLanes (__m256 o) noexcept
    {
        const auto zero = 0.0f, minus = -0.0f;
        const auto a = _mm256_add_ps (_mm256_moveldup_ps (o),
                                      _mm256_xor_ps (_mm256_movehdup_ps (o), _mm256_setr_ps (zero, minus, zero, minus, zero, minus, zero, minus)));
        const auto b = _mm256_add_ps (_mm256_shuffle_ps (a, a, _MM_SHUFFLE (1, 0, 1, 0)),
                                      _mm256_xor_ps (_mm256_shuffle_ps (a, a, _MM_SHUFFLE (3, 2, 3, 2)),
                                                     _mm256_setr_ps (zero, zero, minus, minus, zero, zero, minus, minus)));
        const auto sums = _mm256_add_ps (_mm256_permute2f128_ps (b, b, 0x00),
                                         _mm256_xor_ps (_mm256_permute2f128_ps (b, b, 0x11),
                                                        _mm256_setr_ps (zero, zero, zero, zero, minus, minus, minus, minus)));
        return _mm256_mul_ps (_mm256_set1_ps (ReverbTopology::mixScale), sums);
    }
   #endif
};

template <typename Song>
void NetworkAccelerator::wetChunk (Network& network, const float* inL, const float* inR, Song&& song,
                                   float* wetL, float* wetR, int length) noexcept
{
   #if ZIRLIN_NETWORK_ACCELERATOR
    auto& b = buffers;
    preDelayChunk (network, inL, inR, length);
    readLinesChunk (network, length);
    diffuseChunk (network, length);
    earlyReflectionsChunk (network, length);

    // The wet filters run here, beside the mixing, rather than in the output stage, and the
    // generators' output filters with them: their recurrences are the longest in the chunk
    // and this loop has independent work to overlap.
    auto low = network.lowCut;
    auto high = network.highCut;
    auto state = _mm256_loadu_ps (network.damp);
    for (int n = 0; n < length; ++n)
    {
        const auto& c = controlsAt (n);
        float birdL, birdR;
        song (n, birdL, birdR);
        state = _mm256_fmadd_ps (_mm256_set1_ps (b.perSample[dampRow][n]), _mm256_sub_ps (_mm256_loadu_ps (b.linesBySample[n]), state), state);

        // The per-sample step's mix and line inputs, eight lines wide.
        const auto mixed = mixLanes (state);
        const auto intoL = std::fma (c.birdIntoTail, birdL, ReverbTopology::inputGain * b.pL[n]);
        const auto intoR = std::fma (c.birdIntoTail, birdR, ReverbTopology::inputGain * b.pR[n]);
        _mm256_storeu_ps (b.intoLines[n], _mm256_fmadd_ps (_mm256_loadu_ps (c.feedback), mixed, _mm256_setr_ps (intoL, intoR, intoL, intoR, intoL, intoR, intoL, intoR)));
        _mm256_store_ps (b.mixedLines, mixed);
        float wL, wR;
        Network::wetTaps (c, b.mixedLines, birdL, birdR, b.eL[n], b.eR[n], wL, wR);
        low.processPair (wL, wR);
        high.processPair (wL, wR);
        wetL[n] = wL;
        wetR[n] = wR;
    }
    _mm256_storeu_ps (network.damp, state);
    network.lowCut = low;
    network.highCut = high;
    pushLines (network, length);
   #else
    juce::ignoreUnused (network, inL, inR, song, wetL, wetR, length);
    jassertfalse;
   #endif
}
} // namespace zirlin::dsp
