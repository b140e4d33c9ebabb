/*
 * Reads the shared link flags and keeps each thread's scopes as a thread-local chain: a LinkScope
 * pushes itself when built and restores its outer one when destroyed, and AllowsLinkNow asks only
 * the innermost.
 */
#include "link/device/link_flags.h"

#include <juce_core/juce_core.h>

namespace mirra
{

bool IsDeviceMode()
{
    auto& f = GetLinkFlags();
    return f.connected.load() == 1 && f.remoteMode.load() == 1;
}

void LinkWatchdogRaiseTo (int n)
{
    auto& countdown = GetLinkFlags().watchdogCountdown;
    // The compare-exchange loop only ever raises the count, so a smaller n, or another thread's
    // raise past n, leaves it as it is.
    int current = countdown.load();
    while (current < n && ! countdown.compare_exchange_weak (current, n))
    {
    }
}

void LinkWatchdogSet (int n)
{
    GetLinkFlags().watchdogCountdown = n;
}

namespace
{
thread_local LinkScope* innermostScope = nullptr;
} // namespace

LinkScope::LinkScope() : device (false), port (0), outer (innermostScope)
{
    innermostScope = this;
}

LinkScope::LinkScope (uint32_t portGeneration) : device (true), port (portGeneration), outer (innermostScope)
{
    innermostScope = this;
}

LinkScope::~LinkScope()
{
    jassert (innermostScope == this);
    innermostScope = outer;
}

bool LinkScope::AllowsLinkNow()
{
    const LinkScope* scope = innermostScope;
    const auto& flags = GetLinkFlags();
    return scope == nullptr
        || (scope->device && flags.linkUp.load() == 1 && scope->port == flags.portGeneration.load());
}

} // namespace mirra
