// Paints the drawing through its ink sheet, at rest and after loud synthetic sound,
// and writes both pictures as PNGs into the build tree for a look; paints limited
// to an uncovered area show the same picture there.
#include <gtest/gtest.h>

#include "ui/Ink.h"
#include "VerbDrawingTestSupport.h"

using namespace drawingtest;

namespace
{
juce::Image snapshot (VerbDrawing& d, float scale)
{
    return d.createComponentSnapshot (d.getLocalBounds(), true, scale);
}

void save (const juce::Image& image, const char* name)
{
    const auto file = juce::File (ZIRLIN_BUILD_DIR).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Share of pixels darker than mid-grey.
float inkCover (const juce::Image& image)
{
    int dark = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            dark += image.getPixelAt (x, y).getBrightness() < 0.5f ? 1 : 0;
    return (float) dark / (float) (image.getWidth() * image.getHeight());
}

// Feeds a few seconds of loud, moving sound with onsets and bird notes.
double playLoudSound (VerbDrawing& d, Feed& feed, double t, double seconds)
{
    const int frames = (int) (seconds * frameRate);
    for (int i = 0; i < frames; ++i)
    {
        feed.loud (1.5f + 1.5f * (float) i / (float) frames);
        if (i % 30 == 0)
            feed.onset (0.5f);
        if (i % 11 == 0)
            feed.note (i % 2, 1700.0f * std::pow (2.0f, (float) (i % 23) / 23.0f), 0.4f);
        d.frame (t);
        t += 1.0 / frameRate;
    }
    return t;
}
} // namespace

TEST (VerbDrawingRender, RestAndSoundPictures)
{
    VerbDrawing d;
    VerbDrawingProbe p (d);
    d.setSize (418, 370);

    const auto rest = snapshot (d, 1.0f);
    ASSERT_EQ (rest.getWidth(), 418);
    EXPECT_EQ (p.sheet.width, 418);
    EXPECT_FALSE (p.dirty);
    // Paper at the corners, ink on the bird at the centre.
    EXPECT_EQ (rest.getPixelAt (2, 2).getARGB(), zirlin::ui::Ink::paper.getARGB());
    const float restCover = inkCover (rest);
    EXPECT_GT (restCover, 0.02f);
    save (rest, "drawing-rest.png");

    // Twice the pixels at 2x: the sheet follows the physical scale.
    const auto sharp = snapshot (d, 2.0f);
    EXPECT_EQ (sharp.getWidth(), 836);
    EXPECT_EQ (p.sheet.width, 836);
    save (sharp, "drawing-rest-2x.png");

    Feed feed;
    feed.install (d);
    playLoudSound (d, feed, 10.0, 4.0);
    EXPECT_TRUE (p.awake);
    EXPECT_GE (p.form, 0);

    const auto sound = snapshot (d, 1.0f);
    save (sound, "drawing-sound.png");
    save (snapshot (d, 2.0f), "drawing-sound-2x.png");

    // The dots moved: the two pictures differ noticeably.
    int changed = 0;
    for (int y = 0; y < 370; ++y)
        for (int x = 0; x < 418; ++x)
            changed += std::abs (rest.getPixelAt (x, y).getBrightness() - sound.getPixelAt (x, y).getBrightness()) > 0.2f;
    EXPECT_GT (changed, 418 * 370 / 50);
}

namespace
{
// Paints the drawing the way a window paints after an expose: only `area` is in
// the clip; everything outside keeps a colour the drawing never uses.
juce::Image paintClipped (VerbDrawing& d, juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::ARGB, d.getWidth(), d.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::magenta);
    g.reduceClipRegion (area);
    d.paintEntireComponent (g, true);
    return image;
}

int pixelsDifferingIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int differing = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y);
    return differing;
}
} // namespace

// A window asks for areas the drawing never marked (a closed menu uncovers them):
// whatever the clip holds is painted from the current picture, asleep or moving.
TEST (VerbDrawingRender, PaintsWhateverTheClipAsks)
{
    VerbDrawing shown, exposed;
    Feed shownFeed, exposedFeed;
    const juce::Rectangle<int> uncovered { 40, 60, 150, 120 };
    shown.setSize (418, 370);
    exposed.setSize (418, 370);
    const auto rest = paintClipped (shown, shown.getLocalBounds());
    paintClipped (exposed, exposed.getLocalBounds());

    // Asleep and clean: nothing is dirty, the uncovered area still gets its dots.
    EXPECT_EQ (pixelsDifferingIn (rest, paintClipped (exposed, uncovered), uncovered), 0);

    // Moving: dots moved since the last paint, and the clip is only part of where.
    shownFeed.install (shown);
    exposedFeed.install (exposed);
    playLoudSound (shown, shownFeed, 10.0, 1.0);
    playLoudSound (exposed, exposedFeed, 10.0, 1.0);
    const auto sound = paintClipped (shown, shown.getLocalBounds());
    EXPECT_GT (pixelsDifferingIn (rest, sound, uncovered), 0);
    EXPECT_EQ (pixelsDifferingIn (sound, paintClipped (exposed, uncovered), uncovered), 0);
}

// Painting after every frame, each paint stamping only where dots moved and developing
// only where ink changed, ends on the picture a single paint of everything shows.
TEST (VerbDrawingRender, PaintsAfterEveryFrameEndOnTheSinglePaintsPicture)
{
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        VerbDrawing often, once;
        Feed oftenFeed, onceFeed;
        often.setSize (418, 370);
        once.setSize (418, 370);
        oftenFeed.install (often);
        onceFeed.install (once);
        double t = 10.0;
        for (int i = 0; i < 80; ++i, t += 1.0 / frameRate)
        {
            for (auto* feed : { &oftenFeed, &onceFeed })
            {
                feed->loud (1.0f + 2.0f * (float) i / 80.0f);
                if (i % 25 == 0)
                    feed->onset (0.5f);
                if (i % 7 == 0)
                    feed->note (i % 2, 1900.0f, 0.4f);
            }
            often.frame (t);
            once.frame (t);
            snapshot (often, scale);
        }
        const auto painted = snapshot (often, scale);
        EXPECT_EQ (pixelsDifferingIn (painted, snapshot (once, scale), painted.getBounds()), 0) << "scale " << scale;
    }
}

namespace
{
// Collects the areas the drawing asks to repaint, as a window's peer would.
struct AskedAreas : juce::CachedComponentImage
{
    juce::RectangleList<int> areas;
    bool everything = false;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        everything = true;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override {}
};

// The drawing's own paint at `scale`, limited to `clip` (component pixels).
void paintAt (VerbDrawing& d, juce::Image& image, float scale, const juce::RectangleList<int>& clip)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.reduceClipRegion (clip);
    d.paint (g);
}
} // namespace

// A window repaints only the areas the drawing asks for, each frame: what it shows
// is still the picture a paint of the whole drawing shows, pixel for pixel.
TEST (VerbDrawingRender, RepaintingOnlyTheAskedAreasShowsTheWholePicture)
{
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        VerbDrawing d;
        Feed feed;
        d.setSize (418, 370);
        d.setVisible (true);
        auto* asked = new AskedAreas(); // owned by the drawing
        d.setCachedComponentImage (asked);
        feed.install (d);

        const auto physical = d.getLocalBounds().toFloat() * scale;
        juce::Image screen (juce::Image::RGB, juce::roundToInt (physical.getWidth()), juce::roundToInt (physical.getHeight()), true);
        paintAt (d, screen, scale, d.getLocalBounds());
        int askedFrames = 0;
        double t = 10.0;
        for (int i = 0; i < 90; ++i, t += 1.0 / frameRate)
        {
            feed.loud (1.0f + 2.0f * (float) i / 90.0f);
            if (i % 25 == 0)
                feed.onset (0.5f);
            if (i % 7 == 0)
                feed.note (i % 2, 1900.0f, 0.4f);
            d.frame (t);
            // As a window: areas asked for while painting wait for the next paint.
            const auto region = asked->everything ? juce::RectangleList<int> (d.getLocalBounds()) : asked->areas;
            asked->areas.clear();
            asked->everything = false;
            askedFrames += region.isEmpty() ? 0 : 1;
            paintAt (d, screen, scale, region);

            if (i % 15 == 14)
            {
                // The sheet's image as one plain copy shows.
                juce::Image whole (juce::Image::RGB, screen.getWidth(), screen.getHeight(), true);
                {
                    juce::Graphics g (whole);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.drawImage (VerbDrawingProbe (d).sheet.image, d.getLocalBounds().toFloat());
                }
                ASSERT_EQ (pixelsDifferingIn (screen, whole, screen.getBounds()), 0) << "scale " << scale << ", frame " << i;
            }
        }
        EXPECT_GT (askedFrames, 30) << "scale " << scale;
    }
}
