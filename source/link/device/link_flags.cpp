#include "link/device/link_flags.h"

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
    int current = countdown.load();
    while (current < n && ! countdown.compare_exchange_weak (current, n))
    {
    }
}

void LinkWatchdogSet (int n)
{
    GetLinkFlags().watchdogCountdown = n;
}

} // namespace mirra
