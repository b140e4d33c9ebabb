#include "sample/jobs/project_transfer.h"

#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "link/files/file_tree.h"
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pattern_names.h"
#include "model/files/project_file.h"
#include "model/files/xml_reader.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/jobs/job_seams.h"
#include "sample/jobs/legacy_project.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace mirra
{

namespace
{
constexpr int kWatchdogLongJob = 360;
constexpr const char* kStagingSuffix = "_IMPORTING";
constexpr const char* kExportStagingSuffix = "_EXPORTING";
constexpr const char* kReplacedSuffix = "_REPLACED";

CopyTreeCallbacks copyHooks()
{
    CopyTreeCallbacks c;
    c.start = &ProjectCopySetTotal;
    c.advance = &ProjectCopyAdvance;
    c.caption = &ProjectCopyCaption;
    c.cancel = &ProjectCopyAborted;
    return c;
}

// The project-initialising command, only while the link is up. True when it was answered.
bool sendInitProject()
{
    if (GetLinkFlags().linkUp.load() != 1)
        return false;
    return Jobs().device->initProjectAnswered (100, 0, 0);
}

std::string chosenFolder()
{
    std::string s = ImportFileList.Get (0).toStdString();
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    return s;
}

// A comparable form of a path: the device's with one '/' between names; a local one resolved
// through the file system (links of the existing part included).
std::string comparable (const std::string& path)
{
    std::string out;
    if (IsRemotePath (path))
    {
        out = "R:";
        for (char ch : path.substr (kRemotePrefixLength))
        {
            const char c = ch == '\\' ? '/' : ch;
            if (c == '/' && ! out.empty() && out.back() == '/')
                continue;
            out += c;
        }
    }
    else
    {
        std::error_code ec;
        const auto full = LocalPathFile (juce::String::fromUTF8 (path.c_str())).getFullPathName().toStdString();
        auto canonical = std::filesystem::weakly_canonical (std::filesystem::path (full), ec);
        out = "L:" + (ec ? full : canonical.string());
    }
    while (out.size() > 3 && out.back() == '/')
        out.pop_back();
    return out;
}

// True when one folder is the other or lies inside it.
bool sameOrNested (const std::string& a, const std::string& b)
{
    const std::string x = comparable (a), y = comparable (b);
    auto inside = [] (const std::string& inner, const std::string& outer) {
        return inner.size() > outer.size() && inner.compare (0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
    };
    return x == y || inside (x, y) || inside (y, x);
}

bool isFile (const std::string& path)
{
    FileStatRecord st;
    return FileStat (path, st) == 1 && st.mode != kFileModeFolder;
}

bool isFolder (const std::string& path)
{
    FileStatRecord st;
    return FileStat (path, st) == 1 && st.mode == kFileModeFolder;
}

// Removes a folder with everything in it; nothing when it does not exist.
void removeWhole (const std::string& folder)
{
    if (! FolderExists (folder))
        return;
    FileRemoveTree (folder.c_str());
    FileRemoveDir (folder.c_str());
}

// A folder's size in KB; a size that cannot be learned (a missing folder) counts as 0.
int64_t sizeKB (const std::string& folder)
{
    const int64_t kb = FileFolderSizeKB (folder.c_str());
    return kb > 0 ? kb : 0;
}

bool hasExtensionIgnoringCase (const std::string& name, const char* ext)
{
    return NameMatchesIgnoringCase (name, std::string ("*") + ext);
}

// The pattern names of the imported project from its slot files: "PTN00nnn" with any extension
// but ".MID", "DCOPTNnnn.MID"; slots 1..160.
void rebuildPatternNames (int project, const std::string& destination)
{
    const std::string folder = destination + "/PTN";
    if (! isFolder (folder))
        return;
    std::vector<std::string> files;
    if (DirStream* d = DirOpen (folder.c_str()))
    {
        while (const char* n = DirRead (d))
        {
            const std::string name = n;
            if (name == "." || name == "..")
                continue;
            if ((hasExtensionIgnoringCase (name, ".MID") || hasExtensionIgnoringCase (name, ".BIN"))
                && isFile (folder + "/" + name))
                files.push_back (name);
        }
        DirClose (d);
    }
    if (files.empty())
        return;
    ResetPatternList();
    for (const auto& name : files)
    {
        const auto text = juce::String::fromUTF8 (name.c_str());
        const auto base = text.upToLastOccurrenceOf (".", false, false);
        const auto ext = text.fromLastOccurrenceOf (".", true, false);
        int number = 0;
        if (ext == ".MID" || ext == ".mid")
        {
            if (! base.startsWith ("DCOPTN"))
                continue;
            number = base.substring (6).getTrailingIntValue();
        }
        else
        {
            if (! base.startsWith ("PTN00"))
                continue;
            number = base.substring (5).getTrailingIntValue();
        }
        if (number >= 1 && number <= kPatternCount)
            SetPatternName (text, number - 1);
    }
    WritePatternXml (project);
}

// The 32-byte project name that a project file of the full size holds (blanks without one).
ProjectNameField ProjectNameInFile (const std::string& path)
{
    ProjectNameField name;
    name.fill (' ');
    name[31] = 0;
    const FileHandle h = FileOpen (path, kFileOpenRead);
    if (h < 0)
        return name;
    constexpr int kNameOffset = 16 + 28 * 4; // after the header and the project words
    ProjectNameField read {};
    FileStatRecord st;
    if (FileStatHandle (h, st) >= 0 && st.size == (uint64_t) kPadConfSize && FileSeek (h, kNameOffset, 0) == kNameOffset
        && FileRead (h, read.data(), (int) read.size()) == (int) read.size())
    {
        name = read;
        name[31] = 0;
    }
    FileClose (h);
    return name;
}

// The name of the session's project: the record's while it holds that project's content; else, for
// a local project, the one its project file holds; for the device's, the name the device reported.
std::string sessionProjectName (const JobSession& session)
{
    ProjectNameField field {};
    bool known = false;
    {
        const ScopedRecordLock locked (SmplPrm());
        if (! session.remote && session.recordHolds())
        {
            std::memcpy (field.data(), SmplPrm().projectName, field.size());
            known = true;
        }
    }
    if (! known)
        field = session.remote ? PrmGetProjectName (session.project) : ProjectNameInFile (session.settingsFile());
    return std::string (field.data(), strnlen (field.data(), field.size()));
}

// Puts a staging folder in the place of the destination once what was made in it is complete
// (made: 0 or more), so the folder that was there stays whole until then: the old folder moves
// aside, the staging folder takes its name, and the old one goes. A result below 0, or a failed
// rename, removes the staging folder and leaves the destination as it was; the result is returned.
int swapInWhenComplete (const std::string& staging, const std::string& destination, int made)
{
    if (made < 0)
    {
        removeWhole (staging);
        return made;
    }
    const std::string replaced = destination + kReplacedSuffix;
    removeWhole (replaced);
    const bool hadFolder = FolderExists (destination);
    if (hadFolder && FileRename (destination, replaced) != 0)
    {
        removeWhole (staging);
        return kTreeDestinationError;
    }
    if (FileRename (staging, destination) != 0)
    {
        if (hadFolder)
            FileRename (replaced, destination);
        removeWhole (staging);
        return kTreeDestinationError;
    }
    removeWhole (replaced);
    return made;
}

// Offline: copies the source into a staging folder beside the project and swaps it in only when
// the copy is complete, so a failed or aborted copy leaves the project as it was.
int copyThroughStaging (const std::string& source, const std::string& destination)
{
    const std::string staging = destination + kStagingSuffix;
    removeWhole (staging);
    if (FileMakeDirTree (staging) != 1)
        return kTreeDestinationError;
    const int r = FileCopyTree (source.c_str(), staging.c_str(), copyHooks());
    return swapInWhenComplete (staging, destination, r < 0 ? r : kTreeOk);
}

// The exported project's patterns under their slot names: each file that pattern.xml lists in the
// source, copied into the export's PTN folder as "PTN%05d.BIN" or "DCOPTN%03d.MID" for its slot;
// the export's pattern.xml goes. 0, or kTreeDestinationError when a pattern did not copy.
int slotPatternFiles (const std::string& source, const std::string& exported)
{
    const std::string patternXml = exported + "/pattern.xml";
    if (! isFile (patternXml))
        return 0;
    const std::string patterns = exported + "/PTN";
    removeWhole (patterns);
    FileMakeDir (patterns.c_str());
    int result = 0;
    if (const auto root = ReadXmlFile (patternXml); root != nullptr && root->hasTagName ("scheme"))
    {
        int i = -1;
        for (auto* child : root->getChildIterator())
        {
            // Child i counts the elements of the list, as the pattern list reads them.
            if (child->isTextElement())
                continue;
            if (++i >= kPatternCount)
                break;
            if (! child->hasTagName ("pattern"))
                continue;
            const auto file = child->getAllSubText();
            // Only a plain name inside the pattern folder: never a path out of it.
            if (file.isEmpty() || ! IsPlainPatternFileName (file))
                continue;
            const std::string from = source + "/PTN/" + file.toStdString();
            if (! isFile (from))
                continue;
            const bool midi = file.endsWith (".MID") || file.endsWith (".mid");
            const std::string slot = midi ? DcoPatternName (i) + ".MID" : PatternFileName (i);
            if (FileCopy (from.c_str(), (patterns + "/" + slot).c_str()) != 1)
                result = kTreeDestinationError;
        }
    }
    FileRemove (patternXml);
    return result;
}
} // namespace

//==============================================================================
void ProjectCopySetTotal (uint32_t n)
{
    auto& p = GetProgressState();
    p.total = (int64_t) n;
    p.current = 0;
}

void ProjectCopyAdvance (uint32_t n)
{
    GetProgressState().current += (int64_t) n;
    SetLinkWatchdogCountdown (kWatchdogLongJob);
}

void ProjectCopyCaption (const std::string& text)
{
    progressSetCaption (juce::String::fromUTF8 (text.c_str()));
}

bool ProjectCopyAborted()
{
    return GetProgressState().abortFlag.load() != 0;
}

//==============================================================================
void ProjectFolderTree::setWatchdogCountdown (int countdown)
{
    LinkWatchdogSet (countdown);
}

int64_t LocalFolderSizeKB (const char* path)
{
    if (path == nullptr)
        return 0;
    namespace fs = std::filesystem;
    const auto root = LocalPathFile (juce::String::fromUTF8 (path)).getFullPathName().toStdString();
    std::error_code ec;
    uint64_t bytes = 0;
    fs::recursive_directory_iterator it (root, fs::directory_options::skip_permission_denied, ec);
    for (; ! ec && it != fs::recursive_directory_iterator(); it.increment (ec))
    {
        std::error_code e;
        if (it->is_regular_file (e) && ! it->is_symlink (e))
        {
            const auto size = it->file_size (e);
            if (! e)
                bytes += size;
        }
    }
    return (int64_t) (bytes / 1024);
}

std::string ExportProjectFolderName (const std::string& projectName)
{
    // The whole folder name is trimmed (as the export dialog shows it): blanks after "PROJECT_" stay.
    auto text = juce::String::fromUTF8 (projectName.c_str());
    text = text.replaceCharacters ("\"*,/:;<>?\\|", "___________");
    return ("PROJECT_" + text).trim().toStdString();
}

//==============================================================================
int ImportProjectFolder()
{
    return ImportProjectFolder (JobSession::Now().renewed());
}

int ImportProjectFolder (const JobSession& session)
{
    const int project = session.project;
    if (ImportFileList.Count() == 0)
        return kProjectImportNoSource;
    const std::string source = chosenFolder();
    const std::string destination = session.projectFolder();
    // Importing a folder into itself, or into a folder that holds it, would empty the source.
    if (source.empty() || sameOrNested (source, destination))
        return kProjectImportNoSource;

    // Room: the free space plus what the replaced project holds must exceed the source's size. A
    // device that leaves the question unanswered says nothing of its room: a media error, not full.
    const int64_t room = FileFreeSpaceKBIfKnown (session.root().c_str());
    if (room < 0)
        return kTreeMediaError;
    const int64_t freeKB = room + sizeKB (destination);
    const int64_t neededKB = sizeKB (source);
    if (neededKB >= freeKB)
        return kProjectImportNoRoom;

    const bool deviceMode = session.remote;
    const std::string settingsFile = source + "/" + kProjectSettingsFileName;
    if (isFile (settingsFile))
    {
        const FileHandle h = FileOpen (settingsFile, kFileOpenRead);
        if (h < 0)
            return kProjectImportNoSource;
        FileStatRecord st;
        FileStatHandle (h, st);
        FileClose (h);
        if (st.size != (uint64_t) kPadConfSizeShort && st.size != (uint64_t) kPadConfSizeNoTables
            && st.size != (uint64_t) kPadConfSize)
            return kProjectImportBadSettingsFile;

        sendInitProject();
        if (deviceMode)
        {
            const int r = FileCopyTree (source.c_str(), destination.c_str(), copyHooks());
            return r < 0 ? r : 0;
        }
        const int r = copyThroughStaging (source, destination);
        if (r < 0)
            return r;
        // The pattern list is the current project's: it is rebuilt only in the session of the moment
        // (the next read of the project's pattern.xml finds what the copy brought otherwise).
        if (session.isCurrent())
            rebuildPatternNames (project, destination);
        return 0;
    }

    if (isFile (source + "/SMPL/PAD_INFO.BIN"))
    {
        // Its answer is awaited here: a device that does not answer is a lost link, which the
        // command reports (notification 216); the notifications must not stay suppressed.
        if (GetLinkFlags().linkUp.load() == 1 && ! sendInitProject())
            NotifySuppressFlag = 0;
        const int r = ReadLegacyProjectSamples (session, source);
        if (! deviceMode)
            aPrmSaveV2 (SmplPrm());
        return r;
    }
    return kProjectImportNoSource;
}

int ExportProjectFolder()
{
    return ExportProjectFolder (JobSession::Now().renewed());
}

int ExportProjectFolder (const JobSession& session)
{
    if (ImportFileList.Count() == 0)
        return kProjectExportNoDestination;
    if (session.remote && ! session.isCurrent())
        return kJobSessionEnded;
    const std::string chosen = chosenFolder();
    const std::string source = session.projectFolder();
    const std::string name = sessionProjectName (session);
    const std::string destination = chosen + "/QUORIN/MIRRA-VEX9/" + ExportProjectFolderName (name);
    // The export is made whole in a folder beside its place, which replaces an existing export
    // folder only once complete: a failed or aborted export leaves the folder that was there.
    const std::string staging = destination + kExportStagingSuffix;
    // Replacing the export folder must never remove the project, nor copy the project into itself.
    if (chosen.empty() || sameOrNested (source, destination) || sameOrNested (source, staging))
        return kProjectExportNoDestination;

    removeWhole (staging);
    FileMakeDirTree (staging);
    FileMakeDir ((staging + "/PTN").c_str());

    int r = FileCopyTree (source.c_str(), staging.c_str(), copyHooks());
    if (r >= 0 && ! session.remote)
        r = slotPatternFiles (source, staging);
    return swapInWhenComplete (staging, destination, r < 0 ? r : 0);
}

} // namespace mirra
