#include "program/program_end.h"

#include "link/device/reply_store.h"
#include "link/kernel/task_kernel.h"
#include "link/rfs/rfs_transport.h"

#include <atomic>
#include <mutex>

namespace mirra
{

namespace
{
std::atomic<ProgramEndStep> endStep { nullptr };
std::atomic<ServicesEndStep> servicesStep { nullptr };
std::atomic<bool> ending { false };
std::mutex endLock;    // one end at a time; a second waits for the first and finds it done
bool ended = false;    // under endLock
bool endedAll = false; // under endLock: what the first end returned
} // namespace

void EndDeviceWaits()
{
    GetRfsServ().EndWaits();
    ReplyEndWaits();
}

void AllowDeviceWaits()
{
    GetRfsServ().AllowWaits();
    ReplyAllowWaits();
}

void SetProgramEndStep (ProgramEndStep step)
{
    endStep = step;
}

void SetServicesEndStep (ServicesEndStep step)
{
    servicesStep = step;
}

bool ProgramEnding()
{
    return ending.load();
}

void ClearProgramEnd()
{
    const std::lock_guard<std::mutex> guard (endLock);
    ended = false;
    endedAll = false;
    ending = false;
}

bool EndProgramThreads()
{
    const std::lock_guard<std::mutex> guard (endLock);
    if (ended)
        return endedAll;
    ended = true;
    // No thread that is to end waits for the device's answers any more (link/rfs/rfs_transport.h,
    // link/device/reply_store.h). (The end runs while the program's objects are built: their exit
    // handler, or a test.)
    EndDeviceWaits();
    ending = true;
    bool all = true;
    if (auto step = endStep.load())
        all = step();
    if (auto services = servicesStep.load())
        services();
    TaskKillAll();
    endedAll = all;
    return all;
}

} // namespace mirra
