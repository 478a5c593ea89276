// How long the effect keeps sounding after its input stops.
#pragma once

#include "plugin/ParameterSnapshot.h"

namespace zirlin
{
/** Decay time plus pre-delay plus 0.4 s of diffusion and release. */
float tailLengthSeconds (const ParameterSnapshot& s);
}
