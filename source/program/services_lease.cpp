#include "program/services_lease.h"

#include "link/device/link_flags.h"
#include "link/ipc/ipc_tasks.h"
#include "link/kernel/task_kernel.h"
#include "model/files/folders.h"
#include "model/record/project_record.h"
#include "program/core_wiring.h"
#include "sample/device/connection_manager.h"
#include "sample/jobs/sample_task.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace mirra
{

namespace
{
constexpr int kRecordTimerMs = 100;

std::mutex leaseLock;
int leases = 0; // under leaseLock

void startServices()
{
    WireCoreParts();
    SetupLocalFolders();
    SmplTaskStart();
    // The device link: the IPC tasks (this thread owns their mailboxes), the link watchdog and
    // the connection thread, which from now on scans the ports and checks the link.
    IpcOutStart();
    IpcInStart();
    IpcInputOpen();
    CreateConnectionThreads();
    StartConnectionThread();
    SmplPrm().startTimer (kRecordTimerMs);
}

void stopServices()
{
    SmplPrm().stopTimer();
    SmplTaskSetFlag (smplFlagStop);
    // Leave device mode (the device is told), then close the port before the threads and tasks stop.
    if (IsDeviceMode())
        LinkReconnect (0);
    CloseDevicePort();
    StopConnectionThreads();
    IpcInStop();
    IpcOutStop();
    TaskKillAll();
}
} // namespace

ServicesLease::ServicesLease()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const std::lock_guard<std::mutex> guard (leaseLock);
    if (leases++ == 0)
        startServices();
}

ServicesLease::~ServicesLease()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const std::lock_guard<std::mutex> guard (leaseLock);
    if (--leases == 0)
        stopServices();
}

int ServicesLease::held()
{
    const std::lock_guard<std::mutex> guard (leaseLock);
    return leases;
}

} // namespace mirra
