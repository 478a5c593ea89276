// The network over a whole chunk, eight lanes wide: each delay line is read where it
// held the same values sample by sample, which the limits in fits() guarantee; eight
// consecutive reads of one line are then one vector read, and the diffusers and early
// taps run eight samples wide. A diffuser or tap whose delay holds over the chunk has
// its position worked out once.
#include "dsp/NetworkAccelerator.h"

#include "dsp/delay/InterpDelayRun.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace zirlin::dsp
{
#if ZIRLIN_NETWORK_ACCELERATOR
namespace
{
    constexpr int lanes = NetworkAccelerator::lanes;
    constexpr int chunkLength = NetworkAccelerator::chunkLength;

    int groupsIn (int length) { return (length + lanes - 1) / lanes; }

    template <typename T>
    bool sameBits (const T& a, const T& b) { return std::memcmp (&a, &b, sizeof (T)) == 0; }

    // The chunk's pushes, at once.
    forcedinline void pushRun (InterpDelay& line, const float* values, int length)
    {
        InterpDelayRun::push<chunkLength> (line, values, length);
    }

    // addSteps(), a row per sample: every control is a float, so lane by lane the
    // sums are the same. Stepped in registers: stepping each row from the one just stored
    // would wait on the store. Rows past `length` repeat the last, up to a whole vector.
    void stepRows (const NetworkAccelerator::Controls& from, const NetworkAccelerator::Controls& step, NetworkAccelerator::Controls* rows, int length)
    {
        // Eight lines' controls are twenty floats; no other shape is staged.
        static_assert (! NetworkAccelerator::takes<ReverbTopology> || sizeof (NetworkAccelerator::Controls) == 20 * sizeof (float));
        const auto* f = reinterpret_cast<const float*> (&from);
        const auto* s = reinterpret_cast<const float*> (&step);
        auto a = _mm256_loadu_ps (f), b = _mm256_loadu_ps (f + 8);
        auto c = _mm_loadu_ps (f + 16);
        const auto stepA = _mm256_loadu_ps (s), stepB = _mm256_loadu_ps (s + 8);
        const auto stepC = _mm_loadu_ps (s + 16);
        for (int n = 0; n < length; ++n)
        {
            a = _mm256_add_ps (a, stepA);
            b = _mm256_add_ps (b, stepB);
            c = _mm_add_ps (c, stepC);
            auto* row = reinterpret_cast<float*> (rows + n);
            _mm256_storeu_ps (row, a);
            _mm256_storeu_ps (row + 8, b);
            _mm_storeu_ps (row + 16, c);
        }
        for (int n = length; n < groupsIn (length) * lanes; ++n)
            rows[n] = rows[length - 1];
    }

    // a × b, rounded: the build lets the compiler fuse a product into the sum that takes it,
    // which would round a delay's position once where lengthsAt() and the read round twice.
    forcedinline __m256 roundedProduct (__m256 a, __m256 b)
    {
        auto product = _mm256_mul_ps (a, b);
        asm ("" : "+x" (product));
        return product;
    }

    // rows[r][c] -> columns[c][r] for an 8 x 8 block; strides in floats.
    // Rows in named registers: as an array, contiguous rows are copied through the stack
    // in halves and read back whole, which stalls every read.
    void transpose8 (const float* rows, int rowStride, float* columns, int columnStride)
    {
        const auto r0 = _mm256_loadu_ps (rows), r1 = _mm256_loadu_ps (rows + rowStride);
        const auto r2 = _mm256_loadu_ps (rows + 2 * rowStride), r3 = _mm256_loadu_ps (rows + 3 * rowStride);
        const auto r4 = _mm256_loadu_ps (rows + 4 * rowStride), r5 = _mm256_loadu_ps (rows + 5 * rowStride);
        const auto r6 = _mm256_loadu_ps (rows + 6 * rowStride), r7 = _mm256_loadu_ps (rows + 7 * rowStride);
        const auto t0 = _mm256_unpacklo_ps (r0, r1), t1 = _mm256_unpackhi_ps (r0, r1);
        const auto t2 = _mm256_unpacklo_ps (r2, r3), t3 = _mm256_unpackhi_ps (r2, r3);
        const auto t4 = _mm256_unpacklo_ps (r4, r5), t5 = _mm256_unpackhi_ps (r4, r5);
        const auto t6 = _mm256_unpacklo_ps (r6, r7), t7 = _mm256_unpackhi_ps (r6, r7);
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

NetworkAccelerator::ScaledLengths NetworkAccelerator::lengthsAt (const Network& network, float scale) noexcept
{
    ScaledLengths s;
    for (int i = 0; i < numLines; ++i)
        s.lines[i] = network.lineBase[i] * scale;
    for (int k = 0; k < numDiffusers; ++k)
    {
        s.diffusersL[k] = network.diffuserBase[k] * scale;
        s.diffusersR[k] = s.diffusersL[k] * ReverbTopology::rightDiffuserStretch;
    }
    for (int t = 0; t < numTaps; ++t)
    {
        s.tapsL[t] = network.tapsL[t] * scale;
        s.tapsR[t] = network.tapsR[t] * scale;
    }
    return s;
}

bool NetworkAccelerator::fits (const Network& network, const Controls& c, int length) const noexcept
{
    return takes<ReverbTopology> && linesFit (network, lengthsAt (network, c.lengthScale), c.modSamples, length);
}

bool NetworkAccelerator::linesFit (const Network& network, const ScaledLengths& lengths, float modSamples, int length) noexcept
{
    // Lines read before they are written: no read may reach the chunk's own slots. One
    // sample to spare: a ramp is checked at its ends, and rounding bends it slightly.
    const auto shortest = (float) (length + 3);
    for (const auto* side : { lengths.diffusersL, lengths.diffusersR })
        for (int k = 0; k < numDiffusers; ++k)
            if (! (side[k] >= shortest))
                return false;
    const auto swing = std::abs (modSamples) * 1.01f;
    for (auto d : lengths.lines)
        if (! (d - swing >= shortest))
            return false;

    // Taps read after the chunk is written: not the newest slot, nor ones overwritten since.
    const auto longestTap = network.earlyL.getMaxDelay() - (float) (2 * chunkLength);
    for (const auto* side : { lengths.tapsL, lengths.tapsR })
        for (int t = 0; t < numTaps; ++t)
            if (! (side[t] >= 3.0f && side[t] <= longestTap))
                return false;
    return true;
}

bool NetworkAccelerator::stage (const Network& network, Controls& controls, const Controls& steps, bool ramps, int length) noexcept
{
    if (! takes<ReverbTopology>)
        return false;
    auto& b = buffers;
    ramping = ramps;
    // Lengths follow the size control: scaled once per chunk, or at every sample while it ramps.
    scaled = lengthsAt (network, controls.lengthScale);
    auto& rows = b.perSample;

    if (! ramping)
    {
        if (! linesFit (network, scaled, controls.modSamples, length))
            return false;
        b.lengthsHold = true;
        // Rows staged for these very controls still hold them.
        if (b.steadyStaged && sameBits (b.stagedControls, controls))
            return true;
        const auto& c = controls;
        std::fill_n (rows[lengthScaleRow], chunkLength, c.lengthScale);
        std::fill_n (rows[preDelayRow], chunkLength, c.preDelaySamples);
        std::fill_n (rows[diffuserGainARow], chunkLength, c.diffuserGainA);
        std::fill_n (rows[diffuserGainBRow], chunkLength, c.diffuserGainB);
        std::fill_n (rows[modRow], chunkLength, c.modSamples);
        std::fill_n (rows[dampRow], chunkLength, c.dampCoeff);
        b.stagedControls = controls;
        b.steadyStaged = true;
        return true;
    }

    // Stepped exactly as sample by sample. A ramp moves one way, so its ends bound it.
    b.steadyStaged = false;
    stepRows (controls, steps, b.ramp, length);
    const auto& first = b.ramp[0];
    const auto& last = b.ramp[length - 1];
    const auto sizeMoves = steps.lengthScale != 0.0f;
    if (! (linesFit (network, sizeMoves ? lengthsAt (network, first.lengthScale) : scaled, first.modSamples, length)
           && linesFit (network, sizeMoves ? lengthsAt (network, last.lengthScale) : scaled, last.modSamples, length)))
        return false;
    controls = last;
    b.lengthsHold = ! sizeMoves;

    static_assert (offsetof (Controls, lengthScale) == lengthScaleRow * sizeof (float)
                   && offsetof (Controls, preDelaySamples) == preDelayRow * sizeof (float)
                   && offsetof (Controls, diffuserGainA) == diffuserGainARow * sizeof (float)
                   && offsetof (Controls, diffuserGainB) == diffuserGainBRow * sizeof (float)
                   && offsetof (Controls, modSamples) == modRow * sizeof (float)
                   && offsetof (Controls, dampCoeff) == dampRow * sizeof (float));
    for (int g = 0; g < groupsIn (length); ++g)
        transpose8 (&b.ramp[g * lanes].lengthScale, (int) (sizeof (Controls) / sizeof (float)), &rows[0][g * lanes], chunkLength);
    return true;
}

void NetworkAccelerator::pushLines (Network& network, int length) noexcept
{
    auto& b = buffers;
    for (int g = 0; g < groupsIn (length); ++g)
        transpose8 (b.intoLines[g * lanes], numLines, &b.linesByLine[0][g * lanes], chunkLength);
    for (int i = 0; i < numLines; ++i)
        pushRun (network.lines[(size_t) i], b.linesByLine[i], length);
}

void NetworkAccelerator::preDelayChunk (Network& network, const float* inL, const float* inR, int length) noexcept
{
    auto& b = buffers;
    auto& preDelayL = network.preDelayL;
    auto& preDelayR = network.preDelayR;
    const auto* preDelays = b.perSample[preDelayRow];

    // Push, then read: the effective pre-delay is one sample less than asked. A delay of
    // under three samples reads the slot the next push fills, so it goes sample by sample.
    const auto limit = preDelayL.getMaxDelay() - (float) (2 * chunkLength);
    auto inRange = [limit] (float d) { return d >= 3.0f && d <= limit; };
    if (! (inRange (preDelays[0]) && inRange (preDelays[length - 1])))
    {
        for (int n = 0; n < length; ++n)
        {
            preDelayL.push (inL[n]);
            preDelayR.push (inR[n]);
            b.pL[n] = preDelayL.read (preDelays[n]);
            b.pR[n] = preDelayR.read (preDelays[n]);
        }
        return;
    }

    const auto firstRead = preDelayL.getWriteIndex() + 1;
    pushRun (preDelayL, inL, length);
    pushRun (preDelayR, inR, length);
    for (int g = 0; g < groupsIn (length); ++g)
    {
        const auto delays = _mm256_loadu_ps (preDelays + g * lanes);
        _mm256_storeu_ps (b.pL + g * lanes, InterpDelayRun::readWithin (preDelayL, firstRead + g * lanes, delays));
        _mm256_storeu_ps (b.pR + g * lanes, InterpDelayRun::readWithin (preDelayR, firstRead + g * lanes, delays));
    }
}

void NetworkAccelerator::readLinesChunk (Network& network, int length) noexcept
{
    auto& b = buffers;
    auto& lines = network.lines;

    // The oscillators turn sample by sample, all eight at once.
    auto x = _mm256_loadu_ps (network.lfoX), y = _mm256_loadu_ps (network.lfoY);
    const auto sine = _mm256_loadu_ps (network.lfoSin), cosine = _mm256_loadu_ps (network.lfoCos);
    auto lengths = _mm256_setzero_ps();
    const auto* depths = b.perSample[modRow];
    // `basesAt (n)`: the lines' unmodulated lengths at sample n, as lengthsAt() works them out.
    auto turn = [&] (auto basesAt)
    {
        for (int n = 0; n < length; ++n)
        {
            const auto nextX = _mm256_fmadd_ps (y, sine, _mm256_mul_ps (x, cosine));
            y = _mm256_fmadd_ps (_mm256_xor_ps (x, _mm256_set1_ps (-0.0f)), sine, _mm256_mul_ps (y, cosine));
            x = nextX;
            lengths = _mm256_fmadd_ps (_mm256_set1_ps (depths[n]), x, basesAt (n));
            _mm256_storeu_ps (b.linesBySample[n], lengths);
        }
    };
    if (b.lengthsHold)
    {
        turn ([held = _mm256_loadu_ps (scaled.lines)] (int) { return held; });
    }
    else
    {
        const auto* scales = b.perSample[lengthScaleRow];
        turn ([&, base = _mm256_loadu_ps (network.lineBase)] (int n) { return _mm256_mul_ps (base, _mm256_set1_ps (scales[n])); });
    }
    _mm256_storeu_ps (network.lfoX, x);
    _mm256_storeu_ps (network.lfoY, y);
    // Samples past the chunk only fill out the last vector.
    for (int n = length; n < groupsIn (length) * lanes; ++n)
        _mm256_storeu_ps (b.linesBySample[n], lengths);

    // Mostly every length lies within the limits and the chunk's reads clear of the ring's
    // ends (all lines are alike and written together); then the reads need no tests.
    const auto groups = groupsIn (length);
    const auto firstWrite = lines[0].getWriteIndex();
    const auto start = firstWrite & lines[0].getMask();
    const auto lowest = _mm256_set1_ps (2.0f);
    const auto highest = _mm256_set1_ps (std::min (lines[0].getMaxDelay(), (float) start - 1.0f));
    auto within = _mm256_castsi256_ps (_mm256_set1_epi32 (-1));
    for (int n = 0; n < groups * lanes; ++n)
    {
        const auto d = _mm256_loadu_ps (b.linesBySample[n]);
        within = _mm256_and_ps (within, _mm256_and_ps (_mm256_cmp_ps (d, lowest, _CMP_GE_OQ), _mm256_cmp_ps (d, highest, _CMP_LE_OQ)));
    }
    const auto inside = _mm256_movemask_ps (within) == 0xff && start + groups * lanes - 1 <= lines[0].getMask();

    // Sample-major lengths to line-major, each line read eight samples at a time, then back.
    for (int g = 0; g < groups; ++g)
        transpose8 (b.linesBySample[g * lanes], numLines, &b.linesByLine[0][g * lanes], chunkLength);
    auto readEach = [&] (auto read)
    {
        for (int i = 0; i < numLines; ++i)
            for (int g = 0; g < groups; ++g)
            {
                auto* at = &b.linesByLine[i][g * lanes];
                _mm256_storeu_ps (at, read (lines[(size_t) i], g, _mm256_loadu_ps (at)));
            }
    };
    if (inside)
        readEach ([start] (const InterpDelay& line, int g, __m256 d) { return InterpDelayRun::readInside (line, start + g * lanes, d); });
    else
        readEach ([firstWrite] (const InterpDelay& line, int g, __m256 d) { return InterpDelayRun::read (line, firstWrite + g * lanes, d); });
    for (int g = 0; g < groups; ++g)
        transpose8 (&b.linesByLine[0][g * lanes], chunkLength, b.linesBySample[g * lanes], numLines);
}

void NetworkAccelerator::diffuseChunk (Network& network, int length) noexcept
{
    auto& b = buffers;
    auto& diffusersL = network.diffusersL;
    auto& diffusersR = network.diffusersR;

    // Every stage's input is the one before its output: eight samples through all four at a time.
    const auto firstWrite = diffusersL[0].getWriteIndex();
    auto& intoL = b.intoDiffusersL;
    auto& intoR = b.intoDiffusersR;
    const auto groups = groupsIn (length);
    // `read (side, k, g)` is stage k's group g.
    auto diffuse = [&] (auto read)
    {
        for (int g = 0; g < groups; ++g)
        {
            auto xL = _mm256_loadu_ps (b.pL + g * lanes), xR = _mm256_loadu_ps (b.pR + g * lanes);
            for (int k = 0; k < numDiffusers; ++k)
            {
                const auto g1 = _mm256_loadu_ps (b.perSample[ReverbTopology::diffuserTakesGainB[(size_t) k] ? diffuserGainBRow : diffuserGainARow] + g * lanes);
                const auto minusG = _mm256_xor_ps (g1, _mm256_set1_ps (-0.0f));
                const auto vL = _mm256_fmadd_ps (minusG, xL, read (0, k, g));
                const auto vR = _mm256_fmadd_ps (minusG, xR, read (1, k, g));
                _mm256_storeu_ps (intoL[k] + g * lanes, _mm256_fmadd_ps (g1, vL, xL));
                _mm256_storeu_ps (intoR[k] + g * lanes, _mm256_fmadd_ps (g1, vR, xR));
                xL = vL;
                xR = vR;
            }
            _mm256_storeu_ps (b.pL + g * lanes, xL);
            _mm256_storeu_ps (b.pR + g * lanes, xR);
        }
    };

    const std::array<InterpDelay, numDiffusers>* stages[2] { &diffusersL, &diffusersR };
    auto readAt = [&] (int side, int k, int g, __m256 delays)
    {
        return InterpDelayRun::read ((*stages[side])[(size_t) k], firstWrite + g * lanes, delays);
    };
    if (b.lengthsHold)
    {
        const float* delays[2] { scaled.diffusersL, scaled.diffusersR };
        SteadyRead steady[2][numDiffusers];
        bool holds[2][numDiffusers];
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < numDiffusers; ++k)
                holds[side][k] = steady[side][k].start ((*stages[side])[(size_t) k], firstWrite, delays[side][k], groups);
        diffuse ([&] (int side, int k, int g)
                 { return holds[side][k] ? steady[side][k].group (g) : readAt (side, k, g, _mm256_set1_ps (delays[side][k])); });
    }
    else
    {
        // As lengthsAt() works them out, at every sample.
        const auto* scales = b.perSample[lengthScaleRow];
        diffuse ([&] (int side, int k, int g)
                 {
                     auto delays = _mm256_mul_ps (_mm256_set1_ps (network.diffuserBase[k]), _mm256_loadu_ps (scales + g * lanes));
                     if (side == 1)
                         delays = _mm256_mul_ps (delays, _mm256_set1_ps (ReverbTopology::rightDiffuserStretch));
                     return readAt (side, k, g, delays);
                 });
    }

    for (int k = 0; k < numDiffusers; ++k)
    {
        pushRun (diffusersL[(size_t) k], intoL[k], length);
        pushRun (diffusersR[(size_t) k], intoR[k], length);
    }
}

void NetworkAccelerator::earlyReflectionsChunk (Network& network, int length) noexcept
{
    auto& b = buffers;
    auto& earlyL = network.earlyL;
    auto& earlyR = network.earlyR;

    // After the push of sample n the next write slot is first + n + 1.
    const auto firstRead = earlyL.getWriteIndex() + 1;
    pushRun (earlyL, b.pL, length);
    pushRun (earlyR, b.pR, length);

    // Summed in tap order, as sample by sample. `read (side, t, g)` is tap t's group g.
    const auto groups = groupsIn (length);
    auto sumTaps = [&] (auto read)
    {
        for (int g = 0; g < groups; ++g)
        {
            auto sumL = _mm256_setzero_ps(), sumR = _mm256_setzero_ps();
            for (int t = 0; t < numTaps; ++t)
            {
                const auto gain = _mm256_set1_ps (ReverbTopology::earlyGain[(size_t) t]);
                sumL = _mm256_fmadd_ps (gain, read (0, t, g), sumL);
                sumR = _mm256_fmadd_ps (gain, read (1, t, g), sumR);
            }
            _mm256_storeu_ps (b.eL + g * lanes, sumL);
            _mm256_storeu_ps (b.eR + g * lanes, sumR);
        }
    };

    // linesFit() kept every tap delay within the lines' range.
    const InterpDelay* taps[2] { &earlyL, &earlyR };
    auto readAt = [&] (int side, int g, __m256 delays)
    {
        return InterpDelayRun::readWithin (*taps[side], firstRead + g * lanes, delays);
    };
    if (! b.lengthsHold)
    {
        // As lengthsAt() works them out, at every sample.
        const auto* scales = b.perSample[lengthScaleRow];
        const float* bases[2] { network.tapsL, network.tapsR };
        auto delays = [&] (int side, int t, int g) { return roundedProduct (_mm256_set1_ps (bases[side][t]), _mm256_loadu_ps (scales + g * lanes)); };

        // Mostly the chunk's reads lie clear of the ring's ends: the size only ramps one way,
        // so the longest tap at the larger end scale bounds every delay.
        const auto start = firstRead & earlyL.getMask();
        const auto longestBase = std::max (*std::max_element (network.tapsL, network.tapsL + numTaps), *std::max_element (network.tapsR, network.tapsR + numTaps));
        const auto longest = longestBase * std::max (scales[0], scales[length - 1]);
        if (start + groups * lanes - 1 <= earlyL.getMask() && longest <= (float) start - 1.0f)
        {
            sumTaps ([&] (int side, int t, int g) { return InterpDelayRun::readInside (*taps[side], start + g * lanes, delays (side, t, g)); });
            return;
        }
        sumTaps ([&] (int side, int t, int g) { return readAt (side, g, delays (side, t, g)); });
        return;
    }

    // Taps whose delay holds over the chunk are set up once for all of it.
    auto delayOf = [this] (int side, int t) { return side == 0 ? scaled.tapsL[t] : scaled.tapsR[t]; };
    SteadyRead steady[2][numTaps];
    bool holds[2][numTaps];
    for (int side = 0; side < 2; ++side)
        for (int t = 0; t < numTaps; ++t)
            holds[side][t] = steady[side][t].start (*taps[side], firstRead, delayOf (side, t), groups);
    sumTaps ([&] (int side, int t, int g)
             { return holds[side][t] ? steady[side][t].group (g) : readAt (side, g, _mm256_set1_ps (delayOf (side, t))); });
}
#else
bool NetworkAccelerator::fits (const Network&, const Controls&, int) const noexcept { return false; }
bool NetworkAccelerator::stage (const Network&, Controls&, const Controls&, bool, int) noexcept { return false; }
void NetworkAccelerator::pushLines (Network&, int) noexcept {}
void NetworkAccelerator::preDelayChunk (Network&, const float*, const float*, int) noexcept {}
void NetworkAccelerator::readLinesChunk (Network&, int) noexcept {}
void NetworkAccelerator::diffuseChunk (Network&, int) noexcept {}
void NetworkAccelerator::earlyReflectionsChunk (Network&, int) noexcept {}
#endif
} // namespace zirlin::dsp
