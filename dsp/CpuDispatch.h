// On x86-64, dsp/ is compiled twice: for the baseline instruction set every 64-bit
// PC runs, and for x86-64-v3 (AVX2, FMA, BMI2...). The engine's processing is the
// one way into either build; CpuDispatch.cpp picks the build once, as the library
// loads. Both builds do the same arithmetic, fused multiply-adds included, so they
// give the same bits; the faster one runs wherever the processor has it.
#pragma once

namespace zirlin::dsp
{
class Engine;

namespace cpu
{
    enum class Build { baseline, avx2 };

    /** The build Engine::process runs. */
    Build activeBuild() noexcept;
    /** Whether this processor, and its operating system, can run the x86-64-v3 build. */
    bool hasAvx2Build() noexcept;
    /** Makes Engine::process run `build` from now on, so that tests and benchmarks can compare
        the builds on one machine; false, changing nothing, for a build this processor cannot
        run. Never while audio runs. */
    bool useBuild (Build build) noexcept;
} // namespace cpu

// Each build's way in, named after its build (CpuBuildEntry.cpp).
namespace baseline
{
    void process (Engine& engine, float* left, float* right, int numSamples) noexcept;
}
namespace avx2
{
    void process (Engine& engine, float* left, float* right, int numSamples) noexcept;
}
} // namespace zirlin::dsp
