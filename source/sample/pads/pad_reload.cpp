/*
 * Keeps a registry of reload targets and passes a pad reload on to them: each target may hand back
 * a ticket, and the caller then blocks until every ticket is finished or a single deadline passes.
 */
#include "sample/pads/pad_reload.h"

#include <algorithm>
#include <vector>

namespace mirra
{

namespace
{
std::mutex targetsLock;
std::vector<PadReloadTarget*> targets; // under targetsLock
} // namespace

void PadReloadTicket::finish()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        finished = true;
    }
    changed.notify_all();
}

bool PadReloadTicket::waitUntil (std::chrono::steady_clock::time_point until)
{
    std::unique_lock<std::mutex> guard (lock);
    return changed.wait_until (guard, until, [this] { return finished; });
}

void AddPadReloadTarget (PadReloadTarget* target)
{
    const std::lock_guard<std::mutex> guard (targetsLock);
    targets.push_back (target);
}

void RemovePadReloadTarget (PadReloadTarget* target)
{
    const std::lock_guard<std::mutex> guard (targetsLock);
    // Removes every copy of the pointer; one that was never added leaves the list unchanged.
    targets.erase (std::remove (targets.begin(), targets.end(), target), targets.end());
}

void ReloadChangedPads (int project, const PadSet& pads)
{
    std::vector<std::shared_ptr<PadReloadTicket>> tickets;
    {
        const std::lock_guard<std::mutex> guard (targetsLock);
        for (auto* target : targets)
            if (auto ticket = target->reloadChangedPads (project, pads))
                tickets.push_back (std::move (ticket));
    }
    // One deadline for all tickets bounds the whole wait by kPadReloadWaitMs. The wait runs after
    // targetsLock is released, so adding or removing a target is not blocked meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (kPadReloadWaitMs);
    for (auto& ticket : tickets)
        ticket->waitUntil (until);
}

} // namespace mirra
