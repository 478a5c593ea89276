// The counting hooks. Each forwards to glibc's own entry point (__libc_malloc
// and friends, the next pthread_mutex_lock) and, when the calling thread has a
// Scope open, counts the call. Thread-local state in the executable needs no
// allocation to reach, so the hooks never recurse.
#include "tools/rtaudit/RealtimeAudit.h"

#include <cerrno>
#include <cstddef>
#include <new>

#if ZIRLIN_RTAUDIT_HOOKS
 #include <dlfcn.h>
 #include <pthread.h>

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}
#endif

namespace zirlin::rtaudit
{
namespace
{
thread_local Counts* current = nullptr;

inline void countAllocation() { if (current != nullptr) ++current->allocations; }
inline void countDeallocation (void* p) { if (current != nullptr && p != nullptr) ++current->deallocations; }
} // namespace

Counts Counts::operator- (const Counts& earlier) const
{
    return { allocations - earlier.allocations, deallocations - earlier.deallocations,
             locks - earlier.locks, contendedLocks - earlier.contendedLocks };
}

Scope::Scope() { current = &totals; }
Scope::~Scope() { current = nullptr; }

#if ZIRLIN_RTAUDIT_HOOKS
bool available() { return true; }

namespace
{
using MutexFunction = int (*) (pthread_mutex_t*);

// Resolved without a guarded static: the guard itself could come back here.
// Two threads resolving at once store the same pointer.
MutexFunction nextLock = nullptr;

MutexFunction nextMutexLock()
{
    if (nextLock == nullptr)
        nextLock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return nextLock;
}

void* alignedAllocation (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}
} // namespace
} // namespace zirlin::rtaudit

using namespace zirlin::rtaudit;

extern "C"
{
void* malloc (std::size_t size) { countAllocation(); return __libc_malloc (size); }
void* calloc (std::size_t n, std::size_t size) { countAllocation(); return __libc_calloc (n, size); }
void* realloc (void* p, std::size_t size) { countAllocation(); return __libc_realloc (p, size); }
void free (void* p) { countDeallocation (p); __libc_free (p); }
void* memalign (std::size_t alignment, std::size_t size) { return alignedAllocation (alignment, size); }
void* aligned_alloc (std::size_t alignment, std::size_t size) { return alignedAllocation (alignment, size); }

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = alignedAllocation (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (current != nullptr)
    {
        ++current->locks;
        // Trying first tells a free mutex from one another thread holds, without changing what the caller gets.
        if (pthread_mutex_trylock (mutex) == 0)
            return 0;
        ++current->contendedLocks;
    }
    return nextMutexLock() (mutex);
}
}

namespace
{
void* newOrThrow (std::size_t size)
{
    countAllocation();
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* alignedNewOrThrow (std::size_t size, std::align_val_t alignment)
{
    countAllocation();
    if (void* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) { countDeallocation (p); __libc_free (p); }
} // namespace

void* operator new (std::size_t size) { return newOrThrow (size); }
void* operator new[] (std::size_t size) { return newOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { countAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { countAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { return alignedNewOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return alignedNewOrThrow (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_memalign (static_cast<std::size_t> (a), size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_memalign (static_cast<std::size_t> (a), size == 0 ? 1 : size);
}
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }

#else
bool available() { return false; }
} // namespace zirlin::rtaudit
#endif
