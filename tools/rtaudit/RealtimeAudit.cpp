// The counting hooks. Each forwards to glibc's own entry point (__libc_malloc
// and friends, the next pthread_mutex_lock) and, when the calling thread has a
// Scope open, counts the call. Thread-local state in the executable needs no
// allocation to reach, so the hooks never recurse.
#include "tools/rtaudit/RealtimeAudit.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <new>

#include <dlfcn.h>

#if ZIRLIN_RTAUDIT_HOOKS
 #include <pthread.h>

// These are glibc's internal allocator entry points. The hooks call them directly so they reach
// the real allocator instead of calling the overridden names again.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}
#endif

// The executable's own code lies between these two linker-defined symbols.
extern "C" const char __executable_start;
extern "C" const char etext;

namespace zirlin::rtaudit
{
namespace
{
// Holds the open Scope's record for this thread; null means calls on this thread are not counted.
thread_local Record* current = nullptr;
} // namespace

// With Callers::all every call counts. Otherwise only calls whose return address lies outside the
// executable's code range count, such as calls made from shared libraries.
bool Record::includes (const void* caller) const
{
    const auto* p = static_cast<const char*> (caller);
    return which == Callers::all || p < &__executable_start || p >= &etext;
}

// Subtracts field by field, giving the counts between two snapshots.
Counts Counts::operator- (const Counts& earlier) const
{
    return { allocations - earlier.allocations, deallocations - earlier.deallocations,
             locks - earlier.locks, contendedLocks - earlier.contendedLocks };
}

// Points this thread at the new record. The destructor clears the pointer instead of restoring an
// earlier one, so only one Scope per thread counts at a time.
Scope::Scope (Callers which)
{
    record.which = which;
    current = &record;
}
Scope::~Scope() { current = nullptr; }

// Clears the counts and recorded callers, but the Callers choice stays.
void Scope::reset()
{
    record.counts = {};
    record.numCalls = 0;
}

// Formats "file(symbol+0xoffset)" with the offset from the symbol's start. When dladdr finds no
// symbol, it formats "file(+0xoffset)" with the offset from the module base.
std::string describe (const void* address)
{
    Dl_info info {};
    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return "unknown";
    char text[512];
    const auto base = info.dli_sname != nullptr ? info.dli_saddr : info.dli_fbase;
    std::snprintf (text, sizeof (text), "%s(%s+0x%zx)", info.dli_fname, info.dli_sname != nullptr ? info.dli_sname : "",
                   (std::size_t) ((const char*) address - (const char*) base));
    return text;
}

// Runs one addr2line process per address. Entries that dladdr cannot place, or for which addr2line
// prints nothing, stay "?". Only the first output line, the function name from -f, is kept.
std::vector<std::string> functionsAt (const std::vector<const void*>& addresses)
{
    std::vector<std::string> names (addresses.size(), "?");
    for (std::size_t i = 0; i < addresses.size(); ++i)
    {
        Dl_info info {};
        if (dladdr (addresses[i], &info) == 0 || info.dli_fname == nullptr)
            continue;
        char command[1024];
        // A return address points after the call: step back into the calling instruction.
        std::snprintf (command, sizeof (command), "addr2line -f -C -e '%s' 0x%zx", info.dli_fname,
                       (std::size_t) ((const char*) addresses[i] - (const char*) info.dli_fbase) - 1);
        if (FILE* pipe = popen (command, "r"))
        {
            char line[4096];
            if (std::fgets (line, sizeof (line), pipe) != nullptr)
            {
                std::string name (line);
                while (! name.empty() && (name.back() == '\n' || name.back() == '\r'))
                    name.pop_back();
                names[i] = name;
            }
            pclose (pipe);
        }
    }
    return names;
}

std::string Scope::callers() const
{
    std::string text;
    // numCalls can exceed maxCallers, so the listing stops at the stored entries. Kind letters
    // come from the counted field's first letter ('a' for allocations, 'd' for deallocations) or
    // 'l' for locks.
    for (int i = 0; i < record.numCalls && i < Record::maxCallers; ++i)
        text += std::string ("  ") + (record.kinds[i] == 'a' ? "allocation   " : record.kinds[i] == 'd' ? "deallocation " : "lock         ")
              + describe (record.callers[i]) + "\n";
    return text;
}
} // namespace zirlin::rtaudit

#if ZIRLIN_RTAUDIT_HOOKS
bool zirlin::rtaudit::available() { return true; }

namespace
{
using zirlin::rtaudit::current;
using MutexFunction = int (*) (pthread_mutex_t*);

// Resolved without a guarded static: the guard itself could come back here.
// Two threads resolving at once store the same pointer.
MutexFunction nextLock = nullptr;

// A macro, so the address taken is the hook's own return address.
#define ZIRLIN_COUNT(field) \
    if (current != nullptr && current->includes (__builtin_return_address (0))) \
    { ++current->counts.field; current->add (#field[0], __builtin_return_address (0)); }

// A size of 0 becomes 1, because a null from __libc_malloc(0) would otherwise be turned into
// bad_alloc by orThrow.
void* allocate (std::size_t size) { return __libc_malloc (size == 0 ? 1 : size); }
void* allocateAligned (std::size_t alignment, std::size_t size) { return __libc_memalign (alignment, size == 0 ? 1 : size); }

// The throwing forms of new pass their result through here, while the nothrow forms return null as
// is.
void* orThrow (void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

extern "C"
{
// Each C allocator entry counts the call first and then forwards to the __libc_ function of the
// same kind. realloc counts as one allocation.
void* malloc (std::size_t size) { ZIRLIN_COUNT (allocations) return __libc_malloc (size); }
void* calloc (std::size_t n, std::size_t size) { ZIRLIN_COUNT (allocations) return __libc_calloc (n, size); }
void* realloc (void* p, std::size_t size) { ZIRLIN_COUNT (allocations) return __libc_realloc (p, size); }
// free(nullptr) is not counted, but it is still forwarded.
void free (void* p) { if (p != nullptr) { ZIRLIN_COUNT (deallocations) } __libc_free (p); }
void* memalign (std::size_t alignment, std::size_t size) { ZIRLIN_COUNT (allocations) return __libc_memalign (alignment, size); }
// aligned_alloc is served by __libc_memalign.
void* aligned_alloc (std::size_t alignment, std::size_t size) { ZIRLIN_COUNT (allocations) return __libc_memalign (alignment, size); }

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    // The call is counted before the alignment check, so a rejected request still counts. For
    // example, alignment 24 fails the power-of-two test and returns EINVAL.
    ZIRLIN_COUNT (allocations)
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (current != nullptr && current->includes (__builtin_return_address (0)))
    {
        ++current->counts.locks;
        current->add ('l', __builtin_return_address (0));
        // Trying first tells a free mutex from one another thread holds, without changing what the caller gets.
        if (pthread_mutex_trylock (mutex) == 0)
            return 0;
        // Reached only when trylock failed; the caller then blocks in the real lock below.
        ++current->counts.contendedLocks;
    }
    // Resolved with RTLD_NEXT on first use, so the call goes to the next pthread_mutex_lock in
    // symbol lookup order rather than back into this hook.
    if (nextLock == nullptr)
        nextLock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return nextLock (mutex);
}
}

// All eight new forms count one allocation and go through allocate or allocateAligned, so a zero
// size is raised to 1.
void* operator new (std::size_t size) { ZIRLIN_COUNT (allocations) return orThrow (allocate (size)); }
void* operator new[] (std::size_t size) { ZIRLIN_COUNT (allocations) return orThrow (allocate (size)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { ZIRLIN_COUNT (allocations) return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { ZIRLIN_COUNT (allocations) return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { ZIRLIN_COUNT (allocations) return orThrow (allocateAligned ((std::size_t) a, size)); }
void* operator new[] (std::size_t size, std::align_val_t a) { ZIRLIN_COUNT (allocations) return orThrow (allocateAligned ((std::size_t) a, size)); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { ZIRLIN_COUNT (allocations) return allocateAligned ((std::size_t) a, size); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { ZIRLIN_COUNT (allocations) return allocateAligned ((std::size_t) a, size); }

// Every delete form is handled the same way: null pointers are not counted, and all memory goes
// back through __libc_free, including aligned blocks from __libc_memalign.
#define ZIRLIN_RELEASE if (p != nullptr) { ZIRLIN_COUNT (deallocations) } __libc_free (p);
void operator delete (void* p) noexcept { ZIRLIN_RELEASE }
void operator delete[] (void* p) noexcept { ZIRLIN_RELEASE }
void operator delete (void* p, std::size_t) noexcept { ZIRLIN_RELEASE }
void operator delete[] (void* p, std::size_t) noexcept { ZIRLIN_RELEASE }
void operator delete (void* p, const std::nothrow_t&) noexcept { ZIRLIN_RELEASE }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { ZIRLIN_RELEASE }
void operator delete (void* p, std::align_val_t) noexcept { ZIRLIN_RELEASE }
void operator delete[] (void* p, std::align_val_t) noexcept { ZIRLIN_RELEASE }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { ZIRLIN_RELEASE }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { ZIRLIN_RELEASE }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { ZIRLIN_RELEASE }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { ZIRLIN_RELEASE }

#else
// Without the hooks no call is counted, and available reports false.
bool zirlin::rtaudit::available() { return false; }
#endif
