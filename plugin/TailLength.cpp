#include "plugin/TailLength.h"

#include <cmath>

namespace zirlin
{
namespace
{
    // NaN-safe clamp: a value that is not above the floor is the floor.
    float limit (float x, float lo, float hi) { return ! (x > lo) ? lo : (x > hi ? hi : x); }
}

float tailLengthSeconds (const ParameterSnapshot& p)
{
    const float s = limit (p.space, 0.0f, 1.0f);
    const float preDelayMs = s < 0.5f ? 2.0f * std::pow (9.0f, 2.0f * s)
                                      : 18.0f * std::pow (3.3333333f, 2.0f * s - 1.0f);
    const float decay = limit (p.decay, 0.2f, 12.0f);
    return std::fma (0.001f, preDelayMs, decay) + 0.4f;
}
}
