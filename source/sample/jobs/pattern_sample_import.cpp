/*
 * Imports the queued files of the import file list into the session's project. Pattern files are
 * copied into pattern slots through a temporary file that replaces the slot's file only once
 * complete. Locally the file keeps its own unique name and is recorded in the project's pattern
 * names; on the device it gets the slot's fixed name. Audio files go into pads through
 * ImportFileToPad, each optionally followed by a tempo detection and a device refresh. A failed
 * copy (-1) is turned into a volume-full or generic result by checking free space at the session
 * root. The request posters queue a NOP, reset progress and then queue the import command.
 */
#include "sample/jobs/pattern_sample_import.h"

#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "link/files/file_tree.h"
#include "link/kernel/task_kernel.h"
#include "model/app/progress_state.h"
#include "model/app/server_app.h"
#include "model/app/texts.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pattern_names.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/job_seams.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/pad_tempo.h"
#include "sample/jobs/sample_task.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace mirra
{

namespace
{
constexpr int kDetectingBpmText = 56;
// The link watchdog gets this longer countdown before a tempo detection, which reads the whole
// sample.
constexpr int kLongJobCountdown = 360;

void SetWatchdog (int countdown)
{
    Jobs().link->setWatchdogCountdown (countdown);
}

void PadRefreshOnDevice (int pad)
{
    Jobs().device->padRefresh (pad);
}

// Format 0 as the framework's MIDI file reader reads it.
bool IsFormat0MidiFile (const juce::File& file)
{
    // False when the file does not open or the reader rejects it; readFrom reports the file's
    // format through type.
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    juce::MidiFile midi;
    int type = -1;
    return midi.readFrom (in, false, &type) && type == 0;
}

// name, or name with " (2)", " (3)"... before its extension when another slot of names names it.
juce::String UniqueLocalName (const juce::String& name, int index, const juce::StringArray& names)
{
    // Slot index itself is skipped, so reimporting a name into the slot that already holds it
    // keeps the name. The match ignores case: with "KICK.MID" in slot 3, importing "kick.mid" into
    // slot 5 gives "kick (2).mid", while importing it into slot 3 keeps "kick.mid".
    auto usedElsewhere = [&] (const juce::String& candidate)
    {
        for (int i = 0; i < names.size(); ++i)
            if (i != index && names[i].equalsIgnoreCase (candidate))
                return true;
        return false;
    };
    if (! usedElsewhere (name))
        return name;
    // Only a dot after the first character splits off an extension, so ".MID" becomes ".MID (2)".
    const int dot = name.lastIndexOfChar ('.');
    const juce::String stem = dot > 0 ? name.substring (0, dot) : name;
    const juce::String extension = dot > 0 ? name.substring (dot) : juce::String();
    for (int n = 2;; ++n)
    {
        const juce::String candidate = stem + " (" + juce::String (n) + ")" + extension;
        if (! usedElsewhere (candidate))
            return candidate;
    }
}

bool IsFile (const std::string& path)
{
    FileStatRecord stat;
    return FileStat (path, stat) == 1 && stat.mode != kFileModeFolder;
}

void DetectTempoAfterImport (const JobSession& session, int pad)
{
    progressSetCaption (MessageText (kDetectingBpmText));
    SetWatchdog (kLongJobCountdown);
    // The detection result is ignored; the pad is refreshed on the device either way.
    PadSampleBpmRun (session, pad);
    PadRefreshOnDevice (pad);
}

ImportCancel AbortQuery()
{
    // The callback reads the abort flag each time the import calls it.
    return [] { return progressIsAborted(); };
}
} // namespace

void PostImportPatternRequest (int index)
{
    SmplTaskPost (AppEvent (SMPLTASK_NOP));
    // Progress is cleared after the NOP and before the import command is queued.
    progressReset();
    SmplTaskPost (AppEvent (SMPLTASK_CMD_IMPORT_PATTERN, index));
}

void PostImportPatternsRequest (int firstIndex)
{
    SmplTaskPost (AppEvent (SMPLTASK_NOP));
    progressReset();
    SmplTaskPost (AppEvent (SMPLTASK_CMD_IMPORT_PATTERNS, firstIndex));
}

int ImportPatternFileToSlot (const JobSession& session, const juce::String& path, int index)
{
    if (index < 0 || index >= kPatternCount || path.isEmpty())
        return -116;
    // A relative path is resolved against the working directory.
    const juce::File source = juce::File::isAbsolutePath (path)
        ? juce::File (path)
        : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    // A device's file goes only while its session is current; a local one always in its own project.
    if (session.remote && ! session.isCurrent())
        return kJobSessionEnded;
    const std::string folder = session.projectFolder() + "/PTN";
    FileMakeDirTree (folder);

    const juce::String fileName = source.getFileName();
    // The extension keeps its dot. A name without a dot has no extension and is refused with -116.
    const juce::String extension =
        fileName.contains (".") ? fileName.fromLastOccurrenceOf (".", true, false) : juce::String();
    const bool isMidi = extension.equalsIgnoreCase (".MID");
    if (! isMidi && ! extension.equalsIgnoreCase (".BIN"))
        return -116;

    juce::String name;
    juce::String previous; // locally, the file the slot named before
    if (session.remote)
    {
        // Only the device route checks that a MIDI file is format 0.
        if (isMidi && ! IsFormat0MidiFile (source))
            return -125;
        // On the device the slot decides the name; the source file's own name is not used.
        name = juce::String (isMidi ? DcoPatternName (index) + ".MID" : PatternFileName (index));
    }
    else
    {
        const juce::StringArray names = PatternNamesOfProject (session.project);
        name = UniqueLocalName (fileName, index, names);
        previous = names[index];
    }
    const std::string destination = folder + "\\" + name.toStdString();
    const std::string temporary = destination + ".TMP";

    // The old pattern stays until the new file is complete.
    if (FileCopy (source.getFullPathName().toRawUTF8(), temporary.c_str()) < 0)
    {
        FileRemove (temporary);
        return session.remote && ! session.isCurrent() ? kJobSessionEnded : -1;
    }
    if (session.remote && ! session.isCurrent())
    {
        // The device changed its project (or went) during the copy: the slot keeps what it had.
        FileRemove (temporary);
        return kJobSessionEnded;
    }
    // Locally, the slot's former file goes only when the new name differs, so a file of the same
    // name is not deleted.
    if (! session.remote && previous != name)
        DeletePatternFileOfProject (session.project, previous);
    // The destination is cleared so the temporary file can be renamed into its place.
    if (IsFile (destination))
        FileRemove (destination);
    if (FileRename (temporary, destination) < 0)
    {
        FileRemove (temporary);
        return session.remote && ! session.isCurrent() ? kJobSessionEnded : -1;
    }
    // Device imports record no names here.
    if (session.remote)
        return 0;
    // Named in its own project's pattern.xml at once: a file in the folder is never left unnamed.
    return ChangePatternNamesOfProject (session.project,
                                        [index, name] (juce::StringArray& names) { names.set (index, name); })
        ? 0
        : -116;
}

int ImportFreeSpaceDiagnosis (const std::string& root)
{
    // The copy went to the project's own volume: that is where room may be missing.
    const int r = FileCheckFreeSpace (root.c_str(), 1);
    // Any other free-space answer is reported as -126.
    return r == -128 ? -128 : -126;
}

int RemoteImportPattern (const JobSession& session, int index)
{
    int r = ImportPatternFileToSlot (session, ImportFileList.Get (0), index);
    // Locally the project's pattern.xml is written whatever the result (an entry whose file is gone
    // is emptied).
    if (! session.remote)
        ChangePatternNamesOfProject (session.project, [] (juce::StringArray&) {});
    // Only the copy's -1 is diagnosed; other failures pass through.
    if (r == -1)
        r = ImportFreeSpaceDiagnosis (session.root());
    return r;
}

int RemoteImportPatterns (const JobSession& session, int firstIndex, bool& refused)
{
    // The slots of the session's project that hold a pattern: locally its names, on the device the
    // slot states it last reported.
    std::array<bool, kPatternCount> used {};
    // On the device the slot states it last reported count; locally a slot is used when the
    // project names a file for it.
    if (session.remote)
    {
        for (int j = 0; j < kPatternCount; ++j)
            used[(size_t) j] = PatternSlotStates[j].load() > 0;
    }
    else
    {
        const juce::StringArray names = PatternNamesOfProject (session.project);
        for (int j = 0; j < kPatternCount; ++j)
            used[(size_t) j] = names[j].isNotEmpty();
    }
    const int n = ImportFileList.Count();
    int next = firstIndex;
    int imported = 0;
    for (int i = 0; i < n; ++i)
    {
        int found = -1;
        // After a search finds nothing, next becomes 0, so the following file searches from slot
        // 0. For example, from firstIndex 158 with slots 158 and 159 used, the first file is
        // refused and the second is tried from slot 0.
        for (int j = std::max (next, 0); j < kPatternCount; ++j)
            if (! used[(size_t) j])
            {
                found = j;
                break;
            }
        next = found + 1;
        if (found < 0)
        {
            refused = true;
            continue;
        }
        const int r = ImportPatternFileToSlot (session, ImportFileList.Get (i), found);
        if (r == kJobSessionEnded)
            return kJobSessionEnded;
        // A 100 ms pause follows each file, including refused ones.
        TaskDelay (100);
        if (r < 0)
            refused = true;
        else
        {
            // The slot is marked used so later files in this run skip it.
            used[(size_t) found] = true;
            ++imported;
        }
    }
    if (! session.remote)
        ChangePatternNamesOfProject (session.project, [] (juce::StringArray&) {});
    // One successful file is enough for 0; refused reports any others.
    return imported > 0 ? 0 : -1;
}

bool ImportPadIsFree (int pad)
{
    if (pad < 0 || pad >= 160)
        return false;
    if (TemporaryPadIsRealPad (pad))
        return true;
    // The record is locked while the pad's data end is read.
    const ScopedRecordLock lock (SmplPrm());
    return SmplPrm().padRecords[pad][PW_DataEnd] == 0;
}

int RemoteImportSample (const JobSession& session, int pad)
{
    int r = ImportFileToPad (session, ImportFileList.Get (0), pad, AbortQuery());
    // Tempo is detected only after a successful import with the flag set, after a one-second
    // pause.
    if (r >= 0 && ServerAppObject().autoDetectTempo != 0)
    {
        progressSetCaption (MessageText (kDetectingBpmText));
        SetWatchdog (kLongJobCountdown);
        TaskDelay (1000);
        PadSampleBpmRun (session, pad);
        PadRefreshOnDevice (pad);
    }
    if (r == -1)
        r = ImportFreeSpaceDiagnosis (session.root());
    return r;
}

int RemoteImportSamples (const JobSession& session, int firstPad)
{
    const int n = ImportFileList.Count();
    int r = 0;
    for (int i = 0; i < n; ++i)
    {
        int pad = -1;
        // The search restarts at firstPad for every file and takes the first pad ImportPadIsFree
        // reports.
        for (int p = std::max (firstPad, 0); p < 160; ++p)
            if (ImportPadIsFree (p))
            {
                pad = p;
                break;
            }
        if (pad < 0)
        {
            // When no pad is free the run stops; files already imported stay.
            r = kNoEmptyPad;
            break;
        }
        r = ImportFileToPad (session, ImportFileList.Get (i), pad, AbortQuery());
        if (r >= 0 && ServerAppObject().autoDetectTempo != 0)
            DetectTempoAfterImport (session, pad);
        TaskDelay (20);
        // The run stops after the first failed file, once its pause is over.
        if (r < 0)
            break;
    }
    if (r == -1)
        r = ImportFreeSpaceDiagnosis (session.root());
    return r;
}

} // namespace mirra
