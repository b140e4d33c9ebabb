// What the processor relies on of the device link, the project model and the sample processing,
// beside what the lease and processor tests show: after the start-up wiring no seam keeps its
// offline default (the sample editor's, an interface hook, excepted); the port calls return at once
// with no port listed; the connection threads can be made on every prepare and the watchdog runs
// again after a stop.
#include "link/files/file_tree.h"
#include "link/rfs/remote_files.h"
#include "link/rfs/rfs_operations.h"
#include "model/record/model_seams.h"
#include "program/program_objects.h"
#include "program/services_lease.h"
#include "sample/device/connection_manager.h"
#include "sample/jobs/job_seams.h"
#include "support/scoped_home.h"

#include <gtest/gtest.h>

using namespace mirra;

TEST (NeighbourServices, NoSeamKeepsItsOfflineDefaultAfterTheStartUp)
{
    testsupport::ScopedHome home;
    ScopedProgram program;
    auto& offline = ModelSeamsObjects();
    EXPECT_EQ (Seams().device, &offline.offlineDevice);
    {
        ServicesLease lease;
        EXPECT_NE (Seams().device, &offline.offlineDevice);
        EXPECT_NE (Seams().projectFiles, &offline.offlineProjectFiles);
        EXPECT_NE (Seams().padInfo, &offline.offlinePadInfo);
        EXPECT_NE (Seams().sampleTask, &offline.offlineSampleTask);
        EXPECT_NE (Seams().patternNames, &offline.offlinePatternNames);
        EXPECT_EQ (Seams().sampleEditor, &offline.noSampleEditor); // the open editor installs its own
        EXPECT_NE (Seams().padReaders, &offline.noPadReaders);
        // A tree copy keeps the link watchdog up; the project transfers see the local folder sizes.
        EXPECT_NE (FileTreeSeamsObject().installed.load(), &FileTreeSeamsObject().offline);
        EXPECT_EQ (&GetRemoteFiles(), &GetRfsRemoteFiles());
        // The sample task's link commands and device jobs reach the connection manager.
        EXPECT_NE (Jobs().link, &JobSeamsObjects().offlineLink);
        EXPECT_NE (Jobs().device, &JobSeamsObjects().offlineDevice);
    }
}

TEST (NeighbourServices, PortCallsReturnAtOnceWithNoPortListed)
{
    testsupport::ScopedHome home;
    ScopedProgram program;
    CloseDevicePort(); // nothing open: nothing happens
    EXPECT_FALSE (OpenDevicePort());
    CloseDevicePort();
    PollPadStates(); // outside device mode: nothing asked, nothing waited for
}

TEST (NeighbourServices, ConnectionThreadsOnEveryPrepareAndTheWatchdogAfterAStop)
{
    testsupport::ScopedHome home;
    ScopedProgram program;
    auto& link = GetDeviceLink();
    const auto watchdogRuns = [&]
    {
        const std::lock_guard<std::mutex> g (link.threadLock);
        return link.watchdogThread != nullptr && link.watchdogThread->isThreadRunning();
    };
    CreateConnectionThreads();
    CreateConnectionThreads(); // a second prepare: the same threads
    EXPECT_TRUE (watchdogRuns());
    {
        // A watchdog that stopped on its own is started again by the next call.
        const std::lock_guard<std::mutex> g (link.threadLock);
        link.watchdogThread->stopThread (2000);
    }
    EXPECT_FALSE (watchdogRuns());
    CreateConnectionThreads();
    EXPECT_TRUE (watchdogRuns());
    StopConnectionThreads();
    EXPECT_FALSE (watchdogRuns());
    CreateConnectionThreads();
    EXPECT_TRUE (watchdogRuns());
    StopConnectionThreads();
}
