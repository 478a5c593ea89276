// The seven raw parameter values read together, in parameter order.
#pragma once

struct ParameterSnapshot
{
    float space = 0.0f;
    float decay = 0.0f;
    float tone = 0.0f;
    float birds = 0.0f;
    float chatter = 0.0f;
    float sensitivity = 0.0f;
    float mix = 0.0f;
};
