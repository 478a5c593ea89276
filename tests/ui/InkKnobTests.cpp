// The ink knob: its reproducible grain cloud, the stir and dry rules on a
// controlled clock, and what painting does with the ink.
#include <cmath>

#include <gtest/gtest.h>

#include "ui/InkKnob.h"

using zirlin::ui::InkKnob;

namespace
{
/** A knob whose clock the test moves by hand, born long enough ago to stir. */
struct ClockedKnob : InkKnob
{
    ClockedKnob()
    {
        // Dating the knob 1000 ms back puts it past the grace period, so the first value change
        // already stirs.
        createdMs = now - 1000.0;
        setRange (0.0, 1.0);
        setBounds (0, 0, 109, 138);
    }
    // Replaces the real clock, so hold and dry timings depend only on `now`.
    double nowMs() const override { return now; }

    /** Moves the clock and takes one animation step. */
    void step (double ms)
    {
        now += ms;
        // advance takes seconds: a 16 ms step passes 0.016.
        advance ((float) (ms / 1000.0));
    }
    double now = 5000.0;
};

/** The knob's generator, written out independently. */
float mulberry32 (uint32_t& state)
{
    state += 0x6D2B79F5u;
    uint32_t t = state;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    t ^= t >> 14;
    // Dividing by 2^32 maps the 32-bit state to a number in [0, 1).
    return (float) ((double) t / 4294967296.0);
}

/** Which knob of the process this seed belongs to (0x9E3779B9 is odd, so invertible mod 2^32). */
uint32_t instanceOf (uint32_t seedAtConstruction)
{
    // x^(2^31 - 1) is the inverse of an odd x mod 2^32.
    uint32_t x = 0x9E3779B9u, result = 1;
    // Square-and-multiply over the 31 one-bits of 2^31 − 1. The odd residues mod 2^32 form a group
    // of order 2^31, so x^(2^31) = 1 and x^(2^31 − 1) = x⁻¹.
    for (uint32_t e = 0x7FFFFFFFu; e != 0; e >>= 1, x *= x)
        if (e & 1u)
            result *= x;
    // Multiplying by the inverse undoes start = n × 0x9E3779B9 and recovers n.
    return seedAtConstruction * result;
}

bool allDry (const InkKnob& knob)
{
    for (const auto& grain : knob.grains)
        if (grain.load != 0.0f)
            return false;
    return true;
}
} // namespace

TEST (InkKnob, GrainCloudFollowsTheProcessWideConstructionOrder)
{
    InkKnob first, second;
    ASSERT_EQ (first.grains.size(), (size_t) InkKnob::grainCount);

    // Replay each knob's generator from the seed its construction order gives it.
    uint32_t firstSeed = 0;
    for (auto* knob : { &first, &second })
    {
        // Construction moved the seed six draws per grain past n × 0x9E3779B9.
        const uint32_t start = knob->seed - (uint32_t) (6 * InkKnob::grainCount) * 0x6D2B79F5u;
        const uint32_t n = instanceOf (start);
        EXPECT_GE (n, 1u);
        EXPECT_LT (n, 1000u) << "not a count of knobs";
        uint32_t state = n * 0x9E3779B9u;
        if (knob == &first)
            firstSeed = n;
        else
            EXPECT_EQ (n, firstSeed + 1);

        for (const auto& grain : knob->grains)
        {
            const float u1 = mulberry32 (state), u2 = mulberry32 (state), u3 = mulberry32 (state);
            const float u4 = mulberry32 (state), u5 = mulberry32 (state), u6 = mulberry32 (state);
            ASSERT_FLOAT_EQ (grain.at, u1);
            // The sum of two uniform draws minus 1 lies in (−1, 1), so the offset falls within
            // ±0.16 and clusters near 0.
            ASSERT_FLOAT_EQ (grain.offset, (u2 + u3 - 1.0f) * 0.16f);
            ASSERT_FLOAT_EQ (grain.size, 0.7f + 0.35f * u4);
            // The product of two draws weights the response toward its lower end of 0.03, with
            // 0.19 as the top.
            ASSERT_FLOAT_EQ (grain.response, 0.03f + 0.16f * u5 * u6);
            ASSERT_EQ (grain.load, 0.0f);
        }
        // Matching the stored seed after the replay shows that construction makes no other draws.
        EXPECT_EQ (state, knob->seed);
    }

    int same = 0;
    for (size_t i = 0; i < first.grains.size(); ++i)
        same += first.grains[i].at == second.grains[i].at ? 1 : 0;
    // Fewer than 5 equal positions shows that the two knobs got different clouds.
    EXPECT_LT (same, 5);
}

TEST (InkKnob, ValueChangesStirAfterTheGracePeriod)
{
    struct Case
    {
        const char* what;
        double ageMs;
        double from, to;
        float expectedStir;
    };
    const std::vector<Case> cases {
        { "small change", 1000.0, 0.50, 0.51, 0.35f + 12.0f * 0.01f },
        { "no movement still stirs", 1000.0, 0.50, 0.50, 0.35f },
        { "jump across the range", 1000.0, 0.0, 1.0, 1.0f },
        { "while the editor opens", 299.0, 0.0, 1.0, 0.0f },
        { "just after the grace period", 300.0, 0.50, 0.51, 0.35f + 12.0f * 0.01f },
    };
    for (const auto& c : cases)
    {
        ClockedKnob knob;
        knob.setValue (c.to, juce::dontSendNotification);
        // Setting the value silently and then presetting lastProportion simulates a move from
        // `from` to `to` when valueChanged runs.
        knob.lastProportion = (float) c.from;
        knob.createdMs = knob.now - c.ageMs;
        knob.valueChanged();

        EXPECT_NEAR (knob.stir, c.expectedStir, 2e-4f) << c.what;
        // The timer runs exactly when there is stir to animate.
        EXPECT_EQ (knob.isTimerRunning(), c.expectedStir > 0.0f) << c.what;
        EXPECT_FLOAT_EQ (knob.lastProportion, (float) c.to) << c.what;
    }

    ClockedKnob knob;
    for (int i = 0; i < 4; ++i)
        knob.setValue (0.1 * (i + 1), juce::sendNotificationSync);
    // Four changes of 0.1 in a row leave stir at exactly 1, not above it.
    EXPECT_EQ (knob.stir, 1.0f);
}

TEST (InkKnob, InkHoldsThenDriesAndTheTimerStopsItself)
{
    ClockedKnob knob;
    knob.setValue (0.6, juce::sendNotificationSync);
    const float stirred = knob.stir;

    // Two 40 ms steps make 80 ms, still inside the 90 ms hold.
    knob.step (40.0);
    knob.step (40.0);
    EXPECT_EQ (knob.stir, stirred) << "held within 90 ms of the last change";
    EXPECT_TRUE (knob.wet);

    knob.step (16.0);
    // At 96 ms the hold has ended, and one 16 ms step multiplies stir by exp(−0.016 / 0.18) ≈
    // 0.915.
    EXPECT_NEAR (knob.stir, stirred * std::exp (-0.016f / 0.18f), 1e-6f);

    int ticks = 0;
    while (knob.isTimerRunning() && ticks < 1000)
        knob.step (16.0), ++ticks;
    EXPECT_FALSE (knob.isTimerRunning());
    EXPECT_GT (ticks, 10);
    EXPECT_EQ (knob.stir, 0.0f);
    EXPECT_FALSE (knob.wet);
    EXPECT_TRUE (allDry (knob));
}

TEST (InkKnob, AStalledTickAdvancesAtMostFiftyMilliseconds)
{
    ClockedKnob knob;
    knob.setValue (0.6, juce::sendNotificationSync);
    knob.now += 1000.0; // well past the hold
    const float before = knob.stir;
    // The last tick was 2 s ago, but the step is cut to 50 ms, so stir is multiplied by exp(−0.05
    // / 0.18) ≈ 0.757 instead of nearly vanishing.
    knob.lastTickMs = knob.now - 2000.0;
    knob.timerCallback();
    EXPECT_NEAR (knob.stir, before * std::exp (-0.05f / 0.18f), 1e-6f);
    // The callback records the current time as its last tick.
    EXPECT_EQ (knob.lastTickMs, knob.now);
}

TEST (InkKnob, InkGathersOnlyBehindThePointer)
{
    for (const double value : { 0.0, 0.3, 0.8 })
    {
        ClockedKnob knob;
        knob.setValue (value, juce::sendNotificationSync);
        // For 0.0, setValue does not change the value and so sends no notification; calling
        // valueChanged directly stirs anyway.
        knob.valueChanged(); // stir even where the value did not move
        for (int i = 0; i < 5; ++i)
            knob.step (16.0);

        const float p = (float) value;
        int inked = 0;
        for (const auto& grain : knob.grains)
        {
            // A grain placed past the pointer's proportion must stay dry.
            if (grain.at > p)
            {
                ASSERT_EQ (grain.load, 0.0f) << "ahead of the pointer at " << value;
            }
            inked += grain.load > 0.0f ? 1 : 0;
        }
        if (value > 0.0)
            EXPECT_GT (inked, (int) (0.5 * value * InkKnob::grainCount)) << value;
        else
            EXPECT_LE (inked, 1);
    }
}

TEST (InkKnob, PaintsTheSheetOnlyWhileWetAndInPhysicalPixels)
{
    ClockedKnob knob;
    knob.setValue (0.5, juce::dontSendNotification);

    // 218 × 276 is twice the knob's 109 × 138, matching the 2× transform used for painting.
    juce::Image image (juce::Image::RGB, 218, 276, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        knob.paint (g);
    }
    // The value was set without notification, so nothing was stirred, and painting leaves the
    // sheet unsized.
    EXPECT_EQ (knob.sheet.width, 0) << "an idle knob does no sheet work";
    EXPECT_FALSE (knob.isTimerRunning());

    knob.valueChanged();
    knob.step (16.0);
    knob.step (16.0);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        knob.paint (g);
    }
    const auto dial = knob.getLookAndFeel().getSliderLayout (knob).sliderBounds;
    // The sheet is sized in physical pixels, which here is the dial's bounds times the scale of 2.
    EXPECT_EQ (knob.sheet.width, 2 * dial.getWidth());
    EXPECT_EQ (knob.sheet.height, 2 * dial.getHeight());

    uint64_t ink = 0;
    for (auto amount : knob.sheet.ink)
        ink += amount;
    // Each pixel holds up to 255 per stamp, so the total must exceed the ink of 100 fully covered
    // pixels.
    EXPECT_GT (ink, 100u * 255u);
}
