// The running sample task: start, order of jobs, coalescing while busy, stop, many posters.
#include "support/sample_task_fixture.h"

#include <atomic>
#include <thread>

using namespace mirra;

using SmplTaskLoop = testsupport::SampleTaskTest;

namespace
{
Task* taskIn (int thread)
{
    return SmplTaskSlot (thread).task.load();
}
} // namespace

TEST_F (SmplTaskLoop, StartCreatesTheWorkingAndTheIdleThread)
{
    EXPECT_FALSE (SmplTaskIsRunning());
    SmplTaskStart();
    ASSERT_NE (taskIn (0), nullptr);
    ASSERT_NE (taskIn (1), nullptr);
    EXPECT_EQ (taskIn (0)->getThreadName(), juce::String ("SmplTask"));
    EXPECT_EQ (taskIn (1)->getThreadName(), juce::String ("SmplTask"));
    EXPECT_EQ (taskIn (0)->priority, 6);
    EXPECT_EQ (taskIn (1)->priority, 9);
    EXPECT_TRUE (SmplTaskIsRunning());

    EXPECT_TRUE (taskIn (1)->waitForThreadToExit (30000)); // the second thread ends at once
    EXPECT_TRUE (taskIn (0)->isThreadRunning());

    auto* first = taskIn (0);
    SmplTaskStart(); // already started: nothing new
    EXPECT_EQ (taskIn (0), first);

    SmplTaskPostCommand (42, 7, -1);
    ASSERT_TRUE (log.waitFor (1));
    EXPECT_EQ (log.commands[0].argument, 7);
    EXPECT_EQ (log.commands[0].value, -1);

    TaskKillAll();
    EXPECT_FALSE (SmplTaskIsRunning());
    EXPECT_EQ (taskIn (0), nullptr);
}

TEST_F (SmplTaskLoop, CommandsPostedDuringAJobRunAfterItInPostingOrder)
{
    log.blockCode = 100;
    SmplTaskStart();
    SmplTaskPostCommand (100);
    ASSERT_TRUE (log.blockEntered.wait (30000));

    SmplTaskPostCommand (101);
    std::thread other ([] { SmplTaskPostCommand (102); });
    other.join();
    SmplTaskPostCommand (103);
    SmplTaskPost ({ 0x84, 104, 0, 0, 0, {} }); // wakes the task and is skipped
    SmplTaskPostCommand (105);
    log.blockRelease.signal();

    ASSERT_TRUE (log.waitFor (5));
    EXPECT_EQ (log.codes(), std::vector<uint16_t> ({ 100, 101, 102, 103, 105 }));
}

TEST_F (SmplTaskLoop, ChangesQueuedDuringAJobCoalesce)
{
    log.blockCode = 7;
    SmplTaskStart();
    SmplTaskPostCommand (7);
    ASSERT_TRUE (log.blockEntered.wait (30000));

    SmplTaskPostPrmChange (1, 20);
    SmplTaskPostPrmChange (2, 21);
    SmplTaskPostPrmChange (3, 20);
    SmplTaskPostCommand (8);
    log.blockRelease.signal();

    ASSERT_TRUE (log.waitFor (2, 2));
    ASSERT_EQ (log.paramChanges().size(), 2u);
    EXPECT_EQ (log.paramChanges()[0].index, 20);
    EXPECT_EQ (log.paramChanges()[0].argument, 3);
    EXPECT_EQ (log.paramChanges()[1].index, 21);
    EXPECT_EQ (log.paramChanges()[1].argument, 2);
}

// Stop raised during a job: the current drain still takes what is queued, then the task ends.
TEST_F (SmplTaskLoop, StopEndsTheTaskAfterTheCurrentDrain)
{
    log.blockCode = 1;
    SmplTaskStart();
    SmplTaskPostCommand (1);
    ASSERT_TRUE (log.blockEntered.wait (30000));
    SmplTaskPostCommand (2);
    SmplTaskSetFlag (smplFlagStop);
    log.blockRelease.signal();

    ASSERT_TRUE (taskIn (0)->waitForThreadToExit (30000));
    EXPECT_EQ (log.codes(), std::vector<uint16_t> ({ 1, 2 }));

    // Nothing runs any more: what is posted now is dropped, its record freed (the fixture checks
    // that none is left), so it cannot run at the next start either.
    const uint8_t rec[kPadRecordBytes] {}, name[kSampleNameBytes] {};
    EXPECT_FALSE (SmplTaskPostPadRecord (3, rec, name));
    EXPECT_FALSE (SmplTaskPostCommand (4));
    EXPECT_EQ (SmplTaskQueued (SmplTaskCommandRing()), 0);
    EXPECT_EQ (SmplTaskLiveRecords(), 0);
    EXPECT_EQ (log.codes().size(), 2u);
    TaskKillAll();

    // Started again, it takes posts again.
    SmplTaskStart();
    SmplTaskPostCommand (5);
    ASSERT_TRUE (log.waitFor (3));
    EXPECT_EQ (log.codes(), std::vector<uint16_t> ({ 1, 2, 5 }));
    TaskKillAll();
}

TEST_F (SmplTaskLoop, StopWhileWaitingEndsTheTaskAndKillAllIsPrompt)
{
    SmplTaskStart();
    SmplTaskPostCommand (9);
    ASSERT_TRUE (log.waitFor (1));
    SmplTaskSetFlag (smplFlagStop);
    ASSERT_TRUE (taskIn (0)->waitForThreadToExit (30000));
    TaskKillAll();
    EXPECT_EQ (taskIn (0), nullptr);
    EXPECT_EQ (taskIn (1), nullptr);
    EXPECT_FALSE (SmplTaskIsRunning());

    // A task killed while it waits ends through its exit request.
    SmplTaskStart();
    TaskKillAll();
    EXPECT_FALSE (SmplTaskIsRunning());
}

// Several threads post commands, records and parameter changes while the task drains. Every
// command runs once and in each poster's order; the last change of each pad wins; every record
// is freed once. Posters retry when the ring is momentarily full.
TEST_F (SmplTaskLoop, ManyPostersWhileTheTaskRuns)
{
    constexpr int posters = 4;
    constexpr int commandsEach = 400;
    SmplTaskStart();

    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back (
            [p]
            {
                const uint8_t rec[kPadRecordBytes] {}, name[kSampleNameBytes] {};
                for (int i = 0; i < commandsEach; ++i)
                {
                    while (SmplTaskQueued (SmplTaskCommandRing()) > SmplTaskRing::ringSize / 2)
                        juce::Thread::sleep (1); // let the task catch up rather than fill the ring
                    if (i % 50 == 49)
                    {
                        while (! SmplTaskPostPadRecord (p, rec, name))
                            std::this_thread::yield();
                    }
                    else
                    {
                        while (! SmplTaskPostCommand ((uint16_t) (1 + p), i))
                            std::this_thread::yield();
                    }
                    while (! SmplTaskPostPrmChange (i, 100 + p))
                        std::this_thread::yield();
                }
            });
    for (auto& t : threads)
        t.join();

    ASSERT_TRUE (log.waitFor (posters * commandsEach));
    // The last change of every pad arrives after (or with) its poster's last command.
    SmplTaskPostCommand (999);
    ASSERT_TRUE (log.waitFor (posters * commandsEach + 1));

    std::vector<int> next (posters, 0);
    int records = 0;
    {
        const std::lock_guard<std::mutex> guard (log.lock);
        for (auto& c : log.commands)
        {
            if (c.code == SMPLTASK_CMD_PAD_RECORD)
            {
                ++records;
                continue;
            }
            if (c.code == 999)
                continue;
            const int p = c.code - 1;
            ASSERT_GE (p, 0);
            ASSERT_LT (p, posters);
            // Commands of one poster come in order; the record posts take every 50th place.
            while (next[(size_t) p] % 50 == 49)
                ++next[(size_t) p];
            EXPECT_EQ (c.argument, next[(size_t) p]);
            ++next[(size_t) p];
        }
        EXPECT_EQ (records, posters * (commandsEach / 50));

        std::vector<int64_t> lastValue (posters, -1);
        for (auto& ch : log.paramChanges())
        {
            const int p = ch.index - 100;
            ASSERT_GE (p, 0);
            ASSERT_LT (p, posters);
            EXPECT_GT (ch.argument, lastValue[(size_t) p]); // never an older value after a newer one
            lastValue[(size_t) p] = ch.argument;
        }
        for (int p = 0; p < posters; ++p)
            EXPECT_EQ (lastValue[(size_t) p], commandsEach - 1) << "pad " << 100 + p;
    }
}
