// The drawing's pictures stay as they are: frames rendered from a fixed script of
// hearings are compared with reference frames kept beside this file (tests/ui/frames).
// ZIRLIN_WRITE_REFERENCE_FRAMES=1 rewrites the references from the code under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "VerbDrawingTestSupport.h"

using namespace drawingtest;

namespace
{
juce::File referenceFolder()
{
    return juce::File (ZIRLIN_SOURCE_DIR).getChildFile ("tests/ui/frames");
}

bool writingReferences()
{
    const char* v = std::getenv ("ZIRLIN_WRITE_REFERENCE_FRAMES");
    return v != nullptr && *v != '\0' && *v != '0';
}

struct Difference
{
    int pixels = 0;
    int largest = 0;
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto ca = pa.getPixelColour (x, y), cb = pb.getPixelColour (x, y);
            const int most = std::max ({ std::abs (ca.getRed() - cb.getRed()), std::abs (ca.getGreen() - cb.getGreen()),
                                         std::abs (ca.getBlue() - cb.getBlue()) });
            d.pixels += most > 0 ? 1 : 0;
            d.largest = std::max (d.largest, most);
        }
    }
    return d;
}

// At most 0.1 % of the pixels may differ, each by at most one level per channel.
void expectLikeReference (const juce::Image& frame, const char* name)
{
    const auto file = referenceFolder().getChildFile (name);
    if (writingReferences())
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (frame.convertedToFormat (juce::Image::RGB), out));
        return;
    }

    const auto reference = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (reference.isValid()) << file.getFullPathName();
    ASSERT_EQ (reference.getBounds(), frame.getBounds()) << name;

    const auto d = compare (frame, reference);
    const int allowed = frame.getWidth() * frame.getHeight() / 1000;
    EXPECT_LE (d.pixels, allowed) << name << ": pixels differing";
    EXPECT_LE (d.largest, 1) << name << ": largest difference in levels";

    if (d.pixels > allowed || d.largest > 1)
    {
        const auto saved = juce::File (ZIRLIN_BUILD_DIR).getChildFile (juce::String ("actual-") + name);
        saved.deleteFile();
        juce::FileOutputStream out (saved);
        juce::PNGImageFormat().writeImageToStream (frame, out);
    }
}

juce::Image snapshot (VerbDrawing& d, float scale)
{
    return d.createComponentSnapshot (d.getLocalBounds(), true, scale);
}

// Frame i of a fixed script: loud sound whose spectrum wanders and whose controls
// move, onsets, and bird notes of both generators.
void scriptedHearing (Feed& feed, int i)
{
    feed.loud (0.5f + 2.5f * (0.5f + 0.5f * std::sin ((float) i * 0.021f)));
    feed.levels.space = 0.3f + 0.4f * (float) (i % 97) / 97.0f;
    feed.levels.decay = 1.0f + 0.05f * (float) (i % 61);
    feed.levels.tone = (float) (i % 50) / 49.0f;
    feed.levels.mix = 0.6f;
    if (i % 28 == 3)
        feed.onset (0.2f + 0.02f * (float) (i % 40));
    if (i % 9 == 0)
        feed.note (i % 2, 1500.0f * std::pow (2.0f, (float) (i % 31) / 20.0f), 0.1f + 0.03f * (float) (i % 13));
}
} // namespace

TEST (VerbDrawingFrames, ScriptedHearingsDrawTheReferenceFrames)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    d.setSize (418, 370);
    Feed feed;
    feed.install (d);

    expectLikeReference (snapshot (d, 1.0f), "rest-1x.png");

    double t = 1.0;
    int i = 0;
    const auto play = [&] (int frames)
    {
        for (const int end = i + frames; i < end; ++i)
        {
            scriptedHearing (feed, i);
            d.frame (t);
            t += 1.0 / frameRate;
        }
    };

    // Rings and ripples in flight, at both pixel scales.
    play (75);
    expectLikeReference (snapshot (d, 1.0f), "sound-1x.png");
    // At 2x the middle quarter (the bird and the inner rings) keeps the fixture small.
    const auto sharp = snapshot (d, 2.0f);
    expectLikeReference (sharp.getClippedImage (sharp.getBounds().reduced (sharp.getWidth() / 4, sharp.getHeight() / 4)),
                         "sound-2x-middle.png");

    // Later on, after several changes of picture.
    play (100);

    // Silence: everything settles and the drawing falls asleep.
    feed.silent();
    run (d, t, 8.0);
    ASSERT_FALSE (d.isAwake());
    expectLikeReference (snapshot (d, 1.0f), "settled-1x.png");
}

namespace
{
// A drawing on each build of the particle step, fed the same script in lockstep.
struct BothBuilds
{
    VerbDrawing narrow, wide;
    VerbDrawingProbe n { narrow }, w { wide };
    Feed feedN, feedW;
    double t = 1.0;

    BothBuilds()
    {
        n.shakeWide (false);
        w.shakeWide (true);
        feedN.install (narrow);
        feedW.install (wide);
    }

    void run (int frames)
    {
        for (int i = 0; i < frames; ++i, t += 1.0 / frameRate)
        {
            scriptedHearing (feedN, i);
            scriptedHearing (feedW, i);
            narrow.frame (t);
            wide.frame (t);
        }
    }

    bool sameDots() const
    {
        const auto same = [] (const std::vector<float>& a, const std::vector<float>& b)
        { return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0; };
        return same (n.posX, w.posX) && same (n.posY, w.posY) && same (n.drawX, w.drawX) && same (n.drawY, w.drawY);
    }
};
} // namespace

// The particle step is built for any x86-64 and for AVX2: both move every dot to the same bit.
TEST (VerbDrawingFrames, BothBuildsOfTheParticleStepMoveTheDotsAlike)
{
    if (! VerbDrawingProbe::canShakeWide())
        GTEST_SKIP() << "this processor has no AVX2";

    BothBuilds both;
    both.run (120);
    EXPECT_TRUE (both.sameDots());
    EXPECT_EQ (both.n.jitterRng, both.w.jitterRng);
}

// Blocks of any length, with onset rings or without, moved from any dot on: the eight-
// at-a-time loops of the AVX2 build and the few dots after them agree with the baseline.
TEST (VerbDrawingFrames, BothBuildsAgreeOnBlocksOfAnyLength)
{
    if (! VerbDrawingProbe::canShakeWide())
        GTEST_SKIP() << "this processor has no AVX2";

    BothBuilds both;
    both.run (60);
    ASSERT_TRUE (std::any_of (std::begin (both.n.ringProfile), std::end (both.n.ringProfile),
                              [] (float v) { return v > 0.003f; }))
        << "no onset ring to read";

    struct Case
    {
        int first, from, count;
        bool ringsFlat;
    };
    const Case cases[] = { { 0, 0, 1, false },     { 100, 0, 7, true },     { 3001, 0, 13, false },
                           { 9000, 5, 29, false }, { 20000, 9, 256, true }, { 30001, 17, 250, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.first) + " + " + juce::String (c.count) + " from " + juce::String (c.from)
                      + (c.ringsFlat ? ", no rings" : ""));
        EXPECT_EQ (both.n.shakeOneBlock (c.first, c.from, c.count, false, c.ringsFlat),
                   both.w.shakeOneBlock (c.first, c.from, c.count, true, c.ringsFlat));
        EXPECT_TRUE (both.sameDots());
    }
}

// Which marks reach which dots, on both builds: spans cut anywhere, up to the last dot;
// marks drawing (a puff), with a hole, with their cells cut short of their reach, and
// far off; places NaN or infinite, which leave the span's bounds unknown or endless.
TEST (VerbDrawingFrames, BothBuildsFindTheSameReachedDots)
{
    if (! VerbDrawingProbe::canShakeWide())
        GTEST_SKIP() << "this processor has no AVX2";

    VerbDrawing d;
    VerbDrawingProbe p (d);
    const int last = p.particleCount - 1;
    const auto markAt = [&] (int k, int dot, double age, float startRadius)
    {
        auto& mark = p.marks[(size_t) k];
        mark = {};
        mark.active = true;
        mark.born = 2.0 - age;
        mark.x = p.posX[(size_t) dot];
        mark.y = p.posY[(size_t) dot];
        mark.size = 1.0f;
        mark.startRadius = startRadius;
        mark.speed = 100.0f;
        mark.life = 1.0f;
    };
    markAt (0, 20040, 0.05, 10.0f);
    markAt (1, 20200, 0.4, 10.0f);
    markAt (3, last - 5, 0.03, 8.0f);
    markAt (4, 1000, 0.1, 10.0f);
    // A mark whose square of cells only just holds its reach: its places are tested
    // against the cells.
    for (float startRadius = 10.0f; startRadius < 60.0f; startRadius += 0.37f)
    {
        markAt (2, 20120, 0.2, startRadius);
        p.updateMarks (2.0);
        if (! p.marks[2].cellsHoldReach)
            break;
    }
    ASSERT_FALSE (p.marks[2].cellsHoldReach);
    ASSERT_GT (p.marks[1].innerSq, 0.0f);

    struct Case
    {
        int first, from, count, odd;
        float oddPlace;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Case cases[] = { { 20000, 0, 256, -1, 0.0f },   { 20000, 5, 256, -1, 0.0f },   { 20000, 9, 41, -1, 0.0f },
                           { 20000, 17, 18, -1, 0.0f },   { 20000, 0, 256, 77, nan },    { 20000, 33, 200, 150, -nan },
                           { 20000, 8, 64, 20, inf },     { 20000, 0, 96, 95, -inf },    { last - 12, 0, 13, -1, 0.0f },
                           { last - 12, 3, 13, 12, nan }, { last - 255, 1, 256, -1, 0.0f } };
    bool drew = false, reached = false;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.first) + " + " + juce::String (c.from) + " to " + juce::String (c.count)
                      + (c.odd >= 0 ? ", odd place at " + juce::String (c.odd) : juce::String()));
        const auto at = (size_t) (c.first + std::max (c.odd, 0));
        const float kept = p.posX[at];
        if (c.odd >= 0)
            p.posX[at] = c.oddPlace;
        const auto narrow = p.findReached (c.first, c.from, c.count, false);
        EXPECT_EQ (narrow, p.findReached (c.first, c.from, c.count, true));
        p.posX[at] = kept;
        drew |= narrow[1] != 0;
        reached |= std::any_of (narrow.begin() + 2, narrow.begin() + 2 + VerbDrawing::numMarks,
                                [] (uint32_t runs) { return runs != 0; });
    }
    EXPECT_TRUE (drew && reached) << "no mark reached a dot";
}
