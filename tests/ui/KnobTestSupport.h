// Shared by the knob suites: the value box a slider made for itself.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zirlin::test
{
inline juce::Label* valueBox (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace zirlin::test
