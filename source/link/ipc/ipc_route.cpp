/*
 * Keeps the IPC clients in a circular, doubly linked list around a sentinel, guarded by a
 * recursive lock, and holds the dispatch of received messages, the serial flush and the
 * receive-ring accessors. A node with null links is not in any list. A sentinel with null links is
 * a list that was never set up, which IpcListenerAdd and IpcListenerReset turn into a ring linked
 * to itself. Because the lock is recursive, a client's OnIpcMessage may call back into the list on
 * the same thread without deadlocking.
 */
#include "link/ipc/ipc_route.h"

#include "link/port/serial_port.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace mirra
{

namespace
{
std::recursive_mutex& clientLock()
{
    return IpcClients().lock;
}

IpcClientList::Sentinel& clientList()
{
    return IpcClients().head;
}
} // namespace

IpcClientList::~IpcClientList()
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    CPRMHClient* c = head.next;
    while (c != nullptr && c != &head)
    {
        auto* following = c->next;
        c->next = c->prev = nullptr;
        c = following;
    }
    head.next = head.prev = nullptr;
}

//==============================================================================
CPRMHClient::~CPRMHClient()
{
    // A client that goes away unlinks itself.
    const std::lock_guard<std::recursive_mutex> guard (clientLock());
    // A null next means the client was never linked or was already detached; only a node with real
    // neighbours needs them joined around it.
    if (next != nullptr && next != this)
    {
        prev->next = next;
        next->prev = prev;
    }
    next = prev = nullptr;
}

void IpcListenerReset()
{
    const std::lock_guard<std::recursive_mutex> guard (clientLock());
    auto& head = clientList();
    CPRMHClient* c = head.next;
    while (c != nullptr && c != &head)
    {
        auto* following = c->next;
        c->next = c->prev = nullptr;
        c = following;
    }
    // Reset leaves the sentinel linked to itself, which is the empty-list form; the list
    // destructor instead leaves it null.
    head.next = head.prev = &head;
}

void IpcListenerAdd (CPRMHClient& client)
{
    const std::lock_guard<std::recursive_mutex> guard (clientLock());
    auto& head = clientList();
    // A sentinel that was never set up becomes an empty ring before the first insert.
    if (head.next == nullptr)
        head.next = head.prev = &head;
    if (client.next != nullptr)
        return; // already linked
    // Example: on an empty ring, adding A sets head.next and head.prev to A, and A.prev and A.next
    // to head.
    client.prev = head.prev;
    client.next = &head;
    head.prev->next = &client;
    head.prev = &client;
}

void SetDeviceReplySink (DeviceReplySink* sink)
{
    auto& seats = IpcRouteSeamsObject();
    seats.replySink = sink != nullptr ? sink : &seats.offlineReplies;
}

void SetLinkWatchdogHook (LinkWatchdogHook* hook)
{
    auto& seats = IpcRouteSeamsObject();
    seats.watchdogHook = hook != nullptr ? hook : &seats.offlineWatchdog;
}

//==============================================================================
int IpcTxFlush (const uint8_t* data, uint32_t count)
{
    // Any negative result from SystemSerialAppend becomes -1; the count is narrowed to int.
    return SystemSerialAppend (data, (int) count) < 0 ? -1 : 0;
}

//==============================================================================
const IpcRxRingSlot& IpcRxRingAt (int index)
{
    // The double modulo keeps the slot within 0..255 even for negative indices: -1 gives ((-1 %
    // 256) + 256) % 256 = 255, and 257 gives 1.
    return GetIpcRxRing().slots[((index % kIpcRxRingSlots) + kIpcRxRingSlots) % kIpcRxRingSlots];
}

int IpcRxRingWriteIndex()
{
    return GetIpcRxRing().writeIndex.load();
}

//==============================================================================
void IpcDispatchReceived (const IpcMsg& message)
{
    // The watchdog is raised for every received message, whatever its type or channel.
    IpcRouteSeamsObject().watchdogHook.load()->RaiseCountdownTo (kIpcReceiveWatchdogSteps);

    {
        const std::lock_guard<std::recursive_mutex> guard (clientLock());
        auto& head = clientList();
        // Clients see the message in link order while the list lock is held.
        for (auto* c = head.next; c != nullptr && c != &head; c = c->next)
            c->OnIpcMessage (message);
    }

    const auto type = message.type();
    // Only type exactly 0x12 or 0x13 reaches the reply sink, after every client has seen the
    // message and outside the list lock.
    if ((type == IpcMsg::typeShort || type == IpcMsg::typeLong) && message.source() == 0xE0 && message.channel() == 5)
        IpcRouteSeamsObject().replySink.load()->ParseDeviceReply (message);
}

} // namespace mirra
