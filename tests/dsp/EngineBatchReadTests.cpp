// The engine's eight-lane delay reads (along one line at eight consecutive
// samples, and along one line at one delay for a whole run) must give exactly
// what InterpDelay::read gives, lane by lane, including limited delays and
// reads that wrap the ring; so must a read of two lines as a pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/delay/InterpDelayRun.h"

using zirlin::dsp::InterpDelay;
using zirlin::dsp::InterpDelayRun;

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace

TEST (EngineBatchRead, PairedReadMatchesTwoReadsBitForBit)
{
    // The generators read their two history lines as a pair; a line of another size
    // makes the pair read one line at a time.
    InterpDelay left, right, longer;
    left.prepare (1000.0, 0.2); // 256 entries
    right.prepare (1000.0, 0.2);
    longer.prepare (1000.0, 0.4);
    juce::Random random (23);
    for (int i = 0; i < 300; ++i)
    {
        left.push (random.nextFloat() * 2.0f - 1.0f);
        right.push (random.nextFloat() * 2.0f - 1.0f);
        longer.push (random.nextFloat() * 2.0f - 1.0f);
    }

    const float special[] = { std::numeric_limits<float>::quiet_NaN(), -5.0f, 0.0f, 2.0f, 2.5f, 3.999f,
                              1.0e9f, std::numeric_limits<float>::infinity(), 275.0f, 276.0f };
    for (const auto* other : { &right, &longer })
        for (int slot = 0; slot < left.getSize(); ++slot)
            for (int k = 0; k < 30; ++k)
            {
                const auto d = k < 10 ? special[k] : random.nextFloat() * 300.0f;
                float mine, others;
                left.readPairAt (*other, slot, d, mine, others);
                ASSERT_TRUE (sameBits (mine, left.readAt (slot, d))) << "slot " << slot << " delay " << d;
                ASSERT_TRUE (sameBits (others, other->readAt (slot, d))) << "slot " << slot << " delay " << d;
            }
}

#if ZIRLIN_RUN_READ_AVX
TEST (EngineBatchRead, RunOfSamplesMatchesInterpDelayReadBitForBit)
{
    InterpDelay line;
    line.prepare (1000.0, 0.2); // 256 entries: runs cross the ring's end often
    juce::Random random (22);
    for (int i = 0; i < line.getSize(); ++i)
        line.push (random.nextFloat() * 2.0f - 1.0f);

    const float special[] = { std::numeric_limits<float>::quiet_NaN(), -5.0f, 0.0f, 2.0f, 2.5f, 1.0e9f,
                              std::numeric_limits<float>::infinity(), 275.0f, 276.0f };
    for (int step = 0; step < 3000; ++step)
    {
        const auto first = random.nextInt (line.getSize());
        alignas (32) float delays[8], out[8];
        const auto steady = random.nextFloat() * 300.0f;
        for (int k = 0; k < 8; ++k)
        {
            // Steady delays (neighbouring slots), slowly moving ones, scattered and special ones.
            const auto kind = step % 4;
            delays[k] = kind == 0 ? steady : kind == 1 ? steady + 0.37f * (float) k
                      : kind == 2 ? random.nextFloat() * 300.0f : special[(step / 4 + k) % 9];
        }
        _mm256_store_ps (out, InterpDelayRun::read (line, first, _mm256_load_ps (delays)));
        for (int k = 0; k < 8; ++k)
            ASSERT_TRUE (sameBits (out[k], line.readAt ((first + k) & line.getMask(), delays[k])))
                << "step " << step << " lane " << k << " first " << first << " delay " << delays[k];
    }
}

TEST (EngineBatchRead, SteadyReadMatchesRunReadsBitForBit)
{
    // A ring of 8192: positions cross binades from 1 up to 4096, and the ring's ends.
    InterpDelay line;
    line.prepare (48000.0, 0.1);
    ASSERT_EQ (line.getSize(), 8192);
    juce::Random random (23);
    for (int i = 0; i < line.getSize(); ++i)
        line.push (random.nextFloat() * 2.0f - 1.0f);

    // Whole and half delays, fractions finer than a position's unit (rounded, ties
    // included), and the limited ones.
    const float delays[] = { 2.0f, 3.0f, 100.5f, 100.0f + 1.0f / 4096.0f, 100.0f + 3.0f / 8192.0f, 1234.567f,
                             4000.0001f, 4875.9f, 1.0f, 1.0e9f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), 777.77777f };
    constexpr int groups = 4;
    int taken = 0, runs = 0;
    for (int first = 0; first < line.getSize(); first += 3)
    {
        for (auto delay : delays)
        {
            ++runs;
            zirlin::dsp::SteadyRead steady;
            if (! steady.start (line, first, delay, groups))
                continue;
            ++taken;
            for (int g = 0; g < groups; ++g)
            {
                alignas (32) float expected[8], actual[8];
                _mm256_store_ps (expected, InterpDelayRun::read (line, first + 8 * g, _mm256_set1_ps (delay)));
                _mm256_store_ps (actual, steady.group (g));
                for (int k = 0; k < 8; ++k)
                    ASSERT_TRUE (sameBits (expected[k], actual[k])) << "first " << first << " delay " << delay << " sample " << 8 * g + k;
            }
        }
    }
    // It must be the common case, or it is no shortcut.
    EXPECT_GT (taken, runs * 9 / 10);
}
#endif
