// Cost of one ink knob while it is being turned: an animation step, and a paint
// at 1x and 2x pixel scale, wet and idle.
#include <benchmark/benchmark.h>

#include "ui/InkKnob.h"
#include "ui/PaperLookAndFeel.h"

namespace
{
struct StirredKnob
{
    StirredKnob()
    {
        knob.setLookAndFeel (&lookAndFeel);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 109, 24);
        knob.setRange (0.0, 1.0);
        knob.setBounds (0, 0, 109, 138);
        knob.createdMs -= 1000.0;
        knob.setValue (0.6, juce::sendNotificationSync);
        for (int i = 0; i < 4; ++i)
            knob.advance (0.016f);
    }
    ~StirredKnob() { knob.setLookAndFeel (nullptr); }

    PaperLookAndFeel lookAndFeel;
    zirlin::ui::InkKnob knob;
};

void inkKnobAdvance (benchmark::State& state)
{
    StirredKnob s;
    for (auto _ : state)
    {
        s.knob.stir = 0.8f; // a hand still turning, so the step never settles
        s.knob.advance (0.016f);
        benchmark::DoNotOptimize (s.knob.wet);
    }
}

void inkKnobPaint (benchmark::State& state)
{
    StirredKnob s;
    const auto scale = (float) state.range (0);
    if (state.range (1) == 0)
    {
        s.knob.stir = 0.0f;
        s.knob.advance (10.0f);
    }
    juce::Image image (juce::Image::RGB, juce::roundToInt (109 * scale), juce::roundToInt (138 * scale), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        s.knob.paint (g);
    }
    state.SetLabel (state.range (1) != 0 ? "wet" : "idle");
}
} // namespace

BENCHMARK (inkKnobAdvance)->Unit (benchmark::kMicrosecond);
BENCHMARK (inkKnobPaint)->Args ({ 1, 1 })->Args ({ 2, 1 })->Args ({ 1, 0 })->Args ({ 2, 0 })->Unit (benchmark::kMicrosecond);
