// Tests of the interpolating delay line: sizes, limits, exact integral reads,
// interpolation, clearing and wrap-around.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Probes.h"
#include "dsp/delay/InterpDelay.h"

using zirlin::dsp::InterpDelay;
using zirlin::dsp::InterpDelayProbe;

namespace
{
/** A line holding 1, 2, 3, ... count, the last pushed most recently. */
InterpDelay rampLine (int count, double sampleRate = 44100.0, double seconds = 0.1)
{
    // After pushing 1 through count, a read at delay d returns count + 1 − d, so delay 2 gives
    // count and the newest sample sits one delay step below the shortest allowed read.
    InterpDelay line;
    line.prepare (sampleRate, seconds);
    for (int i = 1; i <= count; ++i)
        line.push ((float) i);
    return line;
}
} // namespace

TEST (InterpDelay, SizesFollowTheRequestedLength)
{
    // maxDelay is sampleRate × seconds + 76, for example 44100 × 2.5 + 76 = 110326, and size is
    // the next power of two above it (131072); at 0 s, 76 still needs 128 entries.
    struct Case { double sampleRate, seconds; int size; float maxDelay; };
    const Case cases[] = {
        { 44100.0, 0.0, 128, 76.0f },
        { 44100.0, 2.5, 131072, 110326.0f },
        { 48000.0, 2.5, 131072, 120076.0f },
        { 96000.0, 2.5, 262144, 240076.0f },
        { 192000.0, 2.5, 524288, 480076.0f },
        { 44100.0, 1.4, 65536, 61816.0f },
        { 8000.0, 1.4, 16384, 11276.0f },
    };

    for (const auto& c : cases)
    {
        InterpDelay line;
        line.prepare (c.sampleRate, c.seconds);
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.seconds << " s");
        EXPECT_EQ (line.getSize(), c.size);
        // The mask is size − 1, which only works as a wrap mask because every size here is a power
        // of two.
        EXPECT_EQ (line.getMask(), c.size - 1);
        EXPECT_EQ ((int) InterpDelayProbe::buffer (line).size(), c.size);
        EXPECT_EQ (line.getMaxDelay(), c.maxDelay);
        EXPECT_EQ (line.getWriteIndex(), 0);
    }
}

TEST (InterpDelay, IntegralDelaysReadStoredSamplesExactly)
{
    // Irregular values, so that any interpolation error would show.
    InterpDelay line;
    line.prepare (44100.0, 0.01);
    std::vector<float> history;
    for (int n = 0; n < 1000; ++n)
    {
        const auto x = std::sin ((float) n * 0.37f) * 0.8f + (float) (n % 7) * 0.01f;

        // Read before push: a true d-sample delay.
        for (int d : { 2, 3, 17, 100, (int) line.getMaxDelay() })
            if (n - d >= 0)
            {
                // Before the push, delay d reaches back exactly d samples into history.
                ASSERT_EQ (line.read ((float) d), history[(size_t) (n - d)]) << "n " << n << " d " << d;
            }

        line.push (x);
        history.push_back (x);

        // Push first: one sample less.
        if (n >= 4)
        {
            // After the push the newest sample counts as one step back, so delay 5 lands on
            // history[n − 4].
            ASSERT_EQ (line.read (5.0f), history[(size_t) (n - 4)]);
        }
    }
}

TEST (InterpDelay, FractionalReadsFollowAStraightLineExactly)
{
    // Catmull-Rom reproduces linear signals, so reads between samples of a
    // ramp land on the ramp.
    const auto line = rampLine (300);
    // For example, delay 2.5 on a ramp ending at 300 reads 298.5.
    for (float d : { 2.25f, 2.5f, 10.125f, 47.75f, 200.5f })
        EXPECT_NEAR (line.read (d), 301.0f - d, 1e-4f) << "delay " << d;
}

TEST (InterpDelay, DelaysAreLimitedToTheLine)
{
    const auto line = rampLine (400, 44100.0, 0.0); // maxDelay 76
    const auto atTwo = line.read (2.0f);
    const auto atMax = line.read (line.getMaxDelay());
    // Delay 2 reads 399, one step behind the newest 400; the maximum of 76 reads 401 − 76 = 325.
    ASSERT_EQ (atTwo, 399.0f);
    ASSERT_EQ (atMax, 325.0f);

    constexpr auto inf = std::numeric_limits<float>::infinity();
    // Every request below 2, including NaN and −inf, clamps to the shortest delay.
    const float shortRequests[] = { 1.999f, 1.0f, 0.0f, -3.0f, -inf, std::numeric_limits<float>::quiet_NaN() };
    for (auto d : shortRequests)
        EXPECT_EQ (line.read (d), atTwo) << "delay " << d;

    // Every request above maxDelay, including +inf, clamps to the longest.
    for (auto d : { 76.5f, 1000.0f, 1.0e9f, inf })
        EXPECT_EQ (line.read (d), atMax) << "delay " << d;
}

TEST (InterpDelay, ClearSilencesEveryDelay)
{
    auto line = rampLine (500);
    line.clear();
    EXPECT_EQ (line.getWriteIndex(), 0);
    // The 0.75 step mixes fractional delays with requests below 2 that clamp.
    for (float d = 0.0f; d <= line.getMaxDelay(); d += 0.75f)
        ASSERT_EQ (line.read (d), 0.0f) << "delay " << d;

    line.push (1.0f);
    // Delay 1 clamps to 2, which is still the cleared slot before the 1.
    EXPECT_EQ (line.read (1.0f), 0.0f) << "only a delay of 2 reaches back to the new sample";
    line.push (0.0f);
    EXPECT_EQ (line.read (2.0f), 1.0f);
}

TEST (InterpDelay, ReadsAcrossTheWrapUseTheEndOfTheBuffer)
{
    InterpDelay line;
    line.prepare (44100.0, 0.0); // 128 entries
    // Pushing 0 through 126 fills every entry but the last.
    for (int i = 0; i < line.getSize() - 1; ++i)
        line.push ((float) i);
    ASSERT_EQ (line.getWriteIndex(), line.getSize() - 1);

    // The 128th push writes the last entry and wraps the write index to 0.
    line.push (127.0f);
    EXPECT_EQ (line.getWriteIndex(), 0);
    line.push (128.0f);
    line.push (129.0f);

    // Positions 0 and 1 now hold 128 and 129; the rest is the previous lap.
    EXPECT_EQ (line.read (2.0f), 128.0f);
    EXPECT_EQ (line.read (3.0f), 127.0f);
    EXPECT_EQ (line.read (10.0f), 120.0f);
    // Delay 2.5 lies between 128 at index 0 and 127 at index 127, so the interpolation's
    // neighbours straddle the end of the buffer.
    EXPECT_NEAR (line.read (2.5f), 127.5f, 1e-5f) << "interpolation across the wrap";
}
