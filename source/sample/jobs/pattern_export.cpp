#include "sample/jobs/pattern_export.h"

#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/project_file.h"
#include "model/record/name_fields.h"
#include "model/record/pad_tables.h"
#include "sample/jobs/job_seams.h"
#include "sample/jobs/pattern_smf.h"

#include <algorithm>
#include <set>

namespace mirra
{

namespace
{
constexpr int kNotifyExportLists = 228;

int Send183 (int pattern)
{
    auto& usage = PatternUsageMap();
    usage.fill (0); // a failed command must not leave the previous pattern's pads
    return Jobs().device->send183 (pattern, usage);
}

int Send184 (int pattern, int step, int fileIndex)
{
    return Jobs().device->send184 (pattern, step, fileIndex);
}

// The device's step results are 16-bit words meant as signed numbers: 0xFFFF is -1. The sender's
// own -1 (no answer) reads the same.
bool StepFailed (int r)
{
    const auto result = (int16_t) (uint16_t) r;
    return result < 0 || result == kExportStepFailed;
}

void JobBegin()
{
    Jobs().device->jobBeginDefault();
}

std::string PatternTag (int pattern)
{
    return std::string (BankLetter (pattern / 16)) + std::to_string (pattern % 16 + 1);
}

// The current project's name as the program knows it: in device mode the name the device reported
// for it (its project record never carries the name), otherwise the record's. Blanks are kept.
std::string CurrentProjectName()
{
    const ProjectNameField name = PrmGetProjectName (-1);
    return NameFieldText (name.data(), (int) name.size()).toStdString();
}

std::string PatternPrefix (int pattern)
{
    return ExportSamplesFolder() + SafeNameComponent (CurrentProjectName()) + "_" + BankLetter (pattern / 16) + "-"
        + std::to_string (pattern % 16 + 1) + "_";
}

std::string FileNameOf (const std::string& path)
{
    const size_t at = path.find_last_of ("/\\");
    return at == std::string::npos ? path : path.substr (at + 1);
}

std::string FolderOf (const std::string& path)
{
    const size_t at = path.find_last_of ("/\\");
    return at == std::string::npos ? std::string() : path.substr (0, at);
}

// Removes an old file of the path and makes its folder; then creates the file.
int CreateExportFile (const std::string& path)
{
    FileStatRecord stat;
    if (FileStat (path, stat) == 1 && stat.mode != kFileModeFolder)
        FileRemove (path);
    if (! FolderExists (FolderOf (path)))
        FileMakeDirTree (FolderOf (path));
    return FileOpen (path, kFileOpenWriteCreateTruncate);
}

// Renders into a created file: 0, or -126 after the file was closed and removed. The device is asked to
// render only while the session is current (kJobSessionEnded, the file removed, otherwise).
int RenderInto (const JobSession& session, int pattern, int step, const std::string& path)
{
    const FileHandle h = CreateExportFile (path);
    if (h < 0)
        return -126;
    if (! session.isCurrent())
    {
        FileClose (h);
        FileRemove (path);
        return kJobSessionEnded;
    }
    const int r = Send184 (pattern, step, h);
    FileSeek (h, 0, 0);
    FileClose (h);
    if (StepFailed (r))
    {
        FileRemove (path);
        return -126;
    }
    ExportListAddName (juce::String (path));
    return 0;
}

// Two pads of one pattern whose sample names are the same would name one file, and the second
// render would replace the first: the later pads' files get " (2)", " (3)"... before ".WAV".
std::string UniqueInRun (const std::string& path, std::set<std::string>& written)
{
    std::string unique = path;
    const std::string stem = path.substr (0, path.size() - 4); // without ".WAV"
    for (int n = 2; written.count (unique) != 0; ++n)
        unique = stem + " (" + std::to_string (n) + ").WAV";
    written.insert (unique);
    return unique;
}

int ExportMultipad (const JobSession& session, int lo, int hi)
{
    ReloadExportLists (EXPORT_CHOICE_LAST_WAV);
    ExportListClearLast (EXPORT_CHOICE_LAST_WAV);
    NotifyListeners (kNotifyExportLists, 0, 0.0f);
    JobBegin();
    int result = 0;
    for (int pattern = lo; pattern <= hi && result >= 0; ++pattern)
    {
        if (! session.isCurrent())
            return kJobSessionEnded; // nothing was begun for this pattern
        const int count = Send183 (pattern);
        if (count < 0)
            return -126; // nothing was begun for this pattern
        if (StepFailed (Send184 (pattern, kExportStepBegin, 0)))
            result = -126;
        else
        {
            int done = 1;
            std::set<std::string> written; // the files of this pattern's pads so far
            const auto usage = PatternUsageMap();
            for (int pad = 0; pad < 160 && result >= 0; ++pad)
            {
                if (usage[(size_t) pad] == 0)
                    continue;
                JobBegin();
                if (progressIsAborted())
                {
                    result = -117;
                    break;
                }
                // The names are the session's: the device's project and its pads while it is current.
                if (! session.isCurrent())
                {
                    result = kJobSessionEnded;
                    break;
                }
                const std::string path = UniqueInRun (PatternPadExportPath (pattern, pad), written);
                progressSetCaption (juce::String ("PTN:" + PatternTag (pattern) + " MUltiPAD:" + std::to_string (done)
                                                  + "/" + std::to_string (count) + " " + FileNameOf (path)));
                result = RenderInto (session, pattern, pad, path);
                if (result == 0)
                    ++done;
            }
        }
        Send184 (pattern, kExportStepEnd, 0);
    }
    return result;
}

int ExportBounce (const JobSession& session, int lo, int hi)
{
    ReloadExportLists (EXPORT_CHOICE_LAST_WAV);
    ReloadExportLists (EXPORT_CHOICE_LAST_WAV);
    ExportListClearLast (EXPORT_CHOICE_LAST_WAV);
    NotifyListeners (kNotifyExportLists, 0, 0.0f);
    JobBegin();
    int result = 0;
    for (int pattern = lo; pattern <= hi && result >= 0; ++pattern)
    {
        if (! session.isCurrent())
            return kJobSessionEnded; // nothing was begun for this pattern
        if (StepFailed (Send184 (pattern, kExportStepBegin, 0)))
            result = -126;
        else
        {
            JobBegin();
            if (progressIsAborted())
                result = -117;
            else if (! session.isCurrent())
                result = kJobSessionEnded;
            else
            {
                const std::string path = PatternBounceExportPath (pattern);
                progressSetCaption (juce::String ("PTN:" + PatternTag (pattern) + " BOUNCE:" + FileNameOf (path)));
                result = RenderInto (session, pattern, kExportStepBounce, path);
            }
        }
        Send184 (pattern, kExportStepEnd, 0);
    }
    return result;
}
} // namespace

std::string SafeNameComponent (const std::string& name)
{
    std::string out = name;
    for (auto& c : out)
    {
        const auto u = (unsigned char) c;
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|'
            || u < 0x20 || u == 0x7F)
            c = '_';
    }
    // A component of dots alone would name a folder.
    if (! out.empty() && out.find_first_not_of ('.') == std::string::npos)
        std::fill (out.begin(), out.end(), '_');
    return out;
}

std::string PatternPadExportPath (int pattern, int pad)
{
    std::string path = PatternPrefix (pattern) + SafeNameComponent (PadNameOrEmpty (pad).toStdString());
    while (! path.empty() && (path.back() == ' ' || path.back() == '\t'))
        path.pop_back();
    return path + ".WAV";
}

std::string PatternBounceExportPath (int pattern)
{
    return PatternPrefix (pattern) + "BOUNCE.WAV";
}

int PatternExportJob (const JobSession& session, int argument, int value, int mode)
{
    const int lo = value == -1 ? argument : std::min (argument, value);
    const int hi = value == -1 ? argument : std::max (argument, value);
    const bool device = session.remote;
    if (device && mode > 2)
        return 0;
    if (device && mode == 1)
        return ExportMultipad (session, std::max (lo, 0), std::min (hi, 159));
    if (device && mode == 2)
        return ExportBounce (session, std::max (lo, 0), std::min (hi, 159));

    // The tempos of the session's content, taken before anything else.
    BankTempos tempos {};
    if (! TakeBankTempos (session, tempos))
        return kJobSessionEnded;
    ReloadExportLists (EXPORT_CHOICE_LAST_SMF);
    ExportListClearLast (EXPORT_CHOICE_LAST_SMF);
    JobBegin();
    return ExportPatternsAsSmf (session, argument, value, tempos);
}

} // namespace mirra
