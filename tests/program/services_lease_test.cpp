// The program's services are shared by every processor in the process: the first lease starts
// them, the last one released stops them, whatever order the processors go in.
#include "link/files/file_facade.h"
#include "link/ipc/ipc_tasks.h"
#include "model/files/folders.h"
#include "model/record/project_record.h"
#include "program/program_objects.h"
#include "program/services_lease.h"
#include "sample/jobs/sample_task.h"
#include "support/message_pump.h"
#include "support/scoped_home.h"

#include <gtest/gtest.h>

#include <memory>

using namespace mirra;

namespace
{
// Posts a command and waits for the sample task's thread to run it (the default handler records it).
bool taskRunsACommand (uint16_t code)
{
    SmplTaskTakeRecorded();
    if (! SmplTaskPostCommand (code))
        return false;
    return testsupport::pumpUntil (
        [code]
        {
            for (const auto& msg : SmplTaskTakeRecorded())
                if (msg.code == code)
                    return true;
            return false;
        },
        30000);
}
} // namespace

TEST (ServicesLease, TheLastLeaseNotTheFirstStopsTheServices)
{
    testsupport::ScopedHome home;
    ScopedProgram program;

    auto first = std::make_unique<ServicesLease>();
    auto second = std::make_unique<ServicesLease>();
    EXPECT_EQ (ServicesLease::held(), 2);
    ASSERT_TRUE (SmplTaskIsRunning());
    EXPECT_TRUE (taskRunsACommand (901));
    // The device link's threads run: the connection thread and the link watchdog.
    ASSERT_NE (GetDeviceLink().connectionThread, nullptr);
    EXPECT_TRUE (GetDeviceLink().connectionThread->isThreadRunning());
    EXPECT_TRUE (GetDeviceLink().watchdogThread->isThreadRunning());
    EXPECT_EQ (GetIpcOut().mailboxOpen.load(), 1);

    // The first processor goes: the second one's imports still run on the sample task.
    first.reset();
    ASSERT_TRUE (SmplTaskIsRunning());
    EXPECT_TRUE (SmplPrm().SaveClockArmed());
    EXPECT_TRUE (taskRunsACommand (902));

    second.reset();
    EXPECT_EQ (ServicesLease::held(), 0);
    EXPECT_FALSE (SmplTaskIsRunning());
    EXPECT_EQ (SmplTaskSlot (0).task.load(), nullptr);
    EXPECT_EQ (SmplTaskSlot (1).task.load(), nullptr);
    EXPECT_FALSE (SmplPrm().SaveClockArmed());
    EXPECT_FALSE (SmplPrm().isTimerRunning());
    EXPECT_EQ (GetDeviceLink().connectionThread, nullptr); // stopped and gone
    EXPECT_EQ (GetDeviceLink().watchdogThread, nullptr);

    // A new first lease starts them again.
    ServicesLease again;
    EXPECT_TRUE (SmplTaskIsRunning());
    ASSERT_NE (GetDeviceLink().watchdogThread, nullptr);
    EXPECT_TRUE (GetDeviceLink().watchdogThread->isThreadRunning());
    EXPECT_TRUE (taskRunsACommand (903));
}

// The two start-up steps beside the threads: the user folder with its backgrounds folder, and the
// record's save timer, which writes a change by itself about 600 ms later.
TEST (ServicesLease, StartUpMakesTheFoldersAndTheRecordSavesByItself)
{
    testsupport::ScopedHome home;
    ScopedProgram program;
    {
        ServicesLease lease;
        EXPECT_TRUE (juce::File ((home / "MIRRA User/backgrounds")).isDirectory());
        EXPECT_TRUE (juce::File ((home / "MIRRA User/QUORIN/MIRRA-VEX9_LOCAL")).isDirectory());

        CurrentProjectNumber = 0;
        ASSERT_TRUE (SmplPrm().SaveClockArmed());
        SmplPrm().ResetProject();
        SmplPrm().SetParam (10, 12000, 0); // a persistent change: the project tempo
        EXPECT_EQ (SmplPrm().unsaved, 1);
        FileStatRecord padconf {};
        EXPECT_TRUE (
            testsupport::pumpUntil ([&] { return FileStat (ProjectSettingsFilePath (0), padconf) == 1; }, 30000));
        EXPECT_EQ (padconf.size, 52000u);
    }
}
