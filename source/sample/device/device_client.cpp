#include "sample/device/device_client.h"

#include "link/device/device_protocol.h"
#include "link/device/link_flags.h"
#include "link/device/reply_store.h"
#include "link/ipc/ipc_tasks.h"
#include "link/kernel/task_kernel.h"
#include "link/rfs/rfs_transport.h"
#include "model/app/notification_bus.h"
#include "model/app/server_app.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/model_seams.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/jobs/job_seams.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace mirra
{

namespace
{
constexpr int kBudget1000 = 1000;
constexpr int kBudget1250 = 1250;
constexpr int kBudgetInit = 5000;
constexpr int kBudgetExportAnswer = 10000;
constexpr int kInitProtected = -92;
constexpr int kInitNoAnswer = -115;
constexpr int kCheckLinkFailed = 255;
constexpr int kExportShortenedCounts = 100;
constexpr int kPatternImportWatchdogSteps = 360;

enum class Down
{
    noWait, // the link is down: nothing sent, nothing awaited
    waits   // the wait runs out its budget even when nothing was sent
};

// The link is up, and to a device this thread's work may reach (a job reaches only the device of
// its own session, link_flags.h LinkScope): otherwise nothing is sent, as with the link down.
bool linkUp()
{
    return GetLinkFlags().linkUp.load() == 1 && LinkScope::AllowsLinkNow();
}

// Puts the message on the link when the link is up; true when it was up.
bool postWhenUp (const DevicePayload& payload)
{
    if (! linkUp())
        return false;
    IpcMsg message = payload.message();
    message.destination() = kDeviceNode;
    GetIpcOut().Post (message); // dropped while the send task's mailbox is not open
    return true;
}

// The common send on flags 1 to 5: clear the flag, post, wait. The caller holds the flag's
// command lock.
bool sendAndWait (const DevicePayload& payload, int flag, int budget, Down down)
{
    jassert (flag != kFlagGeneral);
    ReplyClear (flag);
    const bool sent = postWhenUp (payload);
    if (! sent && down == Down::noWait)
        return false;
    return ReplyWaitFlag (flag, budget);
}

// A command with a boolean answer on one of flags 1 to 5.
bool request (const DevicePayload& payload, int flag, int budget, Down down = Down::noWait)
{
    const ReplyCommandLock command (flag);
    return sendAndWait (payload, flag, budget, down);
}

// The common send on the general flag: the flag is cleared and armed for the events that answer
// this command, so that no other event (a pad record the device pushes on its own, say) ends the
// wait; disarmed when the wait ends. The caller holds the general command lock.
bool askAndWait (const DevicePayload& payload, const GeneralAnswer& answer, int budget, Down down)
{
    ReplyClearGeneralFor (answer);
    const bool sent = postWhenUp (payload);
    const bool answered = (sent || down == Down::waits) && ReplyWaitGeneral (budget);
    ReplyDisarmGeneral();
    return answered;
}

// A command with a boolean answer on the general flag.
bool ask (const DevicePayload& payload, const GeneralAnswer& answer, int budget, Down down = Down::noWait)
{
    const ReplyCommandLock command (kFlagGeneral);
    return askAndWait (payload, answer, budget, down);
}

// Answered by an acknowledgement (the device's echo of a parameter, a name it reports, a result are
// among them).
GeneralAnswer acked()
{
    return GeneralAnswer::Ack();
}

// A command that is only cleared for and posted.
bool postOnly (const DevicePayload& payload, int flag)
{
    const ReplyCommandLock command (flag);
    ReplyClear (flag);
    return postWhenUp (payload);
}

// A record sender whose answer did not come while the link was up: the link is taken as lost.
void recordTimedOut()
{
    NotifySuppressFlag = 0;
    NotifyListeners (NOTIFY_CONNECTION_LOST, 0, 0.0f);
}

std::string nameBytes (const juce::String& text, size_t maxBytes)
{
    return Utf8Prefix (text.toStdString(), maxBytes);
}

int currentBank()
{
    return PrmPadSmpl().GetValue (PrmBank, -1);
}

int currentProjectParam()
{
    return PrmPadSmpl().GetValue (PrmProject, -1);
}

// The remote file system's write lock for the length of a scope, through the installed link control.
struct RfsWriteLockScope
{
    RfsWriteLockScope() : link (*Jobs().link) { link.lockRfsWrites(); }
    ~RfsWriteLockScope() { link.unlockRfsWrites(); }
    LinkControl& link;
};

bool sendPadRecord (int pad, const CSmplPrm& record)
{
    if (pad < 0 || pad >= kLinkPadCount)
        return false;
    DevicePayload p (IPC_CMD_WRITE_PAD_RECORD);
    {
        const ScopedRecordLock recordLock (record);
        p.u16 (pad).raw (record.padRecords[pad].words, kLinkPadRecordBytes);
        p.raw (record.sampleNames[pad], kLinkSampleNameBytes);
    }
    const ReplyCommandLock command (kFlagGeneral);
    const bool up = linkUp();
    const bool answered = askAndWait (p, acked(), kBudget1000, Down::noWait);
    if (up && ! answered)
        recordTimedOut();
    return answered;
}
} // namespace

static_assert (sizeof (PadRecord) == kLinkPadRecordBytes, "the link carries the pad record whole");
static_assert (sizeof (ProjectWords) + kProjectNameBytes == kLinkProjectBlockBytes, "project block");
static_assert (kProjectTailBytes == kLinkProjectTailBytes, "project tail");

//==============================================================================
void DevCmdSetParam (int id, int pad, int value)
{
    if (! PrepareParamChange (id, pad, value))
        return;
    ask (DevicePayload (IPC_CMD_SET_PARAM).u16 (id).u16 (pad).u32 ((uint32_t) value), acked(), kBudget1000);
}

void DevCmdSetParamRaw (int id, int value)
{
    if (! PrepareProjectParamChange (id, value))
        return;
    ask (DevicePayload (IPC_CMD_SET_PARAM).u16 (id).u16 (kProjectLevelIndex).u32 ((uint32_t) value), acked(),
         kBudget1000);
}

void DevCmdSetParamInBank (int id, int position, int value)
{
    DevCmdSetParam (id, PadNameInBankIndex (position), value);
}

void DevCmdSetText (int pad, const juce::String& text)
{
    const auto bytes = nameBytes (text, kPadNameMaxBytes);
    if (! IsDeviceMode())
    {
        Seams().sampleTask->postSampleRename (pad, juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
        return;
    }
    DevicePayload p (IPC_CMD_SET_PAD_NAME);
    p.u16 (pad).raw (bytes.data(), (int) bytes.size());
    ask (p, acked(), kBudget1000, Down::waits);
}

bool DevCmdSendPadRecord (int pad, const CSmplPrm& record)
{
    return sendPadRecord (pad, record);
}

bool DevCmdSendImportedPadRecord (int pad)
{
    return sendPadRecord (pad, SmplPrm());
}

bool DevCmdSetProjectName (int project, const juce::String& text)
{
    if (! IsDeviceMode())
        return false;
    const auto bytes = nameBytes (text, kProjectNameMaxBytes);
    DevicePayload p (IPC_CMD_SET_PROJECT_NAME);
    p.u8 (project).raw (bytes.data(), (int) bytes.size());
    // Event 54 (the device's names changed) answers it too.
    return ask (p, acked().orEvents ({ IPC_EVT_PROJECT_NAME_CHANGED }), kBudget1000, Down::waits);
}

int DevCmdSend58()
{
    return postOnly (DevicePayload (IPC_CMD_EXIT).u8 (0).u8 (0).u8 (0), kFlagGeneral) ? 0 : -1;
}

bool DevCmdSendProjectParams (const CSmplPrm& record)
{
    DevicePayload p (IPC_CMD_WRITE_PROJECT_RECORD);
    p.u16 (currentProjectParam());
    {
        const ScopedRecordLock recordLock (record);
        p.raw (record.projectWords.words, (int) sizeof (record.projectWords.words));
        p.raw (record.projectName, kProjectNameBytes);
        p.raw (record.projectTail, kProjectTailBytes);
    }
    const ReplyCommandLock command (kFlagGeneral);
    const bool up = linkUp();
    const bool answered = askAndWait (p, acked(), kBudget1000, Down::noWait);
    if (up && ! answered)
        recordTimedOut();
    return answered;
}

bool DevCmdQuery132()
{
    return ask (DevicePayload (IPC_CMD_SAVE_PROJECT), acked(), kBudget1000);
}

//==============================================================================
void DevCmdPadTrigger (int pad, int start)
{
    ask (DevicePayload (IPC_CMD_PAD_TRIGGER).u16 (pad).u8 (127).u8 (start), acked(), kBudget1000);
}

void DevCmdSelectPad (int pad, int chop)
{
    DevCmdPadTrigger (pad, chop < 0 ? 255 : chop);
}

void DevCmdSetPadFlag (int pad, int mode)
{
    ask (DevicePayload (IPC_CMD_PAD_RELEASE).u16 (pad).u8 (mode), acked(), kBudget1000);
}

bool DevCmdPadDelete (int pad, int flag)
{
    return ask (DevicePayload (IPC_CMD_CLEAR_PAD).u16 (pad).u16 (flag), acked(), kBudget1000);
}

int DevCmdInitProject (int selector, int scope, int bank)
{
    if ((scope == 2 || scope == 4) && bank >= 0 && bank <= 9 && PrmPadSmpl().GetValue (PrmBankProtectA + bank, -1) != 0)
    {
        NotifyListeners (NOTIFY_RESULT, kInitProtected, 0.0f);
        return 0;
    }
    const ReplyCommandLock command (kFlagGeneral);
    const bool up = linkUp();
    if (askAndWait (
            DevicePayload (IPC_CMD_INIT_BANKS).u16 (selector).u16 (scope).u16 (bank),
            GeneralAnswer::Events ({ IPC_EVT_RESULT_17, IPC_EVT_RESULT_18, IPC_EVT_RESULT_24, IPC_EVT_RESULT_41 }),
            kBudgetInit, Down::noWait))
        return Replies().lastResult.load();
    if (up)
        recordTimedOut();
    return kInitNoAnswer;
}

namespace
{
bool transfer (const DevicePayload& payload)
{
    const ReplyCommandLock command (kFlagTransfer);
    return sendAndWait (payload, kFlagTransfer, kReplyBudgetFlag2, Down::noWait) && Replies().transferOk.load() == 1;
}
} // namespace

bool DevCmdPadMove (int source, int destination, int variant)
{
    return transfer (DevicePayload (IPC_CMD_MOVE_PAD).u16 (source).u16 (destination).u16 (variant));
}

bool DevCmdPadCopy (int source, int destination)
{
    return transfer (DevicePayload (IPC_CMD_COPY_PAD).u16 (source).u16 (destination));
}

bool DevCmdTruncate (int pad)
{
    return ask (DevicePayload (IPC_CMD_TRUNCATE_PAD).u16 (pad), acked(), kBudget1000);
}

//==============================================================================
bool DevCmdSelectProject()
{
    return ask (DevicePayload (IPC_CMD_SELECT_PROJECT).u16 (CurrentProjectNumber.load()), acked(), kBudget1250);
}

int DevCmdWaveOverview (int project, int pad, int channel, int64_t firstFrame, int columns, int framesPerColumn,
                        int16_t* destination)
{
    auto& s = Replies();
    const ReplyCommandLock command (kFlagOverview);
    {
        const std::lock_guard<std::mutex> guard (s.overviewLock);
        s.overviewArmed = true;
        s.overviewCount = 0;
        s.overviewCopied = 0;
    }
    DevicePayload p (IPC_CMD_GET_WAVE_OVERVIEW);
    p.u8 (project).u16 (pad).u8 (channel).u32 ((uint32_t) firstFrame).u32 ((uint32_t) columns);
    p.u32 ((uint32_t) framesPerColumn);
    const bool answered = sendAndWait (p, kFlagOverview, kReplyBudgetFlag1, Down::noWait);

    const std::lock_guard<std::mutex> guard (s.overviewLock);
    s.overviewArmed = false; // a late answer is not copied
    if (! answered)
        return -1;
    if (s.overviewCount == 0)
        return 0;
    if (s.overviewCopied == 0 || destination == nullptr || columns <= 0)
        return -1;
    const int n = std::min (s.overviewCopied, columns);
    std::memcpy (destination, s.overviewBuf, (size_t) n * 2 * sizeof (int16_t));
    return n;
}

bool DevCmdQuery157()
{
    return request (DevicePayload (IPC_CMD_157), kFlagOverview, kReplyBudgetFlag1);
}

bool DevCmdPadRefresh (int pad)
{
    return ask (DevicePayload (IPC_CMD_PAD_REFRESH).u16 (pad), acked(), kBudget1000);
}

bool DevCmdQuery159 (int pad)
{
    return ask (DevicePayload (IPC_CMD_PAD_RELOAD).u16 (pad), acked(), kBudget1250);
}

bool DevCmdPadReload (int pad)
{
    return DevCmdQuery159 (pad);
}

//==============================================================================
bool DevCmdNormalize (int pad)
{
    return request (DevicePayload (IPC_CMD_NORMALIZE_PAD).u16 (pad), kFlagProcess, kReplyBudgetFlag3, Down::waits);
}

int DevCmdAbortJob()
{
    const ReplyCommandLock command (kFlagGeneral);
    if (askAndWait (DevicePayload (IPC_CMD_ABORT), GeneralAnswer::Events ({ IPC_EVT_STATE_23, IPC_EVT_STATE_25 }),
                    kBudget1000, Down::waits))
        return Replies().abortState.load();
    return 0;
}

bool DevCmdSend169 (int pad)
{
    auto& accessor = PrmPadSmpl();
    const int v162 = accessor.GetValue (PrmEmphasisType, -1);
    const int v163 = accessor.GetValue (PrmEmphasisOverwrite, -1);
    return ask (DevicePayload (IPC_CMD_EMPHASIS_PAD).u16 (pad).u16 (v162).u16 (v163), acked(), kBudget1000,
                Down::waits);
}

bool DevCmdChop (int pad, int method, int setting)
{
    return request (DevicePayload (IPC_CMD_CHOP_PAD).u16 (pad).u16 (method).u16 (setting), kFlagProcess,
                    kReplyBudgetFlag3, Down::waits);
}

//==============================================================================
int DevCmdPatternState (int slot)
{
    const ReplyCommandLock command (kFlagGeneral);
    if (askAndWait (DevicePayload (IPC_CMD_GET_PATTERN_STATE).u16 (slot),
                    GeneralAnswer::Events ({ IPC_EVT_PATTERN_STATE }), kBudget1000, Down::noWait)
        && Replies().patternStateSlot.load() == slot)
        return Replies().patternStateValue.load();
    return -1;
}

int DevCmdPatternImport()
{
    if (! ask (DevicePayload (IPC_CMD_172).u16 (0), acked(), kBudget1000))
        return -1;
    LinkWatchdogSet (kPatternImportWatchdogSteps);
    return 0;
}

bool DevCmdPatternMove (int source, int destination, int variant)
{
    return transfer (DevicePayload (IPC_CMD_MOVE_PATTERN).u16 (source).u16 (destination).u16 (variant));
}

bool DevCmdPatternCopy (int source, int destination)
{
    return transfer (DevicePayload (IPC_CMD_COPY_PATTERN).u16 (source).u16 (destination));
}

bool DevCmdPatternDelete (int pattern)
{
    return ask (DevicePayload (IPC_CMD_DELETE_PATTERN).u16 (pattern).u16 (0), acked(), kBudget1000);
}

bool DevCmdPatternDeleteRange (int first, int last)
{
    return ask (DevicePayload (IPC_CMD_DELETE_PATTERNS).u16 (first).u16 (last).u16 (1), acked(), kBudget1000);
}

//==============================================================================
bool DevCmdSendProjectNumber (int project)
{
    return ask (DevicePayload (IPC_CMD_PROJECT_RELOAD).u16 (project), acked(), kBudget1000);
}

bool DevCmdResync()
{
    if (! linkUp())
        return false;
    postOnly (DevicePayload (IPC_CMD_179).u8 (0), kFlagTransfer);
    return true;
}

int DevCmdSend183 (int item)
{
    const ReplyCommandLock command (kFlagGeneral);
    if (askAndWait (DevicePayload (IPC_CMD_GET_USAGE_MAP).u16 (item), GeneralAnswer::Events ({ IPC_EVT_USAGE_MAP }),
                    kBudget1000, Down::noWait))
        return Replies().usageValue.load();
    return -1;
}

int DevCmdSend184 (int item, int step, int fileIndex)
{
    // Flag 5 is this command's alone: its lock keeps one step at a time and holds up no other command.
    const ReplyCommandLock exportStep (kFlagExport);
    const bool renders = step != kExportStepBegin && step != kExportStepEnd;
    // A render step's audio arrives as the device's own writes into the named file: only that
    // file, and only while the step runs, accepts them.
    struct DeviceWrites
    {
        explicit DeviceWrites (int file) { GetRfsServ().deviceWriteFile = file; }
        ~DeviceWrites() { GetRfsServ().deviceWriteFile = -1; }
    };
    std::optional<DeviceWrites> writes;
    if (renders)
        writes.emplace (fileIndex);
    {
        // The device's immediate answer is event 56 and nothing else. The general flag's lock is
        // held until it came: the render that follows may take minutes, and every other command
        // is sent and answered meanwhile.
        const ReplyCommandLock general (kFlagGeneral);
        struct Armed
        {
            Armed() { ReplyClearGeneralFor (GeneralAnswer::Events ({ IPC_EVT_EXPORT_STARTED })); }
            ~Armed() { ReplyDisarmGeneral(); }
        } armed;
        ReplyClear (kFlagExport);
        // The device names the file by its index in the open-file table (a handle that names no
        // open file goes as it is: the device's writes to it are refused).
        const int wireFile = renders && FileHandleIndex (fileIndex) >= 0 ? FileHandleIndex (fileIndex) : fileIndex;
        if (! postWhenUp (DevicePayload (IPC_CMD_EXPORT).u16 (item).u16 (step).u16 (wireFile)))
            return -1;
        if (! ReplyWaitGeneral (kBudgetExportAnswer))
            return -1;
        if (! renders)
            return Replies().exportImmediateResult.load();
    }
    if (ReplyWaitFlag5())
        return Replies().exportStepResult.load();
    return -1;
}

bool DevCmdJobBegin (int argument)
{
    postOnly (DevicePayload (IPC_CMD_JOB_BEGIN).u16 (argument), kFlagGeneral);
    return true;
}

bool DevCmdJobBeginDefault()
{
    return DevCmdJobBegin (0);
}

bool DevCmdJobEnd()
{
    postOnly (DevicePayload (IPC_CMD_JOB_END).u16 (0), kFlagGeneral);
    return true;
}

bool DevCmdReloadPads()
{
    return ask (DevicePayload (IPC_CMD_PROJECT_REFRESH).u16 (currentProjectParam()), acked(), kBudget1000);
}

int DevCmdCheckLink()
{
    const RfsWriteLockScope writeLock;
    const ReplyCommandLock command (kFlagStatus);
    auto& s = Replies();
    ReplyClear (kFlagStatus);
    const int noteMode = ServerAppObject().MidiMapNoteMode.load();
    if (! postWhenUp (DevicePayload (IPC_CMD_STATUS_POLL).u8 (kStatusPollMarker).u8 (noteMode)))
        return kCheckLinkFailed;
    ReplySetCountdown (kFlagStatus, kReplyBudgetFlag4);
    ReplyEndBound end;
    for (;;)
    {
        if (s.replyFlag[kFlagStatus].load() != 0)
            return 1;
        const int32_t count = s.replyCountdown[kFlagStatus].fetch_sub (1);
        if (count < 1 || end.over())
        {
            s.replyFlag[kFlagStatus] = 1;
            ReplySetCountdown (kFlagExport, kExportShortenedCounts); // a running export step ends soon
            NotifyListeners (NOTIFY_DEVICE_STATE, 0, 0.0f);
            return kCheckLinkFailed;
        }
        TaskDelay (1);
    }
}

//==============================================================================
int PadNameInBankIndex (int position)
{
    return position == 16 ? 160 : position + currentBank() * 16;
}

juce::String PadNameInBank (int position)
{
    return PadNameOrEmpty (PadNameInBankIndex (position));
}

int32_t PrmGetProjectParam (int id)
{
    return SmplPrm().GetParam (id, 0);
}

bool DevCmdProjectRefresh (int project)
{
    return ask (DevicePayload (IPC_CMD_PROJECT_REFRESH).u16 (project), acked(), kBudget1000);
}

} // namespace mirra
