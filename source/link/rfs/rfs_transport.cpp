#include "link/rfs/rfs_transport.h"

#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "link/ipc/ipc_message.h"
#include "link/ipc/ipc_tasks.h"

#include <chrono>
#include <cstring>

namespace mirra
{

//==============================================================================
// The silence scopes

namespace
{
// The innermost scope of this thread, or none.
thread_local RfsSilenceScope* currentScope = nullptr;
} // namespace

RfsSilenceScope::RfsSilenceScope (bool deviceKnownSilent)
    : silent (deviceKnownSilent || (currentScope != nullptr && currentScope->silent)), outer (currentScope),
      owner (std::this_thread::get_id())
{
    currentScope = this;
}

RfsSilenceScope::~RfsSilenceScope()
{
    jassert (std::this_thread::get_id() == owner && currentScope == this);
    currentScope = outer;
    // The device left a request of the inner part unanswered: the same holds for the whole.
    if (silent && outer != nullptr)
        outer->silent = true;
}

bool RfsSilenceScope::deviceLeftUnanswered() const
{
    jassert (std::this_thread::get_id() == owner);
    return silent;
}

bool RfsSilenceScope::ThreadHoldsDeviceSilent()
{
    return currentScope != nullptr && currentScope->silent;
}

//==============================================================================
CRFS::CRFS()
    : requestBuffer (kRfsRequestBufferSize), frameBuffer (kRfsFrameBufferSize),
      ring ((size_t) kRfsRingSlots * kRfsRingSlotSize)
{
}

CRFS::~CRFS() = default;

void CRFS::SetPollStep (PollStep step)
{
    const std::lock_guard<std::mutex> guard (pollLock);
    pollStep = std::move (step);
}

void CRFS::WaitForFrame()
{
    std::unique_lock<std::mutex> lk (ringLock);
    ringChanged.wait_for (lk, std::chrono::milliseconds (1),
                          [this] { return writePos != readPos || waitsEnded.load(); });
}

void CRFS::poll()
{
    PollStep step;
    {
        const std::lock_guard<std::mutex> guard (pollLock);
        step = pollStep;
    }
    if (step)
        step (*this);
    else
        WaitForFrame();
}

bool CRFS::TickStatusWait()
{
    if (statusCountdown.load() <= 0)
        return true;
    --statusCountdown;
    poll();
    return false;
}

bool CRFS::TickDataWait()
{
    if (dataCountdown.load() <= 0)
        return true;
    --dataCountdown;
    poll();
    return false;
}

//==============================================================================
// The reply ring

bool CRFS::RfsRingPush (const uint8_t* frame, size_t length)
{
    if (! RfsIsOurFrame (frame, length))
        return false;
    if (length > kRfsRingSlotSize)
    {
        ++droppedFrames;
        return false;
    }
    std::unique_lock<std::mutex> lk (ringLock);
    if ((writePos + 1) % kRfsRingSlots == readPos)
    {
        // Give a waiting request a moment to take frames; a ring still full then keeps what it
        // holds and gives up the new frame, so its positions never read as empty.
        lk.unlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        lk.lock();
        if ((writePos + 1) % kRfsRingSlots == readPos)
        {
            ++droppedFrames;
            return false;
        }
    }
    std::memcpy (ring.data() + (size_t) writePos * kRfsRingSlotSize, frame, length);
    slotLength[writePos] = length;
    writePos = (writePos + 1) % kRfsRingSlots;
    lk.unlock();
    ringChanged.notify_all();
    return true;
}

bool CRFS::RfsRingPop (std::vector<uint8_t>& frame)
{
    const std::lock_guard<std::mutex> guard (ringLock);
    if (readPos == writePos)
        return false;
    const uint8_t* slot = ring.data() + (size_t) readPos * kRfsRingSlotSize;
    frame.assign (slot, slot + slotLength[readPos]);
    readPos = (readPos + 1) % kRfsRingSlots;
    return true;
}

void CRFS::RfsRingReset()
{
    const std::lock_guard<std::mutex> guard (ringLock);
    readPos = writePos;
}

void CRFS::EndWaits()
{
    {
        // Under the ring's lock, so a wait that checks the flag before it sleeps is woken.
        const std::lock_guard<std::mutex> guard (ringLock);
        waitsEnded = true;
    }
    ringChanged.notify_all();
}

void CRFS::AllowWaits()
{
    waitsEnded = false;
}

int CRFS::RfsRingCount() const
{
    const std::lock_guard<std::mutex> guard (ringLock);
    return (writePos - readPos + kRfsRingSlots) % kRfsRingSlots;
}

//==============================================================================
// Requests and waits

int CRFS::RfsSendCommand (uint8_t code, uint32_t argument, uint32_t length, const void* payload, size_t size, bool last,
                          bool largeRead)
{
    const size_t n = RfsBuildRequest (frameBuffer.data(), code, argument, length, payload, size, last, largeRead);
    if (n == 0)
        return -1;
    // Frames left over from an earlier request (one that timed out) belong to nobody now.
    RfsRingReset();
    result = 0;
    secondValue = 0;
    // A job's request reaches only the device of its own session (LinkScope): to any other the
    // request is not sent, and its wait fails at once.
    if ((currentScope == nullptr || ! currentScope->silent) && LinkScope::AllowsLinkNow() && ! waitsEnded.load())
        Send (frameBuffer.data(), n);
    return 0;
}

bool CRFS::RfsSendBusy()
{
    const auto f = RfsBusyFrame();
    Send (f.data(), f.size());
    return true;
}

bool CRFS::RfsSendStatus (int32_t resultValue, int32_t second)
{
    const auto f = RfsStatusFrame (resultValue, second);
    Send (f.data(), f.size());
    return true;
}

void CRFS::timeOut()
{
    result = kRfsTimeoutResult;
    secondValue = kRfsTimeoutSecond;
}

void CRFS::silenced()
{
    result = kRfsTimeoutResult;
    secondValue = kRfsSilentSecond;
}

void CRFS::ended()
{
    result = kRfsTimeoutResult;
    secondValue = kRfsEndedSecond;
    // What the device did with the request is not known: the thread's scope sends it nothing more.
    if (currentScope != nullptr)
        currentScope->silent = true;
}

bool CRFS::wait (WaitKind kind, uint8_t* destination, size_t capacity)
{
    const bool onData = kind == WaitKind::data;
    const bool takesChunks = kind == WaitKind::data || kind == WaitKind::record;
    const bool longWait = kind == WaitKind::statusLong;
    const int firstBudget = longWait ? kRfsBudgetLong : kRfsBudget;
    const int busyBudget = longWait ? kRfsBudgetLongBusy : kRfsBudgetBusy;
    auto setBudget = [&] (int budget)
    {
        if (onData)
            SetDataWait (budget);
        else
            SetStatusWait (budget);
    };

    if (! LinkScope::AllowsLinkNow())
    {
        // Nothing was sent (RfsSendCommand): the device on the link is not the job's.
        result = kRfsTimeoutResult;
        secondValue = kRfsOtherDeviceSecond;
        return false;
    }
    if (waitsEnded.load())
    {
        ended();
        return false;
    }
    RfsSilenceScope* const scope = currentScope;
    if (scope != nullptr && scope->silent)
    {
        // The device left an earlier request of the scope unanswered: nothing was sent, nothing is
        // awaited.
        silenced();
        return false;
    }

    setBudget (firstBudget);
    bool extended = false;
    size_t received = 0;
    std::vector<uint8_t> frame;
    frame.reserve (kRfsRingSlotSize);
    for (;;)
    {
        while (RfsRingPop (frame))
        {
            const RfsParsedFrame p = RfsParseFrame (frame.data(), frame.size());
            // The device answers (if only that it is busy): its storage is not silent.
            if (p.kind == RfsFrameKind::status || p.kind == RfsFrameKind::busy || p.kind == RfsFrameKind::data)
                lastWaitUnanswered = false;
            switch (p.kind)
            {
                case RfsFrameKind::status:
                    // In a data wait a status may end the transfer or report a failure, but it
                    // cannot stand for bytes that never arrived.
                    if (takesChunks && p.result > (int32_t) received)
                    {
                        result = -1;
                        secondValue = kRfsProtocolSecond;
                        return false;
                    }
                    result = p.result;
                    secondValue = p.secondValue;
                    return true;

                case RfsFrameKind::busy:
                    if (! extended)
                    {
                        extended = true;
                        setBudget (busyBudget);
                    }
                    break;

                case RfsFrameKind::data:
                    if (! takesChunks)
                        break;
                    // The chunk must fit what is still expected: a device that answers more than
                    // was asked for must not write past the caller's buffer.
                    if (p.count > capacity - received)
                    {
                        result = -1;
                        secondValue = kRfsProtocolSecond;
                        return false;
                    }
                    if (p.count > 0)
                        std::memcpy (destination + received, p.bytes, p.count);
                    received += p.count;
                    result = (int32_t) received;
                    if (p.last)
                        return true;
                    setBudget (kRfsBudget);
                    break;

                case RfsFrameKind::invalid:
                    // A chunk whose length does not fit its own frame: the answer is broken.
                    if (takesChunks && frame.size() >= 4 && frame[3] == RFS_FRAME_DATA)
                    {
                        result = -1;
                        secondValue = kRfsProtocolSecond;
                        return false;
                    }
                    break;

                default: break;
            }
        }
        if (waitsEnded.load())
        {
            ended();
            return false;
        }
        if (onData ? TickDataWait() : TickStatusWait())
        {
            if (scope != nullptr)
                scope->silent = true;
            lastWaitUnanswered = true;
            timeOut();
            if (! takesChunks)
                OnStatusTimeout();
            return false;
        }
    }
}

bool CRFS::RfsWaitStatus()
{
    return wait (WaitKind::status, nullptr, 0);
}

bool CRFS::RfsWaitStatusLong()
{
    return wait (WaitKind::statusLong, nullptr, 0);
}

bool CRFS::RfsWaitData (void* destination, size_t capacity)
{
    return wait (WaitKind::data, static_cast<uint8_t*> (destination), destination != nullptr ? capacity : 0);
}

bool CRFS::RfsWaitRecord (void* record, size_t size)
{
    return wait (WaitKind::record, static_cast<uint8_t*> (record), record != nullptr ? size : 0);
}

//==============================================================================
// Receiving

void CRFS::OnSysEx (const uint8_t* frame, size_t length)
{
    if (! RfsIsOurFrame (frame, length))
        return;
    const RfsParsedFrame p = RfsParseFrame (frame, length);
    if (p.kind == RfsFrameKind::request)
    {
        // Served from this frame: a device request never enters the reply ring, where it could
        // take the place of (or be taken as) the answer an application request waits for.
        onDeviceRequest (p);
        return;
    }
    RfsRingPush (frame, length);
}

namespace
{
// The application file a device request may touch: the named export file, open and local. The
// device names it by its table index (what the export command told it).
bool deviceMayUse (int index, FileHandle allowed)
{
    return index >= 0 && index == FileHandleIndex (allowed) && FileHandleIsLocal (allowed);
}
} // namespace

void CRFS::onDeviceRequest (const RfsParsedFrame& request)
{
    RfsSendBusy();
    const int index = (int) request.argument;
    if (request.code == RFS_REQ_WRITE)
    {
        const size_t n = request.lengthField;
        if (n > request.count || gatherOverflow || n > kRfsGatherLimit - gather.size())
            gatherOverflow = true; // answered with -1 at the last chunk
        else
            gather.insert (gather.end(), request.bytes, request.bytes + n);
        if (! request.last)
            return;
        auto data = std::make_shared<std::vector<uint8_t>> (std::move (gather));
        const bool broken = gatherOverflow;
        gather.clear();
        gatherOverflow = false;
        const int allowed = deviceWriteFile.load();
        ServeDeviceRequest (
            [this, data, broken, index, allowed]
            {
                int written = -1;
                if (! broken)
                {
                    written = 0;
                    if (deviceMayUse (index, allowed) && ! data->empty())
                        written = FileWrite (allowed, data->data(), (int) data->size());
                }
                RfsSendStatus (written, -1);
            });
    }
    else if (request.code == RFS_REQ_SEEK)
    {
        const int whence = request.count >= 1 ? request.bytes[0] : 0;
        const auto offset = (int32_t) request.lengthField;
        const int allowed = deviceWriteFile.load();
        ServeDeviceRequest (
            [this, index, offset, whence, allowed]
            {
                int64_t r = -1;
                if (deviceMayUse (index, allowed))
                    r = FileSeek (allowed, offset, whence);
                RfsSendStatus ((int32_t) r, -1);
            });
    }
}

//==============================================================================
// The link's endpoint

CRFSServ::CRFSServ() = default;

CRFSServ::~CRFSServ()
{
    StopWorker();
}

void CRFSServ::OnIpcMessage (const IpcMsg& message)
{
    const auto type = message.type();
    if ((type != IpcMsg::typeShort && type != IpcMsg::typeLong) || message.source() != 0xE0 || message.channel() != 6)
        return;
    OnSysEx (message.GetData(), message.GetLength());
}

int CRFSServ::Send (const uint8_t* frame, size_t length)
{
    if (GetLinkFlags().linkUp.load() != 1)
        return -1;
    IpcMsg m;
    m.InitShort();
    m.source() = 0x60;
    m.channel() = 6;
    m.SetData (frame, (uint32_t) length);
    m.destination() = 0xE0;
    IpcRoute (m);
    return 0;
}

void CRFSServ::OnStatusTimeout()
{
    // A frame cut short on the line must not hold up the next one.
    IpcInResetConv();
}

void CRFSServ::ServeDeviceRequest (std::function<void()> job)
{
    const std::lock_guard<std::mutex> guard (workLock);
    work.push_back (std::move (job));
    if (! worker.joinable())
    {
        workerStop = false;
        worker = std::thread (
            [this]
            {
                std::unique_lock<std::mutex> lk (workLock);
                for (;;)
                {
                    workChanged.wait (lk, [this] { return workerStop || ! work.empty(); });
                    if (work.empty())
                        return; // asked to stop with nothing left
                    auto next = std::move (work.front());
                    work.pop_front();
                    lk.unlock();
                    next();
                    lk.lock();
                }
            });
    }
    workChanged.notify_all();
}

void CRFSServ::StopWorker()
{
    {
        const std::lock_guard<std::mutex> guard (workLock);
        workerStop = true;
    }
    workChanged.notify_all();
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        worker.join();
    const std::lock_guard<std::mutex> guard (workLock);
    workerStop = false;
}

} // namespace mirra
