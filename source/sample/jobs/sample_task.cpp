#include "sample/jobs/sample_task.h"

#include "model/record/model_seams.h"
#include "model/app/progress_state.h"
#include "model/record/project_record.h"
#include "link/kernel/never_destroyed.h"

#include <atomic>
#include <cstring>

namespace mirra
{

namespace
{

constexpr uint32_t stackBytes = 0x100000;
constexpr int workPriority = 6;
constexpr int idlePriority = 9;

SmplTaskState& state()
{
    return SmplTaskObjects();
}

// The names of queued renames, per pad. A rename message carries only the pad; the name waits
// here, so a later rename of the same pad replaces both the queued message and the name.
constexpr int padCount = SmplTaskState::padCount;

// Under the ring lock. A full ring refuses the new message and keeps what is queued.
bool appendLocked (SmplTaskRing& ring, const SmplTaskMsg& msg)
{
    const auto next = SmplTaskRing::next (ring.write);
    if (next == ring.read)
        return false;
    ring.slots[ring.write] = msg;
    ring.write = next;
    return true;
}

void refuse (const SmplTaskMsg& msg)
{
    juce::Logger::writeToLog ("SmplTask: ring full, message " + juce::String ((int) msg.kind) + "/"
                              + juce::String ((int) msg.code) + " refused");
    SmplTaskFreeRecord (msg);
}

bool append (SmplTaskRing& ring, const SmplTaskMsg& msg, uint32_t flagBit)
{
    // The stop is tested under the ring lock that the stop is set under: a post either lands before
    // the stop (and the task's exit discards it if no drain took it) or is dropped here.
    bool stopped;
    bool stored = false;
    {
        const std::lock_guard<std::mutex> guard (SmplTaskRingLock());
        stopped = state().stopped.load();
        if (! stopped)
            stored = appendLocked (ring, msg);
    }
    if (stopped)
    {
        SmplTaskFreeRecord (msg);
        return false;
    }
    if (! stored)
    {
        refuse (msg);
        return false;
    }
    SetEventFlags (state().workFlags, flagBit);
    return true;
}

uint8_t* newRecord (int bytes)
{
    ++state().liveRecords;
    return new uint8_t[(size_t) bytes] {};
}

void putLE32 (uint8_t* at, uint32_t v)
{
    at[0] = (uint8_t) v;
    at[1] = (uint8_t) (v >> 8);
    at[2] = (uint8_t) (v >> 16);
    at[3] = (uint8_t) (v >> 24);
}

bool postRecord (uint16_t code, uint8_t* rec)
{
    return SmplTaskPostCommand (code, (int64_t) reinterpret_cast<intptr_t> (rec));
}

// True on the task's working thread, and on a thread that runs the task's work while no task
// owns it: work that posts more work runs that at once.
thread_local bool runsTaskWork = false;

// Takes the posted work and runs it, until none is left; with `release`, ownership ends in the
// same step that finds the queue empty, so nothing can be queued after the last run.
void runWork (bool release)
{
    for (;;)
    {
        std::deque<SmplTaskState::Work> batch;
        {
            const std::lock_guard<std::mutex> guard (state().workLock);
            if (state().work.empty())
            {
                if (release)
                    state().owned = false;
                return;
            }
            batch.swap (state().work);
        }
        for (auto& item : batch)
        {
            item.run();
            if (item.done != nullptr)
                item.done->signal();
        }
    }
}

void submitWork (std::function<void()> work, bool wait)
{
    if (runsTaskWork)
    {
        work();
        return;
    }
    std::unique_lock<std::mutex> unowned (state().unownedRunLock);
    std::shared_ptr<juce::WaitableEvent> done;
    if (wait)
        done = std::make_shared<juce::WaitableEvent> (true);
    bool queued = false;
    {
        const std::lock_guard<std::mutex> guard (state().workLock);
        if (state().owned)
        {
            state().work.push_back ({ std::move (work), done });
            queued = true;
        }
    }
    if (queued)
    {
        unowned.unlock();
        SetEventFlags (state().workFlags, smplFlagCommand);
        if (done != nullptr)
            done->wait (-1);
        return;
    }
    // No task owns the data: this thread runs the work, under the lock that keeps other such
    // runs and the task's start out.
    runsTaskWork = true;
    work();
    runsTaskWork = false;
}
} // namespace

void SmplTaskCall (std::function<void()> work)
{
    submitWork (std::move (work), true);
}

void SmplTaskPostWork (std::function<void()> work)
{
    submitWork (std::move (work), false);
}

void SmplTaskRunPostedWork()
{
    runWork (false);
}

bool SmplTaskOwnsDataHere()
{
    if (runsTaskWork)
        return true;
    const std::lock_guard<std::mutex> guard (state().workLock);
    return ! state().owned;
}

//==============================================================================
SmplTaskMsg AppEvent (uint16_t code, int64_t argument, int64_t value)
{
    return AppEvent (JobSession::Now(), code, argument, value);
}

SmplTaskMsg AppEvent (const JobSession& session, uint16_t code, int64_t argument, int64_t value)
{
    SmplTaskMsg msg;
    msg.kind = smplKindCommand;
    msg.code = code;
    msg.argument = argument;
    msg.value = value;
    msg.session = session;
    return msg;
}

SmplTaskRing& SmplTaskCommandRing()
{
    return state().commandRing;
}
SmplTaskRing& SmplTaskSideRing()
{
    return state().sideRing;
}

std::mutex& SmplTaskRingLock()
{
    return state().ringLock;
}

int SmplTaskQueued (const SmplTaskRing& ring)
{
    const std::lock_guard<std::mutex> guard (SmplTaskRingLock());
    const auto n = ring.write - ring.read;
    return n >= 0 ? n : n + SmplTaskRing::ringSize;
}

TaskEventFlags& SmplTaskFlags()
{
    return state().workFlags;
}
TaskEventFlags& SmplTaskFlagsIdle()
{
    return state().idleFlags;
}
TaskSlot& SmplTaskSlot (int thread)
{
    return state().slots[thread == 0 ? 0 : 1];
}

bool SmplTaskCarriesRecord (const SmplTaskMsg& msg)
{
    return msg.kind == smplKindCommand && msg.argument != 0
        && (msg.code == SMPLTASK_CMD_PAD_RECORD || msg.code == SMPLTASK_CMD_PROJECT_RECORD
            || msg.code == SMPLTASK_CMD_PAD_RECORD_EX);
}

void SmplTaskFreeRecord (const SmplTaskMsg& msg)
{
    if (! SmplTaskCarriesRecord (msg))
        return;
    delete[] reinterpret_cast<uint8_t*> ((intptr_t) msg.argument);
    --state().liveRecords;
}

int SmplTaskLiveRecords()
{
    return state().liveRecords.load();
}

bool ImportIdle()
{
    return state().importJobIdle.load() != 0;
}

std::vector<SmplTaskMsg> SmplTaskTakeRecorded()
{
    const std::lock_guard<std::mutex> guard (state().recordedLock);
    std::vector<SmplTaskMsg> out;
    out.swap (state().recorded);
    return out;
}

void SmplTaskInstallModelSeams()
{
    // The project model's way to the sample task.
    class SampleTaskSeam : public SampleTaskClient
    {
    public:
        void postSampleRename (int pad, const juce::String& name) override { SmplTaskPostSampleRename (pad, name); }
        void requestResync() override { SmplTaskRequestResync(); }
        void callOnTask (std::function<void()> work) override { SmplTaskCall (std::move (work)); }
        void postToTask (std::function<void()> work) override { SmplTaskPostWork (std::move (work)); }
        bool ownsTaskData() override { return SmplTaskOwnsDataHere(); }
    };
    // Stateless, and never destroyed: it is built at the first start of the services, after the
    // program's objects, so it would be destroyed at exit before the program's end stops the
    // threads that call it.
    static NeverDestroyed<SampleTaskSeam> seam;
    InstallModelSeam (seam.get());
}

//==============================================================================
int SmplTaskCreate (TaskSlot& slot, TaskEntry entry, int priority)
{
    TaskDescriptor d;
    d.entry = std::move (entry);
    d.priority = priority;
    d.stackSize = stackBytes;
    d.name = "SmplTask";
    return TaskCreate (&slot, d);
}

int SmplTaskStart()
{
    if (state().slots[0].task.load() != nullptr)
        return 0; // already started

    {
        // From here on the task owns its data: a run of its work on another thread has ended.
        const std::lock_guard<std::mutex> unowned (state().unownedRunLock);
        const std::lock_guard<std::mutex> guard (state().workLock);
        state().owned = true;
    }
    state().stopped = false;
    InitEventFlags (state().workFlags);
    InitEventFlags (state().idleFlags);
    // The rings start empty. This is done here, before the thread exists, so that a post made
    // right after the start can never be wiped by the starting thread.
    SmplTaskResetRings();
    SmplTaskCreate (state().slots[0], &SmplTask, workPriority);
    SmplTaskCreate (state().slots[1], &SmplTaskIdle, idlePriority);
    return 0;
}

void SmplTask (Task& task)
{
    runsTaskWork = true;
    // However the task ends, the work posted to it runs before it lets go of its data.
    struct Release
    {
        ~Release() { runWork (true); }
    } release;
    for (;;)
    {
        if (task.threadShouldExit())
            return;

        uint32_t got = 0;
        WaitEventFlags (state().workFlags, smplWaitPattern, got);

        if ((got & smplFlagCommand) != 0)
            SmplTaskDrain();
        if ((got & smplFlagStop) != 0)
        {
            // What landed just before the stop without reaching the drain is dropped with its
            // record, not left queued for the next start.
            SmplTaskResetRings();
            return;
        }
    }
}

void SmplTaskIdle (Task&) {}

bool SmplTaskIsCurrentThread()
{
    // Under the task-list lock, so a task being deleted meanwhile is never read.
    return TaskFindCurrent() == &state().slots[0];
}

bool SmplTaskIsImportCommand (uint16_t code)
{
    return code == 27 || code == 28 || code == 1015 || code == 1016;
}

bool SmplTaskImportQueued()
{
    const std::lock_guard<std::mutex> guard (SmplTaskRingLock());
    const auto& ring = state().commandRing;
    for (int i = ring.read; i != ring.write; i = (i + 1) % SmplTaskRing::ringSize)
        if (ring.slots[i].kind == smplKindCommand && SmplTaskIsImportCommand (ring.slots[i].code))
            return true;
    return false;
}

bool SmplTaskIsRunning()
{
    const std::lock_guard<std::mutex> guard (TaskListLock());
    auto* task = state().slots[0].task.load();
    return task != nullptr && ! task->threadShouldExit();
}

//==============================================================================
bool SmplTaskPost (const SmplTaskMsg& asked)
{
    SmplTaskMsg msg = asked;
    if (! msg.session.taken)
        msg.session = JobSession::Now();
    if (msg.kind < 0x80 || msg.kind == 0x81)
        return SmplTaskPostSide (msg);
    if (msg.kind == smplKindCommand || msg.kind == 0x84 || msg.kind == 0x85)
        return append (state().commandRing, msg, smplFlagCommand);
    if (msg.kind == smplKindParamChange)
        return SmplTaskPostCoalesce (msg);
    return false; // 0x80 and 0x86..0xFF are not messages of this task
}

bool SmplTaskPostAfterQueued (std::function<void()> call)
{
    SmplTaskMsg msg;
    msg.kind = smplKindQueuedCall;
    msg.session = JobSession::Now();
    {
        const std::lock_guard<std::mutex> guard (state().queuedCallsLock);
        msg.argument = ++state().lastQueuedCall;
        state().queuedCalls[msg.argument] = std::move (call);
    }
    if (append (state().commandRing, msg, smplFlagCommand))
        return true;
    std::function<void()> dropped; // destroyed outside the lock
    const std::lock_guard<std::mutex> guard (state().queuedCallsLock);
    if (auto it = state().queuedCalls.find (msg.argument); it != state().queuedCalls.end())
    {
        dropped = std::move (it->second);
        state().queuedCalls.erase (it);
    }
    return false;
}

bool SmplTaskPostCommand (uint16_t code, int64_t argument, int64_t value)
{
    return SmplTaskPost (AppEvent (code, argument, value));
}

bool SmplTaskPostCommand (const JobSession& session, uint16_t code, int64_t argument, int64_t value)
{
    return SmplTaskPost (AppEvent (session, code, argument, value));
}

bool SmplTaskPostCoalesce (const SmplTaskMsg& msg)
{
    {
        const std::lock_guard<std::mutex> guard (SmplTaskRingLock());
        for (int i = state().commandRing.read; i != state().commandRing.write; i = SmplTaskRing::next (i))
        {
            auto& slot = state().commandRing.slots[i];
            if (slot.kind == smplKindParamChange && slot.code == msg.code && slot.index == msg.index)
            {
                slot = msg; // the task finds it anyway: no flag is raised
                return true;
            }
        }
    }
    return append (state().commandRing, msg, smplFlagCommand);
}

bool SmplTaskPostSide (const SmplTaskMsg& msg)
{
    return append (state().sideRing, msg, smplFlagSide);
}

bool SmplTaskPostPrmChange (int32_t value, int32_t index)
{
    SmplTaskMsg msg;
    msg.kind = smplKindParamChange;
    msg.code = PrmSampleName;
    msg.index = index;
    msg.argument = (uint32_t) value;
    return SmplTaskPost (msg);
}

bool SmplTaskPostSampleRename (int pad, const juce::String& name)
{
    if (pad < 0 || pad >= padCount)
        return false;
    {
        const std::lock_guard<std::mutex> guard (state().pendingNamesLock);
        state().pendingNames[pad] = name;
        state().pendingNameSet[pad] = true;
    }
    return SmplTaskPostPrmChange (smplRenameValue, pad);
}

void SmplTaskSetFlag (uint32_t bit)
{
    if ((bit & smplFlagStop) != 0)
    {
        const std::lock_guard<std::mutex> guard (SmplTaskRingLock());
        state().stopped = true;
    }
    SetEventFlags (state().workFlags, bit);
}

void SmplTaskResetRings()
{
    std::vector<SmplTaskMsg> discarded;
    {
        const std::lock_guard<std::mutex> guard (SmplTaskRingLock());
        for (int i = state().commandRing.read; i != state().commandRing.write; i = SmplTaskRing::next (i))
            if (SmplTaskCarriesRecord (state().commandRing.slots[i]))
                discarded.push_back (state().commandRing.slots[i]);
        state().commandRing.read = state().commandRing.write = 0;
        state().sideRing.read = state().sideRing.write = 0;
    }
    {
        const std::lock_guard<std::mutex> guard (state().pendingNamesLock);
        for (int pad = 0; pad < padCount; ++pad)
        {
            state().pendingNames[pad] = {};
            state().pendingNameSet[pad] = false;
        }
    }
    std::map<int64_t, std::function<void()>> droppedCalls; // destroyed outside the lock
    {
        const std::lock_guard<std::mutex> guard (state().queuedCallsLock);
        droppedCalls.swap (state().queuedCalls);
    }
    for (const auto& msg : discarded)
        SmplTaskFreeRecord (msg);
}

//==============================================================================
void SmplTaskRequestResync()
{
    SmplTaskPostCommand (SMPLTASK_CMD_RESYNC);
}

void SmplTaskRequestTruncate (int pad)
{
    SmplTaskPostCommand (SMPLTASK_NOP);
    progressReset();
    SmplTaskPostCommand (SMPLTASK_CMD_TRUNCATE, pad);
}

void SmplTaskRequestNormalize (int pad)
{
    SmplTaskPostCommand (SMPLTASK_NOP);
    progressReset();
    progressOpen (1);
    SmplTaskPostCommand (SMPLTASK_CMD_NORMALIZE, pad);
}

void SmplTaskRequestEmphasis (int pad)
{
    SmplTaskPostCommand (SMPLTASK_NOP);
    progressReset();
    progressOpen (1);
    SmplTaskPostCommand (SMPLTASK_CMD_EMPHASIS, pad);
}

void SmplTaskRequestBpm (int pad)
{
    SmplTaskPostCommand (SMPLTASK_NOP);
    progressReset();
    SmplTaskPostCommand (SMPLTASK_CMD_BPM, pad);
}

void SmplTaskRequestAbort()
{
    SmplTaskPostCommand (SMPLTASK_CMD_ABORT);
}

//==============================================================================
bool SmplTaskPostPadRecord (int pad, const void* padRecord, const void* name)
{
    auto* rec = newRecord (smplPadRecordMsgBytes);
    putLE32 (rec, (uint32_t) pad);
    std::memcpy (rec + 4, padRecord, kPadRecordBytes);
    std::memcpy (rec + 4 + kPadRecordBytes, name, kSampleNameBytes);
    return postRecord (SMPLTASK_CMD_PAD_RECORD, rec);
}

bool SmplTaskPostProjectRecord (int project, const void* projectBlock)
{
    auto* rec = newRecord (smplProjectRecordMsgBytes);
    std::memcpy (rec, projectBlock, smplProjectBlockBytes);
    putLE32 (rec + smplProjectBlockBytes, (uint32_t) project);
    return postRecord (SMPLTASK_CMD_PROJECT_RECORD, rec);
}

bool SmplTaskPostPadRecordEx (int pad, const void* padRecord, const void* name, const void* padTable)
{
    auto* rec = newRecord (smplPadRecordExMsgBytes);
    putLE32 (rec, (uint32_t) pad);
    std::memcpy (rec + 4, padRecord, kPadRecordBytes);
    auto* nameBytes = rec + 4 + kPadRecordBytes;
    std::memcpy (nameBytes, name, kSampleNameBytes);
    for (int i = 0; i < kSampleNameBytes; ++i)
        if (nameBytes[i] >= 0x80)
            nameBytes[i] = 0x20;
    std::memcpy (nameBytes + kSampleNameBytes, padTable, smplPadTableBytes);
    return postRecord (SMPLTASK_CMD_PAD_RECORD_EX, rec);
}

} // namespace mirra
