// The rotary dial of every parameter: a thin ink ring with a value arc and a
// pointer, around which a cloud of grains bleeds ink while the knob is turned
// and dries away when the hand stops.
#pragma once

#include <cstdint>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/InkSheet.h"

namespace zirlin::ui
{
class InkKnob : public juce::Slider, public juce::Timer
{
public:
    struct Grain
    {
        float at;           ///< position along the travel, 0 … 1
        float offset;       ///< radial offset factor, triangular in (−0.16, 0.16)
        float size;         ///< stamp size factor
        float response;     ///< time constant of the grain's ink, seconds
        float load;         ///< ink held, 0 … 1
        float driftRadial;  ///< random walk added to the radial offset
        float driftAngle;   ///< random walk of the angle, radians, scaled by load
    };

    static constexpr int grainCount = 900;
    static constexpr int tickMs = 16;
    /** Values set while the editor opens (initial value, restored state) do not stir. */
    static constexpr double graceMs = 300.0;
    /** The ink keeps its strength this long after the last change. */
    static constexpr double holdMs = 90.0;
    static constexpr float dryingSeconds = 0.18f;
    /** A stalled tick advances the ink by no more than this. */
    static constexpr float maxStepSeconds = 0.05f;

    InkKnob();
    ~InkKnob() override;

    void valueChanged() override;
    void timerCallback() override;
    /** One animation step of `dt` seconds. */
    void advance (float dt);
    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    /** Arrows step 1 % of the travel (0.1 % with Shift), Page Up/Down 10 %, Home/End go
        to the ends; Return opens the value box for typing. */
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    /** The keyboard walks the dials, not their value boxes. */
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    /** A dial made before it joined its editor built its value box with the default
        look-and-feel; the editor's builds it again. */
    void parentHierarchyChanged() override;

    static constexpr double arrowStep = 0.01, fineArrowStep = 0.001, pageStep = 0.1;

    /** Draws from the knob's mulberry32 generator over `state`. */
    static float draw (uint32_t& state) noexcept;
    static Grain makeGrain (uint32_t& state) noexcept;

    // Animation state, readable so that it can be inspected.
    std::vector<Grain> grains;
    InkSheet sheet;
    uint32_t seed = 0;
    bool wet = false;
    double createdMs = 0.0;
    float stir = 0.0f;
    float lastProportion = 0.0f;
    double lastTickMs = 0.0;
    double lastChangeMs = 0.0;

protected:
    /** The clock the timing rules read, in milliseconds. */
    virtual double nowMs() const;

private:
    float proportion();
    /** Moves the value to a proportion of the travel, at least one step of the range towards it. */
    void moveTo (double targetProportion);
    void keepFocusOffTheValueBox();

    const juce::LookAndFeel* boxLookAndFeel = nullptr;
    void paintInk (juce::Graphics&, juce::Rectangle<float> bounds, float radius, float start, float span, float p,
                   juce::Colour colour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InkKnob)
};
} // namespace zirlin::ui
