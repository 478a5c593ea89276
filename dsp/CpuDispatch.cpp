// Which build of dsp/ the engine runs (see CpuDispatch.h): the x86-64-v3 one where
// the processor has every instruction set that build may use, else the baseline.
// Compiled into the baseline build only.
#include "dsp/CpuDispatch.h"
#include "dsp/Engine.h"

#if ZIRLIN_DSP_AVX2_BUILD
 #include <cpuid.h>
#endif

namespace zirlin::dsp
{
namespace
{
    using Process = void (*) (Engine&, float*, float*, int) noexcept;

    // Starts as the baseline build, which every processor runs, and is moved up once as
    // the library loads, before any audio can run: the audio thread only reads it.
    Process chosen = baseline::process;
    [[maybe_unused]] const bool movedUp = cpu::useBuild (cpu::Build::avx2);

   #if ZIRLIN_DSP_AVX2_BUILD
    bool hasX86_64_v3() noexcept
    {
        unsigned a, b, c, d;
        if (! __get_cpuid (1, &a, &b, &c, &d))
            return false;
        constexpr unsigned fma = 1u << 12, movbe = 1u << 22, osxsave = 1u << 27, avx = 1u << 28, f16c = 1u << 29;
        if ((c & (fma | movbe | osxsave | avx | f16c)) != (fma | movbe | osxsave | avx | f16c))
            return false;
        // The operating system must save the upper halves of the vector registers.
        unsigned xcr0, xcr0High;
        __asm__ ("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
        if ((xcr0 & 0x6u) != 0x6u)
            return false;
        if (! __get_cpuid_count (7, 0, &a, &b, &c, &d))
            return false;
        constexpr unsigned bmi1 = 1u << 3, avx2 = 1u << 5, bmi2 = 1u << 8;
        if ((b & (bmi1 | avx2 | bmi2)) != (bmi1 | avx2 | bmi2))
            return false;
        constexpr unsigned lzcnt = 1u << 5;
        return __get_cpuid (0x80000001, &a, &b, &c, &d) && (c & lzcnt) != 0;
    }
   #endif
} // namespace

namespace cpu
{
    bool hasAvx2Build() noexcept
    {
       #if ZIRLIN_DSP_AVX2_BUILD
        static const bool has = hasX86_64_v3();
        return has;
       #else
        return false;
       #endif
    }

    bool useBuild (Build build) noexcept
    {
        if (build == Build::baseline)
        {
            chosen = baseline::process;
            return true;
        }
       #if ZIRLIN_DSP_AVX2_BUILD
        if (hasAvx2Build())
        {
            chosen = avx2::process;
            return true;
        }
       #endif
        return false;
    }

    Build activeBuild() noexcept { return chosen == baseline::process ? Build::baseline : Build::avx2; }
} // namespace cpu

void Engine::process (float* left, float* right, int numSamples)
{
    chosen (*this, left, right, numSamples);
}
} // namespace zirlin::dsp
