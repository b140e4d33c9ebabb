/*
 * Turns parsed device replies into stored results and wakes the commands waiting for them. Each
 * handler stores its data in the reply store's fields, or posts records to the sample task, and
 * then marks its reply flag through answer or ReplySet; the waiting command reads what was stored
 * once it sees the flag. Value stores and answers happen under the reply lock, while changes to
 * the project record are made without it. Some replies also notify listeners about connection,
 * selection, results or firmware. InstallReplyParser installs the parser sink and the watchdog
 * hook, and the device selection is kept here for DevSelectedDeviceRaw.
 */
#include "sample/device/reply_handlers.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/jobs/sample_task.h"

#include <cstring>

namespace mirra
{

namespace
{
// OnLinkUp and OnLinkDown notify listeners only for this status; any other status only answers.
constexpr int kLinkStatusChange = 100;

// Copies a terminated text into the project record's text buffer, under the record lock.
void toTextBuffer (const char* text)
{
    auto& record = SmplPrm();
    const ScopedRecordLock recordLock (record);
    std::strncpy (record.textBuffer, text, sizeof (record.textBuffer) - 1);
    // strncpy leaves the buffer unterminated when the text fills it; this line terminates it, so
    // longer text is cut to one byte less than the buffer.
    record.textBuffer[sizeof (record.textBuffer) - 1] = 0;
}

// A name from the wire as text. Bytes that do not form valid UTF-8 become blanks: the framework's
// text class must never see a broken sequence (it would misjudge the length).
juce::String wireText (const char* text)
{
    const auto length = std::strlen (text);
    // Example: the bytes 'A', 0xE9, 'B' do not form valid UTF-8, so every byte at or above 0x80
    // becomes a blank, giving "A B"; plain ASCII is never changed.
    if (IsStrictUtf8 (text, length))
        return juce::String::fromUTF8 (text, (int) length);
    std::string plain (text, length);
    for (auto& c : plain)
        if ((unsigned char) c >= 0x80)
            c = ' ';
    return juce::String (plain.c_str());
}

class WatchdogRaise : public LinkWatchdogHook
{
public:
    void RaiseCountdownTo (int atLeast) override { LinkWatchdogRaiseTo (atLeast); }
};

// The only sink and hook instances; InstallReplyParser hands out their addresses, which stay valid
// for the program's lifetime.
ReplyParserSink replySink;
WatchdogRaise watchdogRaise;
} // namespace

void CSmplMsgParserSOM::setLocked (int flag)
{
    const ReplyLockGuard guard;
    ReplySet (flag);
}

void CSmplMsgParserSOM::storeResult (int code, int result)
{
    const ReplyLockGuard guard;
    // The result is stored before the flag is set, so a waiter woken by the flag reads the new
    // value.
    lastResult = result;
    answer ({ code });
}

void CSmplMsgParserSOM::storeTransfer (int failure)
{
    const ReplyLockGuard guard;
    // Any non-zero failure gives 0; the flag is set either way, so the waiter wakes on a failed
    // transfer too.
    transferOk = failure == 0 ? 1 : 0;
    ReplySet (kFlagTransfer);
}

void CSmplMsgParserSOM::storeAbort (int code, int flag)
{
    const ReplyLockGuard guard;
    // The flag is inverted: 0 from the device means aborted (1).
    abortState = flag == 0 ? 1 : 0;
    answer ({ code });
}

//==============================================================================
void CSmplMsgParserSOM::OnParamValue (int kind, int index, int value)
{
    switch (kind)
    {
        case kEvtKindAck:
        case kEvtKindAck131: answer ({ IPC_EVT_PARAM_VALUE }); return;
        // This only sets the transfer flag; transferOk keeps its previous value.
        case kEvtKindFlag2: setLocked (kFlagTransfer); return;
        case kEvtKindValue130:
        case kEvtKindValue133:
        // These kinds set no record value and no reply flag.
        case kEvtKindValue136: return;
        case kEvtKindProgress:
            // Every progress value is stored and reloaded; only exactly 100 also finishes the
            // progress, so 99 keeps it open.
            progressSetCurrent (value);
            ReplyProgressReload();
            if (value == 100)
                progressFinish();
            return;
        default:
            // The parser let through only pads 0..159 and the project-level index, which the
            // record takes for project settings and ignores for pad settings. The record is
            // changed before the reply lock is taken: a sender may hold the record's lock while
            // it waits, and the wait takes the reply lock.
            SmplPrm().SetParam (kind, value, index);
            answer ({ IPC_EVT_PARAM_VALUE });
            return;
    }
}

void CSmplMsgParserSOM::OnPadName (int pad, const char* text)
{
    {
        // The record lock spans both steps, so SetParam reads the text that was just written; the
        // block ends before answer, so the lock is released before the waiter wakes.
        auto& record = SmplPrm();
        const ScopedRecordLock recordLock (record);
        toTextBuffer (text);
        record.SetParam (PrmSampleName, 0, pad); // takes the name from the text buffer
    }
    answer ({ IPC_EVT_PAD_NAME });
}

void CSmplMsgParserSOM::OnProjectName (int project, const char* text)
{
    // The text buffer is written for every project, even one not kept in the name cache.
    toTextBuffer (text);
    // In device mode only the 16 entries of the name cache are kept.
    if (! (IsDeviceMode() && (project < 0 || project > 15)))
        PrmStoreProjectName (project, wireText (text));
    answer ({ IPC_EVT_PROJECT_NAME });
}

void CSmplMsgParserSOM::OnProjectNameChanged()
{
    const ReplyLockGuard guard;
    answer ({ IPC_EVT_PROJECT_NAME_CHANGED });
    NotifyListeners (NOTIFY_NAMES_CHANGED, 0, 0.0f);
}

void CSmplMsgParserSOM::OnLinkUp (int status)
{
    const ReplyLockGuard guard;
    if (status == kLinkStatusChange)
        NotifyListeners (NOTIFY_CONNECTION_STATE, 1, 0.0f);
    answer ({ IPC_EVT_LINK_UP });
}

void CSmplMsgParserSOM::OnLinkDown (int status)
{
    const ReplyLockGuard guard;
    if (status == kLinkStatusChange)
        NotifyListeners (NOTIFY_CONNECTION_STATE, 0, 0.0f);
    answer ({ IPC_EVT_LINK_DOWN });
}

void CSmplMsgParserSOM::OnProjectNumber (int project)
{
    // The answer comes first; the project value is applied only when linkUp is exactly 1.
    answer ({ IPC_EVT_PROJECT_NUMBER });
    // Index -2 marks a project number reported by the device; in device mode it only posts a
    // resynchronisation to the sample task, so nothing here waits for the device.
    if (GetLinkFlags().linkUp.load() == 1)
        PrmPadSmpl().SetValue (PrmProject, project, -2);
}

void CSmplMsgParserSOM::OnResultCode (int code)
{
    // -117 closes a dialogue instead of being reported as a result.
    if (code == -117)
        NotifyListeners (NOTIFY_CLOSE_DIALOG, -117, 0.0f);
    else
        NotifyListeners (NOTIFY_RESULT, code, 0.0f);
}

void CSmplMsgParserSOM::OnStatusTooShort()
{
    NotifyListeners (NOTIFY_FIRMWARE_OUTDATED, 0, 0.0f);
}

void CSmplMsgParserSOM::OnWaveOverview (int count, const uint8_t* pairs)
{
    {
        const std::lock_guard<std::mutex> guard (overviewLock);
        // An unarmed reply stores nothing, but the flag below is still set.
        if (overviewArmed)
        {
            overviewCount = count;
            overviewCopied = 0;
            // A null block, or a count outside 1..kOverviewMaxPairs, keeps the count but copies
            // nothing (overviewCopied 0).
            if (pairs != nullptr && count > 0 && count <= kOverviewMaxPairs)
            {
                for (int i = 0; i < count * 2; ++i)
                    overviewBuf[i] = (int16_t) (uint16_t) (pairs[2 * i] | (pairs[2 * i + 1] << 8));
                overviewCopied = count;
            }
        }
    }
    ReplySet (kFlagOverview);
}

void CSmplMsgParserSOM::OnStatus (const Status& s)
{
    // Only poll answers are used; every other status kind sets no flag.
    if (s.kind != kStatusKindPollAnswer)
        return;
    const ReplyLockGuard guard;
    // This is computed before the stored fields are overwritten; a mode change takes precedence,
    // so the selection notice is skipped in that same status.
    const bool selectionChanged =
        s.project != statusProject.load() || s.bank != statusBank.load() || s.pad != statusPad.load();
    statusProject = s.project;
    statusBank = s.bank;
    statusPad = s.pad;
    if (s.mode != statusMode.load())
    {
        statusMode = s.mode;
        NotifyListeners (NOTIFY_BANK_VIEW_REFRESH, s.mode, 0.0f);
    }
    else if (selectionChanged)
    {
        NotifyListeners (NOTIFY_DEVICE_SELECTION, 0, 0.0f);
    }
    playPosition = s.playPosition;
    // The stored selection is changed only by the listeners (LinkSelectedDevice).
    if (s.selection != deviceSelection.load())
        NotifyListeners (NOTIFY_DEVICE_STATE, s.selection, 0.0f);
    // These five only store their values and notify.
    auto& accessor = PrmPadSmpl();
    accessor.SetValue (PrmBpmDetectRange, s.p150, -1);
    // Inverted: p168 of 0 turns automatic BPM detection on (1).
    accessor.SetValue (PrmAutoDetectBpm, s.p168 == 0 ? 1 : 0, -1);
    accessor.SetValue (PrmMidiMapMode, s.p172, -1);
    accessor.SetValue (PrmMidiMapBase, s.p173, -1);
    accessor.SetValue (PrmMidiMapNote, s.p174, -1);
    // The status flag is set last, after every value is stored.
    ReplySet (kFlagStatus);
}

void CSmplMsgParserSOM::OnPatternState (int slot, int value)
{
    const ReplyLockGuard guard;
    // The slot is stored with the value so the waiter can tell whether the answer was for its own
    // slot.
    patternStateSlot = slot;
    patternStateValue = value;
    answer ({ IPC_EVT_PATTERN_STATE });
}

void CSmplMsgParserSOM::OnUsageMap (int value, int byteCount, const uint8_t* bytes)
{
    const ReplyLockGuard guard;
    usageValue = value;
    // Least significant bit first: pad 10 is bit 2 of byte 1; pads past byteCount × 8 are marked
    // unused.
    for (int i = 0; i < kLinkPadCount; ++i)
        usageMap[(size_t) i] = (i / 8 < byteCount) ? (uint8_t) ((bytes[i / 8] >> (i % 8)) & 1) : (uint8_t) 0;
    answer ({ IPC_EVT_USAGE_MAP });
}

void CSmplMsgParserSOM::OnExportDone (int, int, int, int result)
{
    const ReplyLockGuard guard;
    // The step's end sets its own flag instead of calling answer, so it stays apart from the
    // immediate answer that OnExportStarted gives.
    exportStepResult = result;
    ReplySet (kFlagExport);
}

void CSmplMsgParserSOM::OnExportStarted (int, int, int result)
{
    const ReplyLockGuard guard;
    exportImmediateResult = result;
    answer ({ IPC_EVT_EXPORT_STARTED });
}

void CSmplMsgParserSOM::OnPadRecordEx (int pad, const uint8_t* record, const uint8_t* name, const uint8_t* table)
{
    // Posting comes before answer, so the record is on the sample task's ring before the waiter
    // goes on.
    SmplTaskPostPadRecordEx (pad, record, name, table);
    answer ({ IPC_EVT_PAD_RECORD });
}

void CSmplMsgParserSOM::OnPadRecord (int pad, const uint8_t* recordAndName)
{
    // The name follows the record at kLinkPadRecordBytes in the same block.
    SmplTaskPostPadRecord (pad, recordAndName, recordAndName + kLinkPadRecordBytes);
    answer ({ IPC_EVT_PAD_RECORD });
}

void CSmplMsgParserSOM::OnRefreshRequest()
{
    // This only posts to the sample task; no reply flag is set.
    SmplTaskPostCommand (SMPLTASK_CMD_JOB_DONE);
}

void CSmplMsgParserSOM::OnPatternsChanged (int)
{
    const ReplyLockGuard guard;
    answer ({ IPC_EVT_PATTERNS_CHANGED });
    SmplTaskPostCommand (SMPLTASK_CMD_POLL_PATTERNS);
}

void CSmplMsgParserSOM::OnProjectRecord (int project, const uint8_t* block)
{
    // The record is posted without answering, so no command waits on this reply.
    SmplTaskPostProjectRecord (project, block);
}

//==============================================================================
void ReplyParserSink::ParseDeviceReply (const IpcMsg& message)
{
    mirra::ParseDeviceReply (message, ReplyParser());
}

void InstallReplyParser()
{
    // Both point to the file-scope instances, so calling this again only installs the same objects
    // again.
    SetDeviceReplySink (&replySink);
    SetLinkWatchdogHook (&watchdogRaise);
}

int DevSelectedDeviceRaw (int value)
{
    auto& s = Replies();
    // A negative value reads without storing. Otherwise listeners are told only on a change: with
    // 2 stored, 2 returns silently, while 3 notifies with 3 and then stores it.
    if (value < 0)
        return s.deviceSelection.load();
    if (value != s.deviceSelection.load())
        NotifyListeners (NOTIFY_DEVICE_STATE, value, 0.0f);
    s.deviceSelection = value;
    return value;
}

} // namespace mirra
