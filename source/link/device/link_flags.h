#pragma once

#include <atomic>

namespace mirra
{

// The link flags kept by the connection manager. Device mode means connected and remote mode both
// set: only then do paths get the remote root and parameter changes go to the device. Until the
// connection manager connects, `connected` stays 0 and the system works offline.
struct LinkFlags
{
    std::atomic<int> connected { 0 };
    std::atomic<int> remoteMode { 1 };
    std::atomic<int> linkUp { 0 };
    std::atomic<int> portSelection { 0 };
    std::atomic<int> reopenNeeded { 1 };
    std::atomic<int> userDisconnect { 0 };
};

LinkFlags& GetLinkFlags();

bool IsDeviceMode();

} // namespace mirra
