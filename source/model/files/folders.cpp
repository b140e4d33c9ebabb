/*
 * Builds the local and remote folder and file names of projects, pads, patterns and exports. It
 * also matches names and extensions without regard to case, converts between sample lengths and
 * tempo values, and renames pad sample files. The user root is stored in a shared object under its
 * mutex by SetupLocalFolders; until that runs, UserFolder falls back to the home folder of the
 * moment. Paths are joined from a root, the maker folder, a product folder and 1-based numbers,
 * and they mix separators. The device-mode flag chooses between the remote prefix and the local
 * root wherever a side is not passed explicitly.
 */
#include "model/files/folders.h"

#include "link/files/file_facade.h"
#include "link/device/link_flags.h"
#include "model/record/accessor_values.h"
#include "model/record/project_record.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace mirra
{

namespace
{

std::string homeUserFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (kUserFolderName)
        .getFullPathName()
        .toStdString();
}

std::string format (const char* fmt, int a, int b = 0, int c = 0)
{
    // Up to three ints are formatted into a 64-byte buffer. snprintf cuts off longer results, and
    // arguments the format does not use are ignored.
    char text[64];
    std::snprintf (text, sizeof (text), fmt, a, b, c);
    return text;
}

char asciiUpper (char c)
{
    // Only ASCII letters are folded, so bytes of multi-byte UTF-8 characters are compared exactly.
    return (c >= 'a' && c <= 'z') ? (char) (c - 'a' + 'A') : c;
}

bool equalsIgnoringCase (const char* a, size_t an, const char* b, size_t bn)
{
    if (an != bn)
        return false;
    for (size_t i = 0; i < an; ++i)
        if (asciiUpper (a[i]) != asciiUpper (b[i]))
            return false;
    return true;
}

// Where the file name of a path begins (after its last '/' or '\\').
size_t fileNameStart (const std::string& path)
{
    const auto separator = path.find_last_of ("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

// The extension of a name: what follows the last dot of its file name, or nullptr without one (a
// dot in a folder name is no extension).
const char* extensionOf (const std::string& name)
{
    const auto dot = name.find_last_of ('.');
    // A dot before the start of the file name belongs to a folder. For example, "a.b/c" has no
    // extension, while "a/c.wav" gives "wav".
    if (dot == std::string::npos || dot < fileNameStart (name))
        return nullptr;
    return name.c_str() + dot + 1;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Roots

const char* UserFolderName()
{
    return kUserFolderName;
}

std::string UserFolder()
{
    {
        auto& root = UserFolderRootObject();
        std::lock_guard<std::mutex> lock (root.lock);
        // The stored root is copied out under the lock. The lock is released before the fallback
        // is computed.
        if (! root.userFolder.empty())
            return root.userFolder;
    }
    // Not set up yet: follow the home folder of the moment rather than fixing it.
    return homeUserFolder();
}

std::string LocalRoot()
{
    return UserFolder();
}

bool SetupLocalFolders()
{
    const std::string user = homeUserFolder();
    {
        auto& root = UserFolderRootObject();
        std::lock_guard<std::mutex> lock (root.lock);
        root.userFolder = user;
    }
    // Every tree is attempted even after a failure, because each new call stands before the && and
    // is always evaluated. The result is true only when all three calls return 1.
    bool ok = FileMakeDirTree (user) == 1;
    ok = FileMakeDirTree (user + "/backgrounds") == 1 && ok;
    ok = FileMakeDirTree (user + "/QUORIN/MIRRA-VEX9_LOCAL") == 1 && ok;
    return ok;
}

std::string RemoteOrLocalRoot()
{
    return IsDeviceMode() ? std::string (kRemotePrefix) : LocalRoot();
}

const char* ProductFolderName()
{
    return IsDeviceMode() ? "MIRRA-VEX9\\" : "MIRRA-VEX9_LOCAL\\";
}

// ---------------------------------------------------------------------------------------------
// Project paths

int ProjectFolderNumber (int project)
{
    // Projects 0..127 map to folders 1..128. Any other value falls back to folder 1, so both -1
    // and 200 name PROJECT_01.
    return project >= 0 && project <= 127 ? project + 1 : 1;
}

std::string ProjectFolderPathNoSlash (int project)
{
    return ProjectFolderPathOnSide (project, IsDeviceMode());
}

std::string ProjectFolderPathOnSide (int project, bool remote)
{
    // For example, local project 4 gives the local root, the maker folder, the local product
    // folder and "PROJECT_05", with no trailing separator.
    return (remote ? std::string (kRemotePrefix) : LocalRoot()) + kMakerFolder
        + (remote ? "MIRRA-VEX9\\" : "MIRRA-VEX9_LOCAL\\") + format ("PROJECT_%02d", ProjectFolderNumber (project));
}

std::string ProjectFolderPath (int project)
{
    return ProjectFolderPathNoSlash (project) + "/";
}

std::string SamplesFolderPath (int project)
{
    return ProjectFolderPath (project) + "SMPL\\";
}

std::string PatternsFolderPath (int project)
{
    return ProjectFolderPath (project) + "PTN\\";
}

std::string PatternFilePath (int pattern, int project)
{
    return PatternsFolderPath (project) + PatternFileName (pattern);
}

std::string ProjectSettingsFilePath (int project)
{
    return ProjectFolderPath (project) + kProjectSettingsFileName;
}

std::string PatternFileName (int pattern)
{
    return PatternBaseName (pattern) + ".BIN";
}

std::string PatternBaseName (int pattern)
{
    return format ("PTN%05d", pattern + 1);
}

std::string DcoPatternName (int pattern)
{
    return format ("DCOPTN%03d", pattern + 1);
}

std::string PadSampleFileName (int pad, int type)
{
    const char* ext = type == 1 ? "WAV" : (type == 2 ? "AIF" : "SMP");
    // Pads are grouped 16 to a bank: pad 0 gives "BANK1-01." and pad 17 gives "BANK2-02.". Type 1
    // uses WAV, type 2 uses AIF, and any other type uses SMP.
    return format ("BANK%d-%02d.", pad / 16 + 1, pad % 16 + 1) + ext;
}

std::string PadSampleFilePath (int pad, int project, int type)
{
    return SamplesFolderPath (project) + PadSampleFileName (pad, type);
}

std::string PadSampleFilePathOnSide (int pad, int project, bool remote, int type)
{
    // Unlike PadSampleFilePath, this takes the side as an argument, so the rename helpers below
    // can address either side whatever the current mode is.
    return ProjectFolderPathOnSide (project, remote) + "/SMPL\\" + PadSampleFileName (pad, type);
}

// ---------------------------------------------------------------------------------------------
// Exports

std::string ExportSamplesFolder()
{
    return LocalRoot() + "/EXPORT SAMPLE/";
}

std::string ExportPatternsFolder()
{
    return LocalRoot() + "/EXPORT PATTERN/";
}

std::string ExportSampleFileNameFor (int project, int pad, const std::string& padName)
{
    // The name is cut to 24 bytes. Trailing bytes outside '!'..'~' are then dropped, which removes
    // blanks, tabs and trailing non-ASCII bytes.
    std::string name = padName.substr (0, 24);
    while (! name.empty() && (name.back() < '!' || name.back() > '~'))
        name.pop_back();
    while (! name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    // The name comes from a file, the device or the user: it must not name another folder.
    for (auto& c : name)
    {
        const auto u = (unsigned char) c;
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F)
            c = '_';
    }
    // For example, project 0, pad 0 and the name "a/b" give "Proj1_1-01 a_b.WAV". An empty name
    // still leaves the blank before ".WAV".
    return format ("Proj%d_%d-%02d ", project + 1, pad / 16 + 1, pad % 16 + 1) + name + ".WAV";
}

std::string ExportSampleFileName (int pad)
{
    return ExportSampleFileNameFor (CurrentProjectNumber.load(), pad, PrmSampleNameOrEmpty (pad).toStdString());
}

std::string ExportSampleFilePath (int pad)
{
    return ExportSamplesFolder() + ExportSampleFileName (pad);
}

std::string ExportPatternFileName (int pattern, bool asBin)
{
    return ExportPatternFileNameFor (CurrentProjectNumber.load(), pattern, asBin);
}

std::string ExportPatternFilePath (int pattern, bool asBin)
{
    return ExportPatternsFolder() + ExportPatternFileName (pattern, asBin);
}

std::string ExportPatternFileNameFor (int project, int pattern, bool asBin)
{
    char text[64];
    // For example, project 0 and pattern 17 give "Proj1_PTN_BANK_B-02". Patterns from 160 onward
    // get the bank text "-" because BankLetter knows only ten banks.
    std::snprintf (text, sizeof (text), "Proj%d_PTN_BANK_%s-%02d", project + 1, BankLetter (pattern / 16),
                   pattern % 16 + 1);
    return std::string (text) + (asBin ? ".BIN" : ".MID");
}

bool IsRemotePathString (const juce::String& path)
{
    return path.startsWith (kRemotePrefix);
}

// ---------------------------------------------------------------------------------------------
// Names and types

bool NameMatchesIgnoringCase (const std::string& name, const std::string& pattern)
{
    // A leading '*' makes the rest of the pattern a suffix compared without regard to case, so
    // "*.wav" matches "A.WAV". Any other pattern must match the whole name, and a '*' elsewhere is
    // an ordinary character.
    if (! pattern.empty() && pattern[0] == '*')
    {
        const size_t n = pattern.size() - 1;
        return name.size() >= n && equalsIgnoringCase (name.c_str() + name.size() - n, n, pattern.c_str() + 1, n);
    }
    return equalsIgnoringCase (name.c_str(), name.size(), pattern.c_str(), pattern.size());
}

std::string FindNameIgnoringCase (const std::string& folder, const std::string& name)
{
    std::string found;
    if (DirStream* d = DirOpen (folder.c_str()))
    {
        while (const char* entry = DirRead (d))
        {
            // An exact match wins at once. Otherwise the first case-insensitive match is kept
            // while the scan continues in case an exact match follows.
            if (name == entry)
            {
                found = entry;
                break;
            }
            if (found.empty() && NameMatchesIgnoringCase (entry, name))
                found = entry;
        }
        DirClose (d);
    }
    // With no match the requested name is used unchanged. The folder is joined directly, so it
    // must end with a separator.
    return folder + (found.empty() ? name : found);
}

int FileTypeFromExtension (const std::string& path)
{
    const char* ext = extensionOf (path);
    if (ext == nullptr)
        return -1;
    const std::string e = ext;
    static const struct
    {
        const char* letters;
        int type;
    } types[] = { { "SMP", 0 }, { "WAV", 1 }, { "AIF", 2 }, { "MP3", 3 }, { "FLAC", 4 }, { "M4A", 5 } };
    for (const auto& t : types)
    {
        const size_t n = std::strlen (t.letters);
        // Only the first n letters of the extension are compared, so "WAVE" counts as WAV and
        // "AIFF" as AIF. The order of the table decides which type matches first.
        if (e.size() >= n && NameMatchesIgnoringCase (e.substr (0, n), t.letters))
            return t.type;
    }
    return -1;
}

namespace
{
// The extension of a name that the file-name tests accept at all, or nullptr.
const char* listedExtension (const std::string& name)
{
    const size_t start = fileNameStart (name);
    // Names whose file part is empty or starts with a dot are refused, as are extensions longer
    // than four characters.
    if (start >= name.size() || name[start] == '.')
        return nullptr;
    const char* ext = extensionOf (name);
    if (ext == nullptr || std::strlen (ext) + 1 > 5)
        return nullptr;
    return ext;
}

bool extensionIsOneOf (const std::string& name, std::initializer_list<const char*> extensions)
{
    const char* ext = listedExtension (name);
    if (ext == nullptr)
        return false;
    for (const char* e : extensions)
        if (NameMatchesIgnoringCase (ext, e))
            return true;
    return false;
}
} // namespace

bool IsPatternFileName (const std::string& name)
{
    return extensionIsOneOf (name, { "MID", "BIN" });
}

bool IsAudioFileName (const std::string& name)
{
    return extensionIsOneOf (name, { "WAV", "AIF", "AIFF", "SMP", "MP3", "FLAC" });
}

const char* NoteName (int i)
{
    static const char* const names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };
    return i >= 0 && i < 12 ? names[i] : "-";
}

const char* BankLetter (int i)
{
    static const char* const letters[] = { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J" };
    return i >= 0 && i < 10 ? letters[i] : "-";
}

// ---------------------------------------------------------------------------------------------
// Tempo arithmetic

uint64_t TempoFromLength (uint64_t length, uint64_t n)
{
    // The result is n × 4,500,000 / length, and a zero length or zero n gives 9600. For example,
    // length 1,152,000 with n = 256 gives 1000.
    if (length == 0 || n == 0)
        return 9600;
    return n * 4500000u / length;
}

int64_t SamplesPerBeat (int64_t tempo)
{
    if (tempo == 0)
        return 10000;
    // This inverts the tempo formula at n = 256: tempo 1000 gives 1,152,000,000 / 4000 = 288,000.
    return 1152000000 / (4 * tempo);
}

int64_t NearestTempoForLength (uint64_t length, int64_t target)
{
    // t4 is the tempo for n = 256, since 256 × 4,500,000 = 1,152,000,000. A zero target is treated
    // as 9600.
    const int64_t t4 = length == 0 ? 9600 : (int64_t) (1152000000u / length);
    const int64_t c = target == 0 ? 9600 : target;
    auto distance = [c] (int64_t t) { return t > c ? t - c : c - t; };
    if (t4 == c)
        return t4;

    if (t4 < c)
    {
        // More beats: lengthen the count of 64ths until the tempo reaches the target.
        uint64_t n = 256;
        int64_t previous = t4;
        for (;;)
        {
            // The first step adds 256. Later steps add 256 again when a target is given, or 512
            // when the target is 0. The loop returns whichever of the last two tempos is closer to
            // c.
            n += (n == 256 || target != 0) ? 256 : 512;
            const auto g = (int64_t) TempoFromLength (length, n);
            if (g >= c || n > 16777216)
                return distance (g) < distance (previous) ? g : previous;
            previous = g;
        }
    }

    // Fewer beats.
    uint64_t n = 1;
    auto e = (int64_t) TempoFromLength (length, 1);
    int64_t g = e;
    // n doubles while it is below 256 and then grows by 256. For example, length 1,152,000 with
    // target 500: n runs through 1, 2, 4 … 128, e reaches 500 with g = 250, and 500 is returned. A
    // result above 30000 is replaced by g.
    while (e < c && n <= 16777216)
    {
        n = n < 256 ? n * 2 : n + 256;
        g = e;
        e = (int64_t) TempoFromLength (length, n);
    }
    return (e > 30000 || distance (e) >= distance (g)) ? g : e;
}

// ---------------------------------------------------------------------------------------------
// Pad sample files

namespace
{
bool fileExists (const std::string& path)
{
    FileStatRecord r;
    // A folder with the same name does not count as an existing file.
    return FileStat (path, r) == 1 && r.mode != kFileModeFolder;
}
} // namespace

void PadFilesExchangeIn (int project, bool remote, int a, int b)
{
    const std::string fileA = PadSampleFilePathOnSide (a, project, remote, 0);
    const std::string fileB = PadSampleFilePathOnSide (b, project, remote, 0);
    // Only the SMP files (type 0) are swapped, in three steps through fileB + "tmp". File B moves
    // aside, A takes B's name only if A exists, and then the temporary file takes A's name.
    const std::string temp = fileB + "tmp";
    FileRemove (temp);
    FileRename (fileB, temp);
    if (fileExists (fileA))
        FileRename (fileA, fileB);
    FileRename (temp, fileA);
}

void PadFileMoveIn (int project, bool remote, int a, int b)
{
    // Moving a pad onto itself would only delete its files.
    if (a == b)
        return;
    const auto path = [project, remote] (int pad, int type)
    { return PadSampleFilePathOnSide (pad, project, remote, type); };
    const std::string wavA = path (a, 1);
    const std::string smpA = path (a, 0);
    FileRemove (path (b, 1));
    FileRemove (path (b, 0));
    // Both files of pad b are removed first. A WAV on pad a wins: it is moved and a's SMP is
    // deleted. Only when there is no WAV does the SMP move, so b ends with at most one file.
    if (fileExists (wavA))
    {
        FileRename (wavA, path (b, 1));
        FileRemove (smpA);
    }
    else if (fileExists (smpA))
    {
        FileRename (smpA, path (b, 0));
    }
}

} // namespace mirra
