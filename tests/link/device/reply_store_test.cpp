// The reply store's waits in virtual time: budgets, answers, expiry, late replies, the progress
// reload of the wait that runs, the keep-alive's shortening of an export-step wait, and senders on
// several threads that never take each other's answers.
#include "link/device/link_flags.h"
#include "link/device/reply_store.h"
#include "link/kernel/task_kernel.h"
#include "program/program_objects.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

using namespace mirra;

namespace
{
class ReplyWaits : public ::testing::Test
{
protected:
    void SetUp() override { TaskSetClock (&clock); }
    // The clock slot is not the program's: it outlives the fixture's clock.
    void TearDown() override { TaskSetClock (nullptr); }

    // Runs a wait and returns (result, virtual milliseconds it took).
    template <typename Wait>
    std::pair<bool, uint64_t> timed (Wait&& wait)
    {
        const uint64_t start = clock.nowMilliseconds();
        const bool result = wait();
        return { result, clock.nowMilliseconds() - start };
    }

    // Calls action once when the virtual time first reaches at (relative to now).
    void at (uint64_t when, std::function<void()> action)
    {
        const uint64_t due = clock.nowMilliseconds() + when;
        auto done = std::make_shared<bool> (false);
        clock.onDelay = [due, action, done] (uint64_t now)
        {
            if (! *done && now >= due)
            {
                *done = true;
                action();
            }
        };
    }

    ScopedProgram program;
    VirtualTaskClock clock { 1000 };
};
} // namespace

TEST_F (ReplyWaits, GeneralWaitCostsTwoDelaysPerCountAndLeavesTheFlagSet)
{
    ReplyClearGeneral();
    auto [answered, took] = timed ([] { return ReplyWaitGeneral (100); });
    EXPECT_FALSE (answered);
    EXPECT_EQ (took, 201u);
    EXPECT_TRUE (ReplyIsSet (kFlagGeneral));

    ReplyClearGeneral();
    std::tie (answered, took) = timed ([] { return ReplyWaitGeneral (0); });
    EXPECT_FALSE (answered);
    EXPECT_EQ (took, 1u);
    EXPECT_TRUE (ReplyIsSet (kFlagGeneral));

    // The general flag starts set: a wait without a clear returns at once.
    std::tie (answered, took) = timed ([] { return ReplyWaitGeneral (1000); });
    EXPECT_TRUE (answered);
    EXPECT_EQ (took, 0u);
}

TEST_F (ReplyWaits, AnAnswerEndsTheWait)
{
    ReplyClearGeneral();
    at (300, [] { ReplySet (kFlagGeneral); });
    auto [answered, took] = timed ([] { return ReplyWaitGeneral (1000); });
    EXPECT_TRUE (answered);
    EXPECT_GE (took, 300u);
    EXPECT_LE (took, 302u);

    for (int flag = 1; flag <= 4; ++flag)
    {
        SCOPED_TRACE (flag);
        ReplyClear (flag);
        at (50, [flag] { ReplySet (flag); });
        std::tie (answered, took) = timed ([flag] { return ReplyWaitFlag (flag, 1000); });
        EXPECT_TRUE (answered);
        EXPECT_EQ (took, 50u);
    }
}

TEST_F (ReplyWaits, FlagWaitsLastAboutTheirBudget)
{
    struct Case
    {
        int flag;
        bool (*wait)();
        uint64_t budget;
    };
    const Case cases[] = { { 1, ReplyWaitFlag1, 1000 },
                           { 2, ReplyWaitFlag2, 4000 },
                           { 3, ReplyWaitFlag3, 1000 },
                           { 4, ReplyWaitFlag4, 1000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.flag);
        clock.onDelay = nullptr;
        ReplyClear (c.flag);
        auto [answered, took] = timed (c.wait);
        EXPECT_FALSE (answered);
        EXPECT_EQ (took, c.budget);
        EXPECT_TRUE (ReplyIsSet (c.flag)); // forced set by the expiry
    }
}

TEST_F (ReplyWaits, ExportStepWaitEndsWhenDeviceModeEnds)
{
    auto& f = GetLinkFlags();
    f.connected = 1;
    f.remoteMode = 1;
    ReplyClearFlag5();
    at (40, [&f] { f.connected = 0; });
    auto [answered, took] = timed (ReplyWaitFlag5);
    EXPECT_FALSE (answered);
    EXPECT_EQ (took, 40u);
    EXPECT_FALSE (ReplyIsSet (5)); // left clear

    // The keep-alive's time-out shortens a running export-step wait to about 100 ms.
    f.connected = 1;
    ReplyClearFlag5();
    at (10, [] { ReplySetCountdown (kFlagExport, 100); });
    std::tie (answered, took) = timed (ReplyWaitFlag5);
    EXPECT_FALSE (answered);
    EXPECT_GE (took, 110u);
    EXPECT_LE (took, 112u);
    f.connected = 0;
}

TEST_F (ReplyWaits, ProgressExtendsTheWaitThatRuns)
{
    // A transfer wait (flag 2) that is reported on gets 30000 more counts.
    ReplyClearFlag2();
    at (100, [] { ReplyProgressReload(); });
    auto [answered, took] = timed (ReplyWaitFlag2);
    EXPECT_FALSE (answered);
    EXPECT_GE (took, 100u + 30000u);
    EXPECT_LE (took, 100u + 30001u);

    // After that flag-2 wait ran out, a normalise wait (flag 3) is still the one extended.
    ReplyClearFlag3();
    at (200, [] { ReplyProgressReload(); });
    std::tie (answered, took) = timed (ReplyWaitFlag3);
    EXPECT_FALSE (answered);
    EXPECT_GE (took, 200u + 30000u);
    EXPECT_EQ (Replies().replyCountdown[kFlagTransfer].load(), 0); // nothing reloaded for flag 2

    // No wait runs: a report changes no countdown.
    ReplyProgressReload();
    EXPECT_EQ (Replies().replyCountdown[kFlagTransfer].load(), 0);
    EXPECT_EQ (Replies().replyCountdown[kFlagProcess].load(), 0);
}

TEST_F (ReplyWaits, LateReplyCompletesTheNextWaitOnlyAfterTheNextClear)
{
    ReplyClearFlag1();
    EXPECT_FALSE (ReplyWaitFlag1()); // runs out: the flag is forced set
    ReplySet (kFlagOverview);        // the late reply
    EXPECT_TRUE (ReplyIsSet (kFlagOverview));

    // The next sender clears first: the late reply does not answer it.
    ReplyClearFlag1();
    auto [answered, took] = timed (ReplyWaitFlag1);
    EXPECT_FALSE (answered);
    EXPECT_EQ (took, 1000u);

    // A reply that comes after the clear does.
    ReplyClearFlag1();
    at (5, [] { ReplySet (kFlagOverview); });
    EXPECT_TRUE (ReplyWaitFlag1());
}

TEST_F (ReplyWaits, TickStepsTheCountdown)
{
    ReplySetCountdown (kFlagStatus);
    EXPECT_EQ (Replies().replyCountdown[kFlagStatus].load(), 1000);
    ReplySetCountdown (kFlagProcess, 2);
    EXPECT_FALSE (ReplyTick (kFlagProcess));
    EXPECT_FALSE (ReplyTick (kFlagProcess));
    EXPECT_TRUE (ReplyTick (kFlagProcess));
}

// Real threads: two senders share the general flag; a responder answers each request with the
// sender's own token. Holding the flag's command lock from the clear to the read, each sender
// reads its own answer.
TEST (ReplyWaitsThreads, SendersOnTwoThreadsNeverTakeEachOthersAnswers)
{
    ScopedProgram program;
    std::mutex queueLock;
    std::condition_variable queued;
    std::deque<int> requests;
    std::atomic<bool> stop { false };

    std::thread responder (
        [&]
        {
            for (;;)
            {
                std::unique_lock<std::mutex> lk (queueLock);
                queued.wait (lk, [&] { return stop.load() || ! requests.empty(); });
                if (requests.empty())
                    return;
                const int token = requests.front();
                requests.pop_front();
                lk.unlock();
                ReplyLockGuard guard;
                Replies().lastResult = token;
                ReplySet (kFlagGeneral);
            }
        });

    std::atomic<int> wrong { 0 }, unanswered { 0 };
    auto sender = [&] (int base)
    {
        for (int i = 0; i < 40; ++i)
        {
            const int token = base + i;
            const ReplyCommandLock command (kFlagGeneral);
            ReplyClearGeneral();
            {
                const std::lock_guard<std::mutex> guard (queueLock);
                requests.push_back (token);
            }
            queued.notify_one();
            if (! ReplyWaitGeneral (5000))
                ++unanswered;
            else if (Replies().lastResult.load() != token)
                ++wrong;
        }
    };
    std::thread a (sender, 1000), b (sender, 2000);
    a.join();
    b.join();
    stop = true;
    queued.notify_all();
    responder.join();
    EXPECT_EQ (wrong.load(), 0);
    EXPECT_EQ (unanswered.load(), 0);
}
