#include "model/files/project_file.h"

#include "link/device/link_flags.h"
#include "link/rfs/rfs_transport.h"
#include "platform/local_file.h"
#include "model/files/folders.h"
#include "model/record/model_seams.h"
#include "model/app/notification_bus.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace mirra
{

namespace
{
constexpr int kSwappedRecordWords = 26; // words 0..25; bytes 104..171 are written as zeros

void putBE32 (uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t) (v >> 24);
    p[1] = (uint8_t) (v >> 16);
    p[2] = (uint8_t) (v >> 8);
    p[3] = (uint8_t) v;
}

uint32_t getBE32 (const uint8_t* p)
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | p[3];
}

ProjectNameField blankName()
{
    ProjectNameField name;
    name.fill (' ');
    name[31] = 0;
    return name;
}

bool writeAll (FileHandle h, const void* data, int count)
{
    return FileWrite (h, data, count) == count;
}

bool readAll (FileHandle h, void* data, int count)
{
    return FileRead (h, data, count) == count;
}

// Where the current project's file lies. A local folder may hold it under another case ("padconf.bin"
// copied from a card); that file is the one read and replaced.
std::string settingsFilePath (int project)
{
    const std::string path = ProjectSettingsFilePath (project);
    if (IsRemotePath (path))
        return path;
    return FindNameIgnoringCase (ProjectFolderPath (project), kProjectSettingsFileName);
}

// Whether a file's first 16 bytes are the expected header: magic, pad count and block length;
// the version as read (the little-endian value of bytes 8..11 up to the first zero byte).
bool headerMatches (const uint8_t expected[16], const uint8_t bytes[16], int& version)
{
    version = 0;
    for (int i = 0; i < 4 && bytes[8 + i] != 0; ++i)
        version |= (int) bytes[8 + i] << (8 * i);
    return std::memcmp (bytes, expected, 8) == 0 && std::memcmp (bytes + 12, expected + 12, 4) == 0;
}

// Reads the header, the project words and (variant 3) the name through `read` (an open file, or a
// held file image). False on a short read or a header that is not the record's.
template <typename Reader>
bool readHead (Reader&& read, int variant, int& version, uint32_t words[28], ProjectNameField* name)
{
    uint8_t header[16];
    bool good = read (header, 16) && headerMatches (CSmplPrm::kHeader, header, version);
    for (int w = 0; w < 28; ++w)
    {
        uint8_t b[4];
        if (read (b, 4))
            words[w] = getBE32 (b);
        else
            good = false;
    }
    if (variant == 3 && name != nullptr)
    {
        for (int i = 0; i < 32; ++i)
            if (! read (&(*name)[(size_t) i], 1))
            {
                good = false;
                break;
            }
        (*name)[31] = 0;
    }
    return good;
}

bool readHead (FileHandle h, int variant, int& version, uint32_t words[28], ProjectNameField* name)
{
    return readHead ([h] (void* data, int count) { return readAll (h, data, count); }, variant, version, words, name);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Writer

namespace
{
// The file as a save writes it, taken from the record under its lock, with where it goes: the
// write then runs without the record lock (over the serial link it takes seconds), so nobody
// waits for the record meanwhile.
struct PadConfCopy
{
    uint8_t header[16];
    uint8_t projectWords[28 * 4]; // big-endian
    char projectName[kProjectNameBytes];
    std::vector<uint8_t> records, names, tables;
    std::string folder;      // the project's folder on the side decided
    std::string nominalPath; // its project file there
    int project = 0;
    bool remote = false;
    uint64_t generation = 0;
    uint64_t epoch = 0; // the content's owner epoch the copy was taken from
};

// Under the record lock: the record's word 0 of each pad becomes its sample's data end, then
// everything the file holds is copied, with the project and the side (device or local) that the
// content belongs to. False, and nothing copied, while the content belongs to no file.
bool copyRecord (CSmplPrm& record, PadConfCopy& copy)
{
    const CSmplPrm::ContentOwner owner = record.Owner();
    if (! owner.owned)
        return false;
    // The file the content was read from: the project chosen since, or the mode, do not matter.
    // A number outside 0..127 names PROJECT_01, for the save as for the load.
    const bool follows = owner.project == CSmplPrm::kFollowsCurrent;
    const int project = follows ? CurrentProjectNumber.load() : owner.project;
    const bool remote = follows ? IsDeviceMode() : owner.remote;
    copy.records.assign ((size_t) kPadConfRecordBytes, 0);
    copy.names.assign ((size_t) kPadConfNameBytes, 0);
    copy.tables.assign ((size_t) kPadConfTableBytes, 0);
    for (int pad = 0; pad < kPadCount; ++pad)
    {
        // While the link has reset the pads' information, a pad not probed since keeps the data
        // end its record has. On the device a pad holds a sample only where the device's record
        // (or the user's change since, an import) says so: a file that no record names (one a cut
        // import left in an empty pad) is probed when the pad's empty record is applied, and
        // makes no pad used.
        const bool recordNamesSample = ! remote || record.padRecords[pad][PW_DataEnd] != 0;
        if (const PadSampleInfo* info = PadSampleInfoEntry (pad);
            info != nullptr && recordNamesSample && (info->dataEnd != 0 || ! record.sampleInfoResetByLink))
            record.padRecords[pad][PW_DataEnd] = info->dataEnd;
        uint8_t* out = copy.records.data() + pad * kPadRecordBytes;
        for (int w = 0; w < kSwappedRecordWords; ++w)
            putBE32 (out + 4 * w, (uint32_t) record.padRecords[pad][w]);
    }
    std::memcpy (copy.names.data(), record.sampleNames, (size_t) kPadConfNameBytes);
    for (int pad = 0; pad < kPadCount; ++pad)
        for (int w = 0; w < 32; ++w)
            putBE32 (copy.tables.data() + pad * 128 + 4 * w, (uint32_t) record.padTables[pad][w]);
    std::memcpy (copy.header, record.header, sizeof (copy.header));
    for (int w = 0; w < 28; ++w)
        putBE32 (copy.projectWords + 4 * w, record.projectWords[w]);
    std::memcpy (copy.projectName, record.projectName, sizeof (copy.projectName));
    copy.folder = ProjectFolderPathOnSide (project, remote) + "/";
    copy.nominalPath = copy.folder + kProjectSettingsFileName;
    copy.project = project;
    copy.remote = remote;
    copy.generation = record.ChangeGeneration();
    copy.epoch = owner.epoch;
    return true;
}

// The 28 project words (one 4-byte write each) and the 32 name bytes (one write each).
bool writeProjectWords (const uint8_t words[28 * 4], const char name[kProjectNameBytes], FileHandle h)
{
    for (int w = 0; w < 28; ++w)
        if (FileWrite (h, words + 4 * w, 4) != 4)
            return false;
    for (int i = 0; i < kProjectNameBytes; ++i)
        if (FileWrite (h, &name[i], 1) != 1)
        {
            std::printf ("\nERRRRRRROOOOOOOORRRRR WritePrjParams Err 28+%d ", i);
            return false;
        }
    return true;
}

enum class WriteOutcome
{
    notOpened,
    failed,
    written
};

// The file as the save writes it, in one piece (what a held change keeps).
std::vector<uint8_t> imageOf (const PadConfCopy& copy)
{
    std::vector<uint8_t> image;
    image.reserve ((size_t) kPadConfSize);
    const auto append = [&image] (const void* data, size_t count)
    {
        const auto* bytes = static_cast<const uint8_t*> (data);
        image.insert (image.end(), bytes, bytes + count);
    };
    append (copy.header, sizeof (copy.header));
    append (copy.projectWords, sizeof (copy.projectWords));
    append (copy.projectName, sizeof (copy.projectName));
    append (copy.records.data(), copy.records.size());
    append (copy.names.data(), copy.names.size());
    append (copy.tables.data(), copy.tables.size());
    return image;
}

// Writes a project file into `folder` (no record lock held): `write` fills the open temporary file.
WriteOutcome writeProjectFile (const std::string& folder, bool remote, const std::function<bool (FileHandle)>& write)
{
    FileMakeDirTree (folder);
    // A local folder may hold the file under another case; that file is the one replaced.
    const std::string finalPath =
        remote ? folder + kProjectSettingsFileName : FindNameIgnoringCase (folder, kProjectSettingsFileName);
    // The file is written whole beside the old one and then replaces it, so a crash, a full disk or
    // a link lost in the middle never leaves a short file (which the next load would turn into
    // project defaults, and which the device would read as it is).
    const std::string writePath = folder + kPadConfTempName;
    const std::string backupPath = folder + kPadConfBackupName;
    // A device project file that went missing while its backup holds it (a save cut between its
    // two renames, not put right since) was not what the content was read from: the old file takes
    // its name back and nothing is written over it.
    if (remote && FileRestoreReplaced (finalPath, backupPath))
        return WriteOutcome::failed;

    const FileHandle h = FileOpen (writePath, kFileOpenWriteCreateTruncate);
    if (h < 0)
        return WriteOutcome::notOpened;

    bool ok = write (h);
    if (! remote && FileFlush (h) != 0)
        ok = false;

    FileStatRecord st;
    FileStatHandle (h, st);
    if (st.size != (uint64_t) kPadConfSizeShort && st.size != (uint64_t) kPadConfSizeNoTables
        && st.size != (uint64_t) kPadConfSize)
        ok = false;
    FileClose (h);

    if (ok)
        ok = FileReplaceWhole (writePath, finalPath, backupPath);
    else
        FileRemove (writePath);
    return ok ? WriteOutcome::written : WriteOutcome::failed;
}

// Writes the copy to the project's file (no record lock held).
WriteOutcome writeCopy (const PadConfCopy& copy)
{
    return writeProjectFile (copy.folder, copy.remote,
                             [&copy] (FileHandle h)
                             {
                                 if (! (writeAll (h, copy.header, 16)
                                        && writeProjectWords (copy.projectWords, copy.projectName, h)
                                        && writeAll (h, copy.records.data(), kPadConfRecordBytes)
                                        && writeAll (h, copy.names.data(), kPadConfNameBytes)))
                                     return false;
                                 if (writeAll (h, copy.tables.data(), kPadConfTableBytes))
                                     return true;
                                 std::printf ("\nnERRRRRRROOOOOOOORRRRR Write Error aPrmSaveV2");
                                 return false;
                             });
}

// A result shown at once, or, while a reload holds the notifications back ("Working..."), as the
// result of the reload's end (unless another is waiting there already).
void showNowOrAtTheReloadsEnd (int shown)
{
    if (NotifySuppressFlag.load() == 0)
    {
        NotifyListeners (NOTIFY_RESULT, shown, 0.0f);
        return;
    }
    int none = 0;
    ProjectFilesObjects().unreportedFailure.compare_exchange_strong (none, shown);
}

// Whether the file is a project file as a save writes it, whole: the size the save gives it (it
// reaches that size only with its last bytes) and the record's header at its start.
bool wholeSavedFile (const std::string& path)
{
    const FileHandle h = FileOpen (path, kFileOpenRead);
    if (h < 0)
        return false;
    FileStatRecord st;
    uint8_t header[16];
    int version = 0;
    const bool whole = FileStatHandle (h, st) == 0 && st.size == (uint64_t) kPadConfSize && readAll (h, header, 16)
        && headerMatches (CSmplPrm::kHeader, header, version);
    FileClose (h);
    return whole;
}

// Under the save lock: what a device save cut short left in the folder, put right (see the top of
// project_file.h). Nothing is changed on what the device left unanswered: every request after one
// it left so fails at once (the scope), and the files stay as they are for the next reload.
bool finishCutSave (const std::string& folder)
{
    RfsSilenceScope deviceWaits;
    const std::string target = folder + kProjectSettingsFileName;
    const std::string temp = folder + kPadConfTempName;
    const std::string backup = folder + kPadConfBackupName;
    FileStatRecord st;
    bool hasTarget = FileStat (target, st) == 1;
    bool hasTemp = FileStat (temp, st) == 1;
    bool hasBackup = FileStat (backup, st) == 1;
    if (deviceWaits.deviceLeftUnanswered())
        return false;
    if (! hasTarget)
    {
        // Cut between the two renames: the new file, whole, is the newer project; otherwise the old
        // one takes its name again.
        if (hasTemp && wholeSavedFile (temp) && FileRename (temp, target) == 0)
        {
            hasTemp = false;
            hasTarget = true;
        }
        else if (hasBackup && FileRename (backup, target) == 0)
        {
            hasBackup = false;
            hasTarget = true;
        }
    }
    if (! hasTarget || deviceWaits.deviceLeftUnanswered())
        return false; // nothing to put back: whatever is left stays for a look
    if (hasTemp)
    {
        // A save that never replaced the project file: what it wrote is lost, and the user is told.
        FileRemove (temp);
        showNowOrAtTheReloadsEnd (kSaveFailedResult);
    }
    if (hasBackup)
        FileRemove (backup);
    return true;
}

// Under the save lock: a failed save is shown once for the content it copied; a save that
// succeeds makes the next failure show again.
void showFailedSave (const PadConfCopy& copy, bool failed)
{
    auto& files = ProjectFilesObjects();
    if (! failed)
    {
        files.failureShown = false;
        return;
    }
    if (files.failureShown && files.failureShownEpoch == copy.epoch)
        return;
    files.failureShown = true;
    files.failureShownEpoch = copy.epoch;
    NotifyListeners (NOTIFY_RESULT, kSaveFailedResult, 0.0f);
}

// Under the save lock: keeps a project file that could not be written as the project's held
// change, in place of one held before (the newer file holds every change of the older one: it was
// made from it).
void holdImage (int project, std::vector<uint8_t> image)
{
    auto& held = ProjectFilesObjects().heldChanges;
    for (auto& entry : held)
        if (entry.project == project)
        {
            entry.image = std::move (image);
            return;
        }
    held.push_back ({ project, std::move (image) });
}

// Under the save lock: keeps a local change that could not be written.
void holdChange (const PadConfCopy& copy)
{
    holdImage (copy.project, imageOf (copy));
}

// Under the save lock: forgets what was held for a project (a newer change of it was written).
void dropHeldChange (int project)
{
    auto& held = ProjectFilesObjects().heldChanges;
    held.erase (std::remove_if (held.begin(), held.end(), [project] (const auto& e) { return e.project == project; }),
                held.end());
}

// The change held for a local project, taken out of the store (empty when none).
std::vector<uint8_t> takeHeldChange (int project)
{
    auto& files = ProjectFilesObjects();
    std::lock_guard<std::mutex> oneSave (files.saveLock);
    std::vector<uint8_t> image;
    for (auto& entry : files.heldChanges)
        if (entry.project == project)
            image = std::move (entry.image);
    dropHeldChange (project);
    return image;
}

// A save: the copy and its place under the record lock (for the save clock, only while its save
// is still due; for a job, only while the record holds the content it changed), the write without
// it. Saves run one at a time (the save lock, taken first).
constexpr uint64_t kAnyContent = ~uint64_t { 0 };
bool saveRecord (CSmplPrm& record, bool onlyWhenDue, uint64_t contentEpoch = kAnyContent)
{
    std::lock_guard<std::mutex> oneSave (ProjectFilesObjects().saveLock);
    PadConfCopy copy;
    {
        const ScopedRecordLock recordLock (record); // after the save lock, as the record's rule says
        if (onlyWhenDue && ! record.ClaimDueSave())
            return false;
        if (contentEpoch != kAnyContent && ! record.HoldsContentOf (contentEpoch))
            return false;
        // Content that belongs to no file (a connect's reset, a reload under way) is written nowhere.
        // In device mode that is the device's project still being read: an asked save says so.
        if (! copyRecord (record, copy))
        {
            if (! onlyWhenDue && IsDeviceMode())
                showNowOrAtTheReloadsEnd (kSaveWhileReadingResult);
            return false;
        }
        // The device's project file is written only while the device is there (after a disconnect
        // the record holds the device's pads until the local project is read again).
        if (copy.remote && ! IsDeviceMode())
            return false;
    }
    const WriteOutcome outcome = writeCopy (copy);
    {
        // The outcome is shown only while the content is still the one copied.
        const ScopedRecordLock recordLock (record);
        if (record.HoldsContentOf (copy.epoch))
            showFailedSave (copy, outcome != WriteOutcome::written);
    }
    if (outcome == WriteOutcome::notOpened)
        return false;
    const bool ok = outcome == WriteOutcome::written;
    if (ok && ! copy.remote)
        dropHeldChange (copy.project);
    {
        // The outcome says nothing of content that replaced the copied one meanwhile.
        const ScopedRecordLock recordLock (record);
        if (record.HoldsContentOf (copy.epoch))
            record.FinishSave (copy.generation, ok);
    }
    NotifyListeners (NOTIFY_PARAM_CHANGED, 1, 0.0f);
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
    return ok;
}
} // namespace

bool WritePrjParams (CSmplPrm& record, FileHandle h)
{
    uint8_t words[28 * 4];
    char name[kProjectNameBytes];
    {
        const ScopedRecordLock recordLock (record);
        for (int w = 0; w < 28; ++w)
            putBE32 (words + 4 * w, record.projectWords[w]);
        std::memcpy (name, record.projectName, sizeof (name));
    }
    return writeProjectWords (words, name, h);
}

bool aPrmSaveV2 (CSmplPrm& record)
{
    return saveRecord (record, false);
}

bool aPrmSaveV2 (CSmplPrm& record, uint64_t contentEpoch)
{
    return saveRecord (record, false, contentEpoch);
}

bool ReplaceRecordContent (CSmplPrm& record, const std::function<void()>& replace)
{
    auto& files = ProjectFilesObjects();
    std::lock_guard<std::mutex> oneSave (files.saveLock);
    PadConfCopy pending;
    bool keepPending = false;
    {
        const ScopedRecordLock recordLock (record);
        const CSmplPrm::ContentOwner owner = record.Owner();
        keepPending = owner.owned && record.unsaved != 0 && copyRecord (record, pending) && ! pending.remote;
        record.DisownContent();
        if (replace)
            replace();
    }
    if (! keepPending)
        return true;
    // The local change goes to its own project's file, written as any save is, without the lock.
    if (writeCopy (pending) == WriteOutcome::written)
    {
        dropHeldChange (pending.project);
        return true;
    }
    // Not written: kept, so the next read of that project takes it, and the user told.
    std::printf ("\nReplaceRecordContent: the pending change of %s was not saved", pending.nominalPath.c_str());
    holdChange (pending);
    files.unreportedFailure = kSaveFailedResult;
    NotifyListeners (NOTIFY_RESULT, kSaveFailedResult, 0.0f);
    return false;
}

bool FinishCutDeviceSave (int project)
{
    std::lock_guard<std::mutex> oneSave (ProjectFilesObjects().saveLock);
    return finishCutSave (ProjectFolderPathOnSide (project, true) + "/");
}

int TakeUnreportedSaveFailure()
{
    return ProjectFilesObjects().unreportedFailure.exchange (0);
}

bool ProjectChangeHeld (int project)
{
    auto& files = ProjectFilesObjects();
    std::lock_guard<std::mutex> oneSave (files.saveLock);
    for (const auto& entry : files.heldChanges)
        if (entry.project == project)
            return true;
    return false;
}

bool aPrmSaveDue (CSmplPrm& record)
{
    return saveRecord (record, true);
}

// ---------------------------------------------------------------------------------------------
// Reader

bool ProbePadConfVariant (FileHandle h, int& variant)
{
    variant = -1;
    FileStatRecord st;
    FileStatHandle (h, st);
    switch (st.size)
    {
        case kPadConfSizeShort: variant = 1; break;
        case kPadConfSizeNoTables: variant = 2; break;
        case kPadConfSize: variant = 3; break;
        default: return false;
    }
    return true;
}

bool PadConfHeaderMatches (const CSmplPrm& record, const uint8_t bytes[16], int& version)
{
    uint8_t expected[16];
    {
        const ScopedRecordLock recordLock (record);
        std::memcpy (expected, record.header, sizeof (expected));
    }
    return headerMatches (expected, bytes, version);
}

bool PadConfDataEnds (const std::vector<uint8_t>& file, std::array<int32_t, 160>& dataEnds)
{
    dataEnds.fill (0);
    size_t records = 0; // where the pad records start
    switch (file.size())
    {
        case (size_t) kPadConfSizeShort:
        case (size_t) kPadConfSizeNoTables: records = 128; break;
        case (size_t) kPadConfSize: records = 160; break;
        default: return false;
    }
    int version = 0;
    if (! headerMatches (CSmplPrm::kHeader, file.data(), version))
        return false;
    static_assert (160 + 160 * kPadRecordBytes <= kPadConfSizeShort, "every record lies inside the shortest file");
    for (size_t pad = 0; pad < dataEnds.size(); ++pad)
        dataEnds[pad] = (int32_t) getBE32 (file.data() + records + pad * kPadRecordBytes + 4 * PW_DataEnd);
    return true;
}

bool PadConfPadsWithSamples (const std::vector<uint8_t>& file, std::array<bool, 160>& withSample)
{
    std::array<int32_t, 160> dataEnds {};
    const bool read = PadConfDataEnds (file, dataEnds);
    for (size_t pad = 0; pad < withSample.size(); ++pad)
        withSample[pad] = dataEnds[pad] != 0;
    return read;
}

bool ReadPadConfDataEnds (const std::string& path, std::array<int32_t, 160>& dataEnds)
{
    dataEnds.fill (0);
    const FileHandle h = FileOpen (path, kFileOpenRead);
    if (h < 0)
        return false;
    FileStatRecord st;
    std::vector<uint8_t> file;
    bool read = FileStatHandle (h, st) == 0 && st.size <= (uint64_t) kPadConfSize;
    if (read)
    {
        file.resize ((size_t) st.size);
        read = file.empty() || readAll (h, file.data(), (int) file.size());
    }
    FileClose (h);
    return read && PadConfDataEnds (file, dataEnds);
}

bool ReadPadConfPadsWithSamples (const std::string& path, std::array<bool, 160>& withSample)
{
    std::array<int32_t, 160> dataEnds {};
    const bool read = ReadPadConfDataEnds (path, dataEnds);
    for (size_t pad = 0; pad < withSample.size(); ++pad)
        withSample[pad] = dataEnds[pad] != 0;
    return read;
}

namespace
{
// What a project file held, read without the record lock.
struct PadConfRead
{
    bool opened = false; // opened, with one of the accepted sizes
    bool good = false;   // header, project words, records and names read whole
    int variant = -1;
    int version = 0;
    uint32_t words[28] {};
    ProjectNameField name {};
    std::vector<uint8_t> records, names, tables;
    bool tablesRead = false;
};

// The name a project file without one gives its project: "PROJECT_nn", zeros behind it.
void defaultProjectName (int project, char name[kProjectNameBytes])
{
    std::memset (name, 0, kProjectNameBytes);
    std::snprintf (name, kProjectNameBytes, "PROJECT_%02d", ProjectFolderNumber (project));
}

// What a held file image holds (the file a failed save would have written).
PadConfRead readImage (const std::vector<uint8_t>& image)
{
    PadConfRead read;
    read.opened = image.size() == (size_t) kPadConfSize;
    if (! read.opened)
        return read;
    read.variant = 3;
    size_t at = 0;
    const auto take = [&image, &at] (void* data, int count)
    {
        if (count < 0 || image.size() - at < (size_t) count)
            return false;
        std::memcpy (data, image.data() + at, (size_t) count);
        at += (size_t) count;
        return true;
    };
    read.good = readHead (take, read.variant, read.version, read.words, &read.name);
    read.records.resize ((size_t) kPadConfRecordBytes);
    read.names.resize ((size_t) kPadConfNameBytes);
    read.tables.resize ((size_t) kPadConfTableBytes);
    read.good =
        read.good && take (read.records.data(), kPadConfRecordBytes) && take (read.names.data(), kPadConfNameBytes);
    read.tablesRead = read.good && take (read.tables.data(), kPadConfTableBytes);
    return read;
}

PadConfRead readPadConf (const std::string& path)
{
    PadConfRead read;
    const FileHandle h = FileOpen (path, kFileOpenRead);
    if (h < 0 || ! ProbePadConfVariant (h, read.variant))
    {
        FileClose (h);
        return read;
    }
    read.opened = true;
    read.good = readHead (h, read.variant, read.version, read.words, &read.name);
    if (read.good)
    {
        read.records.resize ((size_t) kPadConfRecordBytes);
        read.names.resize ((size_t) kPadConfNameBytes);
        read.good =
            readAll (h, read.records.data(), kPadConfRecordBytes) && readAll (h, read.names.data(), kPadConfNameBytes);
    }
    if (read.good && read.variant == 3)
    {
        read.tables.resize ((size_t) kPadConfTableBytes);
        read.tablesRead = readAll (h, read.tables.data(), kPadConfTableBytes);
    }
    FileClose (h);
    return read;
}
} // namespace

bool CSmplPrm::LoadPadConf()
{
    // The file is read first, without the record lock (a device's file comes over the link); what
    // it held replaces the record, and the project on its side becomes the content's owner, under
    // one hold of the lock.
    // A change of this local project that could not be written when the content was replaced is
    // newer than its file: it is what the project holds, still to be saved.
    const int project = CurrentProjectNumber.load();
    const std::string path = settingsFilePath (project);
    const std::vector<uint8_t> held = IsRemotePath (path) ? std::vector<uint8_t> {} : takeHeldChange (project);
    const PadConfRead read = held.empty() ? readPadConf (path) : readImage (held);

    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    touchAllPads();
    protectionEnabled = 0;
    for (auto& table : padTables)
        table.clear();
    AdoptContent (project, IsRemotePath (path));
    sampleInfoResetByLink = false;
    if (! read.opened)
    {
        ResetProject();
        protectionEnabled = 1;
        return false;
    }

    std::memcpy (projectWords.words, read.words, sizeof (read.words));
    if (read.variant == 3)
    {
        std::memcpy (projectName, read.name.data(), kProjectNameBytes);
    }
    else
    {
        defaultProjectName (project, projectName);
    }
    for (int id = 33; id <= PrmBankTempoJ; ++id)
        if (GetParam (id, 0) == 0)
            SetParam (id, 9000, 0);

    if (! read.good)
    {
        // The file stays as it is: the defaults are not marked unsaved, so no automatic save
        // replaces a file that a later read may still load.
        ResetProject();
        protectionEnabled = 1;
        return false;
    }
    std::memcpy (padRecords, read.records.data(), (size_t) kPadConfRecordBytes);
    std::memcpy (sampleNames, read.names.data(), (size_t) kPadConfNameBytes);

    for (int pad = 0; pad < kPadCount; ++pad)
    {
        PadRecord& r = padRecords[pad];
        const auto* raw = reinterpret_cast<const uint8_t*> (r.words);
        int32_t swapped[kSwappedRecordWords];
        for (int w = 0; w < kSwappedRecordWords; ++w)
            swapped[w] = (int32_t) getBE32 (raw + 4 * w);
        std::memcpy (r.words, swapped, sizeof (swapped));
        // Version 1 stored the time stretch in tenths of what it is now. A stored value may be
        // anything: scale it in 64 bits and keep it inside the parameter's range.
        if (read.version == 1)
            r[PW_TimeStretch] = ClampParamValue (PrmSampleTimeStretch, (int64_t) r[PW_TimeStretch] * 10, pad);

        PadSampleInfo* info = PadSampleInfoEntry (pad);
        const int32_t dataEnd = info != nullptr ? info->dataEnd : 0;
        if (dataEnd == 0)
        {
            ResetPad (pad);
            continue;
        }
        const int64_t span = (int64_t) r[PW_End] - (int64_t) r[PW_Start];
        if (r[PW_DataEnd] == dataEnd && r[PW_End] <= r[PW_DataEnd] && span >= (int64_t) info->channels * 2000)
        {
            for (int id = 100; id <= PrmSampleRelease; ++id)
                SetParam (id, GetParam (id, pad), pad);
            sampleNames[pad][kSampleNameBytes - 1] = 0;
            info->setRegion (r[PW_Start], r[PW_End], info->loopTop);
        }
        else
        {
            // The sample changed since the file was written: play all of it.
            r[PW_Start] = info->dataStart;
            r[PW_DataEnd] = dataEnd;
            r[PW_End] = dataEnd;
        }
    }

    bool good = true;
    if (read.variant == 3)
    {
        if (read.tablesRead)
        {
            for (int pad = 0; pad < kPadCount; ++pad)
            {
                for (int w = 0; w < 32; ++w)
                    padTables[pad][w] = (int32_t) getBE32 (read.tables.data() + pad * 128 + 4 * w);
                padTables[pad][0] = 0;
            }
        }
        else
        {
            good = false; // the tables stay empty; the rest of the project loaded
        }
    }

    SetUnsaved (held.empty() ? 0 : 1);
    protectionEnabled = 1;
    return good;
}

// ---------------------------------------------------------------------------------------------
// A local project's pads changed in its file

namespace
{
constexpr size_t kRecordsAt = 160;
constexpr size_t kNamesAt = kRecordsAt + kPadConfRecordBytes;
constexpr size_t kTablesAt = kNamesAt + kPadConfNameBytes;
static_assert (kTablesAt + kPadConfTableBytes == (size_t) kPadConfSize, "the whole file's layout");

size_t recordAt (int pad)
{
    return kRecordsAt + (size_t) pad * kPadRecordBytes;
}
size_t nameAt (int pad)
{
    return kNamesAt + (size_t) pad * kSampleNameBytes;
}
size_t tableAt (int pad)
{
    return kTablesAt + (size_t) pad * 128;
}

void putTable (uint8_t* out, const PadTable& table)
{
    for (int w = 0; w < 32; ++w)
        putBE32 (out + 4 * w, (uint32_t) table[w]);
}

bool validPad (int pad)
{
    return pad >= 0 && pad < kPadCount;
}

// Under the save lock: the held change of a project, or an empty image.
std::vector<uint8_t> heldImage (int project)
{
    for (const auto& entry : ProjectFilesObjects().heldChanges)
        if (entry.project == project)
            return entry.image;
    return {};
}

// A local file read whole (empty when it does not open or read whole).
std::vector<uint8_t> wholeFile (const std::string& path)
{
    const FileHandle h = FileOpen (path, kFileOpenRead);
    if (h < 0)
        return {};
    FileStatRecord stat;
    std::vector<uint8_t> file;
    if (FileStatHandle (h, stat) == 0 && stat.size <= (uint64_t) kPadConfSize)
    {
        file.resize ((size_t) stat.size);
        if (! file.empty() && ! readAll (h, file.data(), (int) file.size()))
            file.clear();
    }
    FileClose (h);
    return file;
}
} // namespace

PadConfImage::PadConfImage (const std::vector<uint8_t>& file, int project)
{
    int version = 0;
    const size_t size = file.size();
    if ((size != (size_t) kPadConfSize && size != (size_t) kPadConfSizeShort && size != (size_t) kPadConfSizeNoTables)
        || ! headerMatches (CSmplPrm::kHeader, file.data(), version))
        return;
    if (size == (size_t) kPadConfSize)
    {
        bytes = file;
        return;
    }
    // The shorter forms: no name, records at 128, no tables (the rest of the larger one unread).
    constexpr size_t kShortRecordsAt = 128;
    bytes.assign ((size_t) kPadConfSize, 0);
    std::memcpy (bytes.data(), file.data(), kShortRecordsAt);
    defaultProjectName (project, reinterpret_cast<char*> (bytes.data() + kShortRecordsAt));
    std::memcpy (bytes.data() + kRecordsAt, file.data() + kShortRecordsAt,
                 (size_t) (kPadConfRecordBytes + kPadConfNameBytes));
    PadTable empty;
    empty.clear();
    for (int pad = 0; pad < kPadCount; ++pad)
        putTable (bytes.data() + tableAt (pad), empty);
}

void PadConfImage::copyPad (int from, int to)
{
    if (! valid() || ! validPad (from) || ! validPad (to) || from == to)
        return;
    std::memcpy (bytes.data() + recordAt (to), bytes.data() + recordAt (from), (size_t) kPadRecordBytes);
    std::memcpy (bytes.data() + nameAt (to), bytes.data() + nameAt (from), (size_t) kSampleNameBytes);
    std::memcpy (bytes.data() + tableAt (to), bytes.data() + tableAt (from), 128);
}

void PadConfImage::movePad (int from, int to)
{
    if (! valid() || ! validPad (from) || ! validPad (to) || from == to)
        return;
    copyPad (from, to);
    // The empty pad as CSmplPrm::MovePad leaves it: the initial record (its reserved word kept),
    // a blank name and an empty table.
    PadRecord emptied = record (from);
    CSmplPrm::InitRecord (emptied, 0, 0);
    setRecord (from, emptied);
    CopyNameField (reinterpret_cast<char*> (bytes.data() + nameAt (from)), kSampleNameBytes, {}, 0, ' ');
    PadTable empty;
    empty.clear();
    setTable (from, empty);
}

PadRecord PadConfImage::record (int pad) const
{
    PadRecord record;
    for (int w = 0; w < kSwappedRecordWords; ++w)
        record[w] = word (pad, w);
    return record;
}

void PadConfImage::setRecord (int pad, const PadRecord& record)
{
    if (! valid() || ! validPad (pad))
        return;
    uint8_t* out = bytes.data() + recordAt (pad);
    std::memset (out, 0, (size_t) kPadRecordBytes);
    for (int w = 0; w < kSwappedRecordWords; ++w)
        putBE32 (out + 4 * w, (uint32_t) record[w]);
}

PadTable PadConfImage::table (int pad) const
{
    PadTable table;
    if (valid() && validPad (pad))
        for (int w = 0; w < 32; ++w)
            table[w] = (int32_t) getBE32 (bytes.data() + tableAt (pad) + 4 * (size_t) w);
    return table;
}

void PadConfImage::setTable (int pad, const PadTable& table)
{
    if (valid() && validPad (pad))
        putTable (bytes.data() + tableAt (pad), table);
}

void PadConfImage::exchangePads (int a, int b)
{
    if (! valid() || ! validPad (a) || ! validPad (b) || a == b)
        return;
    const auto swap = [this] (size_t x, size_t y, size_t count)
    { std::swap_ranges (bytes.begin() + (long) x, bytes.begin() + (long) (x + count), bytes.begin() + (long) y); };
    swap (recordAt (a), recordAt (b), (size_t) kPadRecordBytes);
    swap (nameAt (a), nameAt (b), (size_t) kSampleNameBytes);
    swap (tableAt (a), tableAt (b), 128);
}

void PadConfImage::setDataEnd (int pad, int32_t dataEnd)
{
    if (valid() && validPad (pad))
        putBE32 (bytes.data() + recordAt (pad), (uint32_t) dataEnd);
}

int32_t PadConfImage::word (int pad, int w) const
{
    if (! valid() || ! validPad (pad) || w < 0 || w >= PW_Count)
        return 0;
    return (int32_t) getBE32 (bytes.data() + recordAt (pad) + 4 * (size_t) w);
}

bool ChangeLocalProjectFile (int project, const std::function<void (PadConfImage&)>& change)
{
    auto& files = ProjectFilesObjects();
    std::lock_guard<std::mutex> oneSave (files.saveLock);
    const std::string folder = ProjectFolderPathOnSide (project, false) + "/";
    // A change held for the project is newer than its file (the next read takes it): it is the one
    // changed.
    std::vector<uint8_t> held = heldImage (project);
    PadConfImage file (held.empty() ? wholeFile (FindNameIgnoringCase (folder, kProjectSettingsFileName)) : held,
                       project);
    if (! file.valid())
        return false;
    change (file);
    const std::vector<uint8_t>& image = file.image();
    const WriteOutcome outcome = writeProjectFile (
        folder, false, [&image] (FileHandle h) { return writeAll (h, image.data(), (int) image.size()); });
    if (outcome == WriteOutcome::written)
    {
        dropHeldChange (project);
        return true;
    }
    std::printf ("\nChangeLocalProjectFile: the change of project %d's pads was not saved", project);
    holdImage (project, image);
    files.unreportedFailure = kSaveFailedResult;
    NotifyListeners (NOTIFY_RESULT, kSaveFailedResult, 0.0f);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Project names

ProjectNameField PrmGetProjectName (int n)
{
    const int current = CurrentProjectNumber.load();
    if (n == -1)
        n = current;

    if (IsDeviceMode())
    {
        if (n < 0 || n >= 16)
            return blankName();
        std::lock_guard<std::mutex> lock (ProjectFilesObjects().nameCacheLock);
        return ProjectFilesObjects().nameCache[(size_t) n];
    }

    if (n == current)
    {
        ProjectNameField name;
        const ScopedRecordLock recordLock (SmplPrm());
        std::memcpy (name.data(), SmplPrm().projectName, 32);
        return name;
    }
    // Only projects 0..15 have names; another number would read some other project's file.
    if (n < 0 || n >= 16)
        return blankName();

    ProjectNameField name = blankName();
    const FileHandle h = FileOpen (settingsFilePath (n), kFileOpenRead);
    if (h >= 0)
    {
        int variant = -1, version = 0;
        uint32_t words[28];
        ProjectNameField read {};
        if (ProbePadConfVariant (h, variant) && variant == 3 && readHead (h, variant, version, words, &read))
            name = read;
        FileClose (h);
    }
    {
        std::lock_guard<std::mutex> lock (ProjectFilesObjects().nameCacheLock);
        ProjectFilesObjects().nameCache[(size_t) n] = name;
    }
    return name;
}

namespace
{
void setRecordName (const juce::String& text)
{
    CSmplPrm& record = SmplPrm();
    {
        // Readers on other threads (a job's file name) copy the name under the same lock; the
        // save below takes it again for its own copy and writes without it.
        const ScopedRecordLock recordLock (record);
        CopyNameField (record.projectName, kProjectNameBytes, text, kProjectNameBytes - 1, 0);
    }
    aPrmSaveV2 (record);
}
} // namespace

void PrmSetProjectName (int n, const juce::String& text)
{
    if (IsDeviceMode())
    {
        Seams().device->setProjectName (n, text);
    }
    else
    {
        // Offline only the current project's name lives in the record; naming another project
        // through it would rename the current one.
        if (n != -1 && n != CurrentProjectNumber.load())
            return;
        setRecordName (text);
    }
    NotifyListeners (NOTIFY_NAMES_CHANGED, 0, 0.0f);
}

void PrmStoreProjectName (int n, const juce::String& text)
{
    if (IsDeviceMode())
    {
        if (n >= 0 && n < 16)
        {
            ProjectNameField name {};
            CopyNameField (name.data(), 32, text, 31, 0);
            std::lock_guard<std::mutex> lock (ProjectFilesObjects().nameCacheLock);
            ProjectFilesObjects().nameCache[(size_t) n] = name;
        }
    }
    else
    {
        if (n != -1 && n != CurrentProjectNumber.load())
            return;
        setRecordName (text);
    }
    NotifyListeners (NOTIFY_NAMES_CHANGED, 0, 0.0f);
}

void PrmClearProjectNames()
{
    {
        std::lock_guard<std::mutex> lock (ProjectFilesObjects().nameCacheLock);
        for (auto& entry : ProjectFilesObjects().nameCache)
            entry.fill (0);
    }
    NotifyListeners (NOTIFY_NAMES_CHANGED, 0, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Seams

namespace
{
// The project model's way to the project parameter file.
class ProjectFileSeam : public OfflineProjectFiles
{
public:
    bool saveProject (CSmplPrm& record) override { return aPrmSaveV2 (record); }
    bool saveProjectIfDue (CSmplPrm& record) override { return aPrmSaveDue (record); }
    juce::String projectName (int project) override
    {
        const ProjectNameField name = PrmGetProjectName (project);
        return NameFieldText (name.data(), 32);
    }
};
ProjectFileSeam projectFileSeam; // stateless
} // namespace

void InstallProjectFileSeams()
{
    InstallModelSeam (&projectFileSeam);
}

} // namespace mirra
