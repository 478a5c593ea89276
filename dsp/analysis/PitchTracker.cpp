// Pitch tracker: decimation, the normalised difference function and the
// smoothing of its result.
#include "dsp/analysis/PitchTracker.h"

#include <algorithm>
#include <cmath>

#include <juce_core/juce_core.h>

#if defined(__AVX2__) && defined(__FMA__)
 #include <immintrin.h>
#endif

namespace zirlin::dsp
{
namespace
{
    // Lags handled together: their sums stay in registers for the whole frame, and
    // eight independent chains of multiply-adds keep both FMA units busy.
    constexpr int lagBlock = 64;

   #if defined(__AVX2__) && defined(__FMA__)
    /** The sums of `vectors` * 8 lags from `first` on, into `block`; on the side, the
        squares of energyRun[0 .. frameLength) added to `energy` in order. */
    template <size_t vectors>
    void lagSums (const float* frame, int frameLength, int first, float* block, const float* energyRun, float& energy) noexcept
    {
        __m256 acc[vectors];
        for (auto& a : acc)
            a = _mm256_setzero_ps();
        auto e = energy;
        for (int j = 0; j < frameLength; ++j)
        {
            const auto x = _mm256_set1_ps (frame[j]);
            const auto* later = frame + j + first;
            for (size_t b = 0; b < vectors; ++b)
            {
                const auto delta = _mm256_sub_ps (x, _mm256_loadu_ps (later + 8 * b));
                acc[b] = _mm256_fmadd_ps (delta, delta, acc[b]);
            }
            e = std::fma (energyRun[j], energyRun[j], e);
        }
        energy = e;
        for (size_t b = 0; b < vectors; ++b)
            _mm256_store_ps (block + 8 * b, acc[b]);
    }
   #endif

    /** sums[tau] = Σ_j (frame[j] - frame[j + tau])² for tau 1..maxLag, each summed in j order
        as fused multiply-adds, and the energy of frame[0 .. 2 frameLength) likewise. `frame`
        must hold lagBlock readable floats past j + maxLag. */
    void squaredDifferences (const float* frame, int frameLength, int maxLag, float* sums, float& energy) noexcept
    {
        // The energy is one long chain of dependent multiply-adds: on its own the processor
        // would wait on it, beside the lags' independent ones it costs nothing.
        energy = 0.0f;
        auto halves = 0;
       #if defined(__AVX2__) && defined(__FMA__)
        for (int first = 1; first <= maxLag; first += lagBlock)
        {
            // The last block sums only as many vectors of lags as are left.
            const auto lags = std::min (lagBlock, maxLag + 1 - first);
            alignas (32) float block[lagBlock];
            static constexpr void (*sumsOfVectors[]) (const float*, int, int, float*, const float*, float&) noexcept
                = { lagSums<1>, lagSums<2>, lagSums<3>, lagSums<4>, lagSums<5>, lagSums<6>, lagSums<7>, lagSums<8> };
            auto spare = 0.0f;
            sumsOfVectors[(lags + 7) / 8 - 1] (frame, frameLength, first, block, frame + std::min (halves, 1) * frameLength,
                                               halves < 2 ? energy : spare);
            ++halves;
            std::copy (block, block + lags, sums + first);
        }
       #else
        std::fill (sums + 1, sums + maxLag + 1, 0.0f);
        for (int j = 0; j < frameLength; ++j)
        {
            const auto x = frame[j];
            const auto* later = frame + j;
            for (int tau = 1; tau <= maxLag; ++tau)
            {
                const auto delta = x - later[tau];
                sums[tau] = std::fma (delta, delta, sums[tau]);
            }
        }
       #endif
        for (int j = std::min (halves, 2) * frameLength; j < 2 * frameLength; ++j)
            energy = std::fma (frame[j], frame[j], energy);
    }
} // namespace

void PitchTracker::prepare (double sampleRate)
{
    ring.assign ((size_t) (2 * ringSize + lagBlock), 0.0f);
    difference.assign ((size_t) frameLength, 0.0f);
    decimation = decimationFor (sampleRate);
    decimatedRate = (float) sampleRate / (float) decimation;
    // The pre-filter's pole per decimated sample stays 0.6^4 (0.6 per input sample at a
    // decimation of 4), so the decimated signal it leaves is the same at every rate.
    preFilter = (float) (1.0 - std::pow (0.6, (double) baseDecimation / decimation));

    // nearbyint rounds half to even in the default rounding mode.
    minLag = (int) std::nearbyint (decimatedRate / highestPitch);
    if (minLag < 3)
        minLag = 2;
    maxLag = std::min ((int) std::nearbyint (decimatedRate / lowestPitch), largestLag);

    reset();
}

int PitchTracker::decimationFor (double sampleRate) noexcept
{
    auto d = baseDecimation;
    while (d < largestDecimation && sampleRate / d > highestDecimatedRate)
        d *= 2;
    return d;
}

void PitchTracker::reset()
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = hopCount = decimCount = 0;
    pitch = confidence = smooth = accumulator = 0.0f;
}

void PitchTracker::pushDecimated() noexcept
{
    // The mean of the last `decimation` smoothed samples, stored twice: the ring's window is
    // then always one contiguous run, read in place. Decimations are powers of two: exact.
    const auto decimated = accumulator / (float) decimation;
    ring[(size_t) writeIndex] = decimated;
    ring[(size_t) (writeIndex + ringSize)] = decimated;
    accumulator = 0.0f;
    decimCount = 0;
    writeIndex = (writeIndex + 1) & (ringSize - 1);

    if (++hopCount == hopLength)
    {
        hopCount = 0;
        analyse();
    }
}

void PitchTracker::analyse() noexcept
{
    // Oldest first; what lies past the window feeds only lags that are thrown away.
    const auto* frame = ring.data() + writeIndex;

    static_assert (ringSize == 2 * frameLength);
    auto* sums = difference.data();
    float energy;
    squaredDifferences (frame, frameLength, maxLag, sums, energy);

    if (energy < 0.00001f)
    {
        confidence *= 0.9f;
        return;
    }

    // Normalised by the running mean (YIN), so that lag 0's trivial dip is gone
    // and one threshold suits every level.
    difference[0] = 1.0f;
    auto running = 0.0f;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        const auto d = sums[tau];
        running += d;
        difference[(size_t) tau] = running > 1e-20f ? d * (float) tau / running : 1.0f;
    }

    const auto tau = chooseLag();
    if (tau == 0)
    {
        confidence *= 0.88f;
        return;
    }

    const auto before = difference[(size_t) tau - 1];
    const auto at = difference[(size_t) tau];
    const auto after = difference[(size_t) tau + 1];

    // Vertex of the parabola through the minimum and its neighbours.
    const auto den = std::fma (-2.0f, at, before) + after;
    const auto shift = std::abs (den) > 1e-12f ? 0.5f * (before - after) / den : 0.0f;

    const auto newConfidence = clampNanToLower (0.0f, 1.0f, 1.0f - at);
    const auto frequency = decimatedRate / std::max ((float) tau + shift, 1.0f);

    if (newConfidence <= 0.42f || ! (frequency > lowestPitch && frequency < highestPitch))
    {
        confidence *= 0.88f;
        return;
    }

    smoothTowards (frequency, newConfidence);
    confidence = newConfidence;
}

int PitchTracker::chooseLag() const noexcept
{
    // The first clear dip, followed down to its bottom: the shortest period
    // wins over its multiples.
    for (int tau = minLag; tau < maxLag; ++tau)
    {
        if (difference[(size_t) tau] < 0.18f)
        {
            while (tau + 1 < maxLag && difference[(size_t) tau + 1] < difference[(size_t) tau])
                ++tau;
            return tau;
        }
    }

    // No clear dip: the deepest one, if it is deep enough at all.
    auto best = minLag;
    for (int tau = minLag + 1; tau < maxLag; ++tau)
        if (difference[(size_t) tau] < difference[(size_t) best])
            best = tau;

    return difference[(size_t) best] <= 0.5f ? best : 0;
}

void PitchTracker::smoothTowards (float frequency, float newConfidence) noexcept
{
    if (pitch < 60.0f)
    {
        pitch = frequency;
        return;
    }

    // An unconfident octave jump is more likely a misreading than a new note.
    const auto q = frequency / pitch;
    const auto jump = (q > 1.87f && q < 2.15f) || (q > 0.46f && q < 0.54f);
    const auto target = (jump && newConfidence < 0.78f) ? pitch : frequency;
    pitch = std::fma (target - pitch, newConfidence > 0.75f ? 0.42f : 0.18f, pitch);
}
} // namespace zirlin::dsp
