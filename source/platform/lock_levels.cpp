#include "platform/lock_levels.h"

#include <pthread.h>
#include <unistd.h>

namespace mirra
{

// The framework's lock on Linux is one pthread mutex (recursive, priority-inheriting) and nothing
// else.
static_assert (sizeof (juce::CriticalSection) == sizeof (pthread_mutex_t),
               "juce::CriticalSection is a pthread mutex on this platform");

int LockLevelsHeldHere (const juce::CriticalSection& lock) noexcept
{
    // glibc records the owning thread's id in __owner and the recursion count in __count; only the
    // owner writes either while it holds the mutex, so the owner reads its own count safely. (Read
    // as an atomic: another thread may take the mutex meanwhile, which never makes it this one's.)
    auto& data = reinterpret_cast<const pthread_mutex_t&> (lock).__data;
    if (__atomic_load_n (&data.__owner, __ATOMIC_RELAXED) != (int) gettid())
        return 0;
    return (int) __atomic_load_n (&data.__count, __ATOMIC_RELAXED);
}

ScopedUnlockAllLevels::ScopedUnlockAllLevels (const juce::CriticalSection& l) noexcept
    : lock (l), held (LockLevelsHeldHere (l))
{
    for (int i = 0; i < held; ++i)
        lock.exit();
}

ScopedUnlockAllLevels::~ScopedUnlockAllLevels()
{
    for (int i = 0; i < held; ++i)
        lock.enter();
}

} // namespace mirra
