// The engine's control side and lifecycle: preparation, reset, smoothing of the
// twenty controls, their derivation into per-sample controls, and the block
// loop that cuts audio into chunks and ramps the controls across each one.
#include "dsp/Engine.h"

#include "dsp/filters/LineDamping.h"
#include "dsp/math/Clamp.h"
#include "dsp/math/InlineSinCos.h"

#include <algorithm>
#include <cmath>

namespace zirlin::dsp
{
namespace
{
    constexpr float halfPi = 1.5707964f;

    // Every per-sample control that is a single float; the eight feedback gains are walked apart.
    constexpr std::array<float Engine::Controls::*, 12> scalarControls {
        &Engine::Controls::lengthScale, &Engine::Controls::preDelaySamples, &Engine::Controls::diffuserGainA,
        &Engine::Controls::diffuserGainB, &Engine::Controls::modSamples, &Engine::Controls::dampCoeff,
        &Engine::Controls::earlyLevel, &Engine::Controls::birdDirect, &Engine::Controls::birdIntoTail,
        &Engine::Controls::width, &Engine::Controls::dryGain, &Engine::Controls::wetGain
    };

    // An equal-power pair: sine and cosine of v × π/2 (what sincosf gives, on every processor).
    SinCos equalPower (float v)
    {
        const auto x = v * halfPi;
        return { inlineSin (x), inlineCos (x) };
    }
} // namespace

Engine::Engine() = default;
Engine::~Engine() = default;

void Engine::prepare (double newSampleRate, int maximumBlockSize, const Params& start)
{
    sampleRate = newSampleRate;
    // The damping coefficient depends on the rate too.
    dampCoeffs = {};
    network.prepare (sampleRate);
    // The filters now run at a new rate: their cutoffs must be limited for it again.
    appliedLowCut = appliedHighCut = -1.0f;
    output.prepare (sampleRate);
    dcPole = DcBlocker::poleFor (sampleRate);

    for (int k = 0; k < numParams; ++k)
    {
        smoothers[(size_t) k].reset (sampleRate, k < numSlowParams ? slowRampSeconds : fastRampSeconds);
        smoothers[(size_t) k].setCurrentAndTargetValue (start.*kFields[(size_t) k]);
    }

    generatorA.setKind (0);
    generatorA.applyKind();
    generatorB.setKind (1);
    generatorB.applyKind();
    generatorA.prepare (sampleRate, maximumBlockSize);
    // The whistle sings in bouts between long rests.
    generatorB.setDuty (0.22f);
    generatorB.prepare (sampleRate, maximumBlockSize);
    listener.prepare (sampleRate);

    prepared = true;
    reset();
}

void Engine::reset()
{
    network.reset();
    listener.reset();
    generatorA.reset();
    generatorB.reset();
    dcLeft[0] = dcLeft[1] = dcRight[0] = dcRight[1] = 0.0f;

    output.reset();
    needsReset = false;

    const auto p = currentParams();
    controls = deriveControls (p);
    controlSteps = {};
    ramping = false;
    accelerator.reset();
    applyChunkControls (p);
}

void Engine::setTargets (const Params& p)
{
    for (int k = 0; k < numParams; ++k)
    {
        auto& smoother = smoothers[(size_t) k];
        const auto value = p.*kFields[(size_t) k];
        const auto target = smoother.getTargetValue();
        // A value within float tolerance of the current target is not a change and starts no ramp.
        // Most fields hold still from block to block: an equal one needs no tolerance test.
        if (value != target && ! juce::approximatelyEqual (value, target))
            smoother.setTargetValue (value);
    }
}

Engine::Params Engine::currentParams() const
{
    Params p;
    for (int k = 0; k < numParams; ++k)
        p.*kFields[(size_t) k] = smoothers[(size_t) k].getCurrentValue();
    return p;
}

Engine::Controls Engine::deriveControls (const Params& p) const
{
    const auto fs = (float) sampleRate;
    Controls c;
    c.lengthScale = std::fma (1.55f, p.size, 0.38f);
    c.preDelaySamples = juce::jmax (p.preDelayMs * 0.001f * fs, 1.0f);
    c.diffuserGainA = std::fma (0.22f, p.diffusion, 0.55f);
    c.diffuserGainB = std::fma (0.28f, p.diffusion, 0.42f);
    c.modSamples = p.modDepth * fs * 0.00135f;
    // One-pole low-pass: 16500 Hz at damping 0 down to 3240 Hz at 0.85.
    c.dampCoeff = dampCoeffs.of (p.damping, [this] (float d)
                                 { return LineDamping::coefficientFor (std::fma (-15600.0f, d, 16500.0f), sampleRate); });

    Network::deriveFeedback (c.lengthScale, juce::jmax (p.decay, 0.08f), c.feedback);

    c.earlyLevel = p.earlyLevel;
    const auto& send = birdSendGains.of (p.birdSend, [] (float s) { return equalPower (s); });
    c.birdDirect = 0.9f * p.birdAmount * send.cos;
    c.birdIntoTail = 0.85f * p.birdAmount * send.sin;
    c.width = p.width;

    const auto gain = outputGain.of (p.outputGainDb, [] (float db) { return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; });
    const auto mix = equalPower (p.mix);
    c.dryGain = gain * mix.cos;
    c.wetGain = gain * mix.sin;
    return c;
}

void Engine::applyChunkControls (const Params& p)
{
    const auto highest = maxCutoffRatio * (float) sampleRate;
    if (p.lowCutHz != appliedLowCut)
    {
        appliedLowCut = p.lowCutHz;
        network.setLowCut (clampNanToLower (1.0f, highest, p.lowCutHz));
    }
    if (p.highCutHz != appliedHighCut)
    {
        appliedHighCut = p.highCutHz;
        network.setHighCut (clampNanToLower (1.0f, highest, p.highCutHz));
    }

    BirdShimmer::Controls birds;
    birds.amount = p.birdAmount;
    birds.semitoneBase = p.birdSemitones;
    birds.noteRate = p.noteRate;
    birds.glideBase = p.glideSemitones;
    birds.vibratoDepth = p.vibratoDepth;
    birds.sensitivity = p.sensitivity;
    birds.phraseGap = juce::jmax (p.phraseGap, 0.05f);
    generatorA.applyControls (birds);
    // The whistle holds its pitch: no glide.
    birds.glideBase = 0.0f;
    generatorB.applyControls (birds);
}

void Engine::seedBirdSong (int64_t seed)
{
    generatorA.setSeed (seed);
    // Distinct streams, so the two generators do not draw in lock step.
    generatorB.setSeed (seed ^ 0x5DEECE66DLL);
}

void Engine::processInThisBuild (float* left, float* right, int numSamples)
{
    juce::ScopedNoDenormals noDenormals;
    startBlock();

    // Lines without storage cannot be read: a host that processes before preparing gets silence.
    if (! prepared)
    {
        for (auto* channel : { left, right })
            if (channel != nullptr)
                std::fill (channel, channel + juce::jmax (numSamples, 0), 0.0f);
        inputPeak = wetPeak = 0.0f;
        return;
    }

    float peakIn = 0.0f, peakWet = 0.0f;
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const auto length = juce::jmin (chunkLength, numSamples - start);
        startChunk (length);
        processChunk (left + start, right != nullptr ? right + start : nullptr, length, peakIn, peakWet);
        if (ramping)
            controls = controlTargets;
        network.renormaliseOscillators();
    }
    network.settleWetFilters();
    inputPeak = peakIn;
    wetPeak = peakWet;
}

void Engine::startBlock() noexcept
{
    if (needsReset)
        reset();
    generatorA.startBlock();
    generatorB.startBlock();
    std::fill (std::begin (inputBands.sum), std::end (inputBands.sum), 0.0f);
}

void Engine::startChunk (int length)
{
    ramping = std::any_of (smoothers.begin(), smoothers.end(), [] (const auto& s) { return s.isSmoothing(); });
    if (! ramping)
        return;

    Params q;
    for (int k = 0; k < numParams; ++k)
        q.*kFields[(size_t) k] = smoothers[(size_t) k].skip (length);

    controlTargets = deriveControls (q);
    const auto len = (float) length;
    for (auto field : scalarControls)
        controlSteps.*field = (controlTargets.*field - controls.*field) / len;
    for (int i = 0; i < numLines; ++i)
        controlSteps.feedback[i] = (controlTargets.feedback[i] - controls.feedback[i]) / len;
    applyChunkControls (q);
}
} // namespace zirlin::dsp
