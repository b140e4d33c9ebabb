#pragma once

// The remote-file-system engine: requests go out as frames; the device's status, data and busy
// frames come back on "QmxIpcIn" into a reply ring from which the requesting thread's waits take
// them. The device may also send requests of its own (writes and seeks into an application file
// during a pattern export); they are served from the frame just received and never enter the ring.
//
// One application request is in flight at a time: callers hold a FileLock level from filling the
// request until they have read `result` (the remote file operations do).
//
// A request and its answer carry nothing that ties one to the other (no number or tag in the
// frames): an answer is the request's only because it is the first one after it. So a wait is cut
// short only where no later request can take the answer still owed for its own:
//   - a wait runs until the device's answer or the end of its budget; a user's cancel does not cut
//     it (RfsSilenceScope);
//   - the program's end cuts every wait at once (EndWaits): a cut wait ends as a time-out whose
//     second value is kRfsEndedSecond, and from then on nothing is sent, every wait fails at once,
//     until the services start again (AllowWaits), by which time the port was closed and opened
//     afresh. What the cut request did on the device is not known: each mechanism that sends
//     requests says in its header what a cut leaves there and what puts it right (the project
//     file's save, model/files/project_file.h; the sample import, sample/jobs/import_pipeline.h;
//     the device reload, model/files/pad_sample_data.h).

#include "link/ipc/ipc_route.h"
#include "link/rfs/rfs_frames.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mirra
{

constexpr int kRfsRingSlots = 18;
constexpr size_t kRfsRingSlotSize = 22528;
// A device-initiated write gathers at most this many bytes before its last chunk.
constexpr size_t kRfsGatherLimit = 0x55000;

// Wait budgets, in poll steps of up to 1 ms.
constexpr int kRfsBudget = 2500;
constexpr int kRfsBudgetBusy = 10000;
constexpr int kRfsBudgetLong = 25000;
constexpr int kRfsBudgetLongBusy = 100000;

// The outcome a time-out leaves.
constexpr int kRfsTimeoutResult = -1;
constexpr int kRfsTimeoutSecond = -7;
// The second value of a reply that broke the protocol (a chunk that does not fit).
constexpr int kRfsProtocolSecond = -8;
// The second value of a request not sent because the thread's RfsSilenceScope holds the device for
// silent (the result is kRfsTimeoutResult).
constexpr int kRfsSilentSecond = -9;
// The second value of a request not sent: the device on the link is not the one the thread's job
// may reach (link_flags.h LinkScope; the result is kRfsTimeoutResult).
constexpr int kRfsOtherDeviceSecond = -10;
// The second value of a wait that the program's end cut short, and of every request after it (the
// result is kRfsTimeoutResult).
constexpr int kRfsEndedSecond = -11;

// Held around each write block (its frames and its status wait) and each read piece (its request
// and its data wait); the keep-alive sender holds it for a whole keep-alive exchange, so a transfer
// that holds the line is never taken for a silent device. Lock order: FileLock, then RfsWriteLock.
std::mutex& RfsWriteLock();

// Lets a job find out whether the device left one of its requests unanswered, and keeps such a
// device from holding the job for a wait per request. Owner: the thread that builds it; it reaches
// only that thread's waits (a thread-local seat), so the requests of other threads, which take
// their turns between the job's, keep their budgets.
//
// Every wait of the scope runs until the device's answer or the end of its budget: a user's cancel
// does not cut it short, since an answer still owed would be taken by the next request for its own,
// and the job's clean-up (closing the file, putting the old one back) needs a device whose answers
// match its requests. Once a wait of the scope ended without its answer (its budget ran out), what
// the device did with that request is not known and the device counts as silent for the rest of
// the scope: every later request of the thread fails at once with kRfsTimeoutResult and
// kRfsSilentSecond, without being sent, so the clean-up neither waits out a budget for each request
// nor leaves answers behind that a later request could take for its own. What the job left on the
// device is then its own to repair once the device answers again. Scopes nest: an inner one starts
// silent when the outer one is, and a silence found inside holds for the outer one once the inner
// one ends. A scope may start out holding the device for silent (a device known to leave its
// requests unanswered): then it sends nothing at all.
class RfsSilenceScope
{
public:
    explicit RfsSilenceScope (bool deviceKnownSilent = false);
    ~RfsSilenceScope();
    RfsSilenceScope (const RfsSilenceScope&) = delete;
    RfsSilenceScope& operator= (const RfsSilenceScope&) = delete;

    // True once a wait of the scope ended without its answer.
    bool deviceLeftUnanswered() const;
    // True when the calling thread's scope holds the device for silent: its next request is not
    // sent. False without a scope.
    static bool ThreadHoldsDeviceSilent();

private:
    friend class CRFS;
    bool silent = false;
    RfsSilenceScope* outer = nullptr;
    std::thread::id owner;
};

class CRFS
{
public:
    CRFS();
    virtual ~CRFS();
    CRFS (const CRFS&) = delete;
    CRFS& operator= (const CRFS&) = delete;

    // Hands a frame to the link. The result is not used.
    virtual int Send (const uint8_t* frame, size_t length) = 0;
    // Receives one frame (on "QmxIpcIn").
    void OnSysEx (const uint8_t* frame, size_t length);

    // Countdowns of the waits, in poll steps.
    void SetStatusWait (int budget) { statusCountdown = budget; }
    // One step: true when the countdown had run out; otherwise one poll (up to 1 ms) and false.
    bool TickStatusWait();
    int GetStatusWait() const { return statusCountdown; }
    void SetDataWait (int budget) { dataCountdown = budget; }
    bool TickDataWait();
    int GetDataWait() const { return dataCountdown; }

    // Builds a request frame in the frame buffer, empties the reply ring, clears result and
    // secondValue, and sends it. 0, or -1 when the payload does not fit a frame (nothing sent).
    // Nothing is sent either while the thread's RfsSilenceScope holds the device for silent (the
    // wait that follows fails at once).
    int RfsSendCommand (uint8_t code, uint32_t argument, uint32_t length, const void* payload, size_t size, bool last,
                        bool largeRead);
    // Waits for a status frame (budget 2500, 10000 after a busy frame).
    bool RfsWaitStatus();
    // The same with 25000 and 100000 (free space and folder size).
    bool RfsWaitStatusLong();
    // Collects data chunks into destination (at most capacity bytes) until the last chunk, or takes
    // a status frame. result = the bytes received. A chunk that would pass capacity fails with -1.
    bool RfsWaitData (void* destination, size_t capacity);
    // The same into a record of `size` bytes, on the status countdown.
    bool RfsWaitRecord (void* record, size_t size);
    bool RfsSendBusy();
    bool RfsSendStatus (int32_t resultValue, int32_t second);

    // Stores a frame that starts F0, maker, model into the reply ring. False when it is not ours,
    // longer than a slot, or the ring is still full after a pause (the new frame is dropped).
    bool RfsRingPush (const uint8_t* frame, size_t length);
    // Takes the oldest frame; false when the ring is empty.
    bool RfsRingPop (std::vector<uint8_t>& frame);
    // Discards every frame of the ring (under the ring's lock).
    void RfsRingReset();

    // The program's end: the wait under way ends at once, and until AllowWaits nothing is sent and
    // every wait fails at once (kRfsEndedSecond). Thread: any.
    void EndWaits();
    void AllowWaits();
    bool WaitsEnded() const { return waitsEnded.load(); }
    // True once a wait ran out of its budget, until the device sends anything again (a status, a
    // chunk or a busy frame): the device left a request unanswered and has answered none since. A
    // wait cut by the program's end, or not made (a silent scope, another device), changes nothing.
    // Thread: any.
    bool StorageSilent() const { return lastWaitUnanswered.load(); }
    int RfsRingCount() const;

    // The staging area of paths and payloads (part of every path request).
    uint8_t* RequestBuffer() { return requestBuffer.data(); }

    std::atomic<int32_t> result { 0 };
    std::atomic<int32_t> secondValue { 0 };

    // The application file (its FileHandle) that device writes and seeks may touch, the file of the
    // current export; the device names it by the handle's table index. -1 for none, when every
    // device write is answered with 0 bytes written.
    std::atomic<int> deviceWriteFile { -1 };

    // Frames given up because the ring was full, or because they were longer than a slot.
    std::atomic<int> droppedFrames { 0 };

    // One poll step of a wait: waits up to 1 ms for a frame to arrive. Tests replace it to count
    // steps without waiting; the replacement is called with the engine.
    using PollStep = std::function<void (CRFS&)>;
    void SetPollStep (PollStep step);
    // Waits up to 1 ms for the ring to become non-empty (the default poll step).
    void WaitForFrame();

protected:
    // Called when a status wait times out: the link resets its receive converter.
    virtual void OnStatusTimeout() {}
    // Serves a device-initiated write or seek: by default on the caller's thread.
    virtual void ServeDeviceRequest (std::function<void()> job) { job(); }

private:
    enum class WaitKind
    {
        status,
        statusLong,
        data,
        record,
    };
    bool wait (WaitKind kind, uint8_t* destination, size_t capacity);
    void timeOut();
    void silenced();
    void ended();
    void onDeviceRequest (const RfsParsedFrame& request);
    void poll();

    std::vector<uint8_t> requestBuffer;
    std::vector<uint8_t> frameBuffer;

    mutable std::mutex ringLock;
    std::condition_variable ringChanged;
    std::vector<uint8_t> ring;
    size_t slotLength[kRfsRingSlots] {};
    int writePos = 0;
    int readPos = 0;

    // Only "QmxIpcIn" touches the gather state.
    std::vector<uint8_t> gather;
    bool gatherOverflow = false;

    std::atomic<int> statusCountdown { 0 };
    std::atomic<int> dataCountdown { 0 };
    std::atomic<bool> waitsEnded { false };
    std::atomic<bool> lastWaitUnanswered { false };

    std::mutex pollLock;
    PollStep pollStep;
};

// The one endpoint of the link: an IPC client on channel 6 whose frames go out through the send
// task while the link is up. Device-initiated writes and seeks are served on a worker thread of its
// own, so "QmxIpcIn" never waits for the FileLock while a request of another thread waits for an
// answer that only "QmxIpcIn" can deliver.
class CRFSServ : public CPRMHClient, public CRFS
{
public:
    CRFSServ();
    ~CRFSServ() override;

    void OnIpcMessage (const IpcMsg& message) override;
    int Send (const uint8_t* frame, size_t length) override;

    // Ends the worker (it starts again with the next device request).
    void StopWorker();

protected:
    void OnStatusTimeout() override;
    void ServeDeviceRequest (std::function<void()> job) override;

private:
    std::mutex workLock;
    std::condition_variable workChanged;
    std::deque<std::function<void()>> work;
    bool workerStop = false;
    std::thread worker;
};

// The program's endpoint.
CRFSServ& GetRfsServ();

} // namespace mirra
