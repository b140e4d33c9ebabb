// Work handed to the sample task by other threads (what the task owns: the pad stream slots and the
// pad file cache): it runs on the task, after the job it is running and ahead of the commands
// queued; on the caller while no task runs; and before a stopping task lets go of its data, so no
// caller waits for ever and no work runs beside the task.
#include "link/kernel/thread_rules.h"
#include "model/files/pad_sample_data.h"
#include "model/record/model_seams.h"
#include "support/sample_task_fixture.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace mirra;

using SmplTaskWork = testsupport::SampleTaskTest;

namespace
{
// What ran, in order, and on which thread.
struct Trace
{
    std::mutex lock;
    std::vector<std::string> steps;
    std::vector<std::thread::id> threads;

    void note (const std::string& step)
    {
        const std::lock_guard<std::mutex> guard (lock);
        steps.push_back (step);
        threads.push_back (std::this_thread::get_id());
    }
    std::vector<std::string> taken()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return steps;
    }
};
} // namespace

TEST_F (SmplTaskWork, WithoutATaskTheCallerRunsTheWorkItself)
{
    Trace trace;
    SmplTaskCall ([&] { trace.note ("call"); });
    SmplTaskPostWork ([&] { trace.note ("post"); });
    // Work that hands on more work runs that at once, on the same thread.
    SmplTaskCall ([&] { SmplTaskCall ([&] { trace.note ("nested"); }); });
    EXPECT_EQ (trace.taken(), (std::vector<std::string> { "call", "post", "nested" }));
    for (const auto& id : trace.threads)
        EXPECT_EQ (id, std::this_thread::get_id());
}

TEST_F (SmplTaskWork, WorkRunsOnTheTaskAfterItsJobAndAheadOfTheQueuedCommands)
{
    Trace trace;
    log.blockCode = 100;
    SmplTaskStart();
    SmplTaskPostCommand (100);
    ASSERT_TRUE (log.blockEntered.wait (30000));
    SmplTaskPostCommand (101);
    SmplTaskPostWork ([&] { trace.note ("posted, codes seen " + std::to_string (log.codes().size())); });

    // The caller waits for its work, which runs once the job ends.
    std::thread caller ([&] { SmplTaskCall ([&] { trace.note ("called"); }); });
    log.blockRelease.signal();
    caller.join();
    ASSERT_TRUE (log.waitFor (2));
    EXPECT_EQ (trace.taken(), (std::vector<std::string> { "posted, codes seen 1", "called" }));
    EXPECT_EQ (log.codes(), (std::vector<uint16_t> { 100, 101 }));
    for (const auto& id : trace.threads)
        EXPECT_NE (id, std::this_thread::get_id());
    EXPECT_EQ (trace.threads[0], trace.threads[1]);
}

TEST_F (SmplTaskWork, AStoppingTaskRunsWhatWasHandedToItBeforeItLetsGo)
{
    Trace trace;
    log.blockCode = 100;
    SmplTaskStart();
    SmplTaskPostCommand (100);
    ASSERT_TRUE (log.blockEntered.wait (30000));
    // The stop is raised while the task is in its job: work handed over now still runs there.
    SmplTaskSetFlag (smplFlagStop);
    std::thread caller ([&] { SmplTaskCall ([&] { trace.note ("on the way out"); }); });
    log.blockRelease.signal();
    caller.join();
    TaskKillAll();
    // Once the task has gone, the caller runs the work.
    SmplTaskCall ([&] { trace.note ("after"); });
    EXPECT_EQ (trace.taken(), (std::vector<std::string> { "on the way out", "after" }));
    EXPECT_NE (trace.threads[0], trace.threads[1]);
    EXPECT_EQ (trace.threads[1], std::this_thread::get_id());
}

// Who may touch what the task owns (the thread rule the pad tables check, through the model's
// seam): any thread while no task owns it; once a task runs, only the task, and the work handed
// to it; once the task has stopped and let go, the caller again.
TEST_F (SmplTaskWork, OnlyTheTaskMayTouchItsDataWhileItRuns)
{
    SmplTaskInstallModelSeams();
    const auto ownsHere = [] { return SmplTaskOwnsDataHere() && Seams().sampleTask->ownsTaskData(); };
    // Whether the caller, the work handed to the task and a thread of its own may touch the data.
    const auto check = [&] (const char* state, bool othersOwn)
    {
        bool onTask = false, onOtherThread = false;
        SmplTaskCall ([&] { onTask = ownsHere(); });
        std::thread ([&] { onOtherThread = ownsHere(); }).join();
        EXPECT_EQ (ownsHere(), othersOwn) << state;
        EXPECT_TRUE (onTask) << state;
        EXPECT_EQ (onOtherThread, othersOwn) << state;
    };
    check ("no task", true);
    ASSERT_EQ (SmplTaskStart(), 0);
    check ("running", false);
    SmplTaskSetFlag (smplFlagStop);
    TaskKillAll();
    check ("stopped", true);
}

// The pad tables check their owner: called on another thread while the task runs, a function that
// touches the stream slots stops the program with the rule it broke (in the checked builds, which
// keep the check); on the task it runs.
TEST_F (SmplTaskWork, ThePadTablesStopAThreadThatIsNotTheirOwner)
{
#if ! MIRRA_CHECKED_BUILD
    GTEST_SKIP() << "the check is kept in the checked builds only";
#else
    // The child that is to die runs the test again from its start, alone: no forked copy of the
    // task's thread.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    SmplTaskInstallModelSeams();
    EXPECT_EQ (PadStreamFind (0), nullptr) << "no task: the caller owns the tables";
    ASSERT_EQ (SmplTaskStart(), 0);
    SmplTaskCall ([] { EXPECT_EQ (PadStreamFind (0), nullptr); });
    EXPECT_DEATH (PadStreamFind (0), "thread rule broken: the pad stream slots and file cache");
    SmplTaskSetFlag (smplFlagStop);
    TaskKillAll();
#endif
}
