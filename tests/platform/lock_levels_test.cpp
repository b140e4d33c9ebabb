// The levels of the framework's recursive lock that a thread holds: counted exactly (none, one or
// several levels; none while another thread holds it), and let go of together, so another thread
// takes the lock meanwhile, then taken back as they were.
#include "platform/lock_levels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mirra;

namespace
{
// Whether another thread takes the lock within 200 ms (and lets it go at once).
bool AnotherThreadTakesIt (const juce::CriticalSection& lock)
{
    std::atomic<bool> took { false };
    std::thread other (
        [&]
        {
            for (int i = 0; i < 200 && ! took.load(); ++i)
            {
                if (lock.tryEnter())
                {
                    took = true;
                    lock.exit();
                }
                else
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
    other.join();
    return took.load();
}
} // namespace

TEST (LockLevels, EveryLevelHeldIsLetGoOfTogetherAndTakenBack)
{
    for (int levels = 0; levels <= 3; ++levels)
    {
        SCOPED_TRACE (levels);
        const juce::CriticalSection lock;
        for (int i = 0; i < levels; ++i)
            lock.enter();
        EXPECT_EQ (LockLevelsHeldHere (lock), levels);
        {
            const ScopedUnlockAllLevels unlocked (lock);
            EXPECT_EQ (unlocked.levels(), levels);
            EXPECT_EQ (LockLevelsHeldHere (lock), 0);
            EXPECT_TRUE (AnotherThreadTakesIt (lock));
        }
        EXPECT_EQ (LockLevelsHeldHere (lock), levels);
        EXPECT_EQ (AnotherThreadTakesIt (lock), levels == 0);
        for (int i = 0; i < levels; ++i)
            lock.exit();
        EXPECT_TRUE (AnotherThreadTakesIt (lock));
    }
}

TEST (LockLevels, ALockAnotherThreadHoldsCountsNoneHereAndStaysHeld)
{
    const juce::CriticalSection lock;
    std::atomic<int> step { 0 };
    std::thread holder (
        [&]
        {
            const juce::ScopedLock sl (lock);
            const juce::ScopedLock twice (lock);
            step = 1;
            while (step.load() != 2)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
    while (step.load() != 1)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (LockLevelsHeldHere (lock), 0);
    {
        const ScopedUnlockAllLevels unlocked (lock);
        EXPECT_EQ (unlocked.levels(), 0);
    }
    EXPECT_FALSE (lock.tryEnter()) << "the other thread's hold was let go";
    step = 2;
    holder.join();
}
