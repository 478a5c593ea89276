// The engine at rest: what may keep it from resting, what moves on while it rests
// (exactly as processing silence moves it), and the silence its lines take.
#include <gtest/gtest.h>

#include <cstring>

#include "EngineTestSupport.h"
#include "dsp/delay/InterpDelay.h"

using namespace zirlin::dsp;
using namespace zirlin::dsp::test;

namespace
{
template <typename T>
bool sameBits (const T& a, const T& b) { return std::memcmp (&a, &b, sizeof (T)) == 0; }
} // namespace

TEST (EngineRest, OnlyAGeneratorThatCanBeHeardAndHasSomethingToSingKeepsItAwake)
{
    struct Row
    {
        const char* name;
        int notesLeft;
        float heard, amount;
        bool canRest;
    };
    const Row rows[] = {
        { "idle", 0, 0.0f, 0.3f, true },
        { "a phrase under way", 2, 0.0f, 0.3f, false },
        { "heard enough to start a phrase", 0, 0.5f, 0.3f, false },
        { "a phrase under way, unheard", 2, 0.0f, 0.0f, true },
        { "heard enough, unheard", 0, 0.5f, 0.0f, true },
    };
    for (const auto& row : rows)
        for (const auto generator : { 0, 1 })
        {
            auto engine = makeEngine (quietBirds());
            auto& g = generator == 0 ? EngineProbe::generatorA (*engine) : EngineProbe::generatorB (*engine);
            BirdShimmerProbe::voices (g)[1].notesLeft = row.notesLeft;
            BirdShimmerProbe::heard (g).slow = row.heard;
            BirdShimmerProbe::amount (g) = row.amount;
            EXPECT_EQ (engine->canRest(), row.canRest) << row.name << ", generator " << generator;
        }
}

// One engine rests while another processes silence from the same state, through blocks of
// odd sizes and knob moves that ramp across them: the oscillators, smoothers, controls,
// limiter and write positions must end bit for bit alike.
TEST (EngineRest, WhatKeepsMovingMovesAsProcessingSilenceMovesIt)
{
    auto params = quietBirds();
    params.decay = 0.3f;
    auto resting = makeEngine (params, 48000.0, 512);
    auto running = makeEngine (params, 48000.0, 512);

    // A loud block pulls the limiter down; it is still recovering when one engine rests.
    juce::Random random (5);
    std::vector<float> left (512), right (512);
    for (auto* engine : { resting.get(), running.get() })
    {
        for (int i = 0; i < 512; ++i)
            left[(size_t) i] = right[(size_t) i] = 6.0f * (random.nextFloat() - 0.5f);
        engine->process (left.data(), right.data(), 512);
    }
    const auto limited = OutputStageProbe::limiterGain (EngineProbe::output (*running));
    ASSERT_LT (limited, 0.5f);
    resting->rest();

    const int blockSizes[] = { 100, 256, 17, 512, 64, 1, 333 };
    float peak = 0.0f;
    for (int k = 0; k < 800; ++k)
    {
        // Knobs move now and then, mid-ramp of the last move too.
        if (k % 60 == 7 || k % 60 == 9)
        {
            params.size = 0.2f + 0.001f * (float) k;
            params.decay = 0.3f + 0.002f * (float) k;
            params.preDelayMs = 5.0f + 0.1f * (float) k;
            params.damping = 0.1f + 0.001f * (float) k;
            params.modDepth = 0.3f + 0.001f * (float) k;
            params.mix = 0.9f - 0.001f * (float) k;
        }
        const auto n = blockSizes[(size_t) k % std::size (blockSizes)];
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        resting->setTargets (params);
        running->setTargets (params);
        resting->restThrough (n);
        running->process (left.data(), right.data(), n);
        for (int i = 0; i < n; ++i)
            peak = std::max ({ peak, std::abs (left[(size_t) i]), std::abs (right[(size_t) i]) });
        EXPECT_EQ (resting->getInputPeak(), 0.0f);
        EXPECT_EQ (resting->getWetPeak(), 0.0f);
    }
    // Silence asks the limiter for no reduction only while the tail stays under its threshold.
    ASSERT_LT (peak, EngineProbe::output (*running).getThreshold());

    const auto& restingNetwork = EngineProbe::network (*resting);
    const auto& runningNetwork = EngineProbe::network (*running);
    EXPECT_TRUE (sameBits (ReverbNetworkProbe::lfoX (restingNetwork), ReverbNetworkProbe::lfoX (runningNetwork)));
    EXPECT_TRUE (sameBits (ReverbNetworkProbe::lfoY (restingNetwork), ReverbNetworkProbe::lfoY (runningNetwork)));
    EXPECT_TRUE (sameBits (EngineProbe::controls (*resting), EngineProbe::controls (*running)));
    EXPECT_EQ (EngineProbe::ramping (*resting), EngineProbe::ramping (*running));
    for (size_t k = 0; k < EngineProbe::smoothers (*resting).size(); ++k)
    {
        const auto& a = EngineProbe::smoothers (*resting)[k];
        const auto& b = EngineProbe::smoothers (*running)[k];
        EXPECT_TRUE (sameBits (a.getCurrentValue(), b.getCurrentValue())) << "smoother " << k;
        EXPECT_EQ (a.isSmoothing(), b.isSmoothing()) << "smoother " << k;
    }
    const auto restingGain = OutputStageProbe::limiterGain (EngineProbe::output (*resting));
    EXPECT_GT (restingGain, limited);
    EXPECT_TRUE (sameBits (restingGain, OutputStageProbe::limiterGain (EngineProbe::output (*running))));

    // More silence than a ring holds: every line is wholly zero, written where the other's is.
    for (size_t i = 0; i < ReverbNetworkProbe::lines (restingNetwork).size(); ++i)
    {
        const auto& line = ReverbNetworkProbe::lines (restingNetwork)[i];
        EXPECT_EQ (line.getWriteIndex(), ReverbNetworkProbe::lines (runningNetwork)[i].getWriteIndex()) << "line " << i;
        const auto& ring = InterpDelayProbe::buffer (line);
        EXPECT_TRUE (std::all_of (ring.begin(), ring.end(), [] (float x) { return x == 0.0f; })) << "line " << i;
    }
}

TEST (EngineRest, PushingSilenceIsPushingZeros)
{
    InterpDelay reference;
    reference.prepare (1000.0, 0.2);
    const auto size = reference.getSize();
    for (const auto count : { 0, 1, 37, size - 3, size, 3 * size + 5 })
    {
        juce::Random random (3);
        for (int i = 0; i < size + 11; ++i)
            reference.push (random.nextFloat() - 0.5f);
        auto line = reference;
        for (int i = 0; i < count; ++i)
            reference.push (0.0f);
        line.pushSilence (count);
        EXPECT_EQ (line.getWriteIndex(), reference.getWriteIndex()) << count;
        EXPECT_EQ (InterpDelayProbe::buffer (line), InterpDelayProbe::buffer (reference)) << count;
    }
}
