#pragma once

// The sample task "SmplTask": one background thread that runs every long job, one at a time.
// Other threads post SmplTaskMsg values into its command ring and raise its event flag; the task
// drains the ring in order and hands each command to the command handler.

#include "link/kernel/task_kernel.h"
#include "model/files/job_session.h"
#include "model/record/project_record.h"
#include "sample/jobs/sample_task_codes.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace mirra
{

// One message of the task's rings: the system's 24-byte message, and the session it was asked in.
struct SmplTaskMsg
{
    uint8_t kind = 0;     // 130 command, 131 parameter change; others: see SmplTaskPost
    uint16_t code = 0;    // command code, or the parameter id of a change
    int32_t index = 0;    // the pad index of a parameter change
    int64_t argument = 0; // command argument; record pointer (500, 543, 544); a change's value (low 32 bits)
    int64_t value = 0;    // the command's second number, 0 when it has none
    // The project, side and device the message was asked in (model/files/job_session.h): taken by
    // AppEvent, or by the post for a message built without one. A command's job works in it.
    JobSession session;
};

constexpr uint8_t smplKindCommand = 130;
constexpr uint8_t smplKindParamChange = 131;
// A call queued behind the commands (SmplTaskPostAfterQueued): argument its number.
constexpr uint8_t smplKindQueuedCall = 0x86;
// The value of the change a rename posts: its name waits with the task (SmplTaskPostSampleRename).
constexpr int32_t smplRenameValue = -1;

// A command message {130, code, argument, value} asked in the session of this moment.
SmplTaskMsg AppEvent (uint16_t code, int64_t argument = 0, int64_t value = 0);
// The same in a given session (a job that hands work on to another command: that one runs in the
// session the first was asked in).
SmplTaskMsg AppEvent (const JobSession& session, uint16_t code, int64_t argument = 0, int64_t value = 0);

// The bits of SmplTaskFlags.
constexpr uint32_t smplFlagCommand = 0x08;
constexpr uint32_t smplFlagSide = 0x10;
constexpr uint32_t smplFlagStop = 0x400;
constexpr uint32_t smplWaitPattern = 0x7FF;

// A ring of messages: empty when the positions are equal, full at ringSize - 1 messages.
struct SmplTaskRing
{
    static constexpr int ringSize = 1024;
    SmplTaskMsg slots[ringSize];
    int write = 0;
    int read = 0;

    // The position after `position`, round the ring.
    static int next (int position) noexcept { return position + 1 == ringSize ? 0 : position + 1; }
};

SmplTaskRing& SmplTaskCommandRing();
SmplTaskRing& SmplTaskSideRing();
// Guards both rings' positions and slots.
std::mutex& SmplTaskRingLock();
// The number of messages in a ring (taken under the ring lock).
int SmplTaskQueued (const SmplTaskRing& ring);

// The flag word of the first thread, and that of the second one (which nothing raises).
TaskEventFlags& SmplTaskFlags();
TaskEventFlags& SmplTaskFlagsIdle();
// The two threads' slots: 0 the working thread, 1 the idle one.
TaskSlot& SmplTaskSlot (int thread);

// The heap records of the commands SMPLTASK_CMD_PAD_RECORD, SMPLTASK_CMD_PROJECT_RECORD and
// SMPLTASK_CMD_PAD_RECORD_EX (little-endian images). The handler frees each with
// SmplTaskFreeRecord after use.
constexpr int smplProjectBlockBytes = 144;
constexpr int smplPadTableBytes = 128;                                                              // 32 words
constexpr int smplPadRecordMsgBytes = 4 + kPadRecordBytes + kSampleNameBytes;                       // 200
constexpr int smplProjectRecordMsgBytes = smplProjectBlockBytes + 4;                                // 148
constexpr int smplPadRecordExMsgBytes = 4 + kPadRecordBytes + kSampleNameBytes + smplPadTableBytes; // 328

// True for a command that carries a heap record in its argument.
bool SmplTaskCarriesRecord (const SmplTaskMsg& msg);
// Frees the record of such a command (nothing for any other message).
void SmplTaskFreeRecord (const SmplTaskMsg& msg);
// The number of records allocated and not yet freed.
int SmplTaskLiveRecords();

//==============================================================================
// The drain hands every kind-130 command to the command handler on the task thread, which owns its
// record: the installed link control runs the link's own commands (Jobs().link->runLinkCommand,
// job_seams.h); every other command is noted (SmplTaskTakeRecorded) and run as its job
// (SmplTaskHandleCommand, command_handler.h), which frees its record. A parameter change (kind 131)
// is noted as applied and applied to the project record: a rename (id 128) posted with
// SmplTaskPostSampleRename sets the pad's sample name to the name it carried; any other change goes
// through the record's SetParam with the low 32 bits of the argument as its value.
// True unless an import job is running (ImportJobIdle is 1).
bool ImportIdle();
// Takes what the drain noted, in the order it ran: the commands run as jobs, and the parameter
// changes as applied ({131, id, pad, value}: the argument is the applied value).
std::vector<SmplTaskMsg> SmplTaskTakeRecorded();
// Installs the sample task's entries of the project model's seams (sample renames and resync
// requests). Called once at start-up, before any thread runs.
void SmplTaskInstallModelSeams();

//==============================================================================
// The task's program-wide state, owned by ProgramObjects: its two rings and their lock, its two
// flag words and thread slots, the queued renames' names and what the drain recorded.
struct SmplTaskState
{
    static constexpr int padCount = 160;

    SmplTaskRing commandRing;
    SmplTaskRing sideRing;
    TaskEventFlags workFlags;
    TaskEventFlags idleFlags;
    TaskSlot slots[2];
    std::mutex ringLock;

    std::atomic<int> liveRecords { 0 };
    // Set by the stop bit, cleared by the next start: posts to a stopped task are dropped (and
    // their records freed), so nothing posted after a shut-down runs at the next start.
    std::atomic<bool> stopped { false };

    std::mutex recordedLock;
    std::vector<SmplTaskMsg> recorded;

    std::mutex pendingNamesLock;
    juce::String pendingNames[padCount];
    bool pendingNameSet[padCount] {};

    // 1 while no import job (27, 28, 1015, 1016) runs on the task.
    std::atomic<uint8_t> importJobIdle { 1 };

    // Work posted for the task by other threads (SmplTaskCall, SmplTaskPost), run ahead of the
    // queued commands. owned: true from the start until the task thread has run the last of
    // its work, on its way out; while it is false no thread of the task touches what it owns.
    // Both under workLock.
    struct Work
    {
        std::function<void()> run;
        std::shared_ptr<juce::WaitableEvent> done; // signalled once run, when a caller waits
    };
    std::mutex workLock;
    std::deque<Work> work;

    // The calls queued behind the commands, by number (SmplTaskPostAfterQueued), under their lock.
    std::mutex queuedCallsLock;
    std::map<int64_t, std::function<void()>> queuedCalls;
    int64_t lastQueuedCall = 0;
    bool owned = false;
    // Taken by a thread that runs the task's work itself while no task owns it, and by the start,
    // so such a run never overlaps the task.
    std::mutex unownedRunLock;
};
SmplTaskState& SmplTaskObjects();

// 1 while no import job runs: the task clears it while it runs 27, 28, 1015 or 1016.
extern std::atomic<uint8_t>& ImportJobIdle;
// True for the commands that import the files of ImportFileList (27, 28, 1015, 1016).
bool SmplTaskIsImportCommand (uint16_t code);
// True while such a command waits in the command ring.
bool SmplTaskImportQueued();

//==============================================================================
// Starts the task's two threads (idempotent). Thread: message thread (the services lease).
int SmplTaskStart();
int SmplTaskCreate (TaskSlot& slot, TaskEntry entry, int priority);
// The two threads' entry functions. Thread: sample task.
void SmplTask (Task& task);
void SmplTaskIdle (Task& task);
// True on the task's working thread.
bool SmplTaskIsCurrentThread();
// The call runs on the sample task's working thread.
#define MIRRA_ASSERT_SAMPLE_TASK() jassert (::mirra::SmplTaskIsCurrentThread())

// Posting: each returns false when the message was dropped or refused (full ring). A message
// that carries no session yet is given the session of the moment it is posted.
// Thread: any (the ring lock); the task runs the message later, on its own thread.
bool SmplTaskPost (const SmplTaskMsg& msg);
bool SmplTaskPostCommand (uint16_t code, int64_t argument = 0, int64_t value = 0);
bool SmplTaskPostCommand (const JobSession& session, uint16_t code, int64_t argument = 0, int64_t value = 0);
bool SmplTaskPostCoalesce (const SmplTaskMsg& msg);
bool SmplTaskPostSide (const SmplTaskMsg& msg);
bool SmplTaskPostPrmChange (int32_t value, int32_t index);
// An offline rename of a pad's sample: keeps the name for the pad and posts the change
// {131, 128, pad}. Renames of one pad coalesce; the last name wins.
bool SmplTaskPostSampleRename (int pad, const juce::String& name);
// Raises event flags; with the stop bit (0x400) the task ends and takes no posts until it starts
// again (they are dropped, their records freed).
void SmplTaskSetFlag (uint32_t bit);
// Empties both rings; the records of discarded commands are freed. Thread: any.
void SmplTaskResetRings();
// Runs every queued command now, on the calling thread (the same as one drain of the task).
// Thread: the sample task, or a test while the task is stopped.
void SmplTaskDrain();
bool SmplTaskIsRunning();

// The sample task owns the pad stream slots and the pad file cache (model/files/pad_sample_data.h).
// Another thread's work on them goes through these: the work runs on the task after the job it is
// running, ahead of the queued commands, and at once when called on the task itself. While no
// task runs (never started, or stopped and done with its last work) the caller runs it, one such
// caller at a time. SmplTaskCall returns once the work ran; SmplTaskPostWork does not wait. The
// work must not wait for the calling thread. Thread: any.
void SmplTaskCall (std::function<void()> work);
void SmplTaskPostWork (std::function<void()> work);
// Runs the work posted for the task (on the task; a test's drain of a stopped task runs none).
void SmplTaskRunPostedWork();
// Queues a call behind every command queued now: the task runs it, on its own thread, once it has
// run them (their notifications posted first). False when the task takes no posts (stopped, or
// its ring full): the call is then dropped. A stop drops a call still queued. Thread: any.
bool SmplTaskPostAfterQueued (std::function<void()> call);
// True on a thread that may touch what the task owns: the task's working thread, a thread that
// runs the task's work while no task owns it, and any thread while no task owns it (never
// started, or stopped and done with its last work). Thread: any.
bool SmplTaskOwnsDataHere();

// Post a job (after SMPLTASK_NOP and a progress reset where the job reports progress). Thread: any.
void SmplTaskRequestResync();
void SmplTaskRequestTruncate (int pad);
void SmplTaskRequestNormalize (int pad);
void SmplTaskRequestEmphasis (int pad);
void SmplTaskRequestBpm (int pad);
void SmplTaskRequestAbort();

// Record posters: copy the given images into a new record and post it. Thread: any (the device
// event parser's).
bool SmplTaskPostPadRecord (int pad, const void* padRecord, const void* name);
bool SmplTaskPostProjectRecord (int project, const void* projectBlock);
// Name bytes 0x80 and above reach the record as blanks.
bool SmplTaskPostPadRecordEx (int pad, const void* padRecord, const void* name, const void* padTable);

} // namespace mirra
