#include "model/files/project_file.h"

#include "link/device/link_flags.h"
#include "platform/local_file.h"
#include "model/files/folders.h"
#include "model/record/model_seams.h"
#include "model/app/notification_bus.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"

#include <atomic>
#include <cstdio>
#include <cstring>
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

// Reads the header, the project words and (variant 3) the name of an open file. False on a short
// read or a header that is not the record's.
bool readHead (const CSmplPrm& record, FileHandle h, int variant, int& version, uint32_t words[28],
               ProjectNameField* name)
{
    uint8_t header[16];
    bool good = readAll (h, header, 16) && PadConfHeaderMatches (record, header, version);
    for (int w = 0; w < 28; ++w)
    {
        uint8_t b[4];
        if (readAll (h, b, 4))
            words[w] = getBE32 (b);
        else
            good = false;
    }
    if (variant == 3 && name != nullptr)
    {
        for (int i = 0; i < 32; ++i)
            if (! readAll (h, &(*name)[(size_t) i], 1))
            {
                good = false;
                break;
            }
        (*name)[31] = 0;
    }
    return good;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Writer

bool WritePrjParams (CSmplPrm& record, FileHandle h)
{
    for (int w = 0; w < 28; ++w)
    {
        uint8_t b[4];
        putBE32 (b, record.projectWords[w]);
        if (FileWrite (h, b, 4) != 4)
            return false;
    }
    for (int i = 0; i < kProjectNameBytes; ++i)
        if (FileWrite (h, &record.projectName[i], 1) != 1)
        {
            std::printf ("\nERRRRRRROOOOOOOORRRRR WritePrjParams Err 28+%d ", i);
            return false;
        }
    return true;
}

bool aPrmSaveV2 (CSmplPrm& record)
{
    std::lock_guard<std::mutex> oneSave (ProjectFilesObjects().saveLock);
    const ScopedRecordLock recordLock (record); // after the save lock, as the record's rule says
    std::vector<uint8_t> records ((size_t) kPadConfRecordBytes), tables ((size_t) kPadConfTableBytes);

    for (int pad = 0; pad < kPadCount; ++pad)
    {
        if (const PadSampleInfo* info = PadSampleInfoEntry (pad))
            record.padRecords[pad][PW_DataEnd] = info->dataEnd;
        uint8_t* out = records.data() + pad * kPadRecordBytes;
        for (int w = 0; w < kSwappedRecordWords; ++w)
            putBE32 (out + 4 * w, (uint32_t) record.padRecords[pad][w]);
    }
    for (int pad = 0; pad < kPadCount; ++pad)
        for (int w = 0; w < 32; ++w)
            putBE32 (tables.data() + pad * 128 + 4 * w, (uint32_t) record.padTables[pad][w]);

    // A number outside 0..127 (-1 before a project is chosen) names PROJECT_01, for the save as for
    // the load, so the record is always written back to the file it was read from.
    const int project = CurrentProjectNumber.load();
    FileMakeDirTree (ProjectFolderPath (project));
    const std::string finalPath = settingsFilePath (project);
    const bool remote = IsRemotePath (finalPath);
    // Locally the file is written whole beside the old one and then replaces it, so a crash or a
    // full disk never leaves a short file (which the next load would turn into project defaults).
    const std::string writePath = remote ? finalPath : ProjectFolderPath (project) + kPadConfTempName;

    const FileHandle h = FileOpen (writePath, kFileOpenWriteCreateTruncate);
    if (h < 0)
        return false;

    bool ok = writeAll (h, record.header, 16) && WritePrjParams (record, h)
        && writeAll (h, records.data(), kPadConfRecordBytes) && writeAll (h, record.sampleNames, kPadConfNameBytes);
    if (! writeAll (h, tables.data(), kPadConfTableBytes))
    {
        std::printf ("\nnERRRRRRROOOOOOOORRRRR Write Error aPrmSaveV2");
        ok = false;
    }
    if (! remote && FileFlush (h) != 0)
        ok = false;

    FileStatRecord st;
    FileStatHandle (h, st);
    if (st.size != (uint64_t) kPadConfSizeShort && st.size != (uint64_t) kPadConfSizeNoTables
        && st.size != (uint64_t) kPadConfSize)
        ok = false;
    FileClose (h);

    if (! remote)
    {
        if (ok)
        {
            ok = LocalRenameReplace (writePath.c_str(), finalPath.c_str()) == 0;
        }
        if (! ok)
            FileRemove (writePath);
    }

    record.SetUnsaved (ok ? 0 : 1);
    NotifyListeners (NOTIFY_PARAM_CHANGED, 1, 0.0f);
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
    return ok;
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
    version = 0;
    for (int i = 0; i < 4 && bytes[8 + i] != 0; ++i)
        version |= (int) bytes[8 + i] << (8 * i);
    return std::memcmp (bytes, record.header, 8) == 0 && std::memcmp (bytes + 12, record.header + 12, 4) == 0;
}

bool CSmplPrm::LoadPadConf()
{
    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    touchAllPads();
    protectionEnabled = 0;
    for (auto& table : padTables)
        table.clear();

    const int project = CurrentProjectNumber.load();
    const FileHandle h = FileOpen (settingsFilePath (project), kFileOpenRead);
    int variant = -1;
    if (h < 0 || ! ProbePadConfVariant (h, variant))
    {
        FileClose (h);
        ResetProject();
        protectionEnabled = 1;
        return false;
    }

    bool good = true;
    int version = 0;
    uint32_t words[28] {};
    ProjectNameField name {};
    good = readHead (*this, h, variant, version, words, &name);
    std::memcpy (projectWords.words, words, sizeof (words));
    if (variant == 3)
    {
        std::memcpy (projectName, name.data(), kProjectNameBytes);
    }
    else
    {
        std::memset (projectName, 0, kProjectNameBytes);
        std::snprintf (projectName, kProjectNameBytes, "PROJECT_%02d", ProjectFolderNumber (project));
    }
    for (int id = 33; id <= PrmBankTempoJ; ++id)
        if (GetParam (id, 0) == 0)
            SetParam (id, 9000, 0);

    if (good)
    {
        std::vector<uint8_t> records ((size_t) kPadConfRecordBytes);
        good = readAll (h, records.data(), kPadConfRecordBytes) && readAll (h, sampleNames, kPadConfNameBytes);
        if (good)
            std::memcpy (padRecords, records.data(), (size_t) kPadConfRecordBytes);
    }
    if (! good)
    {
        FileClose (h);
        // The file stays as it is: the defaults are not marked unsaved, so no automatic save
        // replaces a file that a later read may still load.
        ResetProject();
        protectionEnabled = 1;
        return false;
    }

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
        if (version == 1)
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

    if (variant == 3)
    {
        std::vector<uint8_t> tables ((size_t) kPadConfTableBytes);
        if (readAll (h, tables.data(), kPadConfTableBytes))
        {
            for (int pad = 0; pad < kPadCount; ++pad)
            {
                for (int w = 0; w < 32; ++w)
                    padTables[pad][w] = (int32_t) getBE32 (tables.data() + pad * 128 + 4 * w);
                padTables[pad][0] = 0;
            }
        }
        else
        {
            good = false; // the tables stay empty; the rest of the project loaded
        }
    }

    FileClose (h);
    SetUnsaved (0);
    protectionEnabled = 1;
    return good;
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
        if (ProbePadConfVariant (h, variant) && variant == 3 && readHead (SmplPrm(), h, variant, version, words, &read))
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
    CopyNameField (record.projectName, kProjectNameBytes, text, kProjectNameBytes - 1, 0);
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
