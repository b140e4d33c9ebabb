#pragma once

#include <atomic>

namespace mirra
{

// The link flags kept by the connection manager. Device mode means connected and remote mode both
// set: only then do paths get the remote root and parameter changes go to the device. Until the
// connection manager connects, `connected` stays 0 and the system works offline. Every flag is
// read and written by several threads (connection thread, watchdog, sample task, message thread).
struct LinkFlags
{
    std::atomic<int> connected { 0 };
    std::atomic<int> remoteMode { 1 };
    std::atomic<int> linkUp { 0 };
    std::atomic<int> portSelection { 0 }; // also called SelectedPortIndex: 0 none, k the k-th port
    std::atomic<int> reopenNeeded { 1 };
    std::atomic<int> rescanForced { 0 };   // also called PortListForceNotify: the next scan posts 208
    std::atomic<int> userDisconnect { 0 }; // also called UserDisconnected: set by "Disconnect"
    // The link watchdog's countdown of 100-ms steps; at 0 the link is taken down.
    std::atomic<int> watchdogCountdown { 0 };
};

LinkFlags& GetLinkFlags();

bool IsDeviceMode();

// Raises the watchdog countdown to at least n (every received message: 36).
void LinkWatchdogRaiseTo (int n);
// Sets the watchdog countdown (a long job: 360).
void LinkWatchdogSet (int n);

} // namespace mirra
