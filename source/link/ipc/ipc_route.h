#pragma once

// The IPC client list, the dispatch of received messages on "QmxIpcIn" with its two seams, the
// serial output's flush and the receive ring. The routing of outgoing messages into the send task
// and the receive path into the receive task are the tasks' own (ipc_tasks.h).

#include "link/ipc/ipc_message.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace mirra
{

// A node of the IPC client list: a circular, doubly linked list; every received message is
// offered to each linked client in order. A client is linked at most once.
class CPRMHClient
{
public:
    CPRMHClient() = default;
    virtual ~CPRMHClient();
    CPRMHClient (const CPRMHClient&) = delete;
    CPRMHClient& operator= (const CPRMHClient&) = delete;

    // Called on the dispatching thread ("QmxIpcIn", or the router's thread for a loop-back).
    virtual void OnIpcMessage (const IpcMsg& message) = 0;

private:
    friend struct IpcClientList;
    friend void IpcListenerReset();
    friend void IpcListenerAdd (CPRMHClient& client);
    friend void IpcDispatchReceived (const IpcMsg& message);
    CPRMHClient* prev = nullptr;
    CPRMHClient* next = nullptr;
};

// The client list (the send task's list member): a sentinel node whose next is the head and
// whose prev is the tail, and the lock of the list. A client still linked when the list goes is
// unlinked, so its own destructor later leaves the list alone.
struct IpcClientList
{
    IpcClientList() = default;
    ~IpcClientList();
    IpcClientList (const IpcClientList&) = delete;
    IpcClientList& operator= (const IpcClientList&) = delete;

    struct Sentinel : CPRMHClient
    {
        void OnIpcMessage (const IpcMsg&) override {}
    };
    std::recursive_mutex lock;
    Sentinel head;
};

// The program's client list.
IpcClientList& IpcClients();

// Empties the client list.
void IpcListenerReset();
// Links the client at the tail; linking a client that is already linked changes nothing.
void IpcListenerAdd (CPRMHClient& client);

// Seam to the device event parser: device replies and events (channel 5 from the device).
// The offline default ignores them.
class DeviceReplySink
{
public:
    virtual ~DeviceReplySink() = default;
    virtual void ParseDeviceReply (const IpcMsg& message) = 0;
};
class OfflineDeviceReplySink : public DeviceReplySink
{
public:
    void ParseDeviceReply (const IpcMsg&) override {}
};
// nullptr restores the offline default. The caller keeps ownership.
void SetDeviceReplySink (DeviceReplySink* sink);

// Seam to the link watchdog: every received message raises its countdown to at least 36 steps.
// The offline default does nothing.
class LinkWatchdogHook
{
public:
    virtual ~LinkWatchdogHook() = default;
    virtual void RaiseCountdownTo (int atLeast) = 0;
};
class OfflineLinkWatchdog : public LinkWatchdogHook
{
public:
    void RaiseCountdownTo (int) override {}
};
void SetLinkWatchdogHook (LinkWatchdogHook* hook);

// The two seats, owned by ProgramObjects: the offline defaults and what is installed over them.
struct IpcRouteSeams
{
    OfflineDeviceReplySink offlineReplies;
    std::atomic<DeviceReplySink*> replySink { &offlineReplies };
    OfflineLinkWatchdog offlineWatchdog;
    std::atomic<LinkWatchdogHook*> watchdogHook { &offlineWatchdog };
};
IpcRouteSeams& IpcRouteSeamsObject();

constexpr int kIpcReceiveWatchdogSteps = 36;

// Appends bytes to the serial output stream: 0, or -1 when there is no open port.
int IpcTxFlush (const uint8_t* data, uint32_t count);

// The dispatch of one received message: raises the watchdog, offers the message to every
// client, and hands device replies (channel 5 from 0xE0) to the device event parser.
void IpcDispatchReceived (const IpcMsg& message);

// The receive ring: every chunk is copied into the next of 256 slots of 512 bytes.
constexpr int kIpcRxRingSlots = 256;
constexpr int kIpcRxSlotSize = 512;
struct IpcRxRingSlot
{
    uint8_t bytes[kIpcRxSlotSize];
    int count;
};
// The slot at `index` (0..255) and the index of the newest slot (0 before the first chunk,
// which goes to slot 1).
const IpcRxRingSlot& IpcRxRingAt (int index);
int IpcRxRingWriteIndex();

// The ring itself; only "SerialInThread" writes it.
struct IpcRxRing
{
    IpcRxRingSlot slots[kIpcRxRingSlots] {};
    std::atomic<int> writeIndex { 0 };
};
// The program's receive ring.
IpcRxRing& GetIpcRxRing();

} // namespace mirra
