#include "model/files/pad_sample_data.h"

#include "link/files/file_tree.h"
#include "link/device/link_flags.h"
#include "link/rfs/rfs_transport.h"
#include "link/kernel/thread_rules.h"
#include "model/files/folders.h"
#include "model/record/model_seams.h"
#include "model/app/notification_bus.h"
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/app/progress_state.h"
#include "model/files/project_file.h"
#include "model/record/project_record.h"
#include "platform/local_file.h"
#include "sample/format/device_sample_file.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace mirra
{

// The stream slots and the file cache belong to the sample task (with no task running, to the
// caller): every function that touches them checks it.
#define MIRRA_ASSERT_PAD_TABLES_OWNER()                                                                                \
    MIRRA_CHECK_THREAD_RULE (Seams().sampleTask->ownsTaskData(),                                                       \
                             "the pad stream slots and file cache are touched only on the sample task")

namespace
{
bool ValidPad (int pad)
{
    return pad >= 0 && pad < kPadCount;
}

std::string PadFilePath (int pad)
{
    return PadSampleFilePath (pad, CurrentProjectNumber.load(), 0);
}

void FreeSlotOf (int pad)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    for (auto& slot : PadStreamSlots().slots)
        if (slot.inUse && slot.pad == pad)
        {
            slot.inUse = 0;
            slot.primed = 0;
            slot.pad = -1;
        }
}

void CloseRow (int pad)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    for (auto& entry : PadFileCacheObject().rows[pad])
    {
        if (entry.handle >= 0)
            FileClose (entry.handle);
        entry = PadFileCacheEntry {};
    }
}

// Outside device mode: the pad's slot freed and its cached files closed.
void ReleasePadLocally (int pad)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    if (IsDeviceMode() || ! ValidPad (pad))
        return;
    FreeSlotOf (pad);
    CloseRow (pad);
}

// The device command senders' callers: 0..160 may reach the file operations (160 is the
// temporary pad, which no table holds); anything else is refused.
bool PadOrTemporary (int pad)
{
    return pad >= 0 && pad <= kPadCount;
}

// A pad record of the device probes the pad's file. While the device's storage leaves its requests
// unanswered (the last one ran out of its budget and nothing came since), the probe asks it
// nothing: a reload's 160 records would otherwise wait out a budget each. The pad stays unprobed,
// as after a probe that timed out.
bool ReprobeSeam (int pad)
{
    PadInfoReset (pad);
    const RfsSilenceScope storage (IsDeviceMode() && GetRfsServ().StorageSilent());
    return PadInfoProbe (pad);
}

void SetRegionSeam (int pad, int start, int end, int loopTop)
{
    PadInfoSetRegion (pad, start, end, loopTop);
}
} // namespace

//==============================================================================

namespace
{
// What an open pad file holds, read into `info` (its other fields as they were): false for a file
// that is not a device sample file with a usable region.
bool ReadPadFacts (FileHandle h, PadSampleInfo& probed)
{
    PadSampleInfo* const info = &probed;
    FileStatRecord stat;
    FileStatHandle (h, stat);
    const int64_t fileSize = (int64_t) std::min<uint64_t> (stat.size, (uint64_t) std::numeric_limits<int32_t>::max());

    if (! ReadDeviceSampleHeader (h, *info))
        return false;

    // A header may claim more data than the file holds: the region stops at the last whole
    // frame in the file, so nothing reads past its end.
    if (info->channels == 1 || info->channels == 2)
    {
        const int64_t frameBytes = 2 * info->channels;
        const int64_t realEnd =
            info->dataStart + std::max<int64_t> (0, fileSize - info->dataStart) / frameBytes * frameBytes;
        if (info->dataEnd > realEnd)
            info->dataEnd = (int32_t) realEnd;
        // The playback region never reaches past the data: a file without one whole frame of
        // data leaves an empty region, which is not usable.
        info->end = std::min (info->end, info->dataEnd);
        info->start = std::min (info->start, info->end);
    }

    if ((info->channels == 1 || info->channels == 2) && info->dataStart > 0 && info->dataStart < info->dataEnd)
    {
        info->start = info->dataStart;
        info->end = info->dataEnd;
        info->loopTop = info->dataStart;
    }

    if (! info->hasUsableRegion())
        return false;
    info->type = 0;
    info->fileSize = (int32_t) fileSize;
    return true;
}

// The pad's file (through the cached handle, closed again) read into `info`: true when it holds a
// usable sample.
bool ReadPadFileFacts (int pad, PadSampleInfo& info)
{
    const FileHandle h = PadFileOpenCached (pad);
    if (h < 0)
        return false;
    const bool usable = ReadPadFacts (h, info);
    PadFilesCloseAll (pad);
    return usable;
}
} // namespace

bool PadInfoProbe (int pad)
{
    if (! ValidPad (pad))
        return false;
    // The file is read into a copy of the entry, outside the entry's lock; what was found is
    // stored under it.
    PadSampleInfo probed = PadSampleInfoCopy (pad);
    if (probed.dataEnd != 0)
        return true;

    if (! ReadPadFileFacts (pad, probed))
    {
        PadInfoReset (pad);
        return false;
    }
    const ScopedPadInfoLock locked;
    PadSampleInfo* const entry = PadSampleInfoEntry (pad);
    if (entry->resets != probed.resets)
        return false; // reset while the file was read (a connect, a reload): the reset stands
    *entry = probed;
    SmplPrm().PublishPlayback (pad);
    return true;
}

namespace
{
// The pad's file read again into a fresh entry, which replaces the pad's entry in one change (a
// reload's probe): whoever reads the entry meanwhile (a load that asks for the pad's length, the
// interface) finds the facts from before or those after, never a reset entry between them. The
// entry is reset where the file is not there or holds no usable sample; a reset made while the
// file was read (a connect's) stands. True when the entry holds a usable region afterwards.
bool ProbeAfresh (int pad)
{
    if (! ValidPad (pad))
        return false;
    const uint32_t resets = PadSampleInfoCopy (pad).resets;
    PadSampleInfo probed; // as a reset entry
    const bool usable = ReadPadFileFacts (pad, probed);
    const ScopedPadInfoLock locked;
    PadSampleInfo* const entry = PadSampleInfoEntry (pad);
    if (entry->resets != resets)
        return false;
    if (usable)
    {
        probed.resets = resets + 1; // a probe of the pad before this one stores nothing over it
        *entry = probed;
    }
    else
    {
        entry->reset();
    }
    SmplPrm().PublishPlayback (pad);
    return usable;
}
} // namespace

bool PadInfoReadFile (const std::string& path, PadSampleInfo& facts)
{
    facts = PadSampleInfo {};
    const FileHandle h = FileOpen (path, kFileOpenRead);
    if (h < 0)
        return false;
    const bool usable = ReadPadFacts (h, facts);
    FileClose (h);
    if (! usable)
        facts = PadSampleInfo {};
    return usable;
}

void PadInfoStore (int pad, const PadSampleInfo& facts)
{
    const ScopedPadInfoLock locked;
    if (PadSampleInfo* entry = PadSampleInfoEntry (pad))
    {
        const uint32_t resets = entry->resets;
        *entry = facts;
        entry->resets = resets;
        SmplPrm().PublishPlayback (pad);
    }
}

int PadInfoGetType (int pad)
{
    const PadSampleInfo info = PadSampleInfoCopy (pad);
    return ValidPad (pad) && info.hasUsableRegion() ? info.type : -1;
}

bool PadInfoIsUsable (int pad)
{
    return PadInfoGetType (pad) != -1;
}

// Local playback reads what the entries say through the record's published values: every change
// of an entry publishes its pad again.
void PadInfoReset (int pad)
{
    const ScopedPadInfoLock locked;
    if (PadSampleInfo* info = PadSampleInfoEntry (pad))
    {
        info->reset();
        SmplPrm().PublishPlayback (pad);
    }
}

void PadInfoSetRegion (int pad, int32_t start, int32_t end, int32_t loopTop)
{
    const ScopedPadInfoLock locked;
    if (PadSampleInfo* info = PadSampleInfoEntry (pad))
    {
        info->setRegion (start, end, loopTop);
        SmplPrm().PublishPlayback (pad);
    }
}

void PadRefresh (int pad)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    if (! PadInfoProbe (pad))
    {
        PadInfoReset (pad);
        return;
    }
    {
        // The region from the pad record, kept inside the file's data (the record's lock is the
        // entry's).
        const ScopedRecordLock locked (SmplPrm());
        PadSampleInfo* info = PadSampleInfoEntry (pad);
        const PadRecord& record = SmplPrm().padRecords[pad];
        info->start = std::clamp<int32_t> (record[1], info->dataStart, info->dataEnd);
        info->end = std::clamp<int32_t> (record[2], info->start, info->dataEnd);
        SmplPrm().PublishPlayback (pad);
        if (! info->hasUsableRegion())
            return;
    }
    PadStreamPrime (PadStreamFindOrAlloc (pad));
    const ScopedPadInfoLock locked;
    PadSampleInfoEntry (pad)->changed = 0;
}

//==============================================================================

std::string PadSampleBackupPath (const std::string& padPath)
{
    const auto dot = padPath.find_last_of ('.');
    const auto slash = padPath.find_last_of ("/\\");
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? padPath.substr (0, dot + 1) : padPath + ".") + "TMP";
}

namespace
{
// The probe's rule for a device sample file of `size` bytes under `header`: whole frames inside
// the file, at least 1000 of them. `usableEnd`: the data end cut back to those frames.
SampleFileState StateOfSample (const DeviceSampleHeader& header, uint64_t size, int64_t& usableEnd)
{
    const int64_t frameBytes = 2 * (int64_t) header.channels;
    const int64_t held =
        std::max<int64_t> (0, (int64_t) std::min<uint64_t> (size, INT32_MAX) - DeviceSampleHeader::kDataStart);
    const int64_t claimed = header.DataEnd() - DeviceSampleHeader::kDataStart;
    const int64_t usable = std::min (claimed, held / frameBytes * frameBytes);
    usableEnd = DeviceSampleHeader::kDataStart + std::max<int64_t> (0, usable);
    if (usable < 1000 * frameBytes)
        return SampleFileState::Unusable;
    return held >= claimed ? SampleFileState::Whole : SampleFileState::UsableCut;
}
} // namespace

SampleFileState ProbeSampleFile (const std::string& path)
{
    const FileHandle h = FileOpen (path, kFileOpenRead);
    if (h < 0)
        return SampleFileState::Unusable;
    DeviceSampleHeader header;
    FileStatRecord stat;
    const bool valid = ReadDeviceSampleHeader (h, header) && FileStatHandle (h, stat) == 0;
    FileClose (h);
    int64_t usableEnd = 0;
    return valid ? StateOfSample (header, stat.size, usableEnd) : SampleFileState::Unusable;
}

bool IsUnfinishedImportHead (const uint8_t* head, size_t count)
{
    return std::all_of (head, head + count, [] (uint8_t b) { return b == 0; });
}

StoredFile InspectStoredFile (const std::string& path, bool listed)
{
    StoredFile file;
    const FileHandle h = FileOpen (path, kFileOpenRead);
    if (h < 0)
    {
        // Missing only when the storage says so: an open that failed for any other reason (or a
        // device that left a request unanswered) tells nothing of what the file holds.
        bool missing = false;
        if (! listed && ! IsRemotePath (path))
            missing = LocalEntryExists (path.c_str()) == 0;
        else if (! listed && ! RfsSilenceScope::ThreadHoldsDeviceSilent())
        {
            FileStatRecord stat;
            missing = FileStat (path, stat) == 0 && ! RfsSilenceScope::ThreadHoldsDeviceSilent();
        }
        file.kind = missing ? StoredFileKind::Missing : StoredFileKind::Unreadable;
        return file;
    }
    // The first 512 bytes (the file was just opened), or all of a shorter file: the read and the
    // file's size must agree (a status request that failed reads as size 0, which would make any
    // file look empty).
    std::array<uint8_t, DeviceSampleHeader::kSize> head {};
    FileStatRecord stat;
    FileStatHandle (h, stat);
    const int count = FileRead (h, head.data(), (int) head.size());
    FileClose (h);
    const bool agree =
        count == (int) head.size() ? stat.size >= head.size() : count >= 0 && stat.size == (uint64_t) count;
    if (! agree || RfsSilenceScope::ThreadHoldsDeviceSilent())
    {
        file.kind = StoredFileKind::Unreadable;
        return file;
    }
    file.size = stat.size;
    if (IsUnfinishedImportHead (head.data(), (size_t) count))
    {
        file.kind = StoredFileKind::Unfinished;
        return file;
    }
    file.kind = StoredFileKind::Written;
    file.hasHeader = count == DeviceSampleHeader::kSize && ParseDeviceSampleHeader (head.data(), file.header)
        && file.header.DataEnd() <= std::numeric_limits<int32_t>::max();
    if (file.hasHeader)
        file.state = StateOfSample (file.header, file.size, file.usableDataEnd);
    return file;
}

namespace
{
// The data ends that a project file gives the pads (the word PW_DataEnd of each record), read at
// the first question only: a repair that needs no record reads no project file. A local project
// that was never saved has no project file, and its read gives every pad the empty record
// (CSmplPrm::LoadPadConf): so does this, for a file that the local folder shows missing.
class ProjectDataEnds
{
public:
    explicit ProjectDataEnds (std::string projectFile) : path (std::move (projectFile)) {}

    // False when the file does not read whole as a project file: nothing can be told by it.
    bool dataEnd (int pad, int32_t& end)
    {
        if (! asked)
        {
            asked = true;
            good = ReadPadConfDataEnds (path, ends) || (! IsRemotePath (path) && LocalEntryExists (path.c_str()) == 0);
        }
        if (! good || ! ValidPad (pad))
            return false;
        end = ends[(size_t) pad];
        return true;
    }

private:
    std::string path;
    bool asked = false;
    bool good = false;
    std::array<int32_t, kPadCount> ends {};
};

// Whether a record's data end is the one this file's header gives (or the probe's, cut back to the
// whole frames the file holds).
bool RecordDescribes (int32_t dataEnd, const StoredFile& file)
{
    return dataEnd != 0 && file.hasHeader && (dataEnd == file.header.DataEnd() || dataEnd == file.usableDataEnd);
}

// The backup takes the pad's name again (the pad's file, when there is one, goes first: the
// device renames only onto a free name). True when it did.
bool RestoreBackupOver (const std::string& padPath, const std::string& backupPath, bool padFileThere)
{
    if (padFileThere && FileRemove (padPath) != 0)
        return false;
    return FileRename (backupPath, padPath) == 0;
}

// The pad's file and the mark both go: the pad is empty again. True when the pad's file went.
bool RemoveWithMark (const std::string& padPath, const std::string& backupPath, bool padFileThere)
{
    if (padFileThere && FileRemove (padPath) != 0)
        return false;
    FileRemove (backupPath);
    return padFileThere;
}

// On the device's storage: whether the backup beside a whole pad file is what an import left once
// it had finished (the device took the pad's new record, and the import was cut before the backup
// went, or the device's answer to the record was lost). The pad's record in the device's project
// describes the pad's file (its data end); it names a sample, beside the mark of a pad that had none,
// and it does not describe a backup that is a device sample file. Where the record describes both
// files (an old and a new sample of one size) it cannot tell which one the device took, and neither
// goes; nor does a backup that is no sample file, or one beside a file that is not whole.
bool IsFinishedImportsBackup (int pad, const StoredFile& padFile, bool mark, const std::string& backupPath,
                              ProjectDataEnds& records)
{
    int32_t recorded = 0;
    if (padFile.state != SampleFileState::Whole || ! records.dataEnd (pad, recorded)
        || ! RecordDescribes (recorded, padFile))
        return false;
    if (mark)
        return true;
    const StoredFile backup = InspectStoredFile (backupPath, true);
    return backup.hasHeader && ! RecordDescribes (recorded, backup);
}

bool RecoverPadAt (int pad, const std::string& padPath, ProjectDataEnds& records)
{
    const std::string backupPath = PadSampleBackupPath (padPath);
    FileStatRecord backupStat;
    if (FileStat (backupPath, backupStat) != 1)
        return false; // no backup
    const bool mark = backupStat.size == 0;
    const StoredFile padFile = InspectStoredFile (padPath);
    if (padFile.kind == StoredFileKind::Unreadable)
        return false;
    const bool padFileThere = padFile.kind != StoredFileKind::Missing;

    if (padFile.kind != StoredFileKind::Written)
    {
        // The import had not written its new file's header: the pad's old state comes back.
        if (mark)
            return RemoveWithMark (padPath, backupPath, padFileThere);
        if (InspectStoredFile (backupPath).state == SampleFileState::Unusable)
            return false;
        return RestoreBackupOver (padPath, backupPath, padFileThere);
    }

    // Written in full. Only a sample file whose record still describes what the backup held (the
    // import cut before its record was taken) gives way.
    int32_t recorded = 0;
    if (padFile.hasHeader && records.dataEnd (pad, recorded) && ! RecordDescribes (recorded, padFile))
    {
        if (mark && recorded == 0)
            return RemoveWithMark (padPath, backupPath, true);
        if (! mark)
        {
            const StoredFile backup = InspectStoredFile (backupPath);
            if (backup.state != SampleFileState::Unusable && RecordDescribes (recorded, backup))
                return RestoreBackupOver (padPath, backupPath, true);
        }
    }
    // On the device's storage a backup beside a kept file goes only where the device's project shows
    // that the import had finished; any other may be another program's, and it stays.
    if (IsRemotePath (padPath) && IsFinishedImportsBackup (pad, padFile, mark, backupPath, records))
        FileRemove (backupPath);
    // In this program's own folders a backup beside a whole file is what an import that finished
    // left.
    if (! IsRemotePath (padPath) && padFile.state == SampleFileState::Whole)
        FileRemove (backupPath);
    return false;
}
} // namespace

bool PadRecoverInterruptedImport (int pad)
{
    if (! ValidPad (pad))
        return false;
    const std::string padPath = PadFilePath (pad);
    FileStatRecord stat;
    if (FileStat (PadSampleBackupPath (padPath), stat) == 0)
        return false; // no backup
    PadFilesCloseAll (pad);
    if (! PadRecoverInterruptedImportAt (pad, padPath, ProjectSettingsFilePath (CurrentProjectNumber.load())))
        return false;
    PadInfoReset (pad);
    return true;
}

bool PadRecoverInterruptedImportAt (int pad, const std::string& padPath, const std::string& projectFile)
{
    ProjectDataEnds records (projectFile);
    return RecoverPadAt (pad, padPath, records);
}

bool SampleFileHasHeader (const std::string& path, DeviceSampleHeader* header)
{
    const FileHandle h = FileOpen (path, kFileOpenRead);
    if (h < 0)
        return false;
    DeviceSampleHeader read;
    const bool valid = ReadDeviceSampleHeader (h, read);
    FileClose (h);
    if (valid && header != nullptr)
        *header = read;
    return valid;
}

namespace
{
// The pad and kind of a sample folder's entry: a pad's file ("BANK3-06.SMP") or its backup
// ("BANK3-06.TMP"), the names compared without regard to case. False for any other name.
bool PadOfEntry (const std::string& name, int& pad, bool& isBackup)
{
    std::string upper = name;
    std::transform (upper.begin(), upper.end(), upper.begin(),
                    [] (unsigned char c) { return (char) std::toupper (c); });
    int bank = 0, number = 0;
    char extension[4] = {};
    if (std::sscanf (upper.c_str(), "BANK%d-%d.%3s", &bank, &number, extension) != 3 || bank < 1 || bank > 10
        || number < 1 || number > 16)
        return false;
    pad = (bank - 1) * 16 + number - 1;
    isBackup = std::strcmp (extension, "TMP") == 0;
    const std::string file = PadSampleFileName (pad, 0);
    return upper == (isBackup ? PadSampleBackupPath (file) : file);
}

// The pads with a file and those with a backup in a sample folder, by one listing of it: false
// when the folder does not list.
bool ListPadEntries (const std::string& folder, std::array<bool, kPadCount>& file, std::array<bool, kPadCount>& backup)
{
    file = {};
    backup = {};
    DirStream* listing = DirOpen (folder.c_str());
    if (listing == nullptr)
        return false;
    while (const char* name = DirRead (listing))
    {
        int pad = 0;
        bool isBackup = false;
        if (PadOfEntry (name, pad, isBackup))
            (isBackup ? backup : file)[(size_t) pad] = true;
    }
    DirClose (listing);
    return true;
}
} // namespace

void PadRecoverDeviceImports (int project)
{
    const RfsSilenceScope storage;
    const std::string folder = ProjectFolderPathOnSide (project, true) + "/SMPL";
    std::array<bool, kPadCount> backup {}, file {};
    if (! ListPadEntries (folder, file, backup))
        return;

    ProjectDataEnds records (ProjectFolderPathOnSide (project, true) + "/" + kProjectSettingsFileName);
    for (int pad = 0; pad < kPadCount; ++pad)
        if (backup[(size_t) pad])
            RecoverPadAt (pad, PadSampleFilePathOnSide (pad, project, true, 0), records);

    // A file without a backup on a pad that the project leaves empty: an import's unfinished file
    // (an older program's, which made no mark, or one whose mark went first), which no reader can
    // use, goes. Anything else is kept: a file with any header or other bytes, one that does not
    // open or read (a request the device left unanswered tells nothing, and nothing is sent after it).
    for (int pad = 0; pad < kPadCount; ++pad)
    {
        if (! file[(size_t) pad] || backup[(size_t) pad])
            continue;
        int32_t recorded = 0;
        if (! records.dataEnd (pad, recorded))
            return;
        const std::string padPath = PadSampleFilePathOnSide (pad, project, true, 0);
        if (recorded == 0 && InspectStoredFile (padPath, true).kind == StoredFileKind::Unfinished
            && ! storage.deviceLeftUnanswered())
            FileRemove (padPath);
    }
}

//==============================================================================

PadFileCache::~PadFileCache()
{
    for (auto& row : rows)
        for (auto& entry : row)
            if (FileHandleIsLocal (entry.handle))
                FileClose (entry.handle);
}

FileHandle PadFileOpenCached (int pad)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    if (! ValidPad (pad))
        return -1;
    auto& row = PadFileCacheObject().rows[pad];
    const std::string path = PadFilePath (pad);

    if (row[0].handle < 0)
    {
        const FileHandle h = FileOpen (path, kFileOpenRead);
        if (h < 0)
        {
            PadFilesCloseAll (pad);
            return -1;
        }
        row[0] = { 1, h };
        return h;
    }

    for (int i = 1; i < kPadFileCacheEntries; ++i)
    {
        auto& entry = row[i];
        if (entry.handle < 0)
        {
            const FileHandle h = FileOpen (path, kFileOpenRead);
            if (h < 0)
            {
                CloseRow (pad);
                return -1;
            }
            entry = { 1, h };
            return h;
        }
        if (! entry.inUse)
        {
            entry.inUse = 1;
            return entry.handle;
        }
    }
    return -1;
}

void PadFileRelease (int pad, FileHandle handle)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    if (! ValidPad (pad))
        return;
    for (auto& entry : PadFileCacheObject().rows[pad])
        if (entry.inUse && entry.handle == handle)
        {
            entry.inUse = 0;
            return;
        }
}

void PadFilesCloseAll (int pad)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    if (ValidPad (pad))
        CloseRow (pad);
}

void PadCacheCloseAll()
{
    // Judged when asked: a mode change that follows the request must not undo it.
    if (! IsDeviceMode())
        PadFilesReleaseAll();
}

void PadFilesReleaseAll()
{
    Seams().sampleTask->postToTask (
        []
        {
            for (int pad = 0; pad < kPadCount; ++pad)
            {
                FreeSlotOf (pad);
                CloseRow (pad);
            }
        });
}

//==============================================================================

PadStreamSlot* PadStreamFind (int pad)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    if (! ValidPad (pad))
        return nullptr;
    for (auto& slot : PadStreamSlots().slots)
        if (slot.inUse && slot.pad == pad)
            return &slot;
    return nullptr;
}

PadStreamSlot* PadStreamFindOrAlloc (int pad)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    if (! ValidPad (pad))
        return nullptr;
    if (PadStreamSlot* own = PadStreamFind (pad))
        return own;
    PadStreamTable& table = PadStreamSlots();
    for (int i = 0; i < kPadCount; ++i)
    {
        PadStreamSlot& slot = table.slots[i];
        if (! slot.inUse)
        {
            slot.inUse = 1;
            slot.primed = 0;
            slot.pad = pad;
            slot.buffer = table.buffers[i];
            return &slot;
        }
    }
    return nullptr;
}

void PadStreamPrime (PadStreamSlot* slot)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    if (slot == nullptr || slot->primed)
        return;
    slot->filled = 0;
    slot->remaining = 0;

    const int pad = slot->pad;
    if (! ValidPad (pad))
        return;
    const PadSampleInfo region = PadSampleInfoCopy (pad);
    const PadSampleInfo* info = &region;
    const int64_t length = (int64_t) info->end - info->start;
    if (length <= 0)
        return;

    // The first fill holds more than one half (at most both); the rest is whole halves.
    int64_t first = length, rest = 0;
    if (length > kPadStreamHalfBytes)
    {
        first = length % kPadStreamHalfBytes + kPadStreamHalfBytes;
        rest = length - first;
    }

    const FileHandle h = PadFileOpenCached (pad);
    if (h < 0)
        return;
    if (FileSeek (h, info->start, 0) == info->start && FileRead (h, slot->buffer, (int) first) == (int) first)
    {
        slot->filled = (int32_t) first;
        slot->nextPos = (uint64_t) (info->start + first);
        slot->remaining = (uint64_t) rest;
        slot->consumed = 0;
        slot->primed = 1;
    }
    PadFileRelease (pad, h);
}

void PadStreamFree (int pad)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    ReleasePadLocally (pad);
}

//==============================================================================

namespace
{
// Probes the pads a pad operation changed again and primes their slots, while the operation's
// session is the one of the moment (the tables read the files by the paths of the moment).
void RefreshAfterOperation (const JobSession& session, const std::vector<int>& pads)
{
    if (! session.isCurrent() || ! session.recordHolds())
        return;
    for (int pad : pads)
        PadRefresh (pad);
}

// Frees a pad's slot and cached files and resets its facts before its files change, while the
// record holds the operation's content (the tables are that content's).
void ReleaseForOperation (const JobSession& session, int pad)
{
    if (! session.recordHolds (session.epoch))
        return;
    ReleasePadLocally (pad);
    PadInfoReset (pad);
}

// A pad operation's change of the pads' records once their files changed, made where the files
// belong: the same change of the record (`inRecord`, under its lock) and of a project file
// (`inFile`).
struct PadRecordsChange
{
    std::vector<int> pads; // the pads whose files changed
    std::function<void()> inRecord;
    std::function<void (PadConfImage&)> inFile;
};

// Finishes a pad operation whose files changed: the pads' records follow them in the session's
// project, so file and record never disagree and the operation never fails after its files
// changed. The facts of the pads' new files are read first (without the record lock). While the
// record holds the operation's content, the change, those facts and the unsaved mark go to it in
// one hold of its lock, and the operation saves that content: a connect or a switch that replaces
// the content before the save writes the change to the project's file itself (a replacement
// writes the pending change of a local content: ReplaceRecordContent). Once the content was
// replaced before the change, the change is made in the project's file (ChangeLocalProjectFile),
// with the data end of each pad's new file. 0 done; kJobRecordReplaced only where neither could
// take it (a device's session, which the pad operations do not run in, or a local project
// without a readable file).
int FinishPadRecords (const JobSession& session, const PadRecordsChange& change)
{
    std::vector<std::pair<int, PadSampleInfo>> facts;
    for (int pad : change.pads)
        if (ValidPad (pad))
        {
            PadSampleInfo read;
            PadInfoReadFile (session.padFile (pad), read);
            facts.emplace_back (pad, read);
        }
    const bool inRecord = session.changeRecordIfHeld (session.epoch,
                                                      [&]
                                                      {
                                                          change.inRecord();
                                                          for (const auto& [pad, read] : facts)
                                                              PadInfoStore (pad, read);
                                                          SmplPrm().MarkChanged();
                                                      });
    if (inRecord)
    {
        RefreshAfterOperation (session, change.pads);
        aPrmSaveV2 (SmplPrm(), session.epoch);
        return 0;
    }
    if (session.remote)
        return CSmplPrm::kJobRecordReplaced;
    const bool inFile = ChangeLocalProjectFile (session.project,
                                                [&] (PadConfImage& file)
                                                {
                                                    change.inFile (file);
                                                    for (const auto& [pad, read] : facts)
                                                        file.setDataEnd (pad, read.dataEnd);
                                                });
    return inFile ? 0 : CSmplPrm::kJobRecordReplaced;
}
} // namespace

int PadExchange (const JobSession& session, int a, int b)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    if (a == b || ! PadOrTemporary (a) || ! PadOrTemporary (b))
        return 0;
    if (! session.recordHolds (session.epoch))
        return kJobSessionEnded;
    for (int pad : { a, b })
        ReleaseForOperation (session, pad);
    PadFilesExchangeIn (session.project, session.remote, a, b);
    return FinishPadRecords (session,
                             { { a, b },
                               [a, b] { SmplPrm().ExchangePads (a, b); },
                               [a, b] (PadConfImage& file) { file.exchangePads (a, b); } });
}

int PadMove (const JobSession& session, int a, int b)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    if (a == b || ! PadOrTemporary (a) || ! PadOrTemporary (b))
        return 0;
    if (! session.recordHolds (session.epoch))
        return kJobSessionEnded;
    for (int pad : { a, b })
        ReleaseForOperation (session, pad);
    PadFileMoveIn (session.project, session.remote, a, b);
    // b takes a's record, name and table; a is left as an empty pad (the temporary pad has no
    // record: only its file moves).
    const bool records = a < kPadCount && b < kPadCount;
    return FinishPadRecords (session,
                             { { a, b },
                               [a, b, records]
                               {
                                   if (! records)
                                       return;
                                   SmplPrm().MovePad (a, b);
                                   PadSlotsReset (a);
                               },
                               [a, b] (PadConfImage& file) { file.movePad (a, b); } });
}

int PadCopy (const JobSession& session, int a, int b)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    if (a == b)
        return 0;
    if (! PadOrTemporary (a) || ! PadOrTemporary (b))
        return kPadCopyFailed;
    if (! session.recordHolds (session.epoch))
        return kJobSessionEnded;
    const bool wasUsable = PadInfoIsUsable (b);
    ReleaseForOperation (session, b);

    const std::string source = session.padFile (a);
    const std::string destination = session.padFile (b);
    const std::string temporary = destination + "~";
    // The destination as it was, when the copy gives up.
    const auto keepDestination = [&]
    {
        FileRemove (temporary);
        if (wasUsable)
            RefreshAfterOperation (session, { b });
    };

    FileRemove (temporary);
    const int result = FileCopyWithProgress (
        source.c_str(), temporary.c_str(), [] (uint32_t n) { progressAddCallback (n); }, [] { return false; });
    if (result < 0)
    {
        keepDestination();
        return kPadCopyFailed;
    }
    // The destination's file is replaced only while the record still holds the content the copy
    // is for: otherwise the pad keeps its file and its record (the copy is cancelled).
    if (! session.recordHolds (session.epoch))
    {
        keepDestination();
        return kJobSessionEnded;
    }

    // A local file is replaced in one step; the device renames only onto a free name.
    const bool replaced = IsRemotePath (destination)
        ? (FileRemove (destination), FileRename (temporary, destination) == 0)
        : LocalRenameReplace (temporary.c_str(), destination.c_str()) == 0;
    if (! replaced)
    {
        keepDestination();
        return kPadCopyFailed;
    }
    // Copies record, name and table (then notifies 3 (1) and 2), wherever the content went.
    const bool records = a < kPadCount && b < kPadCount;
    return FinishPadRecords (session,
                             { { b },
                               [a, b, records]
                               {
                                   if (records)
                                       SmplPrm().CopyPad (a, b);
                               },
                               [a, b] (PadConfImage& file) { file.copyPad (a, b); } });
}

//==============================================================================

namespace
{
// The pads of the device's read from `first` on are asked, in order, until one is left unanswered.
// The device answers each refresh with the pad's record, which the task stores after this job: the
// content becomes the device project's once every answer is applied (posted behind them), not
// before, so no save writes a project of which pads are still on their way. A refresh the device
// did not take stops the read there and leaves the content to no file, so no save writes a project
// of which pads are missing.
void askPadsFrom (DeviceProjectRead& read, int first)
{
    int pad = first;
    while (pad < kPadCount && Seams().device->refreshPad (pad))
        ++pad;
    read.nextPad = pad;
    read.stopped = pad < kPadCount || ! Seams().device->adoptAfterAnswers (read.project, read.epoch);
    read.endUnreported = read.stopped && read.endUnreported;
}

// A reload's new read of the device's project, whose content was disowned under `epoch`.
void beginDeviceRead (int project, uint64_t epoch)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    auto& read = DeviceProjectReadObject();
    read.open = true;
    read.epoch = epoch;
    read.project = project;
    read.port = JobSession::Now().port;
    read.endUnreported = true; // cleared where every pad was answered
    askPadsFrom (read, 0);
}

// The read is still the one of the session (the same device, project and mode) and its content
// still the one it fills, owned by no file.
bool sameRead (const DeviceProjectRead& read, const JobSession& session)
{
    if (! read.open || ! session.remote || session.port != read.port || session.project != read.project
        || session.epoch != read.epoch || ! session.isCurrent())
        return false;
    const auto owner = SmplPrm().Owner();
    return owner.epoch == read.epoch && ! owner.owned;
}

std::atomic<PadReloadPause> padReloadPause { nullptr };

void reloadPadData()
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    // From here until the project is read again the record's content is on its way out: a local
    // change not saved yet goes to its own project's file first, and no save writes the content
    // meanwhile (a pad's facts are replaced below by what its file holds now).
    ReplaceRecordContent (SmplPrm(), nullptr);
    DeviceProjectReadObject() = DeviceProjectRead {}; // a read before this one is over
    if (IsDeviceMode())
    {
        const int project = CurrentProjectNumber.load();
        const uint64_t filling = SmplPrm().Owner().epoch;
        {
            // What a cut left on the device is put right before the device reads the project, so
            // it never finds the project file missing, nor a pad's file unfinished: a save of the
            // project file cut short, and each pad's import that a cut left (by the backups the
            // listing of the samples folder shows, and the unfinished files of pads the project
            // leaves empty). A storage that leaves one request unanswered is asked nothing more.
            const RfsSilenceScope storage;
            for (int pad = 0; pad < kPadCount; ++pad)
            {
                PadInfoReset (pad);
                CloseRow (pad);
            }
            FinishCutDeviceSave (project);
            PadRecoverDeviceImports (project);
        }
        Seams().device->refreshProject (project);
        beginDeviceRead (project, filling);
        return;
    }

    {
        // Local playback goes from the pads' values before the reload to those after it: a pad
        // whose file and record are read again as they were plays on as it did, with no moment of
        // a reset pad (its region empty) between, when the same project is read again.
        const PlaybackHold held (SmplPrm());
        // The files may have changed (another project, a job): the slots primed from the old files
        // are freed with the rows, so no slot keeps an old head and only usable pads hold one below.
        for (int pad = 0; pad < kPadCount; ++pad)
        {
            FreeSlotOf (pad);
            CloseRow (pad);
        }
        // One listing of the samples folder tells which pads have a file or a backup: only those
        // are repaired and probed, so a slow folder (a network share) costs no open of the files
        // that are not there. Each pad's entry is replaced by what its file holds now, or reset
        // (ProbeAfresh: a load that looks at a pad meanwhile never finds it reset on the way).
        std::array<bool, kPadCount> file {}, backup {};
        ListPadEntries (SamplesFolderPath (CurrentProjectNumber.load()), file, backup);
        for (int pad = 0; pad < kPadCount; ++pad)
        {
            if (auto pause = padReloadPause.load())
                pause (pad);
            if (backup[(size_t) pad])
                PadRecoverInterruptedImport (pad);
            if (! (file[(size_t) pad] || backup[(size_t) pad]) || ! ProbeAfresh (pad))
                PadInfoReset (pad);
        }

        if (! SmplPrm().LoadPadConf())
            for (int pad = 0; pad < kPadCount; ++pad)
                PadInfoReset (pad);

        for (int pad = 0; pad < kPadCount; ++pad)
        {
            if (PadInfoIsUsable (pad))
                PadStreamFindOrAlloc (pad);
            const ScopedPadInfoLock locked;
            PadSampleInfoEntry (pad)->changed = 0;
        }
    }

    NotifyListeners (NOTIFY_PARAM_CHANGED, 1, 0.0f);
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
}
} // namespace

void SetPadReloadPause (PadReloadPause pause)
{
    padReloadPause = pause;
}

void PadDataReloadFromDevice()
{
    Seams().sampleTask->callOnTask (reloadPadData);
}

bool PadDataDeviceReadAnswered (const JobSession& session, int pad)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    auto& read = DeviceProjectReadObject();
    if (! read.stopped || read.resumePosted || pad != read.nextPad || ! sameRead (read, session))
        return false;
    // Its record came, and its acknowledgement right behind it: the pads after it are asked.
    read.nextPad = pad + 1;
    read.resumePosted = true;
    return true;
}

void PadDataResumeDeviceRead (const JobSession& session)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    auto& read = DeviceProjectReadObject();
    read.resumePosted = false;
    if (! read.stopped || ! sameRead (read, session))
        return; // another session's content: its own reload reads its project
    askPadsFrom (read, read.nextPad);
}

bool PadDataTakeDeviceReadFailure()
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    auto& read = DeviceProjectReadObject();
    if (! read.endUnreported)
        return false;
    read.endUnreported = false;
    read.failureShown = true;
    return true;
}

bool PadDataDeviceReadAdopted (uint64_t epoch)
{
    MIRRA_ASSERT_PAD_TABLES_OWNER();
    auto& read = DeviceProjectReadObject();
    if (! read.open || read.epoch != epoch)
        return false;
    const bool shown = read.failureShown;
    read = DeviceProjectRead {};
    return shown;
}

void PadDataResetAll()
{
    Seams().sampleTask->callOnTask (
        []
        {
            for (int pad = 0; pad < kPadCount; ++pad)
            {
                ReleasePadLocally (pad);
                PadInfoReset (pad);
            }
            SmplPrm().ResetProject();
            Seams().padReaders->closeCachedReaders();
            TemporaryPadReset();
        });
}

//==============================================================================

namespace
{
// The project model's way to the pad sample data.
class PadInfoSeam : public PadInfoClient
{
public:
    bool reprobe (int pad) override { return ReprobeSeam (pad); }
    void setRegion (int pad, int start, int end, int loopTop) override { SetRegionSeam (pad, start, end, loopTop); }
};
PadInfoSeam padInfoSeam; // stateless
} // namespace

void InstallPadSampleDataSeams()
{
    InstallModelSeam (&padInfoSeam);
}

} // namespace mirra
