#pragma once

// The scoped hold of the locks under which playback values are published (the project record's,
// the pad sample table's, which is the same lock). Letting go of it waits for nothing: a moved jump
// point takes effect for the voices where their frames are read (pad_playback.h).

#include <mutex>

namespace mirra
{

// Holds such a lock for a scope (Thread: any).
class ScopedPublishingLock
{
public:
    explicit ScopedPublishingLock (std::recursive_mutex& toHold) : lock (toHold) { lock.lock(); }
    ~ScopedPublishingLock() { lock.unlock(); }
    ScopedPublishingLock (const ScopedPublishingLock&) = delete;
    ScopedPublishingLock& operator= (const ScopedPublishingLock&) = delete;

private:
    std::recursive_mutex& lock;
};

} // namespace mirra
