#pragma once

// The levels of a framework lock (juce::CriticalSection, a recursive mutex) that the calling thread
// holds, let go of together and taken back together. A thread that waits for another thread which
// needs the lock lets go of every level it holds, not one: a caller may have taken it more than
// once (a host around its own call, then the framework's wrapper around processBlock), and one
// level let go would leave the other thread waiting on the lock for as long as this one waits.
//
// The framework gives no count of a recursive lock's levels; on Linux its lock is the C library's
// recursive mutex, whose owner and count the library keeps in the mutex itself (glibc's layout, the
// one the program is built against: lock_levels_test checks it holds).

#include <juce_core/juce_core.h>

namespace mirra
{

// The levels of `lock` the calling thread holds now (0 when another thread holds it, or nobody).
int LockLevelsHeldHere (const juce::CriticalSection& lock) noexcept;

// Lets go of every level of `lock` the calling thread holds (none: nothing happens) and takes
// them all back when it goes.
class ScopedUnlockAllLevels
{
public:
    explicit ScopedUnlockAllLevels (const juce::CriticalSection& lock) noexcept;
    ~ScopedUnlockAllLevels();

    // The levels it let go of.
    int levels() const noexcept { return held; }

    ScopedUnlockAllLevels (const ScopedUnlockAllLevels&) = delete;
    ScopedUnlockAllLevels& operator= (const ScopedUnlockAllLevels&) = delete;

private:
    const juce::CriticalSection& lock;
    int held = 0;
};

} // namespace mirra
