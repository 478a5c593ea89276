// The app on screen: with a test signal playing into its inputs, a screenshot
// of its window shows paper, the title, ink in the drawing and seven knobs, at
// the default size and at the largest.
#include <csignal>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AppFixture.h"

using zirlin::test::AppFixture;
using zirlin::test::commandOutput;
using zirlin::test::TestProcess;
using zirlin::test::waitUntil;

namespace
{
/** Counts dark (ink) pixels in a rectangle of the editor. */
int inkIn (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y).getBrightness() < 0.45f ? 1 : 0;
    return n;
}

bool isPaper (juce::Colour c) { return c.getRed() > 245 && c.getGreen() > 245 && c.getBlue() > 245; }

/** The editor's content: the bottom-right aligned w × h area inside the window's frame. */
juce::Image editorArea (const juce::File& shot, int w, int h)
{
    auto window = juce::ImageFileFormat::loadFrom (shot);
    if (! window.isValid() || window.getWidth() < w || window.getHeight() < h)
        return {};
    const int side = (window.getWidth() - w) / 2;
    return window.getClippedImage ({ side, window.getHeight() - h - side, w, h });
}

void checkStructure (const juce::Image& editor, float s)
{
    ASSERT_TRUE (editor.isValid());
    auto r = [s] (float x) { return juce::roundToInt (x * s); };
    // Paper: the margins and the gap under the title.
    for (auto p : { juce::Point<int> (r (5), r (5)), juce::Point<int> (r (870), r (300)), juce::Point<int> (r (600), r (200)) })
        EXPECT_TRUE (isPaper (editor.getPixelAt (p.x, p.y))) << p.toString();
    EXPECT_GT (inkIn (editor, { r (446), r (14), r (406), r (36) }), r (40) * r (4)) << "title";
    EXPECT_GT (inkIn (editor, { r (28), r (14), r (418), r (370) }), 2000) << "drawing";
    for (int i = 0; i < 7; ++i)
    {
        juce::Rectangle<int> knob (r (32.0f + 117.0f * (float) i), r (398), r (109), r (168));
        EXPECT_GT (inkIn (editor, knob.removeFromTop (r (30))), 20) << "caption " << i;
        EXPECT_GT (inkIn (editor, knob), 300) << "dial and value " << i;
    }
}
} // namespace

TEST_F (AppFixture, ScreenshotsShowPaperTitleDrawingAndSevenKnobs)
{
    writeSettings (false);
    launch (true);
    std::string window;
    ASSERT_TRUE (waitUntil ([&] { return ! (window = appWindow()).empty(); }, 20.0));
    ASSERT_TRUE (waitUntil (appPortsRegistered, 20.0));

    const auto signal = home.getChildFile ("signal.wav").getFullPathName().toStdString();
    commandOutput ("sox -n -r 48000 -c 2 '" + signal + "' synth 0.15 pluck 220 synth 0.15 sine 880 : synth 0.5 sine 440"
                   " : synth 0.2 pluck 330 : synth 0.4 sine 660 repeat 6 2>/dev/null");
    TestProcess player ({ "/usr/bin/jack-play", signal }, { { "JACK_PLAY_CONNECT_TO", "zirlin-verb:in_%d" } });
    std::this_thread::sleep_for (std::chrono::seconds (3));

    const auto shots = juce::File (ZIRLIN_BUILD_DIR).getChildFile ("screenshots");
    shots.createDirectory();
    struct Size { int w, h; const char* name; };
    for (auto size : { Size { 880, 580, "app-880x580.png" }, Size { 1760, 1160, "app-1760x1160.png" } })
    {
        if (size.w != 880)
        {
            commandOutput ("xdotool windowmove " + window + " 0 0 windowsize " + window + " "
                           + std::to_string (size.w + 8) + " " + std::to_string (size.h + 34));
            std::this_thread::sleep_for (std::chrono::seconds (2));
        }
        const auto shot = shots.getChildFile (size.name);
        shot.deleteFile(); // a failed capture must not pass on an earlier run's picture
        // xwd reads the window without grabbing the server; ImageMagick's import grabs it and,
        // with a slow client, can wait for an event that the grab itself holds back.
        commandOutput ("xwd -silent -id " + window + " | convert xwd:- '" + shot.getFullPathName().toStdString() + "'");
        checkStructure (editorArea (shot, size.w, size.h), (float) size.w / 880.0f);
    }

    app->signal (SIGTERM);
    EXPECT_EQ (app->waitForExit (20.0), 0);
}
