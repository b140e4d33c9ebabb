// TaskDelay and TaskGetTick, on the real clock and on a virtual one.
#include "link/kernel/task_kernel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mirra;

namespace
{
// Installs the clock for the scope and puts the real clock back with nullptr on exit, so a failed
// assertion cannot leave virtual time in place for later tests.
struct ClockScope
{
    explicit ClockScope (TaskClock& c) { TaskSetClock (&c); }
    ~ClockScope() { TaskSetClock (nullptr); }
};
} // namespace

TEST (TaskClock, RealDelayWaitsAtLeastItsTime)
{
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    // A delay returns 0, and even 1 ms must really elapse on the high-resolution counter.
    EXPECT_EQ (TaskDelay (1), 0);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - t0, 1.0);

    const auto t1 = juce::Time::getMillisecondCounterHiRes();
    TaskDelay (20);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - t1, 20.0);
}

TEST (TaskClock, RealTickIsTheFrameworkMillisecondCounter)
{
    const uint64_t before = juce::Time::getMillisecondCounter();
    uint64_t tick = 0;
    EXPECT_EQ (TaskGetTick (tick), 0);
    const uint64_t after = juce::Time::getMillisecondCounter();
    EXPECT_LE (before, tick);
    EXPECT_LE (tick, after);
    // The tick is the 32-bit millisecond counter widened to 64 bits, so it never exceeds
    // 0xFFFFFFFF.
    EXPECT_LE (tick, 0xFFFFFFFFull);
}

// Virtual time: delays move the tick forward without sleeping, so a 1 ms polling loop against a
// budget runs at once; a delay of 0 moves nothing.
TEST (TaskClock, VirtualClockDrivesDelayAndTick)
{
    // Virtual time starts at 1000; onDelay receives the tick after each nonzero delay has moved
    // it.
    VirtualTaskClock clock (1000);
    std::vector<uint64_t> seen;
    clock.onDelay = [&] (uint64_t now) { seen.push_back (now); };
    ClockScope scope (clock);

    uint64_t tick = 0;
    TaskGetTick (tick);
    EXPECT_EQ (tick, 1000u);

    TaskDelay (0);
    TaskGetTick (tick);
    EXPECT_EQ (tick, 1000u);
    EXPECT_TRUE (seen.empty());

    int polls = 0;
    for (; polls < 2000; ++polls) // a reply wait of 2000 one-millisecond steps
        TaskDelay (1);
    TaskGetTick (tick);
    // 2000 one-millisecond delays take the tick from 1000 to 3000; the first callback sees 1001,
    // so each callback runs after the advance.
    EXPECT_EQ (tick, 3000u);
    ASSERT_EQ (seen.size(), 2000u);
    EXPECT_EQ (seen.front(), 1001u);
    EXPECT_EQ (seen.back(), 3000u);

    // advance moves the tick without a delay: 3000 + 100 = 3100.
    clock.advance (100);
    TaskGetTick (tick);
    EXPECT_EQ (tick, 3100u);
}

TEST (TaskClock, RestoringTheRealClock)
{
    {
        VirtualTaskClock clock (5);
        ClockScope scope (clock);
        uint64_t tick = 0;
        TaskGetTick (tick);
        EXPECT_EQ (tick, 5u);
    }
    uint64_t tick = 0;
    TaskGetTick (tick);
    // Once the scope has ended, the tick follows the framework counter again; the 1000 ms
    // tolerance only separates it from the virtual value 5.
    EXPECT_NEAR ((double) tick, (double) juce::Time::getMillisecondCounter(), 1000.0);
}

TEST (KernelLocks, ReplyAndFileLocksExcludeOtherThreads)
{
    // Runs the same exclusion check on the reply lock pair and then on the file lock pair.
    for (auto pair :
         { std::make_pair (&ReplyLockEnter, &ReplyLockLeave), std::make_pair (&FileLockEnter, &FileLockLeave) })
    {
        int counter = 0;
        auto work = [&]
        {
            for (int i = 0; i < 20000; ++i)
            {
                pair.first();
                ++counter;
                pair.second();
            }
        };
        std::thread a (work), b (work);
        a.join();
        b.join();
        // Two threads each make 20000 plain increments; if the lock let both in at once,
        // increments would be lost and the total would fall short of 40000.
        EXPECT_EQ (counter, 40000);
    }
}
