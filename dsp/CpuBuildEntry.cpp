// The way into one build of dsp/: a function in a namespace named after the build
// (ZIRLIN_DSP_BUILD, baseline or avx2, set by cmake/ZirlinDsp.cmake). It is the
// only symbol the x86-64-v3 build shows the rest of the program.
#include "dsp/CpuDispatch.h"
#include "dsp/Engine.h"

namespace zirlin::dsp::ZIRLIN_DSP_BUILD
{
void process (Engine& engine, float* left, float* right, int numSamples) noexcept
{
    engine.processInThisBuild (left, right, numSamples);
}
} // namespace zirlin::dsp::ZIRLIN_DSP_BUILD
