// Counts heap and mutex traffic on one thread, so a test or tool can prove an
// audio callback neither allocates nor locks. The counting hooks replace the
// process's allocator entry points and pthread_mutex_lock (calls made from a
// loaded plug-in resolve to them too); they are compiled out under sanitizers,
// which bring allocators of their own.
#pragma once

#include <cstdint>

namespace zirlin::rtaudit
{
struct Counts
{
    std::uint64_t allocations = 0;   // operator new, malloc, calloc, realloc, aligned forms
    std::uint64_t deallocations = 0; // operator delete, free
    std::uint64_t locks = 0;         // pthread_mutex_lock calls
    std::uint64_t contendedLocks = 0; // of which the mutex was held by another thread

    bool clean() const { return allocations == 0 && deallocations == 0 && locks == 0; }
    Counts operator- (const Counts& earlier) const;
};

/** False when the hooks are compiled out (sanitizer builds): every count stays 0. */
bool available();

/** Counts this thread's calls while alive. Scopes do not nest. */
class Scope
{
public:
    Scope();
    ~Scope();
    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

    /** Totals so far; reading them neither allocates nor locks. */
    Counts counts() const { return totals; }

private:
    Counts totals;
};
} // namespace zirlin::rtaudit
