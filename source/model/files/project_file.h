#pragma once

// The project parameter file PADCONF.BIN: writer, reader, size probe and the names of projects.
// Written as 52000 bytes, all numbers big-endian:
//   0 "KXPD" | 4 pad count 160 | 8 version 03 00 00 00 | 12 block length 31360
//   16 the 28 project words | 128 the 32-byte project name
//   160 160 pad records of 172 bytes (words 0..25, then zeros)
//   27680 160 sample names of 24 bytes | 31520 160 pad tables of 32 words
// Read as 31488 bytes (no name, no tables; records at 128), 51968 (the same and 20480 bytes not read)
// or 52000. Every access goes through the file facade; the file is saved through a temporary file
// that replaces the old one only when complete (on the device through a backup: FileReplaceWhole).
//
// A save cut short (a crash, a link lost, a device unplugged) leaves one of these states: locally
// the old file whole, maybe beside a part of the temporary file. On the device, in the order of
// the steps: the old file under its name beside a part or the whole of ".PADCONF.BIN.tmp"; after the
// first rename, no PADCONF.BIN, the old file whole under ".PADCONF.BIN.old" and the new one whole
// under ".PADCONF.BIN.tmp"; after the second rename, the new file under its name beside the old
// one's backup. (A cut by the program's own end, a crash or a kill leaves the same states; the
// program's end cuts the wait under way, link/rfs/rfs_transport.h.) FinishCutDeviceSave, which
// every device reload runs before the device is asked to read its project, puts each right where
// the name is free: the temporary file takes it when it is whole (the size a save writes, the
// record's header: the newer project, which the cut kept from landing), otherwise the backup (the
// old file). Then the temporary file and the backup go; a temporary file that goes so was a save
// that never landed (the old file kept its name: it may be newer, saved by the device itself), and
// that loss is shown ("Write Error.", at the end of the reload). A device that leaves one of these
// requests unanswered is asked nothing more, and the files wait for the next reload. A save in
// device mode writes only content that holds the device's whole project (read from the device's
// answers, all applied: CSmplPrm::AdoptFilledContent), and never over a file that went missing:
// while only the backup holds the project, the save puts that back and fails.

#include "link/files/file_facade.h"
#include "model/record/project_record.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace mirra
{

class CSmplPrm;

constexpr int kPadConfSize = 52000;
constexpr int kPadConfSizeShort = 31488;    // variant 1
constexpr int kPadConfSizeNoTables = 51968; // variant 2
constexpr int kPadConfRecordBytes = 27520;
constexpr int kPadConfNameBytes = 3840;
constexpr int kPadConfTableBytes = 20480;
// The temporary file of a save, in the project folder (a dot name: tree copies skip it); on the
// device the old file is kept under the backup name until the new one has taken its name.
constexpr const char* kPadConfTempName = ".PADCONF.BIN.tmp";
constexpr const char* kPadConfBackupName = ".PADCONF.BIN.old";
// The result shown for a save of the project file that failed ("Write Error.").
constexpr int kSaveFailedResult = -113;

using ProjectNameField = std::array<char, 32>;

// Writes the record's content to the project file it belongs to (CSmplPrm::Owner: the project and
// side it was read from, whatever project is chosen or whichever mode is on by now). True when
// every part was written and the file has one of the three accepted sizes. Sets the unsaved flag
// and the save countdown from the outcome, except when the file did not open, and except when the
// record changed while the file was written (the change stays unsaved) or its content was replaced.
// The record and its owner are copied under one hold of the record lock; the file is written
// without it. Writes nothing, and answers false, while the content belongs to no file, and for the
// device's file while the device is not connected. A save that fails is shown (notification 1 with
// kSaveFailedResult), once until a save of that content succeeds or the content is replaced: the
// save clock retries it quietly.
bool aPrmSaveV2 (CSmplPrm& record);
// The same for the content of `contentEpoch` only (CSmplPrm::Owner): a job's save of the content
// it changed. False, with nothing written or shown, once that content was replaced (its
// replacement wrote, or held, what of it was unsaved: ReplaceRecordContent).
bool aPrmSaveV2 (CSmplPrm& record, uint64_t contentEpoch);
// Replaces the record's content (a connect's reset of the pads, the start of a reload, another
// device chosen): under one hold of the record lock a pending change of a local project is copied,
// the content is disowned (no save writes it until a read is stored) and `replace` runs; the copy
// is then written to its project's file without the lock. Takes the save lock first, so the caller
// holds neither lock. A change of the device's project is not written (each was sent to the device
// as it was made; the device keeps its own project). When the copy cannot be written (a read-only
// folder, a full disk) it is held: the failure is shown at once (notification 1 with
// kSaveFailedResult) and once more as the result of the reload that follows
// (TakeUnreportedSaveFailure), and the next read of that project takes the held change instead of
// its file, unsaved, so the save clock writes it once it can. False when a change was held.
bool ReplaceRecordContent (CSmplPrm& record, const std::function<void()>& replace);
// The result shown for a save in device mode asked while the device's project is still being read
// (its pad records not all applied, or another device's content on its way out): "Media Busy
// Error.", shown at once or, while the reload holds the notifications back, at its end
// (TakeUnreportedSaveFailure). Nothing is written; the record keeps its changes.
constexpr int kSaveWhileReadingResult = -121;
// Puts right what a save of the device's project file for `project` that was cut short left in its
// folder (see the top of this file): where the name is free, the whole new file or else the old
// one takes it; then the temporary file (its loss shown) and the backup go. True when the folder
// holds its project file afterwards. Runs before the device is asked to read the project; at most
// one of its requests waits out its budget (RfsSilenceScope). Thread: any but the device's event
// thread (it waits for the device); takes the save lock.
bool FinishCutDeviceSave (int project);
// kSaveFailedResult once after a content replacement held a change it could not write (or
// kSaveWhileReadingResult after a save refused while a reload held the notifications back), else 0:
// the result a reload or a connect shows at its end in place of success. Thread: any.
int TakeUnreportedSaveFailure();
// Whether a change of the local project is held, not written (see ReplaceRecordContent).
bool ProjectChangeHeld (int project);
// The save clock's save: as aPrmSaveV2, but only when the record's save is still due when it is
// copied (CSmplPrm::ClaimDueSave, in the same hold of the record lock); false otherwise.
bool aPrmSaveDue (CSmplPrm& record);
// Writes the 28 project words and the 32-byte project name (copied under the record lock).
bool WritePrjParams (CSmplPrm& record, FileHandle h);
// True with variant 1, 2 or 3 for a file of 31488, 51968 or 52000 bytes; else false and -1.
bool ProbePadConfVariant (FileHandle h, int& variant);
// True when magic, pad count and block length equal the record's header (copied under its lock); version as read (the
// little-endian value of bytes 8..11 up to the first zero byte).
bool PadConfHeaderMatches (const CSmplPrm& record, const uint8_t bytes[16], int& version);
// The data end each pad's record gives its sample (its word PW_DataEnd; 0: the pad holds none):
// `file` is the whole file, of one of the three accepted sizes, its header the record's. False, and
// every data end 0, for anything else.
bool PadConfDataEnds (const std::vector<uint8_t>& file, std::array<int32_t, 160>& dataEnds);
// Which pads a project file gives a sample (a data end other than 0), as PadConfDataEnds reads it.
bool PadConfPadsWithSamples (const std::vector<uint8_t>& file, std::array<bool, 160>& withSample);
// The same two for the project file at `path`, read in one piece (a device's file in a few
// requests). False when it does not open or read whole.
bool ReadPadConfDataEnds (const std::string& path, std::array<int32_t, 160>& dataEnds);
bool ReadPadConfPadsWithSamples (const std::string& path, std::array<bool, 160>& withSample);

// A local project's parameter file in one piece, as a save writes it (kPadConfSize bytes, the
// layout at the top of this file), for a job that changes pads in the file itself. A file of one
// of the shorter sizes is taken as a read of it gives it to the record: the project's default name
// and empty tables added, the bytes after its names dropped; its header, and so its version, kept.
// The pad operations change a pad's record, sample name and table as the record's own do.
class PadConfImage
{
public:
    // Empty (valid() false) for a file of another size or with another header.
    PadConfImage (const std::vector<uint8_t>& file, int project);
    bool valid() const { return ! bytes.empty(); }
    const std::vector<uint8_t>& image() const { return bytes; }

    void copyPad (int from, int to);
    // `to` takes `from`'s record, name and table; `from` becomes an empty pad.
    void movePad (int from, int to);
    void exchangePads (int a, int b);
    // Word 0 of the pad's record: the data end of its sample file (0: no sample).
    void setDataEnd (int pad, int32_t dataEnd);
    int32_t word (int pad, int w) const;
    // The pad's record (the words the file holds, the rest zero) and table, read and written whole.
    PadRecord record (int pad) const;
    void setRecord (int pad, const PadRecord& record);
    PadTable table (int pad) const;
    void setTable (int pad, const PadTable& table);

private:
    std::vector<uint8_t> bytes;
};

// A change of a local project's pads made in its parameter file, for a job whose session's content
// is no longer in the record (a connect or a switch replaced it after the job changed the pads'
// files): under the save lock, the change held for the project (ReplaceRecordContent) or else its
// file is changed and written as a save writes it; when it cannot be written the changed file is
// held in its place, so the next read of the project takes it (and the failure is shown, as a
// replacement's). False, with nothing changed, when the project has no readable file of an
// accepted size and no held change. Thread: any but the message thread (it reads and writes files).
bool ChangeLocalProjectFile (int project, const std::function<void (PadConfImage&)>& change);

// The 32-byte name of project n (-1 = current): the device's reported names in device mode, the
// record's for the current project (copied under the record lock), else read from the project's
// file (31 blanks and a 0 without one; no lock is held while it reads). Thread: any.
ProjectNameField PrmGetProjectName (int n);
// Device mode: the device command naming project n (the model's device command client). Otherwise
// the record's project name (n must be the current project or -1, written under the record lock),
// then a save. Raises 227.
void PrmSetProjectName (int n, const juce::String& text);
// The device's name report: device mode stores cache entry n (0..15); otherwise as PrmSetProjectName.
void PrmStoreProjectName (int n, const juce::String& text);
void PrmClearProjectNames();

// Installs the writer as the record's automatic save and the name reader for the value texts.
void InstallProjectFileSeams();

// A change of a local project that a content replacement could not write: the file as the save
// would have written it (kPadConfSize bytes).
struct HeldProjectChange
{
    int project = -1;
    std::vector<uint8_t> image;
};

// The project file's program-wide state, owned by ProgramObjects: the save lock (one save at a
// time: the record's timer on the message thread, the jobs on the sample task and the connect on
// the connection thread all save, and two saves must not write the same temporary file at once; it
// is held across the save's write, so only savers take it, never the audio thread or the device's
// event thread) with what it guards: the changes held after a failed write (one per local project)
// and whether a failed save of the content with that epoch was shown; the device's project names
// (projects 0..15, outside the record) under their lock.
struct ProjectFilesState
{
    std::mutex saveLock;
    std::vector<HeldProjectChange> heldChanges; // under saveLock
    bool failureShown = false;                  // under saveLock
    uint64_t failureShownEpoch = 0;             // under saveLock
    std::atomic<int> unreportedFailure { 0 };
    std::mutex nameCacheLock;
    std::array<ProjectNameField, 16> nameCache {};
};
ProjectFilesState& ProjectFilesObjects();

} // namespace mirra
