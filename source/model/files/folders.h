#pragma once

// Every folder and file name of the system. A project path is the root (the remote prefix in device
// mode, else the local root: the home folder's "MIRRA User"), the maker folder "/QUORIN\", the product
// folder and "PROJECT_nn/". Separators are mixed as the device expects them; the local back end turns
// '\' into '/'. Builders return std::string: no fixed buffers, nothing is ever cut.
//
// Project numbers are 0-based; a number outside 0..127 (-1 before a project is chosen) names
// PROJECT_01, as the device does.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace mirra
{

constexpr const char* kUserFolderName = "MIRRA User";
constexpr const char* kMakerFolder = "/QUORIN\\";
constexpr const char* kProjectSettingsFileName = "PADCONF.BIN";

const char* UserFolderName();
// The home folder's "MIRRA User" (fixed by SetupLocalFolders; before that, that of the current $HOME).
std::string UserFolder();
// The same path as UTF-8 text: the root of local project paths and of the export folders.
std::string LocalRoot();
// Creates the user folder, its "backgrounds" folder and the local product folder under the home
// folder of the moment ($HOME). True when all three exist afterwards.
bool SetupLocalFolders();

// The user folder fixed by SetupLocalFolders (empty before) under its lock, owned by ProgramObjects.
struct UserFolderRoot
{
    std::mutex lock;
    std::string userFolder;
};
UserFolderRoot& UserFolderRootObject();

// The remote prefix in device mode, else LocalRoot().
std::string RemoteOrLocalRoot();
// "MIRRA-VEX9\" in device mode, "MIRRA-VEX9_LOCAL\" otherwise.
const char* ProductFolderName();

// "PROJECT_%02d" of project + 1 (1 for a number outside 0..127).
int ProjectFolderNumber (int project);
std::string ProjectFolderPath (int project);        // root + "/QUORIN\" + product + "PROJECT_nn/"
std::string ProjectFolderPathNoSlash (int project); // the same without the final '/'
// The project's folder (without the final '/') on the side given, whatever the mode of the moment:
// the device's (remote) or the local folders.
std::string ProjectFolderPathOnSide (int project, bool remote);
std::string SamplesFolderPath (int project);  // + "SMPL\"
std::string PatternsFolderPath (int project); // + "PTN\"
std::string PatternFilePath (int pattern, int project);
std::string ProjectSettingsFilePath (int project); // + "PADCONF.BIN"
std::string PatternFileName (int pattern);         // "PTN%05d.BIN" of pattern + 1
std::string PatternBaseName (int pattern);         // "PTN%05d"
std::string DcoPatternName (int pattern);          // "DCOPTN%03d"
// "BANK%d-%02d." + "WAV" (type 1), "AIF" (type 2) or "SMP" (any other type).
std::string PadSampleFileName (int pad, int type);
std::string PadSampleFilePath (int pad, int project, int type);
// The same on the side given, whatever the mode of the moment.
std::string PadSampleFilePathOnSide (int pad, int project, bool remote, int type);

std::string ExportSamplesFolder();  // LocalRoot + "/EXPORT SAMPLE/"
std::string ExportPatternsFolder(); // LocalRoot + "/EXPORT PATTERN/"

// "Proj%d_%d-%02d %s.WAV" of project + 1, bank + 1, pad + 1 and the pad's name: the 24-byte name with
// trailing characters outside '!'..'~' and trailing white space cut, path separators, ':' and control
// characters replaced by '_'.
std::string ExportSampleFileNameFor (int project, int pad, const std::string& padName);
// The same for the current project, with the pad's sample name or "EMPTY" for a pad without sample.
std::string ExportSampleFileName (int pad);
std::string ExportSampleFilePath (int pad);
// "Proj%d_PTN_BANK_%s-%02d" + ".BIN" or ".MID".
std::string ExportPatternFileNameFor (int project, int pattern, bool asBin);
std::string ExportPatternFileName (int pattern, bool asBin);
std::string ExportPatternFilePath (int pattern, bool asBin);

bool IsRemotePathString (const juce::String& path);

// Case-insensitive (ASCII) name matching, for the system's fixed names and extensions: pattern is a
// whole name ("PADCONF.BIN") or "*" followed by a suffix ("*.WAV").
bool NameMatchesIgnoringCase (const std::string& name, const std::string& pattern);
// The path of the entry of folder whose name matches name without regard to case (an exact match
// first), or folder + name when there is none. folder ends in a separator.
std::string FindNameIgnoringCase (const std::string& folder, const std::string& name);

// SMP 0, WAV 1, AIF 2, MP3 3, FLAC 4, M4A 5 by the leading letters of the extension; else -1.
int FileTypeFromExtension (const std::string& path);
bool IsPatternFileName (const std::string& name); // .MID, .BIN
bool IsAudioFileName (const std::string& name);   // .WAV .AIF .AIFF .SMP .MP3 .FLAC

const char* NoteName (int i);   // "C" .. "B", "-" outside 0..11
const char* BankLetter (int i); // "A" .. "J", "-" outside 0..9

// Tempos are BPM x 100, lengths samples at 48000 Hz.
// The tempo at which n 64ths of a beat last length samples; 9600 when length or n is 0.
uint64_t TempoFromLength (uint64_t length, uint64_t n);
// 1152000000 / (4 x tempo); 10000 for tempo 0.
int64_t SamplesPerBeat (int64_t tempo);
// The tempo nearest to target (9600 when 0) at which the length is a whole number of beat divisions.
int64_t NearestTempoForLength (uint64_t length, int64_t target);

// In the samples folder of the given project on the given side (the device's, or the local
// folders): exchanges the ".SMP" files of pads a and b.
void PadFilesExchangeIn (int project, bool remote, int a, int b);
// There: moves pad a's ".WAV" (else its ".SMP") to pad b, removing b's files first. a == b changes
// nothing.
void PadFileMoveIn (int project, bool remote, int a, int b);

} // namespace mirra
