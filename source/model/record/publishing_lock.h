#pragma once

// The locks under which playback values are published (the project record's, the pad sample
// table's) count their holds on each thread: the outermost hold, as it ends, waits for the readers
// ahead of the voices to read the jump points its thread published and lets them take effect
// (pad_playback.h), where no lock that they take is held.

#include <mutex>

namespace mirra
{

// This thread took such a lock (once more) / let go of it (after the unlock).
void RecordLockEntered() noexcept;
void RecordLockLeft() noexcept;

// Holds such a lock for a scope (Thread: any).
class ScopedPublishingLock
{
public:
    explicit ScopedPublishingLock (std::recursive_mutex& toHold) : lock (toHold)
    {
        lock.lock();
        RecordLockEntered();
    }
    ~ScopedPublishingLock()
    {
        lock.unlock();
        RecordLockLeft();
    }
    ScopedPublishingLock (const ScopedPublishingLock&) = delete;
    ScopedPublishingLock& operator= (const ScopedPublishingLock&) = delete;

private:
    std::recursive_mutex& lock;
};

} // namespace mirra
