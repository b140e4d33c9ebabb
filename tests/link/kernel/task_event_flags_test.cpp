// Event-flag words: raise, wait, wake and exit, for each kind of waiter.
#include "link/kernel/task_kernel.h"
#include "support/waiter_threads.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace mirra;

using testsupport::Waiter;
using testsupport::WaiterKind;

namespace
{
// Reads the word under its own mutex so that the read does not race a raiser or a waiter.
uint32_t rawFlags (TaskEventFlags& f)
{
    const std::lock_guard<std::mutex> guard (f.lock);
    return f.flags;
}

// WakeMode tells which kind of waiter is registered on the word, and is wakeNobody when there is
// none.
int wakeMode (TaskEventFlags& f)
{
    const std::lock_guard<std::mutex> guard (f.lock);
    return f.WakeMode;
}

// Waits (really sleeping) until the waiter has registered itself on the flag word.
bool waitUntilWaiting (TaskEventFlags& f, int expectedMode)
{
    // Up to 20000 polls of at least 1 ms each, so a waiter that never registers ends in a failure
    // instead of a hang.
    for (int i = 0; i < 20000; ++i)
    {
        if (wakeMode (f) == expectedMode)
            return true;
        juce::Thread::sleep (1);
    }
    return false;
}

// Maps each waiter kind to the wake mode it registers; -1 matches no mode, so an unknown kind
// makes waitUntilWaiting time out.
int modeOf (WaiterKind kind)
{
    switch (kind)
    {
        case WaiterKind::task: return TaskEventFlags::wakeTask;
        case WaiterKind::frameworkThread: return TaskEventFlags::wakeThread;
        case WaiterKind::plainThread: return TaskEventFlags::wakePlain;
    }
    return -1;
}

class EventFlagsByWaiter : public ::testing::TestWithParam<WaiterKind>
{
protected:
    // Every parameterised test starts from a freshly initialised word.
    void SetUp() override { InitEventFlags (flags); }
    TaskEventFlags flags;
};
} // namespace

TEST (TaskEventFlags, RaisedPatternBitsReturnAtOnceAndOnlyThoseAreCleared)
{
    TaskEventFlags f;
    InitEventFlags (f);
    SetEventFlags (f, 0x08);
    SetEventFlags (f, 0x400);
    SetEventFlags (f, 0x10000);

    uint32_t out = 0;
    // Pattern 0x7FF covers 0x08 and 0x400 but not 0x10000, so out is 0x408 and only those two bits
    // are cleared; the wait never blocked, so no waiter stays registered.
    EXPECT_EQ (WaitEventFlags (f, 0x7FF, out), 0);
    EXPECT_EQ (out, 0x408u);
    EXPECT_EQ (rawFlags (f), 0x10000u);
    EXPECT_EQ (wakeMode (f), TaskEventFlags::wakeNobody);
}

TEST (TaskEventFlags, RaisingAnAlreadyRaisedBitIsSeenOnce)
{
    TaskEventFlags f;
    InitEventFlags (f);
    SetEventFlags (f, 0x1);
    // The word is a bit set, not a counter: the second raise is absorbed, and one wait takes the
    // bit and leaves the word at 0.
    SetEventFlags (f, 0x1);

    uint32_t out = 0;
    WaitEventFlags (f, 0x1, out);
    EXPECT_EQ (out, 0x1u);
    EXPECT_EQ (rawFlags (f), 0u);
}

TEST (TaskEventFlags, InitClearsFlagsAndWaiter)
{
    TaskEventFlags f;
    // Bits raised before InitEventFlags show that init clears the flags as well as the wake mode
    // and the waiter pointer.
    SetEventFlags (f, 0xFF);
    InitEventFlags (f);
    EXPECT_EQ (rawFlags (f), 0u);
    EXPECT_EQ (wakeMode (f), TaskEventFlags::wakeNobody);
    EXPECT_EQ (f.waiter, nullptr);
}

TEST_P (EventFlagsByWaiter, RaiseFromAnotherThreadWakesTheBlockedWaiter)
{
    std::atomic<uint32_t> seen { 0 };
    Waiter waiter (GetParam(),
                   [&]
                   {
                       uint32_t out = 0;
                       WaitEventFlags (flags, 0x18, out);
                       seen = out;
                   });

    // Raising only after the waiter has registered makes the test go through the wake-up path
    // rather than the immediate return.
    ASSERT_TRUE (waitUntilWaiting (flags, modeOf (GetParam())));
    SetEventFlags (flags, 0x100); // outside the pattern: the waiter loops back to sleep
    SetEventFlags (flags, 0x10);
    ASSERT_TRUE (waiter.waitFinished());
    EXPECT_EQ (seen.load(), 0x10u);
    // 0x100 was never in a pattern that matched, so it stays raised after the waiter has taken
    // 0x10.
    EXPECT_EQ (rawFlags (flags), 0x100u);
}

// One raise of several bits raises all of them, even when some were raised already, and wakes
// the waiter for the new ones.
TEST_P (EventFlagsByWaiter, MultiBitRaiseRaisesEveryBitAndWakes)
{
    // 0x2 is raised before the wait and lies outside its pattern 0x1, so the waiter still blocks.
    SetEventFlags (flags, 0x2);
    std::atomic<uint32_t> seen { 0 };
    Waiter waiter (GetParam(),
                   [&]
                   {
                       uint32_t out = 0;
                       WaitEventFlags (flags, 0x1, out);
                       seen = out;
                   });

    ASSERT_TRUE (waitUntilWaiting (flags, modeOf (GetParam())));
    // Raises 0x1 and raises 0x2 again; the waiter takes only 0x1, and 0x2 is left in the word.
    SetEventFlags (flags, 0x3);
    ASSERT_TRUE (waiter.waitFinished());
    EXPECT_EQ (seen.load(), 0x1u);
    EXPECT_EQ (rawFlags (flags), 0x2u);
}

// Runs each EventFlagsByWaiter test once per waiter kind, named by waiterKindName.
INSTANTIATE_TEST_SUITE_P (AllWaiters, EventFlagsByWaiter,
                          ::testing::Values (WaiterKind::task, WaiterKind::frameworkThread, WaiterKind::plainThread),
                          [] (const auto& info) { return std::string (testsupport::waiterKindName (info.param)); });

// A task or framework thread that is asked to exit while it waits returns with out = 0.
class EventFlagsExit : public ::testing::TestWithParam<WaiterKind>
{
};

TEST_P (EventFlagsExit, ExitRequestEndsTheWaitWithNothing)
{
    TaskEventFlags f;
    InitEventFlags (f);
    // Starting values of 0xDEAD and 0xFFFF make the expected 0 show that the exit path really
    // wrote out.
    std::atomic<uint32_t> seen { 0xDEAD };
    Waiter waiter (GetParam(),
                   [&]
                   {
                       uint32_t out = 0xFFFF;
                       WaitEventFlags (f, 0x7FF, out);
                       seen = out;
                   });

    ASSERT_TRUE (waitUntilWaiting (f, modeOf (GetParam())));
    waiter.requestExit();
    ASSERT_TRUE (waiter.waitFinished());
    EXPECT_EQ (seen.load(), 0u);
    // An exit deregisters the waiter just as a matching raise does.
    EXPECT_EQ (wakeMode (f), TaskEventFlags::wakeNobody);
}

// Only tasks and framework threads are covered, since requestExit is used only with these two
// kinds here.
INSTANTIATE_TEST_SUITE_P (ThreadsWithExitRequest, EventFlagsExit,
                          ::testing::Values (WaiterKind::task, WaiterKind::frameworkThread),
                          [] (const auto& info) { return std::string (testsupport::waiterKindName (info.param)); });

// Two plain waiters on two different flag words: each raise wakes its own waiter, whatever the
// order in which they went to sleep.
TEST (TaskEventFlags, PlainWaitersOnDifferentWordsAreWokenByTheirOwnRaise)
{
    TaskEventFlags a, b;
    InitEventFlags (a);
    InitEventFlags (b);
    std::atomic<uint32_t> seenA { 0 }, seenB { 0 };
    Waiter waiterA (WaiterKind::plainThread,
                    [&]
                    {
                        uint32_t out = 0;
                        WaitEventFlags (a, 0x1, out);
                        seenA = out;
                    });
    Waiter waiterB (WaiterKind::plainThread,
                    [&]
                    {
                        uint32_t out = 0;
                        WaitEventFlags (b, 0x1, out);
                        seenB = out;
                    });
    ASSERT_TRUE (waitUntilWaiting (a, TaskEventFlags::wakePlain));
    ASSERT_TRUE (waitUntilWaiting (b, TaskEventFlags::wakePlain));

    // Raising b first wakes only waiterB; waiterA stays asleep with seenA at 0 until its own word
    // is raised.
    SetEventFlags (b, 0x1);
    ASSERT_TRUE (waiterB.waitFinished());
    EXPECT_EQ (seenB.load(), 0x1u);
    EXPECT_EQ (seenA.load(), 0u);

    SetEventFlags (a, 0x1);
    ASSERT_TRUE (waiterA.waitFinished());
    EXPECT_EQ (seenA.load(), 0x1u);
}
