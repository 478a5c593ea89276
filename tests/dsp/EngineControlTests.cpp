// The engine's control side: derivation, smoothing and chunked ramps, resets,
// and the cutoff limit at low sample rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "EngineTestSupport.h"
#include "dsp/filters/LineDamping.h"

using zirlin::dsp::Engine;
using namespace zirlin::dsp::test;

namespace
{
// Builds a Params from each smoother's current value, pairing smoother k with field k of kFields,
// so it relies on the two lists having the same order and length. It lets a test derive controls
// from where the ramps stand rather than from their targets.
Engine::Params currentValues (const Engine& engine)
{
    Engine::Params p;
    for (size_t k = 0; k < Engine::kFields.size(); ++k)
        p.*Engine::kFields[k] = EngineProbe::smoothers (engine)[k].getCurrentValue();
    return p;
}

// True as soon as one smoother is still ramping; false only when every one has settled.
bool anySmoothing (const Engine& engine)
{
    for (const auto& s : EngineProbe::smoothers (engine))
        if (s.isSmoothing())
            return true;
    return false;
}

// Moves every field so every smoother has somewhere to go.
Engine::Params moved (Engine::Params p)
{
    // Halving and adding 0.1 takes 0.4 to 0.3 and 1 to 0.6; only a value of exactly 0.2 maps to
    // itself.
    for (auto field : Engine::kFields)
        p.*field = p.*field * 0.5f + 0.1f;
    return p;
}

// Every control is compared with exact equality, not a tolerance, because chunked and remembered
// derivations must reproduce deriveControls exactly; the feedback gains are checked line by line
// so a failure names its line.
void expectSameControls (const Engine::Controls& a, const Engine::Controls& b)
{
    EXPECT_EQ (a.lengthScale, b.lengthScale);
    EXPECT_EQ (a.preDelaySamples, b.preDelaySamples);
    EXPECT_EQ (a.diffuserGainA, b.diffuserGainA);
    EXPECT_EQ (a.diffuserGainB, b.diffuserGainB);
    EXPECT_EQ (a.modSamples, b.modSamples);
    EXPECT_EQ (a.dampCoeff, b.dampCoeff);
    for (int i = 0; i < Engine::numLines; ++i)
        EXPECT_EQ (a.feedback[i], b.feedback[i]) << "line " << i;
    EXPECT_EQ (a.earlyLevel, b.earlyLevel);
    EXPECT_EQ (a.birdDirect, b.birdDirect);
    EXPECT_EQ (a.birdIntoTail, b.birdIntoTail);
    EXPECT_EQ (a.width, b.width);
    EXPECT_EQ (a.dryGain, b.dryGain);
    EXPECT_EQ (a.wetGain, b.wetGain);
}
} // namespace

TEST (EngineControls, FeedbackGainsLoseSixtyDecibelsInDecaySeconds)
{
    // Each row gives the gain one line must get for a size and decay; the last row's decay lies
    // beyond the parameter range and must land exactly on the cap, with zero tolerance.
    struct Row { float size, decay; int line; float expected, tolerance; };
    const Row rows[] = {
        { 1.0f, 0.2f, 7, 0.0051f, 0.0001f },      // shortest decay, longest loop
        { 0.04f, 12.0f, 0, 0.99515f, 0.00002f },  // largest gain the parameters can reach
        { 0.04f, 1000.0f, 0, 0.9985f, 0.0f },     // beyond the ranges: capped
    };
    auto engine = makeEngine (quietBirds());
    for (const auto& row : rows)
    {
        auto p = quietBirds();
        p.size = row.size;
        p.decay = row.decay;
        // deriveControls is called directly with each row's parameters, so no smoothing or ramp is
        // involved.
        const auto c = engine->deriveControls (p);
        EXPECT_NEAR (c.feedback[row.line], row.expected, row.tolerance) << row.size << ", " << row.decay;
        // Every line's gain, not just the row's line, must stay at or under the cap.
        for (auto g : c.feedback)
            EXPECT_LE (g, 0.9985f);
    }
}

// The output gain and the bird send are derived again only when they change: a value that
// compares equal but has other bits (a signed zero) or a NaN must still give its own controls.
TEST (EngineControls, RememberedControlsMatchAFreshDerivationBitForBit)
{
    struct Row { float birdSend, outputGainDb; };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // -0 compares equal to the 0 before it, and the second NaN row repeats the first, so a
    // remembered value compared with == would be wrongly reused in both cases.
    const Row rows[] = { { 0.0f, 0.0f }, { -0.0f, -0.0f }, { 0.0f, -6.0f }, { 0.55f, -6.0f },
                         { nan, nan }, { nan, nan }, { 0.55f, -120.0f }, { 1.0f, 0.0f } };
    // One engine serves every row so that what it remembers carries over; the reference below is a
    // fresh engine per row that remembers nothing.
    auto remembering = makeEngine (quietBirds());
    // Compares raw bit patterns: this tells -0 from +0, and an identical NaN compares equal, which
    // EXPECT_EQ on floats would not allow.
    auto bits = [] (float v) { uint32_t b; std::memcpy (&b, &v, sizeof b); return b; };
    for (const auto& row : rows)
    {
        auto p = quietBirds();
        p.birdAmount = 0.5f;
        p.birdSend = row.birdSend;
        p.outputGainDb = row.outputGainDb;
        const auto c = remembering->deriveControls (p);
        const auto expected = makeEngine (quietBirds())->deriveControls (p);
        for (auto field : { &Engine::Controls::birdDirect, &Engine::Controls::birdIntoTail,
                            &Engine::Controls::dryGain, &Engine::Controls::wetGain })
            EXPECT_EQ (bits (c.*field), bits (expected.*field)) << row.birdSend << ", " << row.outputGainDb;
    }
}

// The damping coefficient is remembered between chunks; a new rate must not keep the old one.
TEST (EngineControls, DampingFollowsEachNewRate)
{
    auto p = quietBirds();
    auto engine = makeEngine (p, 48000.0);
    // The expected cutoff is 16500 - 15600 × damping, so 16500 Hz at damping 0 and 900 Hz at
    // damping 1.
    const auto cutoff = std::fma (-15600.0f, p.damping, 16500.0f);
    // The rates move up and down and end back at the first one, so a coefficient kept from the
    // previous rate would show as a mismatch at each step.
    for (auto fs : { 192000.0, 44100.0, 96000.0, 48000.0 })
    {
        engine->prepare (fs, 256, p);
        EXPECT_EQ (engine->deriveControls (p).dampCoeff, zirlin::dsp::LineDamping::coefficientFor (cutoff, fs)) << fs;
    }
}

TEST (EngineControls, HundredSamplesRunAsThreeChunksOf32AndOneOf4)
{
    const auto start = quietBirds();
    const auto target = moved (start);
    auto engine = makeEngine (start, 44100.0);
    engine->setTargets (target);

    // A mirror of the smoothers, advanced chunk by chunk.
    auto mirror = EngineProbe::smoothers (*engine);
    // Each call advances every mirrored smoother by the given count and returns the values
    // reached, so calls must come in order. The first two 32-sample chunks are advanced only to
    // keep the mirror in step.
    auto valuesAfter = [&] (int samples)
    {
        Engine::Params p;
        for (size_t k = 0; k < mirror.size(); ++k)
            p.*Engine::kFields[k] = mirror[k].skip (samples);
        return p;
    };
    valuesAfter (32);
    valuesAfter (32);
    const auto at96 = engine->deriveControls (valuesAfter (32));
    // The last chunk is 4 samples long, so the per-sample step must be the change from sample 96
    // to sample 100 divided by 4.
    const auto at100 = engine->deriveControls (valuesAfter (4));

    Stereo s (100);
    run (*engine, s, 100);

    expectSameControls (EngineProbe::controls (*engine), at100);
    // After the short final chunk, the engine is still ramping toward the controls at sample 100.
    EXPECT_TRUE (EngineProbe::ramping (*engine));
    EXPECT_EQ (EngineProbe::controlSteps (*engine).lengthScale, (at100.lengthScale - at96.lengthScale) / 4.0f);
    EXPECT_EQ (EngineProbe::controlSteps (*engine).wetGain, (at100.wetGain - at96.wetGain) / 4.0f);
    EXPECT_EQ (EngineProbe::controlSteps (*engine).feedback[3], (at100.feedback[3] - at96.feedback[3]) / 4.0f);
}

TEST (EngineControls, RampsReachTargetsAfterTheirTimesAndThenStopRederiving)
{
    const double fs = 48000.0;
    const auto start = quietBirds();
    const auto target = moved (start);
    auto engine = makeEngine (start, fs);
    engine->setTargets (target);

    const int fast = (int) std::floor (Engine::fastRampSeconds * fs);
    const int slow = (int) std::floor (Engine::slowRampSeconds * fs);
    auto runFor = [&] (int samples)
    {
        Stereo s ((size_t) samples);
        run (*engine, s, 64);
    };

    runFor (fast - 32);
    // Smoothers from index numSlowParams on are the fast ones; 32 samples before the fast ramp
    // time, the first of them must still be moving.
    EXPECT_TRUE (EngineProbe::smoothers (*engine)[Engine::numSlowParams].isSmoothing());
    runFor (32);
    for (size_t k = 0; k < Engine::kFields.size(); ++k)
    {
        // At the fast ramp time, only the slow smoothers (index below numSlowParams) may still be
        // moving, and every fast one must sit exactly on its target.
        EXPECT_EQ (EngineProbe::smoothers (*engine)[k].isSmoothing(), k < (size_t) Engine::numSlowParams) << k;
        if (k >= (size_t) Engine::numSlowParams)
        {
            EXPECT_EQ (EngineProbe::smoothers (*engine)[k].getCurrentValue(), target.*Engine::kFields[k]) << k;
        }
    }

    // This brings the total to the slow ramp time, so every smoother has settled and the controls
    // equal a fresh derivation from the targets.
    runFor (slow - fast);
    EXPECT_FALSE (anySmoothing (*engine));
    expectSameControls (EngineProbe::controls (*engine), engine->deriveControls (target));

    // Once settled, a block leaves the per-sample controls exactly as they are.
    EngineProbe::controls (*engine).width = 0.25f;
    runFor (256);
    EXPECT_FALSE (EngineProbe::ramping (*engine));
    EXPECT_EQ (EngineProbe::controls (*engine).width, 0.25f);
}

TEST (EngineControls, RepeatedEqualTargetsStartNoRamp)
{
    const auto start = quietBirds();
    auto engine = makeEngine (start);
    // Setting the values the smoothers already hold must start no smoothing at all.
    engine->setTargets (start);
    EXPECT_FALSE (anySmoothing (*engine));

    // Mid-ramp, setting the same target again must not restart the ramp.
    auto twin = makeEngine (start);
    const auto target = moved (start);
    engine->setTargets (target);
    twin->setTargets (target);
    Stereo a (512), b (512);
    run (*engine, a);
    run (*twin, b);
    // The twin gets no repeat of the target, so the two engines can only still agree if the repeat
    // left the ramp where it was.
    engine->setTargets (target);
    run (*engine, a);
    run (*twin, b);
    for (size_t k = 0; k < Engine::kFields.size(); ++k)
        EXPECT_EQ (EngineProbe::smoothers (*engine)[k].getCurrentValue(), EngineProbe::smoothers (*twin)[k].getCurrentValue()) << k;
}

TEST (EngineControls, ResetMidRampDerivesFromCurrentValuesAndTheRampGoesOn)
{
    const auto start = quietBirds();
    auto engine = makeEngine (start);
    engine->setTargets (moved (start));
    Stereo s (1000);
    run (*engine, s);

    // The reset comes 1000 samples into the ramp. Controls must come from the smoothers' current
    // values, the per-sample ramp must be cleared (steps at zero), yet the smoothers themselves
    // keep going.
    engine->reset();
    expectSameControls (EngineProbe::controls (*engine), engine->deriveControls (currentValues (*engine)));
    EXPECT_FALSE (EngineProbe::ramping (*engine));
    EXPECT_EQ (EngineProbe::controlSteps (*engine).lengthScale, 0.0f);
    EXPECT_TRUE (anySmoothing (*engine));

    const auto before = EngineProbe::smoothers (*engine)[0].getCurrentValue();
    run (*engine, s);
    EXPECT_NE (EngineProbe::smoothers (*engine)[0].getCurrentValue(), before);
}

TEST (EngineControls, ZeroSampleBlockClearsMeasurementsAndHonoursAPendingReset)
{
    auto engine = makeEngine (quietBirds());
    Stereo s (256);
    s.left[0] = s.right[0] = 0.5f;
    run (*engine, s);
    // Event counts are set by hand so that clearing them in an empty block can be seen.
    BirdShimmerProbe::eventCount (EngineProbe::generatorA (*engine)) = 3;
    BirdShimmerProbe::eventCount (EngineProbe::generatorB (*engine)) = 2;
    ASSERT_GT (engine->getInputPeak(), 0.0f);

    const auto lengthScale = EngineProbe::controls (*engine).lengthScale;
    engine->process (s.left.data(), s.right.data(), 0);
    EXPECT_EQ (engine->getInputPeak(), 0.0f);
    EXPECT_EQ (engine->getWetPeak(), 0.0f);
    EXPECT_EQ (engine->getNoteEvents (0).size(), 0);
    EXPECT_EQ (engine->getNoteEvents (1).size(), 0);
    // An empty block clears the measurements but must leave the derived controls as they were.
    EXPECT_EQ (EngineProbe::controls (*engine).lengthScale, lengthScale);

    // The tail is still there; a pending reset silences it even in an empty block.
    EngineProbe::needsReset (*engine) = true;
    // The flag is forced on; the empty block must act on it, and the 4800 samples of exact silence
    // that follow show the tail itself was wiped, not just the flag.
    engine->process (s.left.data(), s.right.data(), 0);
    EXPECT_FALSE (EngineProbe::needsReset (*engine));
    Stereo silence (4800);
    run (*engine, silence);
    for (size_t i = 0; i < silence.left.size(); ++i)
        ASSERT_EQ (silence.left[i], 0.0f) << i;
}

TEST (EngineControls, FilterCutoffsStayBelowNyquist)
{
    struct Row { double sampleRate; float expectedHighCut; };
    // The high cut is held to 0.45 of the rate: 8000 × 0.45 gives 3600 and 22050 × 0.45 gives
    // 9922.5, while at 44100 the limit of 19845 lies above the requested 18000, which then stands.
    // The low cut stays at 48 Hz at every rate.
    const Row rows[] = {
        { 8000.0, 3600.0f }, { 22050.0, 9922.5f }, { 32000.0, 14400.0f }, { 44100.0, 18000.0f }, { 96000.0, 18000.0f },
    };
    auto p = quietBirds();
    p.highCutHz = 18000.0f;
    p.mix = 1.0f;
    for (const auto& row : rows)
    {
        // Prepared first at another rate: the limit must follow the new one.
        auto engine = makeEngine (p, 48000.0);
        engine->prepare (row.sampleRate, 256, p);
        EXPECT_FLOAT_EQ (EngineProbe::network (*engine).getHighCut(), row.expectedHighCut) << row.sampleRate;
        EXPECT_FLOAT_EQ (EngineProbe::network (*engine).getLowCut(), 48.0f);

        juce::Random noise (7);
        // One second of full-scale noise at each rate must come out finite, under the ceiling, and
        // without tripping the blow-up guard.
        Stereo s ((size_t) row.sampleRate);
        for (size_t i = 0; i < s.left.size(); ++i)
            s.left[i] = s.right[i] = noise.nextFloat() * 2.0f - 1.0f;
        run (*engine, s);
        for (size_t i = 0; i < s.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (s.left[i]) && std::abs (s.left[i]) <= EngineProbe::output (*engine).getCeiling()) << row.sampleRate;
        EXPECT_FALSE (EngineProbe::needsReset (*engine)) << row.sampleRate;
    }
}
