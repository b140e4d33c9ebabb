// Work handed to the sample task by other threads (what the task owns: the pad stream slots and the
// pad file cache): it runs on the task, after the job it is running and ahead of the commands
// queued; on the caller while no task runs; and before a stopping task lets go of its data, so no
// caller waits for ever and no work runs beside the task.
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
