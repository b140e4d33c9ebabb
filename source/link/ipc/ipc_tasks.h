#pragma once

// The three long-lived IPC tasks and their converters. "QmxIpcOut" frames the messages of its
// mailbox onto the serial output; "QmxIpcIn" dispatches the messages that the receive parser
// rebuilt from the serial input; "QmxIpcIn_Main" is started and stopped with them and is never
// signalled. Each task is a framework thread that sleeps on its event flags until bit 0x1 is
// raised and then processes its mailbox.

#include "link/ipc/ipc_mailbox.h"
#include "link/ipc/ipc_message.h"
#include "link/kernel/task_kernel.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace mirra
{

constexpr uint16_t kIpcMainSlots = 1024;
constexpr uint16_t kIpcSideSlots = 256;
// The transmit buffer: the serial output stream receives pieces of at most this many bytes.
constexpr uint32_t kIpcTxBufferSize = 512;
// Largest payload a received long frame may announce. The largest legitimate payload is a
// remote-file-system frame of about 20.5 KB; a larger (or wrapping) length is a corrupt stream.
constexpr uint32_t kIpcMaxPayload = 64 * 1024;

// The base of the IPC tasks: a framework thread that waits on its flags for bit 0x1 and then
// calls Process, until it is asked to exit.
class CIPCTask : public juce::Thread
{
public:
    CIPCTask (const juce::String& name, int priority);
    // Stops the thread: exit request, wake, wait up to 2000 ms.
    ~CIPCTask() override;

    void run() override;
    virtual int Init() { return 0; }
    virtual void Process() = 0;

    // Raises bit 0x1: the task processes its mailbox.
    void Signal();
    // Clears the flags and starts the thread at `priority`.
    void Start();
    // The loop of run; returns once the exit request is set.
    bool RunUntilExit();

    int priority;
    TaskEventFlags flags;
};

// The send task: frames each queued message into the 512-byte transmit buffer, which is handed
// to the flush function in whole pieces while a burst lasts and once more at the end of every
// Process.
class CQmxIpcOut : public CIPCTask, public CMsgContainerQueue
{
public:
    class CTxBuf : public CQMX_IPC_ConvMsg
    {
    public:
        // Pending count 0, owner = the send task, flush = IpcTxFlush.
        void Init (CQmxIpcOut& task);
        // Appends to the transmit buffer, flushing each full 512 bytes.
        void Write (const uint8_t* data, uint32_t length) override;
        void OnMessage (const IpcMsg&) override {}
        // Hands the pending bytes to the flush function (when there are any).
        void FlushPending();

        uint8_t buffer[kIpcTxBufferSize] {};
    };

    CQmxIpcOut();
    ~CQmxIpcOut() override;

    // The mailbox on this task's slots, owned by the calling thread.
    int Init() override;
    void Process() override;

    // When the mailbox is open: push a copy and signal the task; otherwise the message is
    // dropped. Returns true when the message was queued.
    bool Post (const IpcMsg& message);

    std::atomic<uint8_t> mailboxOpen { 0 };
    CTxBuf txBuf;

private:
    // Real IpcMsg objects, so a task destroyed with messages still queued releases their blocks.
    std::vector<IpcMsg> mainSlots, sideSlots;
};

// The receive task: the parser on "SerialInThread" queues every complete message into its
// mailbox, and Process dispatches them on "QmxIpcIn".
class CQmxIpcIn : public CIPCTask
{
public:
    // The byte-driven reassembler of incoming frames. Its state persists across chunks.
    class CConv : public CQMX_IPC_ConvMsg
    {
    public:
        explicit CConv (CQmxIpcIn& task);

        void Write (const uint8_t*, uint32_t) override {}
        // Feeds bytes to the state machine. Returns the number of bytes left after the first
        // message it completed (or dropped), 0 when all were used or the rest was dropped.
        int Reassemble (const uint8_t* data, uint32_t length);
        // Pushes a copy into the task's mailbox and signals the task.
        void OnMessage (const IpcMsg& message) override;
        // Forgets any partial frame: the next byte starts a header.
        void Reset();

        // The length field of the long message in progress has been read.
        bool lengthKnown = false;

    private:
        CQmxIpcIn& task;
    };

    CQmxIpcIn();
    ~CQmxIpcIn() override;

    int Init() override;
    void Process() override;

    // Parses one chunk from the serial line. False while ipcInputReady is 0.
    bool ParseStream (const uint8_t* data, uint32_t length);
    // Clears the converter's partial frame.
    void ResetConv();
    // Pops and discards every queued message.
    void DrainMailbox();
    // Drops the converter's partial frame and its payload block.
    void ReleaseConv();

    std::atomic<uint8_t> ipcInputReady { 0 };
    CMsgContainerQueue mailbox;

private:
    std::mutex convLock; // the parser runs on one thread; this keeps a reset from another safe
    CConv conv;
    // Real IpcMsg objects, so a task destroyed with messages still queued releases their blocks.
    std::vector<IpcMsg> mainSlots, sideSlots;
};

// The third input task: started and stopped with the others; nothing signals it.
class CQmxIpcIn_Main : public CIPCTask
{
public:
    CQmxIpcIn_Main();
    ~CQmxIpcIn_Main() override;

    // Would parse the receive ring's slots from its own read index up to the write index.
    void Process() override;

private:
    int readIndex = 0;
};

// The program's three IPC tasks.
CQmxIpcOut& GetIpcOut();
CQmxIpcIn& GetIpcIn();
CQmxIpcIn_Main& GetIpcInMain();

// Start-up, once per process, on the thread that becomes the mailboxes' owner: IpcOutStart,
// then IpcInStart, then ipcInputReady = 1 (IpcInputOpen).
void IpcOutStart();
void IpcInStart();
void IpcInputOpen();
// Shut-down: closes the parser, stops "QmxIpcIn" (500 ms), then drains its mailbox and drops
// the receive converter's block.
void IpcInStop();
// Shut-down after IpcInStop: drops the transmit converter's block and stops "QmxIpcOut" and
// "QmxIpcIn_Main" (500 ms each). mailboxOpen stays 1.
void IpcOutStop();

//==============================================================================
// Routing into the send task and the receive path into the receive task.

// When the send task's mailbox is open: push and signal; otherwise the message is dropped.
void PostToIpcOut (const IpcMsg& message);
// Routes by destination node: device-side nodes to the send task, 0x0A back to the local
// dispatcher on the caller's thread, 0x0D and 0x0E through PostToIpcOut, anything else dropped.
void IpcRoute (const IpcMsg& message);
// Destination 0xE0, then as PostToIpcOut. Always true.
bool IpcPostToDevice (IpcMsg message);
// The serial receive callback: a count outside 1..512 is ignored (false); otherwise the chunk
// is copied into the next slot of the receive ring and parsed from there.
bool IpcRxCallback (const uint8_t* data, int count);
// Parses a chunk on the caller's thread into complete messages for "QmxIpcIn".
bool ParseIpcStream (const uint8_t* data, uint32_t count);
bool IpcParseChunk (const uint8_t* data, uint32_t count);
// Forgets the receive converter's partial frame (a new connection starts at a frame boundary).
void IpcInResetConv();

} // namespace mirra
