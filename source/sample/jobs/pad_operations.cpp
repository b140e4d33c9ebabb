/*
 * Records pad and pattern operations in the shared PadOpState under PadOpLock, asks the installed
 * confirmation dialog when a drag would overwrite or when deleting or exporting, and then posts
 * them to the sample task or runs them. Each request checks its indexes before taking the lock,
 * and a busy or protected request records nothing. PadOpExecute copies the state under the lock
 * and picks device commands when the session is remote, otherwise local work in the session's
 * project. Local pattern operations end in PatternTail, which writes the list project's
 * pattern.xml and notifies listeners.
 */
#include "sample/jobs/pad_operations.h"

#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/pattern_names.h"
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "sample/jobs/job_seams.h"
#include "sample/jobs/sample_task.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace mirra
{

namespace
{
PadOpConfirmation& confirmation()
{
    // InstallPadOpConfirmation replaces nullptr with the offline object, so this dereference
    // always has a target.
    return *PadOpObjectsRef().confirmation.load();
}

bool ValidIndex (int i)
{
    return i >= 0 && i < kPadCount;
}

// One level of PadOpLock. On the message thread a held lock is not waited for: the operation
// holding it may wait seconds for the device, and the interface must keep running.
class PadOpLockScope
{
public:
    PadOpLockScope()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        // Without a MessageManager, or off the message thread, the lock is waited for. Because the
        // mutex is recursive, a thread that already holds it also gets it through try_lock.
        if (mm != nullptr && mm->isThisTheMessageThread())
            owns = PadOpLock().try_lock();
        else
        {
            PadOpLock().lock();
            owns = true;
        }
    }
    ~PadOpLockScope()
    {
        // Unlocks only what this scope took; a failed try_lock leaves the holder's lock untouched.
        if (owns)
            PadOpLock().unlock();
    }
    PadOpLockScope (const PadOpLockScope&) = delete;
    PadOpLockScope& operator= (const PadOpLockScope&) = delete;

    // Callers must check this before touching the state; false means another thread holds the
    // lock.
    bool owns = false;
};

// A request of the delete and export kinds: mode, source and last index, then the dialog.
int RequestWithLast (int mode, int source, int last, int32_t PadOpState::*lastField, int kind)
{
    // Checked before the lock, so an invalid request returns without waiting. A last of -1 means
    // the source alone.
    if (! ValidIndex (source) || (last != -1 && ! ValidIndex (last)))
        return kPadOpInvalid;
    PadOpLockScope scope;
    if (! scope.owns)
        return kPadOpBusy;
    auto& state = GetPadOpState();
    state.mode = mode;
    state.source = source;
    // The member pointer picks padLast or patternLast, so one routine serves the pad and pattern
    // requests.
    state.*lastField = last;
    if (mode == PadOpPatternDelete)
        state.folderProject = state.listProject = CurrentProjectNumber.load();
    // Indexes become bank and position, e.g. 37 gives bank 2, pad 5; without a last the dialog
    // gets -1 and -1.
    confirmation().confirm (kind, {}, source / 16, source % 16, last < 0 ? -1 : last / 16, last < 0 ? -1 : last % 16);
    return kPadOpRequested;
}

void SelectPad (int pad)
{
    // Selects the pad by writing its bank and its place in the bank, e.g. pad 37 gives bank 2, pad
    // 5.
    PrmPadSmpl().SetValue (PrmBank, pad / 16, -1);
    PrmPadSmpl().SetValue (PrmPad, pad % 16, -1);
}

// The indexes of an operation on `source` alone (last -1) or on the range between the two.
template <typename Fn>
void ForEachInRange (int source, int last, Fn fn)
{
    if (last == -1)
    {
        fn (source);
        return;
    }
    // Inclusive and order-free: source 20 with last 17 visits 17, 18, 19 and 20.
    for (int i = std::min (source, last); i <= std::max (source, last); ++i)
        fn (i);
}

int PatternTail (const PadOpState& state)
{
    WritePatternXml (state.listProject);
    NotifyListeners (NOTIFY_RESULT, 0, 0.0f);
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
    // 1 is PadOpExecute's "done" result.
    return 1;
}

juce::String PatternNameAt (int index)
{
    const juce::StringArray names = PatternNameListSnapshot();
    // An index past the list yields an empty name, which IsPlainPatternFileName callers skip.
    return index < names.size() ? names[index] : juce::String();
}

bool PatternNameInList (const juce::String& name)
{
    // Case-insensitive, so "Kickcpy.pat" counts as taken when "KICKCPY.PAT" is listed.
    for (const auto& n : PatternNameListSnapshot())
        if (n.equalsIgnoreCase (name))
            return true;
    return false;
}

// A copy of the source pattern's file under a name of its own: "<name>cpy<ext>", then
// "<name>cpy2<ext>" and so on, past every name another index uses, so that two copies of one
// pattern never share (and overwrite) one file.
void CopyPatternLocally (const PadOpState& state)
{
    const juce::String sourceName = PatternNameAt (state.source);
    // A name that is not plain leaves the destination's name unchanged and copies nothing.
    if (! IsPlainPatternFileName (sourceName))
        return;
    const std::string folder = PatternsFolderPath (state.folderProject);
    // Splits at the last dot: "beat.loop.pat" gives "beat.loop" and ".pat"; "beat" has no
    // extension.
    const int dot = sourceName.lastIndexOfChar ('.');
    const juce::String base = dot >= 0 ? sourceName.substring (0, dot) : sourceName;
    const juce::String extension = dot >= 0 ? sourceName.substring (dot) : juce::String();

    juce::String copyName;
    // n = 1 tries "beatcpy.pat", n = 2 "beatcpy2.pat", up to 999 tries; when all are taken nothing
    // is copied.
    for (int n = 1; n < 1000 && copyName.isEmpty(); ++n)
    {
        const juce::String candidate = base + "cpy" + (n > 1 ? juce::String (n) : juce::String()) + extension;
        if (! PatternNameInList (candidate))
            copyName = candidate;
    }
    if (copyName.isEmpty())
        return;

    const std::string target = folder + copyName.toStdString();
    // A file of the chosen name may still be on disk without being listed; it is removed before
    // the copy.
    FileRemove (target);
    // The destination gets the name only when FileCopy returns a non-negative result.
    if (FileCopy ((folder + sourceName.toStdString()).c_str(), target.c_str()) >= 0)
        SetPatternName (copyName, state.destination);
}

void DeletePatternsLocally (const PadOpState& state)
{
    const std::string folder = PatternsFolderPath (state.folderProject);
    ForEachInRange (state.source, state.patternLast,
                    [&folder] (int index)
                    {
                        if (! IsPatternIndexUsed (index))
                            return;
                        const juce::String name = PatternNameAt (index);
                        if (IsPlainPatternFileName (name))
                            FileRemove (folder + name.toStdString());
                        ClearPatternName (index);
                    });
}

int CopyPadLocally (const JobSession& session, const PadOpState& state)
{
    // The copy needs the record to still hold the session's epoch.
    if (! session.recordHolds (session.epoch))
        return kJobSessionEnded;
    const std::string path = session.padFile (state.source);
    FileStatRecord stat;
    // Refused when FileStat returns nonzero and the file's whole KiB reach the free KiB, e.g. 2048
    // KiB with 2000 free gives kPadOpMediaFull.
    if (FileStat (path, stat) != 0 && (int64_t) (stat.size / 1024) >= FreeSpaceKB (path.c_str()))
    {
        NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
        return kPadOpMediaFull;
    }
    const PadSampleInfo info = PadSampleInfoCopy (state.source);
    progressSetCurrent (0);
    // The total is the sample's data bytes; a negative dataEnd gives a total of 0.
    progressSetTotal (info.dataEnd >= 0 ? (int64_t) info.dataEnd - info.dataStart : 0);
    const int copied = PadCopy (session, state.source, state.destination);
    if (copied != 0)
    {
        NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
        // kPadCopyFailed becomes -126; other nonzero results, such as a session end, pass on
        // unchanged.
        return copied == kPadCopyFailed ? kPadOpMediaError : copied;
    }
    // The selection follows the copy only while the session is still the current one.
    if (session.isCurrent())
        SelectPad (state.destination);
    return 1;
}
} // namespace

//==============================================================================

// The request state and its lock are owned by ProgramObjects (GetPadOpState, PadOpLock).

void InstallPadOpConfirmation (PadOpConfirmation* installed)
{
    auto& objects = PadOpObjectsRef();
    objects.confirmation = installed != nullptr ? installed : &objects.noConfirmation;
}

//==============================================================================

int PadOpRequest (int folderProject, int source, int listProject, int destination, int mode)
{
    // Only the four drag modes are accepted here; the other modes have request routines of their
    // own.
    if (! ValidIndex (source) || ! ValidIndex (destination)
        || (mode != PadOpPadMove && mode != PadOpPadCopy && mode != PadOpPatternMove && mode != PadOpPatternCopy))
        return kPadOpInvalid;
    PadOpLockScope scope;
    if (! scope.owns)
        return kPadOpBusy;

    auto& prm = PrmPadSmpl();
    // Checked under the lock, before the state changes, for the banks of both the source and the
    // destination.
    if (prm.GetValue (PrmBankProtectA + source / 16, -1) != 0
        || prm.GetValue (PrmBankProtectA + destination / 16, -1) != 0)
    {
        PostAlertText ("Protected!");
        return kPadOpProtected;
    }

    // Only these five fields are written; padLast and patternLast keep their previous values.
    auto& state = GetPadOpState();
    state.folderProject = folderProject;
    state.source = source;
    state.listProject = listProject;
    state.destination = destination;
    state.mode = mode;

    const bool padMode = mode == PadOpPadMove || mode == PadOpPadCopy;
    // A pad counts as occupied at status 1 or 2, a pattern when its index is used; an occupied
    // target asks for an overwrite confirmation (kind 1) instead of posting.
    const bool occupied = padMode
        ? (prm.GetValue (PrmPadStatus, destination) == 1 || prm.GetValue (PrmPadStatus, destination) == 2)
        : IsPatternIndexUsed (destination);
    if (occupied)
    {
        confirmation().confirm (1, {}, destination / 16, destination % 16, -1, -1);
        return kPadOpRequested;
    }
    progressReset();
    // The progress opens with 1 only for a pad copy.
    progressOpen (mode == PadOpPadCopy ? 1 : 0);
    // This thread still holds the lock; a pattern operation run by PadOpPost takes it again
    // through the recursive mutex.
    PadOpPost();
    return kPadOpRequested;
}

int PadOpRequestDelete (int source, int last)
{
    // The dialog kind is 2 for deletes, 3 for sample export and 10 for bounce.
    return RequestWithLast (PadOpPadDelete, source, last, &PadOpState::padLast, 2);
}

int PatternOpRequestDelete (int source, int last)
{
    return RequestWithLast (PadOpPatternDelete, source, last, &PadOpState::patternLast, 2);
}

int PadOpRequestSampleExport (int source, int last)
{
    return RequestWithLast (PadOpSampleExport, source, last, &PadOpState::padLast, 3);
}

int PadOpRequestBounce (int source, int last)
{
    return RequestWithLast (PadOpPatternExport, source, last, &PadOpState::patternLast, 10);
}

void PadOpPost()
{
    const PadOpState& state = GetPadOpState();
    switch (state.mode)
    {
        case PadOpPadMove: SmplTaskPostCommand (SMPLTASK_CMD_PAD_MOVE); break;
        case PadOpPadCopy: SmplTaskPostCommand (SMPLTASK_CMD_PAD_COPY); break;
        case PadOpPadDelete: SmplTaskPostCommand (SMPLTASK_CMD_PAD_DELETE); break;
        case PadOpSampleExport: SmplTaskPostCommand (SMPLTASK_CMD_EXPORT_SAMPLES, state.source, state.padLast); break;
        case PadOpPadExchange: SmplTaskPostCommand (SMPLTASK_CMD_PAD_EXCHANGE, state.source, 0); break;
        case PadOpPatternExport:
            SmplTaskPostCommand (SMPLTASK_CMD_PATTERN_EXPORT, state.source, state.patternLast);
            break;
        // Pattern move, copy, exchange and delete run at once in the session of this moment.
        default: PadOpExecute(); break;
    }
}

int PadOpExecute()
{
    // Runs in a renewed session of this moment.
    return PadOpExecute (JobSession::Now().renewed());
}

int PadOpExecute (const JobSession& session)
{
    PadOpLockScope scope;
    if (! scope.owns)
        return kPadOpExecuteBusy;
    // A copy, so a later request cannot change the fields while the operation runs.
    const PadOpState state = GetPadOpState();
    const bool device = session.remote;
    // A device's operation goes out only to its own device, in its own project.
    if (device && ! session.isCurrent())
        return kJobSessionEnded;

    switch (state.mode)
    {
        case PadOpPadMove:
        case PadOpPadExchange:
        {
            if (device)
                return Jobs().device->padMove (state.source, state.destination, state.mode == PadOpPadExchange ? 1 : 0)
                    ? 2
                    : 0;
            const int done = state.mode == PadOpPadMove ? PadMove (session, state.source, state.destination)
                                                        : PadExchange (session, state.source, state.destination);
            // A failed local move or exchange passes its code on and leaves the selection alone.
            if (done != 0)
                return done;
            if (session.isCurrent())
                SelectPad (state.destination);
            return 1;
        }

        case PadOpPadCopy:
            if (device)
                return Jobs().device->padCopy (state.source, state.destination) ? 2 : 0;
            return CopyPadLocally (session, state);

        case PadOpPadDelete:
            if (device)
            {
                // A single delete sends flag 0 and reports the device's answer. In a range each
                // pad is sent with flag 1, the answers are ignored, and the result is 3.
                if (state.padLast == -1)
                    return Jobs().device->padDelete (state.source, 0) ? 2 : 0;
                ForEachInRange (state.source, state.padLast, [] (int pad) { Jobs().device->padDelete (pad, 1); });
                return 3;
            }
            ForEachInRange (state.source, state.padLast,
                            [&session] (int pad) { SmplTaskPostCommand (session, SMPLTASK_CMD_CLEAR_PAD, pad); });
            return 0;

        case PadOpPatternMove:
            if (device)
            {
                // Device pattern operations are handed to the sample task and report 1 at once.
                SmplTaskPostCommand (SMPLTASK_CMD_DEV_PATTERN_MOVE, state.source, state.destination);
                return 1;
            }
            MovePatternName (state.source, state.destination);
            return PatternTail (state);

        case PadOpPatternExchange:
            if (device)
            {
                SmplTaskPostCommand (SMPLTASK_CMD_DEV_PATTERN_EXCHANGE, state.source, state.destination);
                return 1;
            }
            ExchangePatternNames (state.source, state.destination);
            return PatternTail (state);

        case PadOpPatternCopy:
            if (device)
            {
                SmplTaskPostCommand (SMPLTASK_CMD_DEV_PATTERN_COPY, state.source, state.destination);
                return 1;
            }
            // An unused source copies nothing, but pattern.xml is still written.
            if (IsPatternIndexUsed (state.source))
                CopyPatternLocally (state);
            return PatternTail (state);

        case PadOpPatternDelete:
            if (device)
            {
                // The progress opens before the device delete is posted.
                progressOpen (0);
                SmplTaskPostCommand (SMPLTASK_CMD_DEV_PATTERN_DELETE, state.source, state.patternLast);
                return 1;
            }
            DeletePatternsLocally (state);
            return PatternTail (state);

        // Other modes, such as exports reaching here directly, do nothing and report 1.
        default: return 1;
    }
}

bool TemporaryPadIsRealPad (int pad)
{
    // Only mode 2 counts here.
    return TemporaryPad().mode == 2 && TemporaryPad().realPad == pad;
}

bool TemporaryPadGetRealPad (int& pad)
{
    // Any nonzero mode yields the real pad.
    if (TemporaryPad().mode == 0)
        return false;
    pad = TemporaryPad().realPad;
    return true;
}

} // namespace mirra
