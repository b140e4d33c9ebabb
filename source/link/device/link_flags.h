#pragma once

#include <atomic>
#include <cstdint>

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
    // Counts the ports opened: the device on the link is the one of this generation, so a check, a
    // takedown or a job can tell whether the port it knew is still the one (a reconnect, a link
    // lost and found again, another device chosen open another).
    std::atomic<uint32_t> portGeneration { 0 };
};

LinkFlags& GetLinkFlags();

bool IsDeviceMode();

// Raises the watchdog countdown to at least n (every received message: 36).
void LinkWatchdogRaiseTo (int n);
// Sets the watchdog countdown (a long job: 360).
void LinkWatchdogSet (int n);

// The device a thread's work may reach. The sample task holds one around each job that runs in a
// session of its own (model/files/job_session.h): a job of the local folders reaches no device, a
// job of the device reaches only the device on the port it was asked with. While a scope is held,
// the thread's device commands (the device command client) and remote file requests (the remote
// file system) go out only when it allows the device on the link now; otherwise nothing is sent
// and nothing is awaited, as with the link down. So a job never writes to, or commands, a device
// chosen after it was asked (or any device, for a local job), whatever it computes. Owner: the
// thread that builds it (a thread-local seat); scopes nest, the inner one rules.
class LinkScope
{
public:
    // No device at all.
    LinkScope();
    // The device on the port of this generation.
    explicit LinkScope (uint32_t portGeneration);
    ~LinkScope();
    LinkScope (const LinkScope&) = delete;
    LinkScope& operator= (const LinkScope&) = delete;

    // True when the calling thread holds no scope, or its scope's device is the one on the link now
    // and the link is up.
    static bool AllowsLinkNow();

private:
    bool device;
    uint32_t port;
    LinkScope* outer;
};

} // namespace mirra
