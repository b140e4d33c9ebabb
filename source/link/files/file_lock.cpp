/*
 * Implements the re-entrant FileLock. Each thread gets its own id from a shared counter. enter
 * takes the platform mutex only when the caller is not already the owner, and leave frees it when
 * the nesting count reaches zero.
 */
#include "link/files/file_lock.h"

namespace mirra
{

// ---------------------------------------------------------------------------------------------
// FileLock

namespace
{
uint64_t callerThreadId()
{
    static std::atomic<uint64_t> next { 1 };
    thread_local const uint64_t id = next.fetch_add (1);
    return id;
}
} // namespace

void FileLockType::enter()
{
    const uint64_t me = callerThreadId();
    if (owner.load() != me)
    {
        if (const EntryObserver observer = entryObserver.load())
            observer();
        // A blocked caller is counted in waiting for as long as it is blocked.
        if (! platformLock.try_lock())
        {
            ++waiting;
            platformLock.lock();
            --waiting;
        }
        owner.store (me);
    }
    ++count;
}

void FileLockType::leave()
{
    if (--count <= 0)
    {
        count = 0;
        owner.store (~uint64_t { 0 });
        platformLock.unlock();
    }
}

bool FileLockType::heldByCaller() const
{
    return owner.load() == callerThreadId();
}

} // namespace mirra
