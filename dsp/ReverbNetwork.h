// The reverb network, built from a topology table (ReverbTopology.h): two
// pre-delays, a chain of all-pass diffusers per side, early-reflection taps, and
// a feedback delay network of modulated, damped lines mixed by a Hadamard
// matrix, up to the wet taps and the wet filters. Its per-sample step below is
// the definition: it loops over the table's sizes, so any shape works. The
// engine takes whole chunks through NetworkAccelerator where the shape and the
// controls allow, bit for bit the same.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include <juce_core/juce_core.h>

#include "dsp/EngineControls.h"
#include "dsp/ReverbTopology.h"
#include "dsp/delay/InterpDelay.h"
#include "dsp/filters/TptFilter.h"
#include "dsp/math/Clamp.h"
#include "dsp/math/InlineExpPow.h"

namespace zirlin::dsp
{
template <typename Topology>
class ReverbNetwork
{
public:
    static constexpr size_t numLines = Topology::lineSeconds.size();
    static constexpr size_t numDiffusers = Topology::diffuserSeconds.size();
    static constexpr size_t numTaps = Topology::tapSecondsLeft.size();
    using Controls = EngineControls<numLines>;

    static_assert (numLines >= 2 && (numLines & (numLines - 1)) == 0, "the Hadamard mix needs a power of two lines");
    static_assert (Topology::lfoRadiansPerSecond.size() == numLines);
    static_assert (Topology::diffuserTakesGainB.size() == numDiffusers);
    static_assert (Topology::tapSecondsRight.size() == numTaps && Topology::earlyGain.size() == numTaps);

    /** Every line holds this much, so size and pre-delay can move without reallocation. */
    static constexpr double lineCapacitySeconds = 2.5;
    /** Below this the wet filters' states are taken as settled. */
    static constexpr float settledLevel = 1.0e-30f;

    /** Sizes every line for the sample rate (allocates), restarts the oscillators, and resets. */
    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        const auto fs = (float) sampleRate;
        for (auto* line : { &preDelayL, &preDelayR, &earlyL, &earlyR })
            line->prepare (sampleRate, lineCapacitySeconds);
        for (auto& line : lines)
            line.prepare (sampleRate, lineCapacitySeconds);
        for (auto* group : { &diffusersL, &diffusersR })
            for (auto& line : *group)
                line.prepare (sampleRate, lineCapacitySeconds);
        lowCut.prepare (sampleRate);
        highCut.prepare (sampleRate);

        for (size_t i = 0; i < numLines; ++i)
        {
            // The oscillators' phases are spread by 0.7 rad.
            const auto radians = Topology::lfoRadiansPerSecond[i] / fs;
            lfoSin[i] = std::sin (radians);
            lfoCos[i] = std::cos (radians);
            lfoX[i] = std::sin (0.7f * (float) i);
            lfoY[i] = std::cos (0.7f * (float) i);
            lineBase[i] = Topology::lineSeconds[i] * fs;
        }
        for (size_t k = 0; k < numDiffusers; ++k)
            diffuserBase[k] = Topology::diffuserSeconds[k] * fs;
        for (size_t t = 0; t < numTaps; ++t)
        {
            tapsL[t] = Topology::tapSecondsLeft[t] * fs;
            tapsR[t] = Topology::tapSecondsRight[t] * fs;
        }
        reset();
    }

    /** Silences every line, damping state and filter; the oscillators run on. */
    void reset() noexcept
    {
        forEachLine ([] (InterpDelay& line) { line.clear(); });
        std::fill (std::begin (damp), std::end (damp), 0.0f);
        lowCut.reset();
        highCut.reset();
        silenceToZero = 0;
    }

    // At rest: while the engine stops running the network through silence, what keeps
    // moving moves on exactly and the rest goes where silence takes it.
    /** The damping states and the wet filters at zero, where silence takes them. The lines
        keep what they hold until takeSilence() has overwritten it. */
    void rest() noexcept
    {
        std::fill (std::begin (damp), std::end (damp), 0.0f);
        lowCut.reset();
        highCut.reset();
        silenceToZero = lines[0].getSize();
    }
    /** The oscillators over `length` samples, turned as the network turns them. */
    void turnOscillators (int length) noexcept
    {
        float x[numLines], y[numLines];
        std::copy (std::begin (lfoX), std::end (lfoX), x);
        std::copy (std::begin (lfoY), std::end (lfoY), y);
        for (int n = 0; n < length; ++n)
            for (size_t i = 0; i < numLines; ++i)
                turnOscillator (x[i], y[i], i);
        std::copy (x, x + numLines, lfoX);
        std::copy (y, y + numLines, lfoY);
    }
    /** `numSamples` of silence into every line: write positions move on, and slots are zeroed
        until each line has been wholly zeroed since rest(); zeros change nothing after that. */
    void takeSilence (int numSamples) noexcept
    {
        const auto zeroing = silenceToZero > 0;
        forEachLine ([zeroing, numSamples] (InterpDelay& line)
                     {
                         if (zeroing)
                             line.pushSilence (numSamples);
                         else
                             line.skipSilence (numSamples);
                     });
        silenceToZero -= juce::jmin (numSamples, silenceToZero);
    }

    /** Cutoffs of the wet low-cut (high-pass) and high-cut (low-pass); the caller keeps them
        below half the sample rate. */
    void setLowCut (float hz) { lowCut.setCutoffFrequency (hz); }
    void setHighCut (float hz) { highCut.setCutoffFrequency (hz); }
    float getLowCut() const noexcept { return lowCut.getCutoffFrequency(); }
    float getHighCut() const noexcept { return highCut.getCutoffFrequency(); }

    /** Feedback gains that take every line 60 dB down in `decay` seconds: a loop of L seconds
        with gain 10^(-3 L / T60) = 0.001^(L / T60), each at most 0.9985. */
    static void deriveFeedback (float lengthScale, float decay, float (&feedback)[numLines]) noexcept
    {
        for (size_t i = 0; i < numLines; ++i)
            feedback[i] = clampNanToLower (0.0f, 0.9985f, inlinePow (0.001f, Topology::lineSeconds[i] * lengthScale / decay));
    }

    /** One sample of DC-free input (uL, uR) and bird song through the network, up to the wet
        taps (wL, wR), before the wet filters. */
    void wetSample (float uL, float uR, float birdL, float birdR, const Controls& c, float& wL, float& wR) noexcept;

    /** The wet pair through the low cut, then the high cut. */
    forcedinline void filterWet (float& yL, float& yR) noexcept
    {
        lowCut.processPair (yL, yR);
        highCut.processPair (yL, yR);
    }

    /** Far below anything heard (-600 dBFS), the wet filters' states go to zero: without
        input they would stop short of it, and an idle tail would never run out. */
    void settleWetFilters() noexcept
    {
        lowCut.settleBelow (settledLevel);
        highCut.settleBelow (settledLevel);
    }

    /** The oscillators' rotation is not exactly norm-preserving in float: once per chunk
        their radius goes back to 1, so the modulation depth stays modSamples. */
    void renormaliseOscillators() noexcept
    {
        for (size_t i = 0; i < numLines; ++i)
        {
            const auto r = 1.0f / std::sqrt (std::fma (lfoX[i], lfoX[i], lfoY[i] * lfoY[i]));
            lfoX[i] *= r;
            lfoY[i] *= r;
        }
    }

    /** The Sylvester-ordered Hadamard mix, scaled to keep energy: butterflies of distance
        1, 2, 4, ..., each stage's sums before its differences. */
    static void mix (const float (&o)[numLines], float (&m)[numLines]) noexcept
    {
        float v[numLines];
        std::copy (std::begin (o), std::end (o), v);
        for (size_t span = 1; span < numLines; span *= 2)
            for (size_t first = 0; first < numLines; first += 2 * span)
                for (size_t j = first; j < first + span; ++j)
                {
                    const auto a = v[j], b = v[j + span];
                    v[j] = a + b;
                    v[j + span] = a - b;
                }
        for (size_t r = 0; r < numLines; ++r)
            m[r] = Topology::mixScale * v[r];
    }

    /** The wet taps of mixed lines `m`, with the early reflections and the direct bird song. */
    static forcedinline void wetTaps (const Controls& c, const float (&m)[numLines], float birdL, float birdR,
                                      float eL, float eR, float& wL, float& wR) noexcept
    {
        wL = std::fma (c.birdDirect, birdL, std::fma (c.earlyLevel, Topology::earlyScale * eL, Topology::outputScale * outputSum (Topology::outputLeft, m)));
        wR = std::fma (c.birdDirect, birdR, std::fma (c.earlyLevel, Topology::earlyScale * eR, Topology::outputScale * outputSum (Topology::outputRight, m)));
    }

private:
    friend class NetworkAccelerator;
    friend struct ReverbNetworkProbe;

    double sampleRate = 44100.0;
    InterpDelay preDelayL, preDelayR, earlyL, earlyR;
    std::array<InterpDelay, numLines> lines;
    std::array<InterpDelay, numDiffusers> diffusersL, diffusersR;
    /** One-pole damping states of the lines. */
    float damp[numLines] {};
    /** Quadrature oscillators, and their rotation per sample. */
    float lfoX[numLines] {}, lfoY[numLines] {};
    float lfoSin[numLines] {}, lfoCos[numLines] {};
    /** The table's lengths in samples, before the size scales them. */
    float lineBase[numLines] {};
    float diffuserBase[numDiffusers] {};
    float tapsL[numTaps] {}, tapsR[numTaps] {};
    TptFilter<TptResponse::highpass> lowCut;
    TptFilter<TptResponse::lowpass> highCut;
    /** Samples of silence the lines must still take as zeros; all hold lineCapacitySeconds. */
    int silenceToZero = 0;

    /** Every delay line of the network: pre-delays, early taps, diffusers, lines. */
    template <typename Function>
    void forEachLine (Function&& f)
    {
        for (auto* line : { &preDelayL, &preDelayR, &earlyL, &earlyR })
            f (*line);
        for (auto* group : { &diffusersL, &diffusersR })
            for (auto& line : *group)
                f (line);
        for (auto& line : lines)
            f (line);
    }

    /** One sample of oscillator i: a rotation by its angle per sample. */
    forcedinline void turnOscillator (float& x, float& y, size_t i) const noexcept
    {
        const auto nextX = std::fma (y, lfoSin[i], x * lfoCos[i]);
        y = std::fma (-x, lfoSin[i], y * lfoCos[i]);
        x = nextX;
    }

    /** A wet output's sum over the mixed lines, term by term in the table's order. */
    template <size_t terms>
    static forcedinline float outputSum (const std::array<OutputTap, terms>& taps, const float (&m)[numLines]) noexcept
    {
        auto sum = taps[0].weight * m[taps[0].line];
        for (size_t k = 1; k < terms; ++k)
            sum = std::fma (taps[k].weight, m[taps[k].line], sum);
        return sum;
    }

    void readLines (const Controls& c, float (&o)[numLines]) noexcept;
    void diffuse (const Controls& c, float& pL, float& pR) noexcept;
    void earlyReflections (const Controls& c, float pL, float pR, float& eL, float& eR) noexcept;
};

template <typename Topology>
forcedinline void ReverbNetwork<Topology>::wetSample (float uL, float uR, float birdL, float birdR, const Controls& c,
                                                      float& wL, float& wR) noexcept
{
    // The lines' outputs depend only on what they already hold: read them first.
    float o[numLines];
    readLines (c, o);

    // Push, then read: the effective pre-delay is one sample less than asked.
    preDelayL.push (uL);
    preDelayR.push (uR);
    auto pL = preDelayL.read (c.preDelaySamples);
    auto pR = preDelayR.read (c.preDelaySamples);
    diffuse (c, pL, pR);

    float eL, eR;
    earlyReflections (c, pL, pR, eL, eR);

    // Each line takes its side's diffused input (left into even lines, right into odd ones),
    // part of the bird song, and its feedback from the mix.
    float m[numLines];
    mix (o, m);
    const auto inL = std::fma (c.birdIntoTail, birdL, Topology::inputGain * pL);
    const auto inR = std::fma (c.birdIntoTail, birdR, Topology::inputGain * pR);
    float into[numLines];
    for (size_t i = 0; i < numLines; ++i)
        into[i] = std::fma (c.feedback[i], m[i], (i & 1) == 0 ? inL : inR);
    wetTaps (c, m, birdL, birdR, eL, eR, wL, wR);
    InterpDelay::pushInStep (lines, into);
}

template <typename Topology>
forcedinline void ReverbNetwork<Topology>::readLines (const Controls& c, float (&o)[numLines]) noexcept
{
    for (size_t i = 0; i < numLines; ++i)
    {
        // Each line's length wanders with its oscillator, by up to modSamples.
        turnOscillator (lfoX[i], lfoY[i], i);
        const auto r = lines[i].read (std::fma (c.modSamples, lfoX[i], lineBase[i] * c.lengthScale));
        damp[i] = std::fma (c.dampCoeff, r - damp[i], damp[i]);
        o[i] = damp[i];
    }
}

template <typename Topology>
forcedinline void ReverbNetwork<Topology>::diffuse (const Controls& c, float& pL, float& pR) noexcept
{
    // Every stage reads before it writes: all reads go first, all writes last.
    float rL[numDiffusers], rR[numDiffusers];
    for (size_t k = 0; k < numDiffusers; ++k)
    {
        const auto d = diffuserBase[k] * c.lengthScale;
        rL[k] = diffusersL[k].read (d);
        rR[k] = diffusersR[k].read (d * Topology::rightDiffuserStretch);
    }

    // Schroeder all-passes: v = delayed - g x, and the line takes x + g v.
    float intoL[numDiffusers], intoR[numDiffusers];
    for (size_t k = 0; k < numDiffusers; ++k)
    {
        const auto g = Topology::diffuserTakesGainB[k] ? c.diffuserGainB : c.diffuserGainA;
        const auto vL = std::fma (-g, pL, rL[k]);
        const auto vR = std::fma (-g, pR, rR[k]);
        intoL[k] = std::fma (g, vL, pL);
        intoR[k] = std::fma (g, vR, pR);
        pL = vL;
        pR = vR;
    }
    InterpDelay::pushInStep (diffusersL, intoL);
    InterpDelay::pushInStep (diffusersR, intoR);
}

template <typename Topology>
forcedinline void ReverbNetwork<Topology>::earlyReflections (const Controls& c, float pL, float pR, float& eL, float& eR) noexcept
{
    // Push, then read; summed in tap order.
    earlyL.push (pL);
    earlyR.push (pR);
    eL = eR = 0.0f;
    for (size_t t = 0; t < numTaps; ++t)
    {
        eL = std::fma (Topology::earlyGain[t], earlyL.read (tapsL[t] * c.lengthScale), eL);
        eR = std::fma (Topology::earlyGain[t], earlyR.read (tapsR[t] * c.lengthScale), eR);
    }
}
} // namespace zirlin::dsp
