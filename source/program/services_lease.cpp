#include "program/services_lease.h"

#include "link/device/link_flags.h"
#include "link/ipc/ipc_tasks.h"
#include "link/kernel/task_kernel.h"
#include "model/app/settings.h"
#include "model/files/folders.h"
#include "model/record/project_record.h"
#include "program/core_wiring.h"
#include "program/program_end.h"
#include "sample/device/connection_manager.h"
#include "sample/jobs/sample_task.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <mutex>

namespace mirra
{

namespace
{
constexpr int kRecordTimerMs = 100;

std::mutex leaseLock;
int leases = 0;          // under leaseLock
int leaseGeneration = 0; // under leaseLock; endAll moves it on

std::mutex traceLock;
LifecycleTrace trace;

void startServices()
{
    // The device's waits, cut by an earlier stop, wait for its answers again.
    AllowDeviceWaits();
    WireCoreParts();
    SetupLocalFolders();
    TraceLifecycleStep ("SmplTaskStart");
    SmplTaskStart();
    // The device link: the IPC tasks (this thread owns their mailboxes), the link watchdog and
    // the connection thread, which from now on scans the ports and checks the link.
    TraceLifecycleStep ("IpcOutStart");
    IpcOutStart();
    TraceLifecycleStep ("IpcInStart");
    IpcInStart();
    IpcInputOpen();
    CreateConnectionThreads();
    TraceLifecycleStep ("StartConnectionThread");
    StartConnectionThread();
    TraceLifecycleStep ("RecordTimerStart");
    {
        const ScopedRecordLock held (SmplPrm());
        SmplPrm().saveCountdown = -1;
    }
    SmplPrm().ArmSaveClock (kRecordTimerMs);
}

void stopServices()
{
    // Nothing that stops waits for the device: a job waiting for its storage's answer ends at once,
    // and whatever comes after sends its storage nothing; a command's wait (the leave of device
    // mode below, a link check, a job's) lasts a short bound, none once one ran out
    // (program/program_end.h).
    EndDeviceWaits();
    TraceLifecycleStep ("SmplTaskSetFlag");
    SmplTaskSetFlag (smplFlagStop);
    // Leave device mode (the device is told), then close the port before the threads and tasks stop.
    if (IsDeviceMode())
        LinkReconnect (0);
    TraceLifecycleStep ("CloseDevicePort");
    CloseDevicePort();
    TraceLifecycleStep ("StopConnectionThreads");
    StopConnectionThreads();
    TraceLifecycleStep ("IpcInStop");
    IpcInStop();
    TraceLifecycleStep ("IpcOutStop");
    IpcOutStop();
    TraceLifecycleStep ("SaveSettingsXml");
    if (! AppSettingsObject().SaveSettingsXml())
        std::fprintf (stderr, "MIRRA-VEX9: settings.xml could not be written; the saved settings stay as they were\n");
    TraceLifecycleStep ("RecordTimerStop");
    SmplPrm().DisarmSaveClock();
    TraceLifecycleStep ("TaskKillAll");
    TaskKillAll();
}
} // namespace

ServicesLease::ServicesLease()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const std::lock_guard<std::mutex> guard (leaseLock);
    generation = leaseGeneration;
    SetServicesEndStep (&ServicesLease::endAll);
    if (leases++ == 0)
        startServices();
}

ServicesLease::~ServicesLease()
{
    const std::lock_guard<std::mutex> guard (leaseLock);
    if (generation != leaseGeneration)
        return; // ended with the program: counted no more
    if (--leases == 0)
        stopServices();
}

void ServicesLease::endAll()
{
    const std::lock_guard<std::mutex> guard (leaseLock);
    if (leases > 0)
        stopServices();
    leases = 0;
    ++leaseGeneration;
}

int ServicesLease::held()
{
    const std::lock_guard<std::mutex> guard (leaseLock);
    return leases;
}

void EnsureLinkWatchdog()
{
    const std::lock_guard<std::mutex> guard (leaseLock);
    if (leases > 0)
        CreateConnectionThreads();
}

void SetLifecycleTrace (LifecycleTrace t)
{
    const std::lock_guard<std::mutex> g (traceLock);
    trace = std::move (t);
}

void TraceLifecycleStep (const char* step)
{
    LifecycleTrace t;
    {
        const std::lock_guard<std::mutex> g (traceLock);
        t = trace;
    }
    if (t)
        t (step);
}

} // namespace mirra
