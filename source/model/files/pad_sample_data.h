#pragma once

// The per-pad tables beside the project record that follow each pad's sample file, and the pad
// operations that keep them in step with the files:
//  - PadSampleInfo (model/pad_sample_info.h): what the pad's file holds and the region it plays;
//  - PadStreamSlot: 160 read buffers of two 88064-byte halves, primed with the region's head;
//  - PadFileCache: per pad up to 166 open handles of its file, so readers need not reopen it.
// Every operation checks the pad index: an index outside 0..159 reaches no table.
//
// Threads: the stream slots and the file cache belong to the sample task; the operations below run
// there (the jobs). The entry points that other threads call hand their work to the task
// (SmplTaskCall, sample/jobs/sample_task.h, through the model's sample-task seam):
// PadDataReloadFromDevice and PadDataResetAll wait for it, PadCacheCloseAll and PadFilesReleaseAll
// do not; while no task runs, the caller runs the work itself. Every function that touches the
// slots or the cache checks that its thread owns them (the task's, or any while no task owns them:
// SampleTaskClient::ownsTaskData), in the checked builds too (MIRRA_CHECK_THREAD_RULE,
// link/kernel/thread_rules.h). PadSampleInfo entries are under the record's lock
// (model/record/pad_sample_info.h): PadInfoReset, PadInfoSetRegion, PadInfoGetType and
// PadInfoIsUsable may be called on any thread.

#include "link/files/file_facade.h"
#include "model/files/job_session.h"
#include "model/record/pad_sample_info.h"
#include "sample/format/device_sample_file.h"

#include <cstdint>
#include <string>

namespace mirra
{

constexpr int kPadStreamHalfBytes = 88064;
constexpr int kPadStreamBufferBytes = 0x2B000; // two halves
constexpr int kPadFileCacheEntries = 166;

struct PadStreamSlot
{
    uint8_t inUse = 0;
    uint8_t primed = 0;
    int32_t pad = -1;       // owner, -1 when free
    uint64_t consumed = 0;  // buffer bytes already handed on
    uint64_t nextPos = 0;   // file offset just past the bytes in the buffer
    uint64_t remaining = 0; // region bytes behind the first fill (whole halves)
    uint8_t* buffer = nullptr;
    int32_t filled = 0; // bytes placed by the first fill
};

struct PadFileCacheEntry
{
    uint8_t inUse = 0;
    FileHandle handle = -1;
};

// The stream-slot table: every slot free (pad -1) at start, each with its own read buffer. The
// buffers get no initial value: a slot's bytes are read only after its first fill placed them.
struct PadStreamTable
{
    PadStreamSlot slots[kPadCount];
    uint8_t buffers[kPadCount][kPadStreamBufferBytes];
};
PadStreamTable& PadStreamSlots();

// The per-pad open-file cache: every row closed at start. Going away, it closes every local file
// still cached; a device file is left to the open-file table, since by then the link no longer
// answers and each close request would only wait out its time-out.
struct PadFileCache
{
    PadFileCache() = default;
    ~PadFileCache();
    PadFileCache (const PadFileCache&) = delete;
    PadFileCache& operator= (const PadFileCache&) = delete;

    PadFileCacheEntry rows[kPadCount][kPadFileCacheEntries];
};
PadFileCache& PadFileCacheObject();

// ---- sample information ----
// Probes the pad's sample file into its entry (once: a probed entry answers true at once). True
// when the entry holds a usable region afterwards; a missing or invalid file, or a region under
// 1000 frames, leaves the entry reset. A data end beyond the file's real end is cut back to it.
bool PadInfoProbe (int pad);
// The entry's type when the pad's region is usable, else -1.
int PadInfoGetType (int pad);
bool PadInfoIsUsable (int pad);
void PadInfoReset (int pad);
// What the pad file at `path` holds, as the probe finds it, without storing it anywhere (a job reads
// its own session's file; it stores the facts with its change of the record). False, and the reset
// facts, for a missing or unusable file.
bool PadInfoReadFile (const std::string& path, PadSampleInfo& facts);
// Stores facts a job read as the pad's entry (its count of resets goes on). Thread: any (the record
// lock: a job holds it for the whole of its change).
void PadInfoStore (int pad, const PadSampleInfo& facts);
// Stores the region; marks the entry changed when a value differs.
void PadInfoSetRegion (int pad, int32_t start, int32_t end, int32_t loopTop);
// Probes the pad, takes its region from the pad record (inside the file's data) and primes its
// stream slot.
void PadRefresh (int pad);

// ---- interrupted imports ----
// An import keeps the pad's old file as a backup until the new file is complete and the pad's
// record names it (the project file saved; on the device, the device has taken the pad's new
// record): sample/jobs/import_pipeline.h lists the states a cut leaves.
// The backup's path: the pad file's path with "TMP" in place of its extension.
std::string PadSampleBackupPath (const std::string& padPath);
// How far a device sample file can be trusted: missing or not a device sample file; usable once cut
// back to the data it really holds; or whole (every byte its header claims is there) and usable.
enum class SampleFileState
{
    Unusable,
    UsableCut,
    Whole
};
SampleFileState ProbeSampleFile (const std::string& path);
// What the repair of a cut import finds under a pad's name or its backup's. Every import of this
// program writes the 512 bytes of the header's room as zeros first and the header only once the
// data are complete, so what it leaves unfinished is told apart by its bytes alone, whichever
// program looks: an empty file, or one whose first 512 bytes (all its bytes, when shorter) are zero.
enum class StoredFileKind
{
    Missing,    // no such file
    Unreadable, // there, but its open or its read failed (or the device left one unanswered)
    Unfinished, // what this program's import leaves before the header
    Written,    // anything else: a header of any kind, a WAV, any other bytes
};
struct StoredFile
{
    StoredFileKind kind = StoredFileKind::Missing;
    uint64_t size = 0;
    bool hasHeader = false; // a valid device sample header (Written only)
    DeviceSampleHeader header;
    SampleFileState state = SampleFileState::Unusable;
    int64_t usableDataEnd = 0; // the header's data end cut back to the whole frames held (with a header)
};
// One open, a status request and a read of at most 512 bytes. `listed`: a listing showed the file,
// so an open that fails means unreadable, never missing.
StoredFile InspectStoredFile (const std::string& path, bool listed = false);
// Whether the first min(512, size) bytes of a file are those of an unfinished import (all zero;
// nothing at all for an empty file).
bool IsUnfinishedImportHead (const uint8_t* head, size_t count);
// Mends what an interrupted import (a crash, a kill, the program's end, an unplug) left behind the
// pad's file, by what the two files and the project file hold. Nothing happens without a backup,
// or when the pad's file (or a backup that would come back) cannot be opened or read.
//  - The pad's file missing or unfinished (the import did not write its header): a non-empty
//    backup that probes usable takes the pad's name again; the empty backup (the mark an import
//    leaves for a pad that had no file) goes with the unfinished file (the pad is empty again, as
//    before the import).
//  - The pad's file written in full (any content) is kept, with one exception: a file with a valid
//    header that the pad's record in `projectFile` does not describe, beside a backup that the
//    record does describe (its data end), gives way to the backup; beside the mark, to no file when
//    the record leaves the pad empty. That is the import cut after its new file was complete and
//    before the record (the device's project) took it: the pad's file and record agree again. A
//    local project file that is missing (a project never saved) leaves every pad empty.
//  - A backup beside a kept file goes on the device's storage only where the import had finished:
//    the pad's file is whole and the record describes it, beside the mark (the record names a
//    sample) or beside a backup with a valid header that the record does not describe (the device
//    took the new record; the import was cut before its backup went, or the device's answer was
//    lost). Any other backup there is left alone (other programs write there), and so is one that
//    the record describes as well as the pad's file (an old and a new sample of one size: which one
//    the device took cannot be told, so neither file replaces the other). In the local folders,
//    which are this program's own, it goes when the pad's file is whole (the import had finished).
// True when the pad's file changed. Used before an import and when the pads are probed again
// (start-up, project change, the device's reload).
bool PadRecoverInterruptedImport (int pad);
// The same for a pad's file given by its path (a job's own project), with no table touched.
bool PadRecoverInterruptedImportAt (int pad, const std::string& padPath, const std::string& projectFile);
// Whether the file begins with a valid device sample header (any length of data behind it); the
// header read into `header` when one is given.
bool SampleFileHasHeader (const std::string& path, DeviceSampleHeader* header = nullptr);
// The device reload's repair of the imports that a cut left in the device's project `project`, by
// what its storage holds, whoever cut them (this program or one that has ended, a crash, a kill):
// one listing of the samples folder names the backups, and each backup's pad is mended as
// PadRecoverInterruptedImportAt does; a pad file without a backup on a pad that the project file
// leaves empty is removed only when it is an import's unfinished file (an older program's, or one
// whose mark went first): anything else there is kept. A file that cannot be opened or read counts
// as nothing: no request changes it. A healthy device costs the listing and, when it holds such
// files, one read of the project file and a look at each. A storage that leaves one request
// unanswered is asked nothing more (RfsSilenceScope). Thread: the sample task (the reload), before
// the device is asked to read the project.
void PadRecoverDeviceImports (int project);

// ---- open-file cache ----
FileHandle PadFileOpenCached (int pad);
void PadFileRelease (int pad, FileHandle handle);
void PadFilesCloseAll (int pad);
// Outside device mode (judged when called): frees every stream slot and closes every cached file,
// on the sample task after its current job. Thread: any.
void PadCacheCloseAll();
// The same whatever the mode (a caller that judged the mode before changing it).
void PadFilesReleaseAll();

// ---- stream slots ----
// The pad's slot, or nullptr when it holds none.
PadStreamSlot* PadStreamFind (int pad);
// The pad's slot, else a free slot given to the pad; nullptr when all 160 are taken.
PadStreamSlot* PadStreamFindOrAlloc (int pad);
// Reads the head of the slot's pad region into its buffer (once).
void PadStreamPrime (PadStreamSlot* slot);
// Outside device mode: frees the pad's slot and closes its cached files.
void PadStreamFree (int pad);

// ---- pad operations (files, record, names and tables together; the project file is saved) ----
// Each works in its session's project (model/files/job_session.h) and starts only while the record
// holds that session's content (kJobSessionEnded otherwise: nothing changed). Once the files
// changed, the pads' records follow them in the same project, whatever happened to the record
// meanwhile, so a pad's file and its record never disagree and the operation answers 0:
//  - while the record still holds the operation's content, the records change there with the facts
//    of the new files, under one hold of the record lock, marked unsaved, and the content is saved
//    (a connect or a switch that replaces it before that save writes it to its project's file
//    first: ReplaceRecordContent);
//  - once a connect or a switch replaced the content (no lock is held across the file work, so it
//    may come between the files and the records), the records change in the project's file itself
//    (ChangeLocalProjectFile, model/files/project_file.h), and the new content is left alone.
// Only a project without a readable file answers CSmplPrm::kJobRecordReplaced (the files changed,
// no record took it; the next read of the project plays the whole of each pad's new file). The
// stream slots are primed again only while the session is the one of the moment.
// Cut (a crash, a kill): the files as far as they got (a copy's "~" file is removed by the next
// copy onto the pad, an exchange's "tmp" file, which may hold a pad's sample, stays until the next exchange onto that pad), the project file as last saved;
// a pad whose file no longer has the data end its record says is read as a whole new sample.
// The same pad on both sides does nothing.
int PadExchange (const JobSession& session, int a, int b);
int PadMove (const JobSession& session, int a, int b);
// Copies through the destination's name + "~", which replaces b's file only while the record still
// holds the operation's content (kJobSessionEnded otherwise, b kept); a failed copy leaves b's file
// and record as they were and answers kPadCopyFailed. The same pad on both sides does nothing and
// answers 0.
constexpr int kPadCopyFailed = -126;
int PadCopy (const JobSession& session, int a, int b);

// Device mode: what a cut left on the device's storage is put right first (FinishCutDeviceSave, the
// cut save of the project file; PadRecoverDeviceImports, the cut imports), then the device
// refreshes the project and each pad; otherwise every pad is probed again (an interrupted import
// mended first; each pad's entry replaced by what its file holds, or reset, in one change) and the
// project file reloaded, under a hold of the record's playback publication (CSmplPrm::HoldPlayback):
// local playback goes from the values before the reload to those after it, so the same project read
// again plays on unchanged. Listeners then hear 3 (value 1), 2 and 2. A storage
// that does not answer costs the device's reload one wait's budget: the repair asks it nothing after
// its first unanswered request, and the pad records' probes ask it nothing while it stays silent.
// Cut (the program's end cuts the device's waits): the repair leaves the device's files as the
// step it reached left them, each state one the next reload puts right. Thread: any (runs on the
// sample task, and returns once it ran).
void PadDataReloadFromDevice();

// For tests: a call made as a local reload comes to each pad, before it reads the pad's file again
// (a slow medium takes that long), with the pad; none when null. It runs on the sample task.
// Thread: any.
using PadReloadPause = void (*) (int pad);
void SetPadReloadPause (PadReloadPause pause);

// ---- the read of the device's project ----
// A device reload disowns the record's content and fills it from the device's answers to one pad
// refresh (158) per pad, asked in order; the content becomes the device project's once every
// refresh was answered and the answers applied (command 1034, posted behind them), so no save
// writes a project of which pads are missing. A refresh the device leaves unanswered stops the
// asking there (a silent device would otherwise cost each of the 160 pads its wait) and the read
// stays open: the content is owned by no file, every save in device mode is refused ("Media Busy
// Error."), and the reload's end is shown as a failure (PadDataTakeDeviceReadFailure). The
// device's late answer to that refresh (the pad's record, which the device sends before its
// acknowledgement) asks the pads after it, in the same session and content only
// (PadDataDeviceReadAnswered, then PadDataResumeDeviceRead as a job of its own), and the read ends
// as any other. A cut leaves the read open and the content owned by no file: a connect, another
// project or another device replaces the content (the read is then never resumed), and the next
// reload starts a new read. A late acknowledgement without the pad's record cannot be told from
// another command's (the device's acknowledgements name no command): such a device's project is
// read again by the next reload.
// Owner: the sample task (as the pad tables; MIRRA_ASSERT_PAD_TABLES_OWNER).
struct DeviceProjectRead
{
    bool open = false;          // a read whose content is not the device project's yet
    bool stopped = false;       // its asking stopped at nextPad, whose refresh went unanswered
    bool resumePosted = false;  // the pads from nextPad on are asked by a posted resume
    bool endUnreported = false; // stopped, and the reload's end has not said so yet
    bool failureShown = false;  // the reload's end said that it stopped
    uint64_t epoch = 0;         // the record's content being filled
    int project = 0;
    uint32_t port = 0; // the device's port (generation) the read runs on
    int nextPad = 0;
};
DeviceProjectRead& DeviceProjectReadObject();
// After a pad record of the device was applied in `session` (its content renewed as the record's
// job started): true when it was the late answer to the refresh at which a read stopped, in the
// read's own session and content. The pads after it are then to be asked: the caller posts a job
// that runs PadDataResumeDeviceRead (once; later records ask for nothing more).
bool PadDataDeviceReadAnswered (const JobSession& session, int pad);
// Asks the pads of a stopped read from the first one not answered on, while the session, the
// device and the content are still the read's: the read ends (1034 posted) or stops again.
void PadDataResumeDeviceRead (const JobSession& session);
// Once after a read stopped: true when the reload's end has not said so yet (the job-done shows a
// failure in place of success). False once the rest was read meanwhile.
bool PadDataTakeDeviceReadFailure();
// The content of `epoch` became the device project's (command 1034): the read is over. True when
// its reload's end had been shown as a failure, so the completion is worth showing.
bool PadDataDeviceReadAdopted (uint64_t epoch);
// Frees and resets everything and resets the project record and the temporary pad. Thread: any
// (as PadDataReloadFromDevice).
void PadDataResetAll();

// Installs the probe and region setter of this file into the project model's seams.
void InstallPadSampleDataSeams();

} // namespace mirra
