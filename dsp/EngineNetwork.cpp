// The engine's per-sample signal path: input guard and DC blockers, the bird
// generators, pre-delay, diffusers, early reflections, the eight-line network,
// wet filtering and width, the dry/wet mix, and the limiter with soft clip.
// Every product followed by a sum is one fused multiply-add: results depend on it.
#include "dsp/Engine.h"

#include <cmath>

namespace zirlin::dsp
{
namespace
{
    constexpr float dcPole = 0.995f;
    constexpr float birdSumGain = 0.707099974f;
    constexpr float rightDiffuserStretch = 1.027f;
    constexpr float networkInputGain = 0.28f;
    constexpr float hadamardScale = 0.35355338f; // 1/sqrt(8): the mix preserves energy
    constexpr float earlyScale = 0.22f;
    constexpr float tapScale = 0.52f;

    float max3 (float a, float b, float c) { return std::max (a, std::max (b, c)); }

    // One sample of a linear control ramp.
    void addSteps (Engine::Controls& c, const Engine::Controls& step)
    {
        c.lengthScale += step.lengthScale;
        c.preDelaySamples += step.preDelaySamples;
        c.diffuserGainA += step.diffuserGainA;
        c.diffuserGainB += step.diffuserGainB;
        c.modSamples += step.modSamples;
        c.dampCoeff += step.dampCoeff;
        for (int i = 0; i < Engine::numLines; ++i)
            c.feedback[i] += step.feedback[i];
        c.earlyLevel += step.earlyLevel;
        c.birdDirect += step.birdDirect;
        c.birdIntoTail += step.birdIntoTail;
        c.width += step.width;
        c.dryGain += step.dryGain;
        c.wetGain += step.wetGain;
    }

    // DC blocker with state {previous input, previous output}.
    float blockDc (float x, float (&state)[2])
    {
        const auto u = std::fma (dcPole, state[1], x - state[0]);
        state[0] = x;
        state[1] = u;
        return u;
    }

    // Schroeder all-pass, read before write: a true delay of d samples.
    float allPass (InterpDelay& line, float x, float d, float g)
    {
        const auto v = std::fma (-g, x, line.read (d));
        line.push (std::fma (g, v, x));
        return v;
    }

    // Sylvester-ordered 8x8 Hadamard mix as three butterfly stages.
    void hadamard (const float (&o)[8], float (&m)[8])
    {
        const float a[8] { o[0] + o[1], o[0] - o[1], o[2] + o[3], o[2] - o[3],
                           o[4] + o[5], o[4] - o[5], o[6] + o[7], o[6] - o[7] };
        const float b[8] { a[0] + a[2], a[1] + a[3], a[0] - a[2], a[1] - a[3],
                           a[4] + a[6], a[5] + a[7], a[4] - a[6], a[5] - a[7] };
        for (int r = 0; r < 4; ++r)
        {
            m[r] = hadamardScale * (b[r] + b[r + 4]);
            m[r + 4] = hadamardScale * (b[r] - b[r + 4]);
        }
    }
} // namespace

void Engine::processChunk (float* left, float* right, int length, float& peakIn, float& peakWet)
{
    const auto threshold = clipThreshold;
    const auto clipRange = clipCeiling - clipThreshold;

    for (int n = 0; n < length; ++n)
    {
        auto xL = left[n];
        auto xR = right != nullptr ? right[n] : xL;
        // Non-finite input is silenced before it reaches any state, the dry path included.
        if (! (std::isfinite (xL) && std::isfinite (xR)))
            xL = xR = 0.0f;
        peakIn = max3 (peakIn, std::abs (xL), std::abs (xR));

        if (ramping)
            addSteps (controls, controlSteps);
        const auto& c = controls;

        const auto uL = blockDc (xL, dcLeft);
        const auto uR = blockDc (xR, dcRight);

        float aL = 0.0f, aR = 0.0f, bL = 0.0f, bR = 0.0f;
        generatorA.process (uL, uR, aL, aR);
        generatorB.process (uL, uR, bL, bR);
        const auto birdL = (aL + bL) * birdSumGain;
        const auto birdR = (aR + bR) * birdSumGain;

        // Push, then read: the effective pre-delay is one sample less than asked.
        preDelayL.push (uL);
        preDelayR.push (uR);
        auto pL = preDelayL.read (c.preDelaySamples);
        auto pR = preDelayR.read (c.preDelaySamples);

        for (int k = 0; k < numDiffusers; ++k)
        {
            const auto g = k < 2 ? c.diffuserGainA : c.diffuserGainB;
            const auto dL = diffuserBase[k] * c.lengthScale;
            pL = allPass (diffusersL[(size_t) k], pL, dL, g);
            pR = allPass (diffusersR[(size_t) k], pR, dL * rightDiffuserStretch, g);
        }

        earlyL.push (pL);
        earlyR.push (pR);
        float eL = 0.0f, eR = 0.0f;
        for (int t = 0; t < numTaps; ++t)
        {
            eL = std::fma (earlyGain[t], earlyL.read (tapsL[t] * c.lengthScale), eL);
            eR = std::fma (earlyGain[t], earlyR.read (tapsR[t] * c.lengthScale), eR);
        }

        float o[numLines];
        for (int i = 0; i < numLines; ++i)
        {
            const auto x = std::fma (lfoY[i], lfoSin[i], lfoX[i] * lfoCos[i]);
            const auto y = std::fma (-lfoX[i], lfoSin[i], lfoY[i] * lfoCos[i]);
            lfoX[i] = x;
            lfoY[i] = y;
            const auto length = std::fma (c.modSamples, x, lineBase[i] * c.lengthScale);
            const auto r = lines[(size_t) i].read (length);
            damp[i] = std::fma (c.dampCoeff, r - damp[i], damp[i]);
            o[i] = damp[i];
        }
        float m[numLines];
        hadamard (o, m);

        const auto inL = std::fma (c.birdIntoTail, birdL, networkInputGain * pL);
        const auto inR = std::fma (c.birdIntoTail, birdR, networkInputGain * pR);
        for (int i = 0; i < numLines; ++i)
            lines[(size_t) i].push (std::fma (c.feedback[i], m[i], (i & 1) == 0 ? inL : inR));

        auto sumL = std::fma (0.18f, m[3], std::fma (-0.45f, m[6], std::fma (0.85f, m[4], m[0] + m[2])));
        auto sumR = std::fma (0.18f, m[2], std::fma (-0.45f, m[7], std::fma (0.85f, m[5], m[1] + m[3])));
        const auto wL = std::fma (c.birdDirect, birdL, std::fma (c.earlyLevel, earlyScale * eL, tapScale * sumL));
        const auto wR = std::fma (c.birdDirect, birdR, std::fma (c.earlyLevel, earlyScale * eR, tapScale * sumR));

        const auto hL = lowCut.processSample (0, wL);
        const auto hR = lowCut.processSample (1, wR);
        const auto yL = highCut.processSample (0, hL);
        const auto yR = highCut.processSample (1, hR);

        const auto mid = (yL + yR) * 0.5f;
        const auto side = c.width * ((yL - yR) * 0.5f);
        const auto oL = mid + side;
        const auto oR = mid - side;
        peakWet = max3 (peakWet, std::abs (oL), std::abs (oR));

        auto zL = std::fma (xL, c.dryGain, oL * c.wetGain);
        auto zR = std::fma (xR, c.dryGain, oR * c.wetGain);
        // A blown-up state must not keep sounding: silence now, full reset at the next block.
        if (! (std::isfinite (zL) && std::isfinite (zR)))
        {
            needsReset = true;
            zL = zR = 0.0f;
        }

        const auto peak = std::max (std::abs (zL), std::abs (zR));
        const auto target = peak > threshold ? threshold / peak : 1.0f;
        const auto coefficient = target < limiterGain ? gainAttack : gainRelease;
        limiterGain = std::fma (coefficient, target - limiterGain, limiterGain);

        // Soft clip: unchanged below the threshold, approaching the ceiling above it.
        auto clip = [&] (float z)
        {
            const auto v = z * limiterGain;
            const auto magnitude = std::abs (v);
            if (! (magnitude > threshold))
                return v;
            return std::copysign (std::fma (clipRange, std::tanh ((magnitude - threshold) / clipRange), threshold), v);
        };
        left[n] = clip (zL);
        if (right != nullptr)
            right[n] = clip (zR);
    }
}
} // namespace zirlin::dsp
