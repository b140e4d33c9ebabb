#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace mirra
{

// Lists that connect the interface with the background jobs: the transfer list that carries the
// chosen or dropped files (or a chosen folder) to a job, and the four export listings from which
// exported files are dragged into other programs.

// One entry of a transfer list: a path with '/' separators and a flag (1 folder, 0 file).
struct FileListEntry
{
    juce::String path;
    int32_t flag = 0;
};

// An ordered list of paths. Fillers empty it first; jobs read entry 0 or walk all entries.
class FileList
{
public:
    void Clear();
    // Appends path with every '\' replaced by '/'.
    void Add (const juce::String& path, int32_t flag);
    int Count() const;
    // The path of entry i; empty when i is out of range.
    juce::String Get (int i) const;
    int32_t GetFlag (int i) const;

private:
    mutable juce::CriticalSection lock;
    std::vector<FileListEntry> entries;
};

// The one transfer list of the system; empty at start.
extern FileList& ImportFileList;

void FileListClear();
void AddFileListEntry (FileList& list, const juce::String& path, int32_t flag);
int FileListCount();
juce::String FileListGet (int i);

// A local path as the folder builders give it ('\\' and '/' mixed, doubled separators) as a file.
juce::File LocalPathFile (const juce::String& path);

// ---- export listings ----

enum ExportFolderChoiceValue
{
    EXPORT_CHOICE_LAST_WAV = 0,
    EXPORT_CHOICE_WAV_FOLDER = 1,
    EXPORT_CHOICE_LAST_SMF = 2,
    EXPORT_CHOICE_MID_FOLDER = 3,
};

// Where the desktop opener's late failures go: its exit status arrives on the thread that reaps it,
// maybe after the program that asked has gone. Each reaping thread holds a share; the program's
// export listings close it as they go, so a report reaches the notification bus only while the
// program (and its bus, which outlives the listings) is alive. `open` is guarded by the lock.
struct OpenerReports
{
    std::mutex lock;
    bool open = true;
};

// The four listings and how the export list shows them. Changed on the message thread and by the
// sample task's export jobs, read by the export list's painting and dragging: every access takes
// the lock.
struct ExportListings
{
    ExportListings() = default;
    ~ExportListings();
    ExportListings (const ExportListings&) = delete;
    ExportListings& operator= (const ExportListings&) = delete;

    juce::CriticalSection lock;
    juce::StringArray LastWavExportList;
    juce::StringArray ExportWavFolderList;
    juce::StringArray LastSmfExportList;
    juce::StringArray ExportMidFolderList;
    int ExportFolderChoice = 0;
    int ExportListDescending = 0;
    // Fixed from construction: the share the "Open Folder" requests hand to their reaping threads.
    const std::shared_ptr<OpenerReports> openerReports = std::make_shared<OpenerReports>();
};
ExportListings& GetExportListings();

// Empties list and fills it with the four captions in choice order.
void ExportFolderKeys (juce::StringArray& list);
// Stores the choice; when it differs from the previous one, lists both export folders again and
// broadcasts 228 (export lists changed).
void ReloadExportLists (int choice);
// Only while the choice is 1: lists the "*.WAV" files of the EXPORT SAMPLE folder (any case), sorted.
void ListExportWavFiles();
// Only while the choice is 3: lists the "*.MID" files of the EXPORT PATTERN folder (any case), sorted.
void ListExportMidFiles();
// Appends path to the last WAV export list and sorts it.
void ExportListAddName (const juce::String& path);
// Appends path to the last SMF export list and sorts it.
void ExportListAddSmfName (const juce::String& path);
// Empties the last-export list of choice 0 or 2.
void ExportListClearLast (int choice);
// Entry i of the shown listing; while the list is sorted descending, entry count - 1 - i. This is
// the only place that reverses: the export list's rows map straight to i. Empty out of range or
// for a choice outside 0..3.
juce::String ExportListGetName (int i);
// Number of entries of the shown listing (0 for a choice outside 0..3).
int ExportListCount();
void SetExportListDescending();
void SetExportListAscending();

// Opens the export folder of a choice in the system's file browser (the desktop's default handler,
// xdg-open): EXPORT SAMPLE for 1 or less, EXPORT PATTERN for 2 and 3, nothing above 3. When the
// opener cannot be started, or ends with a failure, a timed message says so and names the folder
// (OpenFolderFailureText).
void OpenExportFolder (int choice);
// The message of a folder the desktop could not open: why (the opener was not found, or the status
// it ended with), then the folder.
juce::String OpenFolderFailureText (const juce::String& folder, int openerStatus);
constexpr int kOpenerNotFound = -2;

// The pattern name of index i (see pattern_names.h): empty in device mode or beyond the list.
juce::String GetLocalPatternName (int i);

} // namespace mirra
