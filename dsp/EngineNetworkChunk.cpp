// The network over a whole chunk while the controls hold still: the same
// arithmetic as the sample-by-sample path, in another order. Each delay line is
// read where it held the same values sample by sample, which the limits in
// chunkAtOnceFits() guarantee; eight consecutive reads of one line are then one
// vector read, and the diffusers and early taps run eight samples wide.
#include "dsp/Engine.h"

#include "dsp/EngineNetworkParts.h"
#include "dsp/InterpDelayRun.h"

#include <cmath>

namespace zirlin::dsp
{
#if ZIRLIN_RUN_READ_AVX
namespace
{
    constexpr int lanes = InterpDelayRun::lanes;
    constexpr int groups = Engine::chunkLength / lanes;

    int groupsIn (int length) { return (length + lanes - 1) / lanes; }

    // Writes a chunk's values into consecutive slots from `first`, as its pushes would.
    void writeRun (InterpDelay& line, int first, const float* values, int length)
    {
        for (int n = 0; n < length; ++n)
            line.buffer[(size_t) ((first + n) & line.mask)] = values[n];
    }

    // rows[r][c] -> columns[c][r] for an 8 x 8 block; strides in floats.
    void transpose8 (const float* rows, int rowStride, float* columns, int columnStride)
    {
        __m256 r[8];
        for (int k = 0; k < 8; ++k)
            r[k] = _mm256_loadu_ps (rows + k * rowStride);
        const auto t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
        const auto t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
        const auto t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
        const auto t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
        const auto s0 = _mm256_shuffle_ps (t0, t2, 0x44), s1 = _mm256_shuffle_ps (t0, t2, 0xEE);
        const auto s2 = _mm256_shuffle_ps (t1, t3, 0x44), s3 = _mm256_shuffle_ps (t1, t3, 0xEE);
        const auto s4 = _mm256_shuffle_ps (t4, t6, 0x44), s5 = _mm256_shuffle_ps (t4, t6, 0xEE);
        const auto s6 = _mm256_shuffle_ps (t5, t7, 0x44), s7 = _mm256_shuffle_ps (t5, t7, 0xEE);
        const __m256 c[8] { _mm256_permute2f128_ps (s0, s4, 0x20), _mm256_permute2f128_ps (s1, s5, 0x20),
                            _mm256_permute2f128_ps (s2, s6, 0x20), _mm256_permute2f128_ps (s3, s7, 0x20),
                            _mm256_permute2f128_ps (s0, s4, 0x31), _mm256_permute2f128_ps (s1, s5, 0x31),
                            _mm256_permute2f128_ps (s2, s6, 0x31), _mm256_permute2f128_ps (s3, s7, 0x31) };
        for (int k = 0; k < 8; ++k)
            _mm256_storeu_ps (columns + k * columnStride, c[k]);
    }
} // namespace

bool Engine::chunkAtOnceFits (int length) const
{
    if (ramping || networkSampleBySample)
        return false;

    // Lines read before they are written: no read may reach the chunk's own slots.
    const auto shortest = (float) (length + 2);
    for (auto d : scaled.diffusers)
        if (! (d >= shortest))
            return false;
    const auto swing = std::abs (controls.modSamples) * 1.01f;
    for (auto d : scaled.lines)
        if (! (d - swing >= shortest))
            return false;

    // Taps read after the chunk is written: not the newest slot, nor ones overwritten since.
    const auto longestTap = earlyL.maxDelay - (float) (2 * chunkLength);
    for (const auto& row : scaled.taps)
        for (auto d : row)
            if (! (d >= 3.0f && d <= longestTap))
                return false;
    return true;
}

void Engine::wetChunk (int length)
{
    auto& b = chunk;
    const auto& c = controls;

    preDelayChunk (length);

    readLinesChunk (length);
    diffuseChunk (length);
    earlyReflectionsChunk (length);

    const auto dampCoeff = _mm256_set1_ps (c.dampCoeff);
    auto state = _mm256_loadu_ps (damp);
    for (int n = 0; n < length; ++n)
    {
        state = _mm256_fmadd_ps (dampCoeff, _mm256_sub_ps (_mm256_loadu_ps (b.linesBySample[n]), state), state);
        _mm256_store_ps (b.lineOutputs, state);
        mixAndFeed (b.lineOutputs, b.pL[n], b.pR[n], b.birdL[n], b.birdR[n], b.eL[n], b.eR[n], b.wetL[n], b.wetR[n]);
    }
    _mm256_storeu_ps (damp, state);
}

void Engine::preDelayChunk (int length)
{
    auto& b = chunk;
    const auto delay = controls.preDelaySamples;

    // Push, then read: the effective pre-delay is one sample less than asked. A delay of
    // under three samples reads the slot the next push fills, so it goes sample by sample.
    if (! (delay >= 3.0f && delay <= preDelayL.maxDelay - (float) (2 * chunkLength)))
    {
        for (int n = 0; n < length; ++n)
        {
            preDelayL.push (b.inL[n]);
            preDelayR.push (b.inR[n]);
            b.pL[n] = preDelayL.read (delay);
            b.pR[n] = preDelayR.read (delay);
        }
        return;
    }

    const auto firstRead = preDelayL.writeIndex + 1;
    for (int n = 0; n < length; ++n)
    {
        preDelayL.push (b.inL[n]);
        preDelayR.push (b.inR[n]);
    }
    const auto delays = _mm256_set1_ps (delay);
    for (int g = 0; g < groupsIn (length); ++g)
    {
        _mm256_storeu_ps (b.pL + g * lanes, InterpDelayRun::read (preDelayL, firstRead + g * lanes, delays));
        _mm256_storeu_ps (b.pR + g * lanes, InterpDelayRun::read (preDelayR, firstRead + g * lanes, delays));
    }
}

void Engine::readLinesChunk (int length)
{
    auto& b = chunk;

    // The oscillators turn sample by sample, all eight at once.
    auto x = _mm256_loadu_ps (lfoX), y = _mm256_loadu_ps (lfoY);
    const auto sine = _mm256_loadu_ps (lfoSin), cosine = _mm256_loadu_ps (lfoCos);
    const auto depth = _mm256_set1_ps (controls.modSamples);
    const auto base = _mm256_loadu_ps (scaled.lines);
    auto lengths = base;
    for (int n = 0; n < length; ++n)
    {
        const auto nextX = _mm256_fmadd_ps (y, sine, _mm256_mul_ps (x, cosine));
        y = _mm256_fmadd_ps (_mm256_xor_ps (x, _mm256_set1_ps (-0.0f)), sine, _mm256_mul_ps (y, cosine));
        x = nextX;
        lengths = _mm256_fmadd_ps (depth, x, base);
        _mm256_storeu_ps (b.linesBySample[n], lengths);
    }
    _mm256_storeu_ps (lfoX, x);
    _mm256_storeu_ps (lfoY, y);
    // Samples past the chunk only fill out the last vector.
    for (int n = length; n < groupsIn (length) * lanes; ++n)
        _mm256_storeu_ps (b.linesBySample[n], lengths);

    // Sample-major lengths to line-major, each line read eight samples at a time, then back.
    const auto firstWrite = lines[0].writeIndex;
    for (int g = 0; g < groupsIn (length); ++g)
        transpose8 (b.linesBySample[g * lanes], numLines, &b.linesByLine[0][g * lanes], chunkLength);
    for (int i = 0; i < numLines; ++i)
        for (int g = 0; g < groupsIn (length); ++g)
            _mm256_storeu_ps (&b.linesByLine[i][g * lanes],
                              InterpDelayRun::read (lines[(size_t) i], firstWrite + g * lanes, _mm256_loadu_ps (&b.linesByLine[i][g * lanes])));
    for (int g = 0; g < groupsIn (length); ++g)
        transpose8 (&b.linesByLine[0][g * lanes], chunkLength, b.linesBySample[g * lanes], numLines);
}

void Engine::diffuseChunk (int length)
{
    auto& b = chunk;

    // Every stage's input is the one before it's output: eight samples through all four at a time.
    const auto firstWrite = diffusersL[0].writeIndex;
    auto& intoL = b.intoDiffusersL;
    auto& intoR = b.intoDiffusersR;
    for (int g = 0; g < groupsIn (length); ++g)
    {
        const auto at = firstWrite + g * lanes;
        auto xL = _mm256_loadu_ps (b.pL + g * lanes), xR = _mm256_loadu_ps (b.pR + g * lanes);
        for (int k = 0; k < numDiffusers; ++k)
        {
            const auto gain = k < 2 ? controls.diffuserGainA : controls.diffuserGainB;
            const auto g1 = _mm256_set1_ps (gain), minusG = _mm256_set1_ps (-gain);
            const auto rL = InterpDelayRun::read (diffusersL[(size_t) k], at, _mm256_set1_ps (scaled.diffusers[k]));
            const auto rR = InterpDelayRun::read (diffusersR[(size_t) k], at, _mm256_set1_ps (scaled.diffusers[k + numDiffusers]));
            const auto vL = _mm256_fmadd_ps (minusG, xL, rL);
            const auto vR = _mm256_fmadd_ps (minusG, xR, rR);
            _mm256_storeu_ps (intoL[k] + g * lanes, _mm256_fmadd_ps (g1, vL, xL));
            _mm256_storeu_ps (intoR[k] + g * lanes, _mm256_fmadd_ps (g1, vR, xR));
            xL = vL;
            xR = vR;
        }
        _mm256_storeu_ps (b.pL + g * lanes, xL);
        _mm256_storeu_ps (b.pR + g * lanes, xR);
    }

    for (int k = 0; k < numDiffusers; ++k)
    {
        writeRun (diffusersL[(size_t) k], firstWrite, intoL[k], length);
        writeRun (diffusersR[(size_t) k], firstWrite, intoR[k], length);
        diffusersL[(size_t) k].writeIndex = diffusersR[(size_t) k].writeIndex = (firstWrite + length) & diffusersL[0].mask;
    }
}

void Engine::earlyReflectionsChunk (int length)
{
    auto& b = chunk;

    // After the push of sample n the next write slot is first + n + 1.
    const auto firstRead = earlyL.writeIndex + 1;
    for (int n = 0; n < length; ++n)
    {
        earlyL.push (b.pL[n]);
        earlyR.push (b.pR[n]);
    }

    const float tapsLeft[numTaps] { scaled.taps[0][0], scaled.taps[0][1], scaled.taps[0][2], scaled.taps[0][3],
                                    scaled.taps[0][4], scaled.taps[0][5], scaled.taps[0][6], scaled.taps[0][7],
                                    scaled.taps[2][0], scaled.taps[2][1] };
    const float tapsRight[numTaps] { scaled.taps[1][0], scaled.taps[1][1], scaled.taps[1][2], scaled.taps[1][3],
                                     scaled.taps[1][4], scaled.taps[1][5], scaled.taps[1][6], scaled.taps[1][7],
                                     scaled.taps[2][2], scaled.taps[2][3] };
    // Summed in tap order, as sample by sample.
    for (int g = 0; g < groupsIn (length); ++g)
    {
        auto sumL = _mm256_setzero_ps(), sumR = _mm256_setzero_ps();
        for (int t = 0; t < numTaps; ++t)
        {
            const auto gain = _mm256_set1_ps (earlyGain[t]);
            sumL = _mm256_fmadd_ps (gain, InterpDelayRun::read (earlyL, firstRead + g * lanes, _mm256_set1_ps (tapsLeft[t])), sumL);
            sumR = _mm256_fmadd_ps (gain, InterpDelayRun::read (earlyR, firstRead + g * lanes, _mm256_set1_ps (tapsRight[t])), sumR);
        }
        _mm256_storeu_ps (b.eL + g * lanes, sumL);
        _mm256_storeu_ps (b.eR + g * lanes, sumR);
    }
}
#else
bool Engine::chunkAtOnceFits (int) const { return false; }
void Engine::wetChunk (int) { jassertfalse; }
void Engine::preDelayChunk (int) {}
void Engine::readLinesChunk (int) {}
void Engine::diffuseChunk (int) {}
void Engine::earlyReflectionsChunk (int) {}
#endif
} // namespace zirlin::dsp
