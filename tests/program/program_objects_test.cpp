// The program's objects: built in the order of their table and destroyed in the reverse order,
// with their start values, without starting a thread or touching a file.

#include "program/program_objects.h"

#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "link/ipc/ipc_route.h"
#include "link/ipc/ipc_tasks.h"
#include "link/rfs/remote_files.h"
#include "model/app/server_app.h"
#include "support/message_pump.h"
#include "support/recording_listener.h"
#include "support/scoped_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace mirra;

namespace
{
// Collects each (row, built) pair the build trace reports; a function-local static lets the trace
// lambda reach it without capturing anything.
std::vector<std::pair<int, bool>>& trace()
{
    static std::vector<std::pair<int, bool>> events;
    return events;
}

// Counts this process's threads as the entries of /proc/self/task, one per thread on Linux, so a
// thread started by building would raise the count.
int threadCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        ++n;
    return n;
}

// The rows that report to the build trace, in build order; the numbers left out of this list must
// never appear in the trace.
const std::vector<int> kRows = { 1,  3,  4,  5,  6,  7,  8,  11, 14, 15, 16, 17, 18,
                                 19, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31, 32 };
} // namespace

TEST (ProgramObjects, BuiltInTableOrderAndDestroyedInReverse)
{
    trace().clear();
    SetProgramBuildTrace ([] (int row, bool built) { trace().emplace_back (row, built); });
    {
        ScopedProgram program; // destroys the objects there are, then builds them again
    }
    SetProgramBuildTrace (nullptr);

    // The scope gives two passes, one at its start and one at its end: each destroys all 25 rows
    // from 32 down to 1, then builds them from 1 up to 32, for 100 events in all.
    std::vector<std::pair<int, bool>> expected;
    for (int pass = 0; pass < 2; ++pass)
    {
        for (auto it = kRows.rbegin(); it != kRows.rend(); ++it)
            expected.emplace_back (*it, false);
        for (int row : kRows)
            expected.emplace_back (row, true);
    }
    EXPECT_EQ (trace(), expected);
}

TEST (ProgramObjects, BuildingStartsNoThreadAndTouchesNoFile)
{
    testsupport::ScopedHome home;
    // Counted once the home is in place, so only the program's building is compared.
    const int threadsBefore = threadCount();
    {
        ScopedProgram program;
        EXPECT_EQ (threadCount(), threadsBefore);
    }
    EXPECT_EQ (threadCount(), threadsBefore);
    // The temporary home stays empty: neither building nor destroying wrote a file there.
    EXPECT_TRUE (std::filesystem::is_empty (home.dir().getFullPathName().toStdString()));
}

TEST (ProgramObjects, TheLinksObjectsStartAgainWithEachScope)
{
    struct Client : CPRMHClient
    {
        void OnIpcMessage (const IpcMsg&) override { ++received; }
        int received = 0;
    };
    Client stale;
    RemoteFiles installed;
    {
        ScopedProgram program;
        IpcListenerAdd (stale);
        const uint8_t chunk[] = { 0x00, 0x01 };
        IpcRxCallback (chunk, 2); // into the receive ring (the parser is closed)
        OpenFileTable[5].handle = 77;
        SetRemoteFiles (&installed);
        GetIpcOut().mailboxOpen = 1;
        // Checked inside the scope so that the checks after it show a reset and not a change that
        // never took hold.
        ASSERT_EQ (IpcRxRingWriteIndex(), 1);
        ASSERT_EQ (&GetRemoteFiles(), &installed);
    }
    // After the scope each of these is back at its start value: ring index 0, handle 0, the none
    // object for remote files, the mailbox closed.
    EXPECT_EQ (IpcRxRingWriteIndex(), 0);
    EXPECT_EQ (OpenFileTable[5].handle.load(), 0u);
    EXPECT_EQ (&GetRemoteFiles(), &RemoteFilesObjects().none);
    EXPECT_EQ (GetIpcOut().mailboxOpen.load(), 0);

    // The client linked into the old list was unlinked when the list went: the new list does not
    // reach it, and linking it again works.
    IpcMsg message;
    // A short message dispatched to the new listener list, first without the old client and then
    // with it linked again.
    message.InitShort();
    IpcDispatchReceived (message);
    EXPECT_EQ (stale.received, 0);
    IpcListenerAdd (stale);
    IpcDispatchReceived (message);
    EXPECT_EQ (stale.received, 1); // it unlinks itself as it goes
}

TEST (ProgramObjects, StartValues)
{
    ScopedProgram program;
    auto& p = program.objects();
    // Not in device mode before the settings are read.
    EXPECT_EQ (p.linkFlags.connected.load(), 0);
    EXPECT_EQ (p.linkFlags.remoteMode.load(), 1);
    EXPECT_EQ (p.linkFlags.linkUp.load(), 0);
    EXPECT_EQ (p.linkFlags.reopenNeeded.load(), 1);
    EXPECT_EQ (p.linkFlags.userDisconnect.load(), 0);
    EXPECT_FALSE (IsDeviceMode());

    const auto& app = p.serverApp;
    EXPECT_EQ (app.autoDetectTempo.load(), 1);
    EXPECT_EQ (app.MidiMapNoteMode.load(), 0);
    EXPECT_EQ (app.PatternExportMode.load(), 1);
    // One check covers the four chop settings through their sum.
    EXPECT_EQ (app.GetChopMethod() + app.GetChopDivisions() + app.GetChopLevel() + app.GetChopStrength(), 0);
    EXPECT_EQ (app.IdleFadeLevel.load(), 0);
    EXPECT_EQ (p.settings.user1, 0);
    EXPECT_EQ (p.settings.user2, 0);
    EXPECT_EQ (p.settings.user3, 46);
    EXPECT_EQ (p.notificationBus.NotifySuppressFlag.load(), 0);
    EXPECT_EQ (p.sampleTask.importJobIdle.load(), 1);
    EXPECT_EQ (p.progress.state.total.load(), 0);
    EXPECT_EQ (p.progress.state.current.load(), 0);
    EXPECT_EQ (p.importFileList.Count(), 0);
    EXPECT_EQ (p.padOperations.state.mode, 0);
}

TEST (ProgramObjects, IdleFadeAppliesOnlyAChange)
{
    ScopedProgram program;
    testsupport::RecordingListener listener;
    AddListener (&listener);
    auto& app = ServerAppObject();

    // SetIdleFade answers whether the stored level changed: 75 gives 15, 60 and 30 give 0, 90
    // gives 30, so repeating 75 and going from 60 to 30 answer false.
    EXPECT_TRUE (app.SetIdleFade (75));
    EXPECT_EQ (app.IdleFadeLevel.load(), 15);
    EXPECT_FALSE (app.SetIdleFade (75)); // nothing re-applied
    EXPECT_TRUE (app.SetIdleFade (60));
    EXPECT_EQ (app.IdleFadeLevel.load(), 0);
    EXPECT_FALSE (app.SetIdleFade (30)) << "still 0 from the previous call";
    EXPECT_TRUE (app.SetIdleFade (90));
    EXPECT_EQ (app.IdleFadeLevel.load(), 30);
    EXPECT_TRUE (app.SetIdleFade (30));
    EXPECT_EQ (app.IdleFadeLevel.load(), 0);

    // Waits for the four notifications of the four changes, then pumps 50 ms more so that a fifth
    // one sent by an unchanged call would also arrive and fail the list check.
    testsupport::pumpUntil ([&] { return listener.received.size() >= 4; }, 5000);
    testsupport::pumpMessages (50);
    EXPECT_EQ (listener.ids(), std::vector<int> ({ 2, 2, 2, 2 }));
    // Drops the listener, a local, before it goes out of scope.
    ClearListeners();
}
