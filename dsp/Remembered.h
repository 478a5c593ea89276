// The last input of a curve and the value it gave. Controls that no knob moves keep their
// transcendental work out of every chunk of a ramp. Inputs are compared by their bits, so
// signed zeros and NaNs give exactly what the curve gives.
#pragma once

#include <cstdint>
#include <cstring>

namespace zirlin::dsp
{
template <typename Value>
class Remembered
{
public:
    template <typename Curve>
    const Value& of (float input, Curve&& curve)
    {
        uint32_t bits;
        std::memcpy (&bits, &input, sizeof bits);
        if (! known || bits != inputBits)
        {
            value = curve (input);
            inputBits = bits;
            known = true;
        }
        return value;
    }

private:
    bool known = false;
    uint32_t inputBits = 0;
    Value value {};
};
} // namespace zirlin::dsp
