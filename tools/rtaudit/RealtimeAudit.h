// Counts heap and mutex traffic on one thread, so a test or tool can prove an
// audio callback neither allocates nor locks. The counting hooks replace the
// process's allocator entry points and pthread_mutex_lock (calls made from a
// loaded plug-in resolve to them too); they are compiled out under sanitizers,
// which bring allocators of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zirlin::rtaudit
{
struct Counts
{
    std::uint64_t allocations = 0;    // operator new, malloc, calloc, realloc, aligned forms
    std::uint64_t deallocations = 0;  // operator delete, free
    std::uint64_t locks = 0;          // pthread_mutex_lock calls
    std::uint64_t contendedLocks = 0; // of which the mutex was held by another thread

    bool clean() const { return allocations == 0 && deallocations == 0 && locks == 0; }
    Counts operator- (const Counts& earlier) const;
};

/** Which callers a Scope counts. */
enum class Callers
{
    all,                  // everything on the thread (the audited code is linked into this executable)
    outsideThisExecutable // only code loaded from elsewhere, such as a plug-in: the host's own calls are not its
};

/** What the hooks write for the thread that has a Scope open. */
struct Record
{
    static constexpr int maxCallers = 32;

    Callers which = Callers::all;
    Counts counts;
    const void* callers[maxCallers] {}; // return addresses of the first counted calls
    char kinds[maxCallers] {};          // 'a'llocation, 'd'eallocation or 'l'ock
    int numCalls = 0;

    bool includes (const void* caller) const;
    void add (char kind, const void* caller)
    {
        if (numCalls < maxCallers) { callers[numCalls] = caller; kinds[numCalls] = kind; }
        ++numCalls;
    }
};

/** False when the hooks are compiled out (sanitizer builds): every count stays 0. */
bool available();

/** "library(symbol+0xoffset)" for a code address, as far as the dynamic linker knows it. */
std::string describe (const void* address);

/** The name of the function containing each code address, read from its
    binary's symbol table with addr2line (so hidden symbols are named too);
    "?" where none is known. Runs a process: never call it on an audio thread. */
std::vector<std::string> functionsAt (const std::vector<const void*>& addresses);

/** Counts this thread's calls while alive. Scopes do not nest. */
class Scope
{
public:
    explicit Scope (Callers = Callers::all);
    ~Scope();
    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

    /** Totals so far; reading them neither allocates nor locks. */
    Counts counts() const { return record.counts; }

    /** What was recorded since the scope opened or was last reset. */
    const Record& recorded() const { return record; }
    void reset();

    /** Where the first counted calls came from, one line each with its kind. */
    std::string callers() const;

private:
    Record record;
};
} // namespace zirlin::rtaudit
