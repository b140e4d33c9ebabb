#include "link/device/link_flags.h"

namespace mirra
{

LinkFlags& GetLinkFlags()
{
    static LinkFlags flags;
    return flags;
}

bool IsDeviceMode()
{
    auto& f = GetLinkFlags();
    return f.connected.load() == 1 && f.remoteMode.load() == 1;
}

} // namespace mirra
