/*
 * Builds the plug-in window: a paper look-and-feel, the animated drawing fed from the processor's
 * hearing data, and one ParamKnob for each row of the parameter table. resized lays everything out
 * from one scale factor derived from the width, and hands that factor to the look-and-feel and the
 * knobs. The constrainer keeps the aspect ratio between the size limits, so the height follows the
 * width.
 */
#include "plugin/PluginEditor.h"

#include "plugin/HearingFeed.h"
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "ui/Ink.h"

ZirlinAudioProcessorEditor::ZirlinAudioProcessorEditor (ZirlinAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    zirlin::ui::Ink::registerBundledFonts();

    lookAndFeel = std::make_unique<PaperLookAndFeel>();
    // The destructor clears this pointer before it frees the look-and-feel, so no component is
    // left holding a dangling one.
    setLookAndFeel (lookAndFeel.get());
    setOpaque (true);

    drawing = std::make_unique<zirlin::ui::VerbDrawing>();
    drawing->setTitle ("A bird at the centre of growing tree rings");
    addAndMakeVisible (*drawing);

    zirlin::HearingFeed::drainEvents (processorRef);
    drawing->onHear = [this] (zirlin::ui::VerbDrawing::Hearing& h) { zirlin::HearingFeed::fill (processorRef, h); };

    // The array's size is also the seven columns that resized() lays out.
    static_assert (std::tuple_size_v<decltype (knobs)> == zirlin::Parameters::count, "a knob for every parameter");
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& row = zirlin::Parameters::table[i];
        knobs[i] = std::make_unique<ParamKnob> (processorRef.parameterStore(), row.id, row.caption);
        auto& knob = *knobs[i];
        addAndMakeVisible (knob);
        // The knob recolours its caption while the pointer is over its dial or value box.
        for (auto* child : knob.getChildren())
            child->addMouseListener (&knob, true);
    }

    // Tab and Shift+Tab walk the seven dials and come round again.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio ((double) defaultWidth / (double) defaultHeight);
    setSize (defaultWidth, defaultHeight);
}

ZirlinAudioProcessorEditor::~ZirlinAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
    // Knobs go first, in reverse order, then the drawing, and the look-and-feel they use goes
    // last.
    for (auto it = knobs.rbegin(); it != knobs.rend(); ++it)
        it->reset();
    drawing.reset();
    lookAndFeel.reset();
}

void ZirlinAudioProcessorEditor::resized()
{
    using juce::roundToInt;
    const int W = getWidth(), H = getHeight();
    // Width alone sets the scale. At 1320 pixels wide, s = 1.5, so pad becomes 21 and mx becomes
    // 42.
    const float s = (float) W / (float) defaultWidth;
    lookAndFeel->scale = s;

    const int pad = roundToInt (14.0f * s), mx = roundToInt (28.0f * s), kx = roundToInt (4.0f * s);
    const int availH = std::max (0, H - 2 * pad);
    // At the default 880×580: availH = 552, dh = 370, availW = 824, and dw = min(824, round(370 ×
    // 1.1298702)) = 418.
    const int dh = std::min (availH, roundToInt (370.0f * s));
    const int availW = std::max (0, W - 2 * mx);
    const int dw = std::min (availW, roundToInt ((float) dh * drawingAspect));

    drawing->setBounds (mx, pad, dw, dh);
    // The title fills the strip to the right of the drawing, 406 wide at the default size.
    titleArea = { (float) (mx + dw), (float) pad, (float) (availW - dw), std::max (36.0f * s, 0.0f) };

    // At the default size: gap = 14, y = 398, kh = 168, col = 824 / 7 = 117 and kw = 109.
    const int gap = std::min (availH - dh, pad);
    const int y = pad + dh + gap;
    const int kh = std::max (0, availH - dh - gap);
    const int col = availW / 7;
    const int kw = std::max (0, col - 2 * kx);
    for (int i = 0; i < 7; ++i)
    {
        knobs[(size_t) i]->scale = s;
        knobs[(size_t) i]->setBounds (mx + kx + i * col, y, kw, kh);
    }
    repaint();
}

void ZirlinAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (zirlin::ui::Ink::paper);
    g.setColour (zirlin::ui::Ink::ink);
    // The font size follows the width, 30 at the default.
    g.setFont (zirlin::ui::Ink::serif ((float) getWidth() / (float) defaultWidth * 30.0f, false));
    g.drawText ("zirlin-verb", titleArea, juce::Justification::topRight, false);
}
