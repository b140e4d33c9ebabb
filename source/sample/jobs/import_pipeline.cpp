#include "sample/jobs/import_pipeline.h"

#include "link/device/link_flags.h"
#include "link/files/file_tree.h"
#include "link/kernel/task_kernel.h"
#include "link/rfs/rfs_transport.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/app/notification_bus.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/app/progress_state.h"
#include "model/record/project_record.h"
#include "model/app/texts.h"
#include "sample/format/device_sample_file.h"
#include "sample/convert/import_converters.h"
#include "sample/jobs/sample_task.h"
#include "sample/convert/wave_conv_mgr.h"
#include "sample/jobs/job_seams.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace mirra
{

namespace
{
bool PathExists (const std::string& path)
{
    FileStatRecord record;
    return FileStat (path, record) != 0; // 1 when the path exists
}

// The pad's sample file (in the import's own project) and its backup name.
void PadPaths (const std::string& padPath, ImportFileRecord& record)
{
    record.padPath = padPath;
    record.backupPath = PadSampleBackupPath (record.padPath);
}

std::string FolderOf (const std::string& path)
{
    const auto cut = path.find_last_of ("/\\");
    return cut == std::string::npos ? std::string() : path.substr (0, cut);
}

// Whether the thread's next device request goes out (no device that left a request of the import
// unanswered holds it back): what a cut import may have done on the device.
bool NextRequestIsSent()
{
    return ! RfsSilenceScope::ThreadHoldsDeviceSilent();
}

// Moves the old pad file to its backup. A pad without a file gets an empty backup in its place, the
// mark by which the samples folder alone (local or on the device) tells that an import of the pad
// did not finish (PadRecoverInterruptedImportAt): without it, a cut import's unfinished or unnamed
// new file could not be told from a file that someone else put there. False when the old file
// exists and could not be moved: removing it then would lose the old sample for good.
bool MoveOldFileToBackup (ImportFileRecord& record)
{
    FileRemove (record.backupPath);
    FileStatRecord old;
    const bool hadFile = FileStat (record.padPath, old) == 1;
    if (hadFile)
    {
        if (NextRequestIsSent())
            record.backupEvidence = (int64_t) old.size;
        record.backupMade = FileRename (record.padPath, record.backupPath) == 0;
        if (! record.backupMade)
            return false;
    }
    FileMakeDirTree (FolderOf (record.padPath));
    if (! hadFile)
    {
        if (NextRequestIsSent())
            record.backupEvidence = 0;
        const FileHandle mark = FileOpen (record.backupPath, kFileOpenWriteCreateTruncate);
        record.markMade = mark >= 0;
        if (record.markMade)
            FileClose (mark);
    }
    return true;
}

// False when the backup did not take the pad's name again. A pad that had no file has none again.
bool RestoreBackup (ImportFileRecord& record)
{
    FileRemove (record.padPath);
    bool back = true;
    if (record.backupMade)
        back = FileRename (record.backupPath, record.padPath) == 0;
    else if (record.markMade)
        FileRemove (record.backupPath);
    record.backupMade = false;
    record.markMade = false;
    return back;
}

void CloseRecordFiles (ImportFileRecord& record)
{
    if (record.target >= 0)
    {
        record.deviceTarget = FileDeviceHandle (record.target);
        FileClose (record.target);
    }
    if (record.source >= 0)
        FileClose (record.source);
    record.target = -1;
    record.source = -1;
}

// Why a converted file is not a usable pad sample: -99 when its header is good but its data are
// shorter than 1000 frames, -126 otherwise.
int UnusableSampleCode (const std::string& padPath)
{
    DeviceSampleHeader header;
    // Usable: at least 1000 frames of 16-bit samples.
    if (SampleFileHasHeader (padPath, &header) && header.DataBytes() < 2000u * header.channels)
        return kImportTooShort;
    return kImportMediaError;
}

// One conversion into the pad's file: the files it works on, the facts of the new file once it
// proved usable, and the user's cancel.
struct Conversion
{
    ImportFileRecord files;
    PadSampleInfo facts;
    const ImportCancel& cancel;
};

template <typename Converter>
int ConvertOpenedFile (const juce::String& path, Conversion& conversion, Converter convert)
{
    ImportFileRecord& record = conversion.files;
    if (! ImportPrepareFiles (path, record.padPath, record))
        return kImportError;
    int result = convert (record.source, record.target, conversion.cancel);
    // The converters' own "too short" is reported as a media error; -99 is kept for a converted
    // sample that turns out too short to play (see ImportFinishFiles).
    if (result == kImportTooShort)
        result = kImportMediaError;
    return ImportFinishFiles (result, record, conversion.facts);
}

int ConvertByKind (ImportKind kind, const juce::String& path, Conversion& conversion);

//==============================================================================
// Device imports cut off by a device that stopped answering: what each may have left on the device,
// until the device answers a repair.

using CutDeviceImport = CutDeviceImports::Cut;

// Notes a cut import by what it left on the device's storage (the pad's backup as the cut left it)
// and the device's number of its new file. An import that sent nothing that changed the storage is
// not noted: there is nothing to put right.
void NoteCutImport (const ImportFileRecord& record)
{
    if (record.backupEvidence < 0)
        return;
    CutDeviceImport cut { 0, record.padPath, record.backupEvidence, record.deviceTarget };
    auto& noted = GetCutDeviceImports();
    const std::lock_guard<std::mutex> guard (noted.lock);
    cut.serial = ++noted.lastSerial;
    noted.cuts.push_back (std::move (cut));
}

enum class Repair
{
    done,       // the device answered every request of the repair
    notHere,    // its storage shows nothing of the cut: another device, or this one put right already
    unanswered, // the device left a request unanswered: nothing more was sent
};

// Puts right on the device connected what a cut import left there, only where its storage holds
// exactly the state that cut leaves: the import's backup as the cut left it (the old file's size;
// empty for the mark of a pad that had no file) and the pad's file missing or unfinished (its
// header's room still zero: the import never wrote the header). Then the new file is closed, and
// the old file comes back under the pad's name or, for a pad that had none, the new file and the
// mark go. Any other device, or a pad's file written in full (whatever wrote it) or one that does not
// open, is sent nothing but the looks at the two files. Runs inside the caller's RfsSilenceScope.
Repair RepairCutImport (const CutDeviceImport& cut)
{
    const std::string backupPath = PadSampleBackupPath (cut.padPath);
    FileStatRecord backup;
    const bool found = FileStat (backupPath, backup) == 1;
    if (RfsSilenceScope::ThreadHoldsDeviceSilent())
        return Repair::unanswered;
    if (! found || (int64_t) backup.size != cut.backupSize)
        return Repair::notHere;
    const StoredFile padFile = InspectStoredFile (cut.padPath);
    if (RfsSilenceScope::ThreadHoldsDeviceSilent())
        return Repair::unanswered;
    if (padFile.kind != StoredFileKind::Missing && padFile.kind != StoredFileKind::Unfinished)
        return Repair::notHere;
    if (cut.deviceTarget >= 0)
        FileCloseOnDevice (cut.deviceTarget);
    if (padFile.kind == StoredFileKind::Unfinished)
        FileRemove (cut.padPath);
    if (cut.backupSize == 0)
        FileRemove (backupPath);
    else
        FileRename (backupPath, cut.padPath);
    return RfsSilenceScope::ThreadHoldsDeviceSilent() ? Repair::unanswered : Repair::done;
}

// Repairs the noted cut imports (of one pad path only, when given) on the device connected, and
// forgets each one done. A device that leaves a request unanswered is asked nothing more (one
// wait's budget in all). False when it did.
bool RepairCutImports (const std::string* padPath)
{
    auto& noted = GetCutDeviceImports();
    std::vector<CutDeviceImport> wanted;
    {
        const std::lock_guard<std::mutex> guard (noted.lock);
        for (const auto& cut : noted.cuts)
            if (padPath == nullptr || cut.padPath == *padPath)
                wanted.push_back (cut);
    }
    if (wanted.empty())
        return true;
    const RfsSilenceScope deviceWaits;
    for (const auto& cut : wanted)
    {
        const Repair repair = RepairCutImport (cut);
        if (repair == Repair::unanswered)
            return false;
        if (repair == Repair::notHere)
            continue;
        const std::lock_guard<std::mutex> guard (noted.lock);
        noted.cuts.erase (std::remove_if (noted.cuts.begin(), noted.cuts.end(),
                                          [&cut] (const CutDeviceImport& known) { return known.serial == cut.serial; }),
                          noted.cuts.end());
    }
    return true;
}

int ConvertMp3 (const juce::String& path, Conversion& conversion)
{
    const FileHandle probe = FileOpen (path.toStdString(), kFileOpenRead);
    if (probe < 0)
        return kImportError;
    ImportFileRecord& record = conversion.files;
    if (! ImportPrepareMp3 (record.padPath, record, probe))
        return kImportError;
    int result = WaveConvertMgr::getInstance().DoMp3Convert (record.padPath, path.toStdString(), 0, conversion.cancel);
    if (result == 0)
        result = -1;
    result = ImportFinishFiles (result, record, conversion.facts);
    if (result == -1 && conversion.cancel && conversion.cancel())
        result = kImportCancelled;
    return result;
}

int ConvertFlac (const juce::String& path, Conversion& conversion)
{
    const auto temp = LocalPathFile (LocalRoot() + "/temp.wav");
    int result = FlacDecodeToTempWav (path, temp, conversion.cancel);
    if (result == kImportOk)
        result = ConvertByKind (IMPORT_KIND_WAV, temp.getFullPathName(), conversion);
    temp.deleteFile();
    return result;
}

int ConvertByKind (ImportKind kind, const juce::String& path, Conversion& conversion)
{
    switch (kind)
    {
        case IMPORT_KIND_SMP: return ConvertOpenedFile (path, conversion, DeviceSampleCopy);
        case IMPORT_KIND_WAV: return ConvertOpenedFile (path, conversion, WavToDeviceSample);
        case IMPORT_KIND_AIF: return ConvertOpenedFile (path, conversion, AifToDeviceSample);
        case IMPORT_KIND_MP3: return ConvertMp3 (path, conversion);
        case IMPORT_KIND_FLAC: return ConvertFlac (path, conversion);
        case IMPORT_KIND_M4A: return M4aToTempWav (path, {}).isEmpty() ? 0 : kImportMediaError;
        case IMPORT_KIND_NONE: break;
    }
    return kImportMediaError;
}
} // namespace

ImportKind ImportKindFromPath (const juce::String& path)
{
    const auto name = path.substring (path.lastIndexOfAnyOf ("/\\") + 1);
    const int dot = name.lastIndexOfChar ('.');
    if (dot < 0)
        return IMPORT_KIND_NONE;
    const auto ext = name.substring (dot + 1);
    const auto startsWith = [&ext] (const char* chars) { return ext.startsWithIgnoreCase (chars); };
    if (startsWith ("SMP"))
        return IMPORT_KIND_SMP;
    if (startsWith ("WAV"))
        return IMPORT_KIND_WAV;
    if (startsWith ("AIF"))
        return IMPORT_KIND_AIF;
    if (startsWith ("MP3"))
        return IMPORT_KIND_MP3;
    if (startsWith ("FLAC"))
        return IMPORT_KIND_FLAC;
    if (startsWith ("M4A"))
        return IMPORT_KIND_M4A;
    return IMPORT_KIND_NONE;
}

void ImportSampleName (const juce::String& path, char name[24])
{
    std::memset (name, 0, 24);
    auto base = path.substring (path.lastIndexOfAnyOf ("/\\") + 1);
    const int dot = base.lastIndexOfChar ('.');
    if (dot >= 0)
        base = base.substring (0, dot);
    const char* utf8 = base.toRawUTF8();
    size_t n = std::min<size_t> (std::strlen (utf8), 23);
    // Never end on half a UTF-8 sequence.
    if (n < std::strlen (utf8))
        while (n > 0 && (uint8_t (utf8[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy (name, utf8, n);
}

bool ImportPrepareFiles (const juce::String& sourcePath, const std::string& padPath, ImportFileRecord& record)
{
    PadPaths (padPath, record);
    FileRemove (record.backupPath);

    record.source = FileOpen (sourcePath.toStdString(), kFileOpenRead);
    if (record.source < 0)
        return false;
    FileStatRecord stat;
    if (FileStatHandle (record.source, stat) < 0 || stat.size == 0)
    {
        CloseRecordFiles (record);
        return false;
    }
    progressSetTotal (int64_t (stat.size));
    progressSetCurrent (0);

    if (! MoveOldFileToBackup (record))
    {
        CloseRecordFiles (record);
        return false;
    }
    FileRemove (record.padPath);

    record.target = FileOpen (record.padPath, kFileOpenReadWriteCreateTruncate);
    if (record.target < 0)
    {
        CloseRecordFiles (record);
        record.restored = RestoreBackup (record);
        return false;
    }
    return true;
}

bool ImportPrepareMp3 (const std::string& padPath, ImportFileRecord& record, FileHandle probeHandle)
{
    FileClose (probeHandle);
    PadPaths (padPath, record);
    return MoveOldFileToBackup (record);
}

int ImportFinishFiles (int result, ImportFileRecord& record, PadSampleInfo& facts)
{
    CloseRecordFiles (record);
    if (result > 0)
    {
        // The new file must be a usable sample before the old one is given up.
        if (! PadInfoReadFile (record.padPath, facts))
            result = UnusableSampleCode (record.padPath);
    }
    else if (result == 0)
    {
        result = kImportMediaError; // nothing was written
    }

    if (result < 0)
        record.restored = RestoreBackup (record);
    return result;
}

void ImportKeepNewFile (ImportFileRecord& record)
{
    FileRemove (record.backupPath);
    record.backupMade = false;
    record.markMade = false;
}

void ImportRestoreOldFile (ImportFileRecord& record)
{
    record.restored = RestoreBackup (record);
}

bool ImportRepairCutDeviceImports()
{
    return RepairCutImports (nullptr);
}

juce::String M4aToTempWav (const juce::String&, const juce::File&)
{
    return {};
}

int ImportFileToPad (const juce::String& path, int pad, const ImportCancel& cancel)
{
    return ImportFileToPad (JobSession::Now().renewed(), path, pad, cancel);
}

int ImportFileToPad (const JobSession& session, const juce::String& path, int pad, const ImportCancel& cancel)
{
    if (path.isEmpty() || pad < 0 || pad > 160)
        return kImportError;
    // The import works from the record's content of its session (the pad's record, the device's pad
    // for a device import): queued behind a connect, another project or another device, it imports
    // nothing into the new session.
    if (! session.recordHolds (session.epoch))
        return kJobSessionEnded;
    // The temporary pad stands for a real pad; without one no table may be indexed at 160.
    if (pad == 160 && (! TemporaryPadMapWrite (pad) || pad < 0 || pad > 159))
        return kImportError;
    // The stream slots and the cached files are the tables of the moment's project.
    const auto tablesAreTheSessions = [&session] { return session.isCurrent() && session.recordHolds (session.epoch); };

    if (session.remote)
    {
        // What an import of this pad that the device cut off left there comes right first, and an
        // import interrupted otherwise (a crash) is mended as on the local side. While the device
        // leaves that repair unanswered nothing moves: this import would take the old sample's
        // backup for a leftover.
        const std::string padPath = session.padFile (pad);
        {
            const RfsSilenceScope deviceWaits;
            if (! RepairCutImports (&padPath))
                return kImportMediaError;
            PadRecoverInterruptedImportAt (pad, padPath, session.settingsFile());
            if (deviceWaits.deviceLeftUnanswered())
                return kImportMediaError;
        }
        // The device told of the import only while it still is in the import's session.
        if (! session.recordHolds (session.epoch))
            return kJobSessionEnded;
        Jobs().device->padDelete (pad, 1);
    }
    else
    {
        if (tablesAreTheSessions())
        {
            PadStreamFree (pad);
            PadFilesCloseAll (pad);
        }
        // An import that was interrupted (a crash, a kill) may have left the old sample only as
        // the backup: it comes back before this import moves anything.
        if (PadRecoverInterruptedImportAt (pad, session.padFile (pad), session.settingsFile()))
            session.changeRecordIfHeld (session.epoch, [pad] { PadInfoReset (pad); });
    }

    const auto fileName = path.substring (path.lastIndexOfAnyOf ("/\\") + 1);
    progressSetCaption (MessageText (57) + fileName);

    Jobs().device->query157();

    // A device that stops answering must not hold the import for a wait per request: once it left
    // one unanswered, the import sends it nothing more (the repair follows once it answers again).
    RfsSilenceScope deviceWaits;
    Conversion conversion { {}, {}, cancel };
    PadPaths (session.padFile (pad), conversion.files);
    int result = ConvertByKind (ImportKindFromPath (path), path, conversion);
    if (result < 1)
    {
        // The old file is back: give the pad its information and stream slot again, or it would
        // count as empty (and a job looking for a free pad could take it).
        if (! session.remote)
        {
            if (tablesAreTheSessions())
                PadRefresh (pad);
        }
        else if (deviceWaits.deviceLeftUnanswered() || ! conversion.files.restored)
        {
            // The device left a request unanswered (or refused to put the old file back): its pad
            // file may be the unfinished one (no header: the header goes last), with the old one
            // under the backup name, and the new file may still be open there. The pad is empty,
            // as the device was told at the start, so nothing reads the unfinished file, and the
            // repair puts the old file back once the device answers again (at the next connect,
            // before the device reloads, or before the next import into the pad).
            NoteCutImport (conversion.files);
            session.changeRecordIfHeld (session.epoch,
                                        [pad]
                                        {
                                            PadInfoReset (pad);
                                            SmplPrm().ResetPad (pad);
                                        });
        }
        else if (PathExists (conversion.files.padPath) && session.recordHolds (session.epoch))
        {
            // The pad's old file is back under its name: the device, told at the start that the pad
            // was cleared, is given the pad again, as the record still holds it.
            Jobs().device->sendImportedPadRecord (pad);
            Jobs().device->padReload (pad);
        }
        // A device import whose device or project changed meanwhile failed for that (its requests
        // to another device were refused): it says so.
        if (session.remote && ! session.isCurrent())
            return kJobSessionEnded;
        if (result == kImportMediaFull || result == kImportTooLong || result == kImportTooShort)
            return result;
        return kImportMediaError;
    }

    // The new file is in place and usable (ImportFinishFiles). The pad takes it in the record only
    // while the record still holds the content the import started on (and, on the device, while the
    // device is in that session): a connect, another project or another device meanwhile brings the
    // old file back, and neither the record nor the device of the new session hears of it.
    char name[24];
    ImportSampleName (path, name);
    auto& record = SmplPrm();
    // The pad's end lies on a whole frame inside the probed data: a copied file may end in part
    // of a frame, and playback must not read past the data.
    int64_t end = 512 + (int64_t) result;
    if (const PadSampleInfo& info = conversion.facts; info.channels > 0)
    {
        const int64_t frameBytes = 2 * (int64_t) info.channels;
        end = std::min<int64_t> (512 + (int64_t) result / frameBytes * frameBytes, info.dataEnd);
    }
    const bool taken = session.changeRecordIfHeld (session.epoch,
                                                   [&]
                                                   {
                                                       // The pad's facts, record and name change together for a
                                                       // reader on another thread. Locally the old sample's
                                                       // chop points go with it: they would slice the new
                                                       // sample at places of the old one (the pad's
                                                       // pattern-play settings stay). The device keeps its own
                                                       // table, which its pad record reports.
                                                       PadInfoStore (pad, conversion.facts);
                                                       if (! session.remote && pad < kPadCount)
                                                           record.padTables[pad].clearMarkers();
                                                       record.InitPad (pad, 512, (int32_t) end);
                                                       std::memcpy (record.sampleNames[pad], name, sizeof (name));
                                                   });
    if (! taken)
    {
        ImportRestoreOldFile (conversion.files);
        if (! session.remote && tablesAreTheSessions())
            PadRefresh (pad);
        return kJobSessionEnded;
    }
    if (session.remote)
    {
        // The backup stays until the device has the pad's new record: a cut before that leaves the
        // new file whole beside it while the device's project still describes the old sample, and
        // the reload's repair then brings the old one back (PadRecoverDeviceImports; a cut after it
        // leaves the backup, which that repair removes). A record the device left unanswered may or
        // may not have been taken: the backup stays for that repair, which the device's project
        // decides, and the import says it failed. Where the two samples have one size the project's
        // data end describes both, and that repair keeps both files.
        const bool recordTaken = Jobs().device->sendImportedPadRecord (pad);
        if (recordTaken)
            ImportKeepNewFile (conversion.files);
        Jobs().device->padReload (pad);
        if (! recordTaken)
            return kImportMediaError;
    }
    else
    {
        if (tablesAreTheSessions())
            if (auto* slot = PadStreamFindOrAlloc (pad))
                PadStreamPrime (slot);
        // The backup (or the mark of a pad that had no file) stays until the project file names
        // the new sample: a cut before that leaves the whole new file beside it while the project
        // file still describes the old one (or no sample), and the next read of the project brings
        // the old one back, or removes the new file with the mark (PadRecoverInterruptedImport).
        if (! aPrmSaveV2 (record))
        {
            // The sample is in place but the project file still names the old one: keep the
            // record unsaved so the countdown saves it again, and say why the save failed. The
            // backup stays for the next read of the project, which the project file then decides.
            record.MarkChanged();
            return FileFreeSpaceKBIfKnown (session.root().c_str()) == 0 ? kImportMediaFull : kImportMediaError;
        }
        ImportKeepNewFile (conversion.files);
    }
    return kImportOk;
}

//==============================================================================
const juce::StringArray ImportThreadDefaultList { juce::String() };

ImportThread::ImportThread() : juce::Thread ("Import Thread"), files (juce::StringArray { juce::String() }) {}

ImportThread::~ImportThread()
{
    StopThreadWithoutKill (*this, 2000);
}

int ImportThread::Start (int pad, const juce::StringArray& list)
{
    // A run that has finished posting may still be leaving its thread: give it a moment.
    if (isThreadRunning())
        waitForThreadToExit (200);
    {
        const juce::ScopedLock sl (lock);
        if (isThreadRunning())
        {
            NotifyListeners (NOTIFY_RESULT, kImportError, 0.0f);
            return kImportError;
        }
        targetPad = pad;
        files = list;
        session = JobSession::Now();
        startThread();
    }
    return kImportOk;
}

void ImportThread::run()
{
    int pad;
    int count;
    JobSession asked;
    {
        const juce::ScopedLock sl (lock);
        pad = targetPad;
        count = files.size();
        asked = session;
        FileListClear();
        for (const auto& f : files)
            AddFileListEntry (ImportFileList, f, 0);
    }
    SmplTaskPostCommand (asked, SMPLTASK_NOP);
    progressReset();
    SmplTaskPostCommand (asked, count > 1 ? SMPLTASK_CMD_IMPORT_MANY : SMPLTASK_CMD_IMPORT_ONE, pad, 0);
}

int ImportThread::TargetPad() const
{
    const juce::ScopedLock sl (lock);
    return targetPad;
}

juce::StringArray ImportThread::Files() const
{
    const juce::ScopedLock sl (lock);
    return files;
}

bool ImportBusy()
{
    return GetImportThread().isThreadRunning() || ImportJobIdle.load() == 0 || SmplTaskImportQueued();
}

namespace
{
bool postPatternImport (uint16_t code, int index)
{
    SmplTaskPostCommand (SMPLTASK_NOP);
    progressReset();
    return SmplTaskPostCommand (code, index, 0);
}
} // namespace

bool PostExportPattern1015 (int index)
{
    return postPatternImport (SMPLTASK_CMD_IMPORT_PATTERN, index);
}

bool PostExportPad1016 (int index)
{
    return postPatternImport (SMPLTASK_CMD_IMPORT_PATTERNS, index);
}

} // namespace mirra
