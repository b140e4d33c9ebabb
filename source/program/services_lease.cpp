#include "program/services_lease.h"

#include "link/kernel/task_kernel.h"
#include "model/files/folders.h"
#include "model/record/project_record.h"
#include "program/core_wiring.h"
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
    SmplPrm().startTimer (kRecordTimerMs);
}

void stopServices()
{
    SmplPrm().stopTimer();
    SmplTaskSetFlag (smplFlagStop);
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
