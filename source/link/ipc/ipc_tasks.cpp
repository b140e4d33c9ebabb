/*
 * Runs the link's three IPC worker threads and the framing between messages and the serial line.
 * Outgoing messages are pushed into the send task's queue, and its thread frames each one into the
 * 512-byte transmit buffer, which is flushed in whole pieces and once more at the end of each
 * Process. Incoming chunks from IpcRxCallback are copied into a receive ring slot and parsed on
 * the caller's thread by the receive converter, whose finished messages go into the receive task's
 * mailbox and are dispatched on that task's thread. Each task sleeps until bit 0x1 of its flags is
 * raised by Signal after a push. Start-up builds a queue before its thread runs, and shut-down
 * stops a thread before its queue is drained or its converter released.
 */
#include "link/ipc/ipc_tasks.h"

#include "link/ipc/ipc_route.h"

#include <algorithm>
#include <cstring>

namespace mirra
{

//==============================================================================
CIPCTask::CIPCTask (const juce::String& name, int priorityIn) : juce::Thread (name), priority (priorityIn) {}

CIPCTask::~CIPCTask()
{
    StopThreadWithoutKill (*this, 2000);
}

void CIPCTask::run()
{
    RunUntilExit();
}

bool CIPCTask::RunUntilExit()
{
    while (! threadShouldExit())
    {
        uint32_t raised = 0;
        // After an exit request the wait returns with raised = 0, and the second check keeps
        // Process from running once exit has been asked for, even if the bit was also raised.
        WaitEventFlags (flags, 0x1, raised);
        if ((raised & 0x1) != 0 && ! threadShouldExit())
            Process();
    }
    return true;
}

void CIPCTask::Signal()
{
    SetEventFlags (flags, 0x1);
}

void CIPCTask::Start()
{
    // Clears the flags first, so a Signal raised before Start is discarded.
    InitEventFlags (flags);
    startThread (TaskPriorityToJuce (priority));
}

//==============================================================================
void CQmxIpcOut::CTxBuf::Init (CQmxIpcOut&)
{
    txPending = 0;
    flush = [] (const uint8_t* data, uint32_t count) { IpcTxFlush (data, count); };
}

void CQmxIpcOut::CTxBuf::Write (const uint8_t* data, uint32_t length)
{
    // Example: txPending 500 and length 30 give room 12. Those 12 bytes fill the buffer, 512 bytes
    // are flushed, and the loop ends with 18 bytes left, so txPending becomes 18.
    while (txPending + length > kIpcTxBufferSize)
    {
        const auto room = kIpcTxBufferSize - txPending;
        std::memcpy (buffer + txPending, data, room);
        if (flush)
            flush (buffer, kIpcTxBufferSize);
        txPending = 0;
        data += room;
        length -= room;
    }
    if (length > 0)
        std::memcpy (buffer + txPending, data, length);
    txPending += length;
}

void CQmxIpcOut::CTxBuf::FlushPending()
{
    // An empty buffer is never handed to the flush function.
    if (txPending == 0)
        return;
    if (flush)
        flush (buffer, txPending);
    txPending = 0;
}

CQmxIpcOut::CQmxIpcOut() : CIPCTask ("QmxIpcOut", 4), mainSlots (kIpcMainSlots), sideSlots (kIpcSideSlots)
{
    txBuf.Init (*this);
}

CQmxIpcOut::~CQmxIpcOut()
{
    StopThreadWithoutKill (*this, 2000); // before the mailbox and the converter go
    txBuf.Release();
}

int CQmxIpcOut::Init()
{
    return CMsgContainerQueue::Init (mainSlots.data(), sideSlots.data(), kIpcMainSlots, kIpcSideSlots,
                                     juce::Thread::getCurrentThreadId());
}

void CQmxIpcOut::Process()
{
    IpcMsg message;
    while (Pop (message))
    {
        txBuf.WriteMsg (message); // long headers go out with zeros in bytes 4..11
        message.ReleaseBlock();
    }
    txBuf.FlushPending();
}

bool CQmxIpcOut::Post (const IpcMsg& message)
{
    // Before IpcOutStart sets mailboxOpen, every post is dropped. After that, the task is
    // signalled even when the push fails, so it still drains what is queued.
    if (mailboxOpen.load() == 0)
        return false;
    const bool queued = Push (message);
    Signal();
    return queued;
}

//==============================================================================
CQmxIpcIn::CConv::CConv (CQmxIpcIn& owningTask) : task (owningTask) {}

void CQmxIpcIn::CConv::Reset()
{
    inProgress = false;
    headerAccepted = false;
    lengthKnown = false;
    headerCount = 0;
    expectedLength = 0;
    received = 0;
    writePos = nullptr;
}

int CQmxIpcIn::CConv::Reassemble (const uint8_t* data, uint32_t length)
{
    uint32_t used = 0;
    // The header bytes and headerCount persist across calls, so a header split between chunks
    // resumes. With 5 of 12 bytes it returns 0, and the next chunk supplies the other 7.
    auto gather = [&] (uint32_t want)
    {
        const auto take = std::min (want - headerCount, length - used);
        std::memcpy (header + headerCount, data + used, take);
        headerCount += take;
        used += take;
        return headerCount == want;
    };

    while (used < length)
    {
        if (! inProgress)
        {
            if (! gather (12))
                return 0;
            headerCount = 0;
            if ((header[0] & 0xFE) >= 0x14)
                return 0; // not a frame: drop the rest of the chunk, the next one starts a header
            headerAccepted = true;

            // Bit 0 of the type byte is clear for a short frame. Its inline data starts at byte 4,
            // and byte 11 holds the data length.
            if ((header[0] & 1) == 0)
            {
                // A short frame holds at most 7 inline bytes; a larger length byte would make
                // readers run past the message, so such a frame is dropped.
                if (header[11] <= IpcMsg::maxInline)
                {
                    IpcMsg m;
                    m.SetType (header[0]);
                    m.source() = header[1];
                    m.destination() = header[2];
                    m.channel() = header[3];
                    m.SetData (header + 4, header[11]);
                    OnMessage (m);
                }
                // The bytes after this frame are returned so that ParseStream can feed them in as
                // the next frame.
                return (int) (length - used);
            }

            // A long frame takes its routing fields from the header, and its payload length
            // follows in the next 4 bytes.
            msg.SetType (header[0]);
            msg.source() = header[1];
            msg.destination() = header[2];
            msg.channel() = header[3];
            inProgress = true;
            lengthKnown = false;
            expectedLength = 0;
            received = 0;
            continue;
        }

        if (! lengthKnown)
        {
            if (! gather (4))
                return 0;
            headerCount = 0;
            // The length is little-endian: the bytes 10 00 00 00 announce 16.
            const uint32_t announced = (uint32_t) header[0] | ((uint32_t) header[1] << 8) | ((uint32_t) header[2] << 16)
                | ((uint32_t) header[3] << 24);
            if (announced > kIpcMaxPayload)
            {
                // A corrupt length: drop the frame and the rest of the chunk.
                msg.ReleaseBlock();
                Reset();
                return 0;
            }
            lengthKnown = true;
            expectedLength = announced;
            received = 0;
            // The payload is copied straight into the message's resized block through writePos.
            writePos = msg.ResizeBlock (announced)->data();
        }

        // Example: with 100 expected, 40 received and 80 unused bytes, take is 60, the message
        // completes and 20 bytes are returned.
        const auto take = std::min (expectedLength - received, length - used);
        if (take > 0)
            std::memcpy (writePos, data + used, take);
        writePos += take;
        received += take;
        used += take;

        if (received == expectedLength)
        {
            OnMessage (msg);
            msg.ReleaseBlock(); // the mailbox holds its own share
            inProgress = false;
            lengthKnown = false;
            writePos = nullptr;
            return (int) (length - used);
        }
    }
    // Every byte was used and the partial frame stays pending for the next chunk.
    return 0;
}

void CQmxIpcIn::CConv::OnMessage (const IpcMsg& message)
{
    task.mailbox.Push (message);
    task.Signal();
}

CQmxIpcIn::CQmxIpcIn() : CIPCTask ("QmxIpcIn", 9), conv (*this), mainSlots (kIpcMainSlots), sideSlots (kIpcSideSlots) {}

CQmxIpcIn::~CQmxIpcIn()
{
    StopThreadWithoutKill (*this, 2000);
    conv.Release();
}

int CQmxIpcIn::Init()
{
    return mailbox.Init (mainSlots.data(), sideSlots.data(), kIpcMainSlots, kIpcSideSlots,
                         juce::Thread::getCurrentThreadId());
}

void CQmxIpcIn::Process()
{
    IpcMsg message;
    while (mailbox.Pop (message))
    {
        IpcDispatchReceived (message);
        message.ReleaseBlock();
    }
}

bool CQmxIpcIn::ParseStream (const uint8_t* data, uint32_t length)
{
    // Chunks are refused until IpcInputOpen and again from the start of IpcInStop.
    if (ipcInputReady.load() == 0)
        return false;

    // The lock serialises parsing with ResetConv and ReleaseConv called from other threads.
    const std::lock_guard<std::mutex> guard (convLock);
    auto left = conv.Reassemble (data, length);
    while (left > 0)
    {
        // left counts bytes from the end of the chunk. With length 40 and left 15, the next frame
        // starts at data + 25.
        const auto* next = data + (length - (uint32_t) left);
        if (*next != IpcMsg::typeShort && *next != IpcMsg::typeLong)
            break; // a frame must follow a frame: drop the rest of the chunk
        left = conv.Reassemble (next, (uint32_t) left);
    }
    return true;
}

void CQmxIpcIn::ResetConv()
{
    const std::lock_guard<std::mutex> guard (convLock);
    conv.Reset();
}

void CQmxIpcIn::DrainMailbox()
{
    IpcMsg discarded;
    while (mailbox.Pop (discarded))
        discarded.ReleaseBlock();
}

void CQmxIpcIn::ReleaseConv()
{
    const std::lock_guard<std::mutex> guard (convLock);
    conv.Reset();
    conv.Release();
}

//==============================================================================
CQmxIpcIn_Main::CQmxIpcIn_Main() : CIPCTask ("QmxIpcIn_Main", 9) {}

CQmxIpcIn_Main::~CQmxIpcIn_Main()
{
    StopThreadWithoutKill (*this, 2000);
}

void CQmxIpcIn_Main::Process()
{
    // The write index is read once, and each step advances before reading. This matches
    // IpcRxCallback, which fills the slot after the current write index.
    const auto writeIndex = IpcRxRingWriteIndex();
    while (readIndex != writeIndex)
    {
        readIndex = (readIndex + 1) % kIpcRxRingSlots;
        const auto& slot = IpcRxRingAt (readIndex);
        ParseIpcStream (slot.bytes, (uint32_t) slot.count);
    }
}

//==============================================================================
void IpcOutStart()
{
    auto& out = GetIpcOut();
    out.priority = 4;
    // Init builds the queue on this thread before the thread starts. mailboxOpen is set last, so
    // Post cannot push into a queue that does not exist yet.
    out.Init();
    out.Start();
    out.mailboxOpen = 1;
}

void IpcInStart()
{
    auto& in = GetIpcIn();
    in.priority = 9;
    in.Init();
    in.Start();

    auto& inMain = GetIpcInMain();
    inMain.priority = 9;
    inMain.Init();
    inMain.Start();
}

void IpcInputOpen()
{
    GetIpcIn().ipcInputReady = 1;
}

void IpcInStop()
{
    auto& in = GetIpcIn();
    // Clears the flag so new chunks are refused before the task stops.
    in.ipcInputReady = 0;
    // The thread stops before the mailbox is drained, so only one consumer ever pops.
    StopThreadWithoutKill (in, 500);
    in.DrainMailbox();
    in.ReleaseConv();
}

void IpcOutStop()
{
    auto& out = GetIpcOut();
    StopThreadWithoutKill (out, 500);
    // The buffered bytes are discarded, not flushed.
    out.txBuf.Release();
    out.txBuf.txPending = 0;
    StopThreadWithoutKill (GetIpcInMain(), 500);
}

//==============================================================================
void PostToIpcOut (const IpcMsg& message)
{
    GetIpcOut().Post (message);
}

void IpcRoute (const IpcMsg& message)
{
    // Each listed node and the range 0xE0..0xEF are posted to the send task, 0x0A is dispatched on
    // the caller's thread, and any other node is dropped.
    const auto node = message.destination();
    switch (node)
    {
        case 0x08:
        case 0x81:
        case 0x91:
        case 0xA1:
        case 0xB8:
        case 0xC8:
        case 0xD8: GetIpcOut().Post (message); return;
        case 0x0A: IpcDispatchReceived (message); return;
        case 0x0D:
        case 0x0E: PostToIpcOut (message); return;
        default:
            if (node >= 0xE0 && node <= 0xEF)
                GetIpcOut().Post (message);
            return; // any other node: dropped
    }
}

bool IpcPostToDevice (IpcMsg message)
{
    // The destination is set on the by-value copy. The result is true even when the post was
    // dropped.
    message.destination() = 0xE0;
    PostToIpcOut (message);
    return true;
}

bool IpcRxCallback (const uint8_t* data, int count)
{
    // Counts outside 1..kIpcRxSlotSize are refused, so a chunk always fits its slot.
    if (count < 1 || count > kIpcRxSlotSize)
        return false;
    // Only "SerialInThread" writes the ring.
    auto& ring = GetIpcRxRing();
    // The index wraps, so a writeIndex of kIpcRxRingSlots - 1 selects slot 0.
    const int index = (ring.writeIndex.load() + 1) % kIpcRxRingSlots;
    auto& slot = ring.slots[index];
    std::memcpy (slot.bytes, data, (size_t) count);
    slot.count = count;
    // The write index is published only after the slot is filled.
    ring.writeIndex = index;
    // The chunk is parsed from the ring copy. The result is false while input is closed.
    return ParseIpcStream (slot.bytes, (uint32_t) count);
}

bool ParseIpcStream (const uint8_t* data, uint32_t count)
{
    return GetIpcIn().ParseStream (data, count);
}

bool IpcParseChunk (const uint8_t* data, uint32_t count)
{
    return ParseIpcStream (data, count);
}

void IpcInResetConv()
{
    GetIpcIn().ResetConv();
}

} // namespace mirra
