// The ink knob: grain cloud, stir and dry animation, and painting.
#include "ui/InkKnob.h"

#include <cmath>

#include "ui/Ink.h"

namespace zirlin::ui
{
InkKnob::InkKnob()
{
    // Marks the start of the grace period; valueChanged does not stir for graceMs after this
    // moment.
    createdMs = nowMs();
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // 288° of travel from lower left through the top to lower right.
    setRotaryParameters (juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, true);
    setOpaque (true);
    setWantsKeyboardFocus (true);

    // Every knob of the process gets its own reproducible cloud.
    static int instances = 0;
    ++instances;
    // The counter is per process and never reset, so the nth knob built in a process always gets
    // the same seed, and therefore the same cloud.
    seed = (uint32_t) instances * 0x9E3779B9u;

    // Building the grains advances seed, and advance continues drawing drift from the same state
    // afterwards.
    grains.reserve ((size_t) grainCount);
    for (int i = 0; i < grainCount; ++i)
        grains.push_back (makeGrain (seed));
}

InkKnob::~InkKnob()
{
    stopTimer();
}

// Each call adds a fixed increment to the state and mixes the result into 32 bits; dividing by
// 2^32 maps those bits onto 0 … 1.
float InkKnob::draw (uint32_t& state) noexcept
{
    state += 0x6D2B79F5u;
    uint32_t t = state;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    t ^= t >> 14;
    return (float) ((double) t / 4294967296.0);
}

InkKnob::Grain InkKnob::makeGrain (uint32_t& state) noexcept
{
    const float u1 = draw (state), u2 = draw (state), u3 = draw (state);
    const float u4 = draw (state), u5 = draw (state), u6 = draw (state);
    // at is uniform over 0 … 1. The offset is two uniform draws summed minus 1, which is
    // triangular, then scaled by 0.16. Size falls in 0.7 … 1.05. Response is 0.03 plus a product
    // of two draws times 0.16, so 0.03 … 0.19 s, skewed towards short. Load and both drifts start
    // at 0.
    return { u1, (u2 + u3 - 1.0f) * 0.16f, 0.7f + 0.35f * u4, 0.03f + (0.16f * u5) * u6, 0.0f, 0.0f, 0.0f };
}

double InkKnob::nowMs() const
{
    return juce::Time::getMillisecondCounterHiRes();
}

float InkKnob::proportion()
{
    return (float) valueToProportionOfLength (getValue());
}

void InkKnob::valueChanged()
{
    const float p = proportion();
    const float old = lastProportion;
    lastProportion = p;

    const double now = nowMs();
    // Within graceMs after construction a change only repaints; it neither stirs the ink nor
    // starts the timer.
    if (now - createdMs >= graceMs)
    {
        // Each change adds 0.35 plus 12 times the distance moved, with the total capped at 1. A 5
        // % turn from rest adds 0.35 + 0.6 = 0.95.
        stir = std::min (1.0f, stir + 0.35f + 12.0f * std::abs (p - old));
        lastChangeMs = now;
        if (! isTimerRunning())
        {
            // Resetting lastTickMs here makes the first tick measure its dt from this change, not
            // from a stale earlier tick.
            lastTickMs = now;
            startTimer (tickMs);
        }
    }
    repaint();
}

void InkKnob::timerCallback()
{
    const double now = nowMs();
    // dt is clamped to 0 … 0.05 s, so a late tick advances the ink by at most one bounded step.
    const auto dt = juce::jlimit (0.0f, maxStepSeconds, (float) ((now - lastTickMs) / 1000.0));
    lastTickMs = now;
    advance (dt);
}

void InkKnob::advance (float dt)
{
    // While the user keeps turning, the stir holds.
    if (nowMs() - lastChangeMs >= holdMs)
        stir *= std::exp (-dt / dryingSeconds);

    // reach grows from 0.12 at the bottom of the travel to 0.62 at the top, so the ink trails
    // further behind a pointer that is far along.
    const float p = proportion();
    // Read after this tick's decay of stir; together with wet, it decides whether the timer stops.
    const bool keep = stir > 0.01f;
    const float reach = 0.12f + 0.5f * p;
    wet = false;

    for (auto& grain : grains)
    {
        // Strongest just behind the pointer, fading towards the start of the travel;
        // grains ahead of the pointer take none.
        const float behind = p - grain.at;
        // With stir 1, a grain right at the pointer targets 1. A grain one reach behind targets
        // 0.35 + 0.65 / e ≈ 0.59.
        const float target = behind >= 0.0f ? stir * (0.35f + 0.65f * std::exp (-behind / reach)) : 0.0f;
        // Exponential approach using the grain's own time constant. With response 0.1 s and dt
        // 0.016 s, load moves about 15 % of the way to its target each tick.
        grain.load += (target - grain.load) * (1.0f - std::exp (-dt / grain.response));
        // Snapping small loads to zero ends the tail, so wet can become false and the timer can
        // stop.
        if (target < 0.004f && grain.load < 0.004f)
            grain.load = 0.0f;

        const float a = draw (seed) - 0.5f;
        const float b = draw (seed) - 0.5f;
        // A leaky random walk: 80 % of the drift is kept each tick, and the new step is scaled by
        // stir, so drift fades away as stir decays.
        grain.driftRadial = 0.8f * grain.driftRadial + 0.05f * stir * a;
        grain.driftAngle = 0.8f * grain.driftAngle + 0.03f * stir * b;
        wet = wet || grain.load > 0.0f;
    }

    // The timer stops only when stir is under 0.01 and every grain is dry; zeroing stir makes the
    // next change start from nothing.
    if (! keep && ! wet)
    {
        stir = 0.0f;
        stopTimer();
    }
    repaint();
}

void InkKnob::paint (juce::Graphics& g)
{
    g.fillAll (Ink::paper);

    // Uses the layout's slider bounds, so the area of the value box is not painted as dial.
    const auto b = getLookAndFeel().getSliderLayout (*this).sliderBounds.toFloat();
    if (b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
        return;

    const auto rotary = getRotaryParameters();
    const float start = rotary.startAngleRadians;
    const float span = rotary.endAngleRadians - start;
    const float p = proportion();
    const auto c = b.getCentre();
    const float r = 0.4f * std::min (b.getWidth(), b.getHeight());
    // The dial is drawn in the accent colour while hovered, dragged or focused, which is why the
    // mouse and focus handlers repaint.
    const auto colour = isMouseOverOrDragging() || hasKeyboardFocus (false) ? Ink::accent : Ink::ink;

    if (wet)
        paintInk (g, b, r, start, span, p, colour);

    g.setColour (colour);
    juce::Path ring;
    ring.addCentredArc (c.x, c.y, r, r, 0.0f, 0.0f, juce::MathConstants<float>::twoPi, true);
    g.strokePath (ring, juce::PathStrokeType (1.0f));

    const float valueAngle = start + span * p;
    // Nearly at the bottom, the start and end angles almost coincide, so the arc is skipped.
    if (p > 0.001f)
    {
        juce::Path arc;
        arc.addCentredArc (c.x, c.y, r, r, 0.0f, start, valueAngle, true);
        g.strokePath (arc, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Angles are measured clockwise from twelve o'clock, so x uses sin, and y uses −cos because
    // screen y grows downward.
    const juce::Point<float> direction { std::sin (valueAngle), -std::cos (valueAngle) };
    g.drawLine ({ c + direction * (0.16f * r), c + direction * (0.72f * r) }, 1.7f);
    g.fillEllipse (c.x - 1.6f, c.y - 1.6f, 3.2f, 3.2f);
}

void InkKnob::paintInk (juce::Graphics& g, juce::Rectangle<float> b, float r, float start, float span, float p,
                        juce::Colour colour)
{
    // The sheet is sized in physical pixels so that the ink stays sharp on dense displays.
    const float ps = g.getInternalContext().getPhysicalPixelScaleFactor();
    // For example, scale 2 with 60 × 60 bounds gives a 120 × 120 sheet, which is then drawn back
    // stretched into b.
    sheet.setSize (juce::roundToInt (ps * b.getWidth()), juce::roundToInt (ps * b.getHeight()));
    sheet.clear();

    const float cx = 0.5f * (float) sheet.width, cy = 0.5f * (float) sheet.height;
    const float spread = 0.6f + 1.1f * p;
    for (const auto& grain : grains)
    {
        // Grains at or below 0.01 are not stamped, even though advance keeps loads down to 0.004.
        if (grain.load <= 0.01f)
            continue;
        // Distance from the centre grows with load, so a drier grain sits nearer the ring. The
        // spread of the offset widens from 0.6 at the bottom of the travel to 1.7 at the top.
        const float d = r * ps * (1.0f + grain.load * (grain.driftRadial + spread * grain.offset));
        const float theta = start + span * grain.at + grain.load * grain.driftAngle;
        sheet.stamp (cx + d * std::sin (theta), cy - d * std::cos (theta), ps * grain.size);
    }

    const auto& image = sheet.develop (colour);
    if (image.isValid())
        g.drawImage (image, b, juce::RectanglePlacement::stretchToFit);
}

void InkKnob::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    repaint();
}

void InkKnob::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    repaint();
}

bool InkKnob::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Keys with Command, Ctrl or Alt are returned unhandled, so they reach other key listeners.
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const int code = key.getKeyCode();
    // Return is consumed even when the value box is not editable.
    if (code == juce::KeyPress::returnKey)
    {
        if (isTextBoxEditable())
            showTextBox();
        return true;
    }

    const double arrow = mods.isShiftDown() ? fineArrowStep : arrowStep;
    const double now = valueToProportionOfLength (getValue());
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)      moveTo (now + arrow);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey) moveTo (now - arrow);
    else if (code == juce::KeyPress::pageUpKey)                                  moveTo (now + pageStep);
    else if (code == juce::KeyPress::pageDownKey)                                moveTo (now - pageStep);
    else if (code == juce::KeyPress::homeKey)                                    moveTo (0.0);
    else if (code == juce::KeyPress::endKey)                                     moveTo (1.0);
    else return false;
    return true;
}

void InkKnob::moveTo (double targetProportion)
{
    const double now = getValue();
    const double from = valueToProportionOfLength (now);
    // A proportion outside 0 … 1, such as from Page Up near the top, is clamped before it is
    // converted to a value.
    double target = proportionOfLengthToValue (juce::jlimit (0.0, 1.0, targetProportion));
    // On a skewed range a small step near the bottom would round back to where it started:
    // a step always moves at least one interval of the range.
    const double interval = juce::jmax (getInterval(), 0.0);
    // With interval 0.01 at value 0.00, an arrow step whose target rounds back to 0.00 is pushed
    // to 0.01. An interval of 0 leaves the target unchanged.
    if (targetProportion > from && target < now + interval)
        target = now + interval;
    else if (targetProportion < from && target > now - interval)
        target = now - interval;

    // A gesture, so a host records the key press as one edit.
    ScopedDragNotification gesture (*this);
    // Clamped again, because the push by one interval can land outside the range.
    setValue (juce::jlimit (getMinimum(), getMaximum(), target), juce::sendNotificationSync);
}

void InkKnob::focusGained (FocusChangeType)
{
    repaint();
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void InkKnob::focusLost (FocusChangeType)
{
    repaint();
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void InkKnob::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged();
    // Remembers which look-and-feel built the value box, so that parentHierarchyChanged can tell
    // when the inherited one changes.
    boxLookAndFeel = &getLookAndFeel();
    keepFocusOffTheValueBox();
}

void InkKnob::parentHierarchyChanged()
{
    juce::Slider::parentHierarchyChanged();
    // Runs the look-and-feel handling again only when the effective look-and-feel differs, for
    // example after the dial joins an editor that sets its own.
    if (&getLookAndFeel() != boxLookAndFeel)
        lookAndFeelChanged();
}

void InkKnob::enablementChanged()
{
    juce::Slider::enablementChanged();
    keepFocusOffTheValueBox();
}

void InkKnob::keepFocusOffTheValueBox()
{
    // The slider makes its editable value box a tab stop; the dial takes the keyboard
    // and opens the box on Return instead.
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            box->setWantsKeyboardFocus (false);
}
} // namespace zirlin::ui
