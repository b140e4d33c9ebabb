// Several producers against one consumer: every raise is seen, and nobody stays asleep.
#include "link/kernel/task_kernel.h"
#include "support/waiter_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

using namespace mirra;

using testsupport::Waiter;
using testsupport::WaiterKind;

namespace
{
class FlagsStress : public ::testing::TestWithParam<WaiterKind>
{
};
} // namespace

// Each producer owns one bit and raises it again only after the consumer has taken it, so every
// raise is a new bit that must wake the consumer. A lost wake-up leaves a producer waiting for
// its acknowledgement, which shows as a failure after a generous deadline instead of a hang.
TEST_P (FlagsStress, ProducersNeverLeaveARaisedBitUnseen)
{
    constexpr int producers = 4;
    constexpr int raisesEach = 1000;
    constexpr uint32_t stopBit = 0x80000000u;

    TaskEventFlags flags;
    InitEventFlags (flags);

    std::mutex ackLock;
    std::condition_variable ackChanged;
    std::vector<int> seen (producers, 0);
    std::atomic<int> strayBits { 0 };

    uint32_t pattern = stopBit;
    for (int p = 0; p < producers; ++p)
        pattern |= 1u << p;

    Waiter consumer (GetParam(),
                     [&]
                     {
                         for (;;)
                         {
                             uint32_t out = 0;
                             WaitEventFlags (flags, pattern, out);
                             {
                                 const std::lock_guard<std::mutex> guard (ackLock);
                                 for (int p = 0; p < producers; ++p)
                                     if ((out & (1u << p)) != 0)
                                         ++seen[(size_t) p];
                             }
                             ackChanged.notify_all();
                             if ((out & ~pattern) != 0)
                                 ++strayBits;
                             if ((out & stopBit) != 0 || out == 0)
                                 return;
                         }
                     });

    std::atomic<int> timeouts { 0 };
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back (
            [&, p]
            {
                for (int i = 0; i < raisesEach; ++i)
                {
                    SetEventFlags (flags, 1u << p);
                    std::unique_lock<std::mutex> lk (ackLock);
                    if (! ackChanged.wait_for (lk, std::chrono::seconds (60), [&] { return seen[(size_t) p] > i; }))
                    {
                        ++timeouts;
                        return;
                    }
                }
            });
    for (auto& t : threads)
        t.join();

    SetEventFlags (flags, stopBit);
    ASSERT_TRUE (consumer.waitFinished (60000));
    EXPECT_EQ (timeouts.load(), 0);
    EXPECT_EQ (strayBits.load(), 0);
    for (int p = 0; p < producers; ++p)
        EXPECT_EQ (seen[(size_t) p], raisesEach) << "producer " << p;
}

INSTANTIATE_TEST_SUITE_P (AllWaiters, FlagsStress,
                          ::testing::Values (WaiterKind::task, WaiterKind::frameworkThread, WaiterKind::plainThread),
                          [] (const auto& info) { return std::string (testsupport::waiterKindName (info.param)); });
