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
// Offline, an import first restores the pad's backup left by an import that was interrupted
// (PadRecoverInterruptedImport). When the new sample is in place but the project parameter file
// could not be saved, the record stays unsaved (the save countdown tries again) and the result is
// -128 when the medium is full, else -126.
// A failed or cancelled import ends the same on both sides while the device answers: the new file
// closed and removed, the old one back under the pad's name byte for byte, no backup left, the
// record's pad untouched and the result not 0. On the device, told at the start that the pad was
// cleared, a pad whose old file came back is given to it again (its pad record, the pad reload).
//
// Cut states of a device import and their repair. The device's waits end only with its answer or
// their budget (RfsSilenceScope): a cancel takes effect between requests, so the device's answers
// always match the requests of the clean-up. When a wait runs out (the device stopped answering,
// was unplugged), the import sends the device nothing more and gives -126, and the pad is empty in
// the record (as the device was told at the start). On the device it leaves, by the step it was
// cut at:
//   - before the rename of the old file: nothing changed, or only a stale backup removed;
//   - after the rename, before the new file: the old file under the backup name ("…TMP"), the pad's
//     name free;
//   - during the conversion or the clean-up: the unfinished new file under the pad's name (no
//     header: the header goes last, so no reader takes it for a sample), possibly still open on
//     the device, and the old file (if the pad had one) under the backup name, or already back.
// The import notes the cut (the device's port, the pad's path, which of the steps went out, the
// device's number of the new file), and ImportRepairCutDeviceImports puts it right once the device
// answers again: the new file closed on the device, then, if the rename went out and the backup
// exists, the pad's path removed and the backup renamed back (the import failed, so the old file
// is the pad's whatever the new one became); otherwise, if the new file went out and the pad's
// file holds no usable header, that file is removed. A repair the device leaves unanswered stays
// noted for the next attempt. The connect sequence runs it before the device is asked to reload;
// the next import of the pad runs it first too, and refuses (-126, nothing moved) while the device
// leaves it unanswered, since that import would take the backup for a leftover. A device import
// also mends a backup that an interrupted program left (PadRecoverInterruptedImportAt), as a local
// one does. Not repaired: a device whose port path changed (another device is never touched), a
// cut in the middle of an MP3 conversion's own open (its file number is not known; the close of
// that file is left to the device), and cuts noted by a program that has since exited.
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
    // A failed import put the pad's file back as it was (the old one under its name, or none).
    bool restored = true;
    // What went out to the device (the repair of a cut import needs it): the rename of the old file
    // to the backup, the opening of the new file, and the device's number of the new file, kept at
    // its close (which the device may have left unanswered).
    bool renameSent = false;
    bool newFileSent = false;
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

// The device imports that a device cut off, each until the device answered its repair: the device
// (the port it was on), the pad's path, which steps went out (the rename to the backup, the new
// file) and the device's number of the new file. Owner: its lock (the sample task notes, the
// connect sequence and the sample task repair), never held across a device request.
struct CutDeviceImports
{
    struct Cut
    {
        uint64_t serial = 0;
        std::string portPath;
        std::string padPath;
        bool renameSent = false;
        bool newFileSent = false;
        int deviceTarget = -1;
    };
    std::mutex lock;
    std::vector<Cut> cuts;
    uint64_t lastSerial = 0;
};
CutDeviceImports& GetCutDeviceImports();

// Repairs what the device imports cut off on the device of the open port left there (see the cut
// states above) and forgets each repair the device answered. True when none of that device is left.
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
