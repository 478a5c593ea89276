// The engine's two builds (baseline x86-64 and x86-64-v3) give the same bits, an
// old processor runs the baseline one and gets the same output as this machine,
// and nothing but the sealed x86-64-v3 build (and the drawing's "...Wide" leaves,
// chosen at run time) uses instructions an old processor lacks.
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/CpuDispatch.h"
#include "support/TestProcess.h"

using zirlin::test::commandOutput;
namespace cpu = zirlin::dsp::cpu;

namespace
{
// One second of the fingerprint's script: every rate, layout and block size, and knobs
// both holding still and sweeping.
const std::string fingerprint = std::string (ZIRLIN_FINGERPRINT_TOOL) + " 1";

/** The fingerprint's output split into its first line (the build that ran) and the hashes. */
struct Fingerprint
{
    std::string build, hashes;

    explicit Fingerprint (const std::string& output)
    {
        const auto end = output.find ('\n');
        build = output.substr (0, end);
        hashes = end == std::string::npos ? std::string() : output.substr (end + 1);
    }
};

bool hasProgram (const std::string& name)
{
    return ! commandOutput ("command -v " + name).empty();
}
} // namespace

TEST (CpuBuilds, BothBuildsGiveTheSameBits)
{
    if (! cpu::hasAvx2Build())
        GTEST_SKIP() << "this processor runs only the baseline build";
    EXPECT_EQ (cpu::activeBuild(), cpu::Build::avx2) << "the faster build was not chosen";

    const Fingerprint fast (commandOutput (fingerprint + " --build avx2"));
    const Fingerprint baseline (commandOutput (fingerprint + " --build baseline"));
    EXPECT_EQ (fast.build, "build avx2");
    EXPECT_EQ (baseline.build, "build baseline");
    ASSERT_NE (fast.hashes.find ("all "), std::string::npos) << fast.hashes;
    EXPECT_EQ (baseline.hashes, fast.hashes);
}

TEST (CpuBuilds, AnOldProcessorGivesTheSameBits)
{
    // Nehalem (2008): SSE4.2, no AVX, no FMA. The emulator also makes the C library pick
    // its builds for such a processor, which round differently from its FMA ones.
   #if ZIRLIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime does not run in the emulator";
   #endif
    ASSERT_TRUE (hasProgram ("qemu-x86_64")) << "scripts/install-deps.sh installs qemu-user";
    const Fingerprint here (commandOutput (fingerprint));
    const Fingerprint old (commandOutput ("qemu-x86_64 -cpu Nehalem " + fingerprint + " 2>/dev/null"));
    EXPECT_EQ (old.build, "build baseline");
    ASSERT_NE (here.hashes.find ("all "), std::string::npos) << here.hashes;
    EXPECT_EQ (old.hashes, here.hashes) << "killed by an illegal instruction if empty";
}

namespace
{
/** Instructions beyond x86-64's baseline (SSE2), as objdump names them: anything VEX or
    EVEX encoded (v...), and SSE3 to SSE4.2, POPCNT, LZCNT, MOVBE, BMI and BMI2. TZCNT is
    not among them: compilers write BSF that way, and older processors run it as BSF. */
bool isBeyondBaseline (const std::string& mnemonic)
{
    // Integer instructions, whole (with an operand-size suffix at most): SSE's andnps is not BMI's andn.
    static const std::vector<std::string> words { "lzcnt", "popcnt", "movbe", "andn", "bextr", "blsi", "blsmsk", "blsr",
                                                  "bzhi", "mulx", "pdep", "pext", "rorx", "sarx", "shlx", "shrx" };
    for (const auto& w : words)
        if (mnemonic == w || (mnemonic.size() == w.size() + 1 && mnemonic.compare (0, w.size(), w) == 0
                              && std::string ("wlq").find (mnemonic.back()) != std::string::npos))
            return true;
    static const std::vector<std::string> prefixes {
        "v", "crc32", "pshufb", "palignr", "pabs", "phadd", "phsub", "pmulhrsw", "psign",
        "pmaddubsw", "blendp", "blendvp", "pblend", "roundp", "rounds", "pminsb", "pminsd", "pminuw", "pminud",
        "pmaxsb", "pmaxsd", "pmaxuw", "pmaxud", "pmulld", "pmuldq", "pinsrb", "pinsrd", "pinsrq", "pextrb", "pextrd",
        "pextrq", "ptest", "dpps", "dppd", "insertps", "extractps", "pmovzx", "pmovsx", "packusdw", "pcmpeqq",
        "pcmpgtq", "movntdqa", "mpsadbw", "phminposuw", "pcmpestr", "pcmpistr", "lddqu", "movddup", "haddp", "hsubp",
        "addsubp", "movshdup", "movsldup", "fisttp"
    };
    for (const auto& p : prefixes)
        if (mnemonic.compare (0, p.size(), p) == 0)
            return true;
    return false;
}

bool isPrefix (const std::string& word)
{
    for (const char* p : { "rep", "repz", "repnz", "repne", "lock", "notrack", "bnd", "addr32", "xacquire", "xrelease",
                           "cs", "ds", "es", "fs", "gs", "ss" })
        if (word == p)
            return true;
    return word.rfind ("data", 0) == 0 || word.rfind ("rex", 0) == 0;
}

/** Whether `symbol` is one of the drawing's deliberate leaves for a newer processor: a function
    of zirlin::ui whose name ends in "Wide", built with __attribute__ ((target (...))) and called
    only where __builtin_cpu_supports finds the instructions (VerbDrawing::readFieldWide). */
bool isDrawingWideLeaf (const std::string& symbol)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle (symbol.c_str(), nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr)
        return false;
    std::string name (demangled);
    std::free (demangled);
    name = name.substr (0, name.find ('('));
    const std::string suffix = "Wide";
    return name.rfind ("zirlin::ui::", 0) == 0 && name.size() > suffix.size()
           && name.compare (name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/** Functions of `binary` that use instructions beyond the baseline, with one such instruction each. */
std::vector<std::string> functionsBeyondBaseline (const std::string& binary)
{
    std::vector<std::string> found;
    std::istringstream lines (commandOutput ("objdump -d --no-show-raw-insn " + binary));
    std::string line, function, reported;
    while (std::getline (lines, line))
    {
        if (line.size() > 2 && line.back() == ':' && line.find (" <") != std::string::npos)
        {
            function = line.substr (line.find (" <") + 2, line.size() - line.find (" <") - 4);
            continue;
        }
        const auto tab = line.find (":\t");
        if (tab == std::string::npos || function == reported)
            continue;
        std::istringstream words (line.substr (tab + 2));
        std::string mnemonic;
        while (words >> mnemonic && isPrefix (mnemonic))
        {
        }
        if (isBeyondBaseline (mnemonic))
        {
            found.push_back (function + ": " + mnemonic);
            reported = function;
        }
    }
    return found;
}
} // namespace

TEST (CpuBuilds, OnlyTheSealedBuildUsesNewerInstructions)
{
    ASSERT_TRUE (hasProgram ("objdump"));
    for (const std::string binary : { ZIRLIN_STANDALONE_PATH, ZIRLIN_VST3_BINARY, ZIRLIN_LV2_BINARY, ZIRLIN_RENDER_TOOL })
    {
        SCOPED_TRACE (binary);
        size_t sealed = 0;
        for (const auto& f : functionsBeyondBaseline (binary))
        {
            // The sealed build's functions end in ".avx2" (cmake/ZirlinSealBuild.cmake); its way in
            // runs only where the processor has x86-64-v3.
            if (f.find (".avx2: ") != std::string::npos || f.rfind ("_ZN6zirlin3dsp4avx27process", 0) == 0)
                ++sealed;
            else if (! isDrawingWideLeaf (f.substr (0, f.find (": "))))
                ADD_FAILURE() << f;
        }
        EXPECT_GT (sealed, 0u) << "no x86-64-v3 build in it";
    }
}
