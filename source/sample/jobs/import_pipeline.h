#pragma once

#include "link/files/file_facade.h"
#include "model/files/job_session.h"
#include "model/record/pad_sample_info.h"
#include "sample/jobs/sample_task_codes.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mirra
{

// Audio import into a pad: ImportFileToPad converts one user file (device sample file, WAV, AIFF,
// MP3, FLAC) into the pad's device sample file, keeping the old file as a ".TMP" backup until the
// new one is known to be good, and then sets up the pad. The "Import Thread" hands a list of
// dropped files to the sample task.

// Kinds of source file, from the file name's extension.
enum ImportKind
{
    IMPORT_KIND_NONE = -1,
    IMPORT_KIND_SMP = 0,
    IMPORT_KIND_WAV = 1,
    IMPORT_KIND_AIF = 2,
    IMPORT_KIND_MP3 = 3,
    IMPORT_KIND_FLAC = 4,
    IMPORT_KIND_M4A = 5,
};

// The kind of a path: the characters behind the last '.' of the file name (not of a folder name),
// compared without regard to case; only the listed characters are compared, so ".wave" is WAV and
// ".aifc" is AIFF, while ".mp4" is nothing (the digit must be 3).
ImportKind ImportKindFromPath (const juce::String& path);

// The cancel query of a conversion: true when the user asked to stop.
using ImportCancel = std::function<bool()>;

// Result codes of the import.
constexpr int kImportOk = 0;
constexpr int kImportError = -1;
constexpr int kImportTooShort = -99;
constexpr int kImportTooLong = -97;
constexpr int kImportCancelled = -117;
constexpr int kImportMediaError = -126;
constexpr int kImportMediaFull = -128;

// Imports the file at path into pad (0..159; 160 resolves through the temporary pad).
// 0 on success; -1 for an empty path, a pad outside 0..160 or a temporary pad without a real pad
// behind it; -128 and -97 as the conversion reported them; -99 when the converted sample is too
// short to play; -126 for every other failure. On any failure the pad's old sample file is kept
// and, offline, the pad keeps its sample information and its primed stream slot.
// Offline, an import first mends what an interrupted import of the pad left
// (PadRecoverInterruptedImport): the old sample back, or the empty pad again. When the new sample
// is in place but the project parameter file could not be saved, the record stays unsaved (the
// save countdown tries again) and the result is -128 when the medium is full, else -126.
// A failed or cancelled import ends the same on both sides while the device answers: the new file
// closed and removed, the old one back under the pad's name byte for byte, no backup left, the
// record's pad untouched and the result not 0. On the device, told at the start that the pad was
// cleared, a pad whose old file came back is given to it again (its pad record, the pad reload).
//
// Cut states of a local import and their repair: the old file renamed to its backup (a pad without
// a file gets an empty backup in its place, the mark of an import into an empty pad, as on the
// device), then the new file written (its header last), then the record changed and the project
// file saved, and only then the backup or the mark removed. A cut (a crash, a kill) leaves the
// pad's file missing or unfinished beside the backup or the mark, or the whole new file beside it
// while the project file names the old sample (or, beside the mark, none; a project never saved
// has no project file, which names none), or, once the save landed, the new file beside a backup
// or mark that no longer matters. The next read of the project (start-up, a project change) mends
// each (PadRecoverInterruptedImport): in the first two states the old file back, or the new file
// and the mark removed (the pad empty again); in the last the backup or mark removed. So the pad's
// file and the record the project file gives it agree. A save that fails leaves the backup or the
// mark for that read too. A file in the samples folder without a backup or a mark beside it is
// never changed by that repair.
//
// Cut states of a device import and their repair. The device's waits end only with its answer or
// their budget (RfsSilenceScope): a cancel takes effect between requests, so the device's answers
// always match the requests of the clean-up. When a wait runs out (the device stopped answering,
// was unplugged), the import sends the device nothing more and gives -126, and the pad is empty in
// the record (as the device was told at the start). The program's own end cuts the wait under way
// as well (link/rfs/rfs_transport.h), and a crash or a kill cuts the import anywhere. Every
// conversion writes the header's 512 bytes as zeros first and the header only once the data are
// complete (sample/convert/import_converters.h, wave_conv_mgr.h), so the new file is unfinished
// exactly while its first bytes are zero. On the device a cut leaves, by the step it was cut at:
//   - before the old file moved aside: nothing changed, or only a stale backup removed;
//   - after the old file was renamed to its backup ("…TMP"), or, for a pad without a file, after
//     the empty backup was made in its place (the mark of an import into an empty pad): the pad's
//     name free;
//   - during the conversion or the clean-up: the new file under the pad's name, unfinished (empty,
//     or its first 512 bytes zero), possibly still open on the device, and the backup beside it, or
//     the old file already back;
//   - after the new file was complete (its header written), before the device took the pad's new
//     record: the whole new file beside the backup, while the device's project still describes the
//     old sample (or, for the mark, no sample);
//   - after the device took the record, before the backup went: the same files, the device's project
//     describing the new sample.
// Every one of these states but the first has the backup beside the pad's file, so the device's
// storage alone tells it, whoever cut the import. Two repairs put it right:
//   - the device's reload, whatever cut the import (a crash, a kill or the end of a program that has
//     since started again): PadRecoverDeviceImports (model/files/pad_sample_data.h) finds the
//     backups in one listing of the samples folder and mends each pad: the old file back under its
//     name over a missing or unfinished file (the mark goes with the unfinished file); a whole new
//     file gives way to the backup only while the pad's record in the device's project file
//     describes the backup's sample and not the new one, so the pad's file and record agree; a
//     file written in full is otherwise kept. The backup beside a whole new file that the record
//     describes goes where the record does not describe the backup (a sample file of another data
//     end) or the backup is the mark and the record names a sample: the import had finished (the
//     last state above). Any other backup beside a kept file is left (it may be another
//     program's), and so is one where the old and the new sample have one size: the record's data
//     end then describes both, a cut before the device took the record cannot be told from one
//     after it, and neither file replaces the other by a guess (the new sample stays under the
//     pad's name, the old one as its backup, until the pad's next import). An unfinished file on a
//     pad the project leaves empty goes too (what an older program left, which made no mark).
//     Nothing the device's storage holds is changed otherwise: a file with any header or other
//     content, one that does not open or read;
//   - a cut this program saw (a wait that ran out) is noted (NoteCutImport: the pad's path, the
//     backup's size as the cut left it, the device's number of the new file), and
//     ImportRepairCutDeviceImports puts it right on the device connected once that device's storage
//     shows exactly the state the cut left: that very backup and the pad's file missing or
//     unfinished. Only then is the new file closed and, as the import failed, the old file back
//     under the pad's name (or, for an empty pad, the new file and the mark removed). A device
//     whose storage shows anything else (another device plugged in on the same port, a whole file
//     under the pad's name, the same device put right already) is sent nothing, and the note waits
//     for its device.
// The connect sequence runs the noted repairs before the device is asked to reload, and the reload
// then mends what is left; the next import of the pad runs both first too, and refuses (-126,
// nothing moved) while the device leaves them unanswered, since that import would take the backup
// for a leftover. Not closed on the device: the new file of a cut that no note holds (a program
// that has ended), of a cut in the middle of an MP3 conversion's own open (its file number is not
// known), and of one cut after its header was written; the device's own end of the file is left
// to it.
// A record the device leaves unanswered ends the import with -126 and the backup kept: the next
// reload's repair decides by the device's project (the old sample back, or the backup removed),
// except where the old and the new sample have one size (both kept, as above).
// The import works in the session it was asked in: into that project's pad on that side. It starts
// only while the record holds that session's content (kJobSessionEnded otherwise, nothing done),
// and the new sample is taken into the record (and, on the device, announced to it) only while the
// record still holds that content: after a connect, another project or another device meanwhile
// the pad's old file comes back and the result is kJobSessionEnded.
int ImportFileToPad (const JobSession& session, const juce::String& path, int pad, const ImportCancel& cancel);
// The same in the session of this moment (a caller outside the sample task's jobs).
int ImportFileToPad (const juce::String& path, int pad, const ImportCancel& cancel);

// Per conversion: the files and paths of one import.
struct ImportFileRecord
{
    FileHandle source = -1;
    FileHandle target = -1;
    std::string padPath;    // the pad's sample file
    std::string backupPath; // the same path with "TMP" behind the last '.'
    bool backupMade = false;
    // The empty backup that marks an import into a pad without a file was made.
    bool markMade = false;
    // A failed import put the pad's file back as it was (the old one under its name, or none).
    bool restored = true;
    // What a cut left on the device (the repair of a cut import needs it): the size the backup has
    // there once its request went out (the old file's, 0 for the mark; -1 while none went out), and
    // the device's number of the new file, kept at its close (which the device may have left
    // unanswered).
    int64_t backupEvidence = -1;
    int deviceTarget = -1;
};

// Opens the source and the pad's new sample file (padPath), moving the old one to its backup.
bool ImportPrepareFiles (const juce::String& sourcePath, const std::string& padPath, ImportFileRecord& record);
// The MP3 form: closes the probe handle, moves the old file to its backup and makes the folder.
bool ImportPrepareMp3 (const std::string& padPath, ImportFileRecord& record, FileHandle probeHandle);
// Closes both files. On success the new file is probed first (its facts into `facts`): when it is
// not a usable sample the result becomes -99 (too short) or -126 and the old file comes back. On
// failure the new file is removed and the backup moved back; on success the backup stays until the
// import keeps the new file (ImportKeepNewFile) or gives it up (ImportRestoreOldFile). Returns the
// result.
int ImportFinishFiles (int result, ImportFileRecord& record, PadSampleInfo& facts);
void ImportKeepNewFile (ImportFileRecord& record);
void ImportRestoreOldFile (ImportFileRecord& record);

// The device imports that a device cut off, each until the device whose storage shows it answered
// its repair: the pad's path, the size of the backup the cut left beside it (0: the mark of a pad
// that had no file) and the device's number of the new file. Owner: its lock (the sample task
// notes, the connect sequence and the sample task repair), never held across a device request.
struct CutDeviceImports
{
    struct Cut
    {
        uint64_t serial = 0;
        std::string padPath;
        int64_t backupSize = 0;
        int deviceTarget = -1;
    };
    std::mutex lock;
    std::vector<Cut> cuts;
    uint64_t lastSerial = 0;
};
CutDeviceImports& GetCutDeviceImports();

// Repairs on the device connected the noted cut imports whose backup its storage shows (see the
// cut states above) and forgets each one repaired; the others wait for their device. False when the
// device left a request unanswered (it is then asked nothing more: one wait's budget in all).
// Thread: any that may send the device requests (the connect sequence on "Thread Connection", the
// sample task); the noted cuts have a lock of their own, never held across a request.
bool ImportRepairCutDeviceImports();

// The sample name of a file: at most 23 bytes of its name without extension, zero-filled to 24.
void ImportSampleName (const juce::String& path, char name[24]);

// Decodes a FLAC file and writes it as 16-bit WAV to tempFile, in blocks, asking cancel after
// each. The length the header claims is checked against the import's length limit before anything
// is written, and the decode stops there too whatever the header claimed. kImportOk, or -97 too
// long, -128 no room for the WAV file, -117 cancelled, -126 unreadable, other than 1 or 2
// channels, or a failed write. Nothing is left at tempFile on failure.
int FlacDecodeToTempWav (const juce::String& sourcePath, const juce::File& tempFile, const ImportCancel& cancel);
// The same without cancel: tempFile's full path, or an empty string on any failure.
juce::String FlacToTempWav (const juce::String& sourcePath, const juce::File& tempFile);
// M4A is not decoded: always an empty path.
juce::String M4aToTempWav (const juce::String& sourcePath, const juce::File& tempFile);

// In device mode the import sends its device commands (clear pad, job announcement 157, the new pad
// record, pad reload 159) through the installed DeviceJobCommands (job_seams.h; offline nothing).

//==============================================================================
// The thread that hands dropped or chosen files to the sample task.
class ImportThread : public juce::Thread
{
public:
    ImportThread();
    ~ImportThread() override;

    // Stores the target pad, a copy of the list and the session of this moment (the import runs in
    // the session it was asked in, whenever the thread posts it) and starts a run. While a run is
    // still going the request is refused: the list of that run stays untouched, the result is -1
    // and a result notification (1, value -1) is raised so the interface shows it.
    int Start (int pad, const juce::StringArray& files);

    void run() override;

    int TargetPad() const;
    juce::StringArray Files() const;

private:
    mutable juce::CriticalSection lock;
    int targetPad = 0;
    juce::StringArray files;
    JobSession session;
};

// The list the thread holds at start: one empty path.
extern const juce::StringArray ImportThreadDefaultList;

ImportThread& GetImportThread();

// True while an import may still read the transfer list or the import thread's list: the import
// thread runs, an import job runs on the sample task, or one waits in its ring. A drop made then
// is refused, so the files of a running import are neither rewritten nor silently dropped.
bool ImportBusy();

// Pattern imports of the files queued in ImportFileList, into the patterns from index on: each
// posts SMPLTASK_NOP, resets the progress state and posts 1015 (SMPLTASK_CMD_IMPORT_PATTERN, the
// first queued file) or 1016 (SMPLTASK_CMD_IMPORT_PATTERNS, every queued file) with the pattern
// index as the command's argument.
bool PostExportPattern1015 (int index);
bool PostExportPad1016 (int index);

} // namespace mirra
