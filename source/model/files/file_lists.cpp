/*
 * Implements the transfer list and the export listings. FileList guards its vector with its own
 * critical section, and the free functions forward to the one shared ImportFileList. The export
 * side keeps four listings in the shared ExportListings object and takes its lock on every access.
 * The current choice decides which listing ExportListGetName and ExportListCount show, and a
 * folder listing is refilled only while its own choice is active. Folder scans run outside the
 * lock and their results are swapped in under it. Opening a folder starts the desktop opener, and
 * its failures are reported through the notification bus while a shared flag, closed by the
 * listings' destructor, is still open.
 */
#include "model/files/file_lists.h"

#include "model/files/folders.h"
#include "model/app/notification_bus.h"

#include "platform/desktop_open.h"

#include <atomic>

namespace mirra
{

void FileList::Clear()
{
    // Every member takes the same lock, so a job reading the entries never sees a half-changed
    // vector while the interface empties or refills it.
    const juce::ScopedLock sl (lock);
    entries.clear();
}

void FileList::Add (const juce::String& path, int32_t flag)
{
    const juce::ScopedLock sl (lock);
    // Backslashes become '/' once, here, so readers never normalize a path again. The flag is
    // stored unchanged, and duplicate paths are kept.
    entries.push_back ({ path.replaceCharacter ('\\', '/'), flag });
}

int FileList::Count() const
{
    const juce::ScopedLock sl (lock);
    return int (entries.size());
}

juce::String FileList::Get (int i) const
{
    const juce::ScopedLock sl (lock);
    // Count and Get lock separately. If another thread clears the list between a count and a read,
    // the read returns an empty path instead of failing.
    if (i < 0 || i >= int (entries.size()))
        return {};
    return entries[size_t (i)].path;
}

int32_t FileList::GetFlag (int i) const
{
    const juce::ScopedLock sl (lock);
    // A missing entry reads as flag 0, the same value that marks a file.
    if (i < 0 || i >= int (entries.size()))
        return 0;
    return entries[size_t (i)].flag;
}

void FileListClear()
{
    ImportFileList.Clear();
}

void AddFileListEntry (FileList& list, const juce::String& path, int32_t flag)
{
    list.Add (path, flag);
}

int FileListCount()
{
    return ImportFileList.Count();
}

juce::String FileListGet (int i)
{
    return ImportFileList.Get (i);
}

juce::File LocalPathFile (const juce::String& path)
{
    auto p = path.replaceCharacter ('\\', '/');
    // Runs of separators are collapsed by repeating the replace until none remain. For example,
    // "a//b///c" becomes "a/b//c" after the first pass and "a/b/c" after the second.
    while (p.contains ("//"))
        p = p.replace ("//", "/");
    return juce::File (p);
}

// ---- export listings ----

namespace
{
const char* const kExportCaptions[4] = { "Last WAV Export", "EXPORT SAMPLES folder", "Last SMF Export",
                                         "EXPORT PATTERN folder" };

// The shown listing of a choice; nullptr outside 0..3. Call with the lock held.
juce::StringArray* ListOfChoice (ExportListings& l, int choice)
{
    switch (choice)
    {
        case EXPORT_CHOICE_LAST_WAV: return &l.LastWavExportList;
        case EXPORT_CHOICE_WAV_FOLDER: return &l.ExportWavFolderList;
        case EXPORT_CHOICE_LAST_SMF: return &l.LastSmfExportList;
        case EXPORT_CHOICE_MID_FOLDER: return &l.ExportMidFolderList;
        default: return nullptr;
    }
}

// Files (not folders, not recursive) of a folder whose extension is ext in any case, full paths,
// sorted ascending without regard to case.
juce::StringArray ListFolder (const juce::String& folderPath, const juce::String& ext)
{
    juce::StringArray found;
    if (folderPath.isEmpty())
        return found;
    const auto folder = LocalPathFile (folderPath);
    if (! folder.isDirectory())
        return found;
    // The iteration is non-recursive and covers files only. Every name is read, and the extension
    // test then compares with a leading dot and ignores case, so "x.wav" and "X.WAV" both match
    // "WAV".
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto f = entry.getFile();
        if (f.getFileExtension().equalsIgnoreCase ("." + ext))
            found.add (f.getFullPathName());
    }
    // The sort is ascending and ignores case. The descending view is produced later by
    // ExportListGetName reversing the index, not by sorting again.
    found.sort (true);
    return found;
}

// Hands the folder to the desktop's default handler; a failure is shown as a timed message, at
// once when the opener cannot be started, from the reaping thread when it ends with a failure.
void OpenWithDesktop (const juce::String& folderPath)
{
    const juce::String folder = LocalPathFile (folderPath).getFullPathName();
    // The shared reports object is copied into the callback, so its flag and mutex outlive the
    // listings if the opener ends after shutdown. A message is posted only while the flag is still
    // open under the lock.
    const std::shared_ptr<OpenerReports> reports = GetExportListings().openerReports;
    const bool started = DesktopOpen (folder.toStdString(),
                                      [reports, folder] (int status)
                                      {
                                          const std::lock_guard<std::mutex> guard (reports->lock);
                                          if (reports->open)
                                              PostAlertText (OpenFolderFailureText (folder, status), kReadingAlertMs);
                                      });
    // When the opener cannot be started, the failure is reported at once with kOpenerNotFound,
    // which produces the "was not found" wording.
    if (! started)
        PostAlertText (OpenFolderFailureText (folder, kOpenerNotFound), kReadingAlertMs);
}
} // namespace

void ExportFolderKeys (juce::StringArray& list)
{
    list.clear();
    for (const char* caption : kExportCaptions)
        list.add (caption);
}

void ReloadExportLists (int choice)
{
    auto& l = GetExportListings();
    {
        const juce::ScopedLock sl (l.lock);
        // Choosing the current choice again returns early, with no rescan and no broadcast. The
        // new choice is stored under the lock before the scans, so the scans test the new value.
        if (l.ExportFolderChoice == choice)
            return;
        l.ExportFolderChoice = choice;
    }
    // Both rescans are called, but each returns at once unless the new choice is its own folder,
    // so at most one folder is read.
    ListExportWavFiles();
    ListExportMidFiles();
    NotifyListeners (NOTIFY_EXPORT_LISTS_CHANGED, 0, 0.0f);
}

void ListExportWavFiles()
{
    auto& l = GetExportListings();
    {
        const juce::ScopedLock sl (l.lock);
        if (l.ExportFolderChoice != EXPORT_CHOICE_WAV_FOLDER)
            return;
    }
    // The folder is scanned without the lock, so painting and dragging are not held up by disk
    // access. The listing is replaced under the lock afterwards, even if the choice changed in the
    // meantime.
    auto files = ListFolder (ExportSamplesFolder(), "WAV");
    const juce::ScopedLock sl (l.lock);
    l.ExportWavFolderList = std::move (files);
}

void ListExportMidFiles()
{
    auto& l = GetExportListings();
    {
        const juce::ScopedLock sl (l.lock);
        if (l.ExportFolderChoice != EXPORT_CHOICE_MID_FOLDER)
            return;
    }
    auto files = ListFolder (ExportPatternsFolder(), "MID");
    const juce::ScopedLock sl (l.lock);
    l.ExportMidFolderList = std::move (files);
}

void ExportListAddName (const juce::String& path)
{
    auto& l = GetExportListings();
    const juce::ScopedLock sl (l.lock);
    l.LastWavExportList.add (path);
    // The list is sorted again after every append, so the last-export listing keeps the same
    // ascending order as the scanned folders. Adding the same path twice stores it twice.
    l.LastWavExportList.sort (true);
}

void ExportListAddSmfName (const juce::String& path)
{
    auto& l = GetExportListings();
    const juce::ScopedLock sl (l.lock);
    l.LastSmfExportList.add (path);
    l.LastSmfExportList.sort (true);
}

void ExportListClearLast (int choice)
{
    auto& l = GetExportListings();
    const juce::ScopedLock sl (l.lock);
    // Only choices 0 and 2 are cleared. The folder listings of choices 1 and 3, and any other
    // value, are left untouched.
    if (choice == EXPORT_CHOICE_LAST_WAV)
        l.LastWavExportList.clear();
    else if (choice == EXPORT_CHOICE_LAST_SMF)
        l.LastSmfExportList.clear();
}

juce::String ExportListGetName (int i)
{
    auto& l = GetExportListings();
    const juce::ScopedLock sl (l.lock);
    const auto* list = ListOfChoice (l, l.ExportFolderChoice);
    if (list == nullptr || i < 0 || i >= list->size())
        return {};
    // For example, with 5 entries and descending order on, row 0 returns entry 4 and row 4 returns
    // entry 0.
    return (*list)[l.ExportListDescending == 1 ? list->size() - 1 - i : i];
}

int ExportListCount()
{
    auto& l = GetExportListings();
    const juce::ScopedLock sl (l.lock);
    const auto* list = ListOfChoice (l, l.ExportFolderChoice);
    return list == nullptr ? 0 : list->size();
}

void SetExportListDescending()
{
    auto& l = GetExportListings();
    const juce::ScopedLock sl (l.lock);
    l.ExportListDescending = 1;
}

void SetExportListAscending()
{
    auto& l = GetExportListings();
    const juce::ScopedLock sl (l.lock);
    l.ExportListDescending = 0;
}

ExportListings::~ExportListings()
{
    // The flag is closed under the reports lock. This waits for a callback that is posting at that
    // moment, and every later callback sees the flag closed and posts nothing.
    const std::lock_guard<std::mutex> guard (openerReports->lock);
    openerReports->open = false;
}

juce::String OpenFolderFailureText (const juce::String& folder, int openerStatus)
{
    juce::String why;
    // Negative statuses other than kOpenerNotFound are reported as a stopped opener. Zero and
    // positive statuses are shown as the exit status.
    if (openerStatus == kOpenerNotFound)
        why = "xdg-open was not found";
    else if (openerStatus < 0)
        why = "xdg-open was stopped";
    else
        why = "xdg-open ended with status " + juce::String (openerStatus);
    return "The folder could not be opened: " + why + ".\n" + folder;
}

void OpenExportFolder (int choice)
{
    juce::String folder;
    // Choices 0 and 1, and any negative value, open the sample export folder; 2 and 3 open the
    // pattern export folder.
    if (choice <= 1)
        folder = ExportSamplesFolder();
    else if (choice <= 3)
        folder = ExportPatternsFolder();
    else
        return;
    OpenWithDesktop (folder);
}

} // namespace mirra
