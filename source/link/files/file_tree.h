#pragma once

// Operations over whole folders and over space, for device and local paths alike: they use
// nothing but the file facade.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace mirra
{

// Result codes of these operations.
constexpr int kTreeOk = 0;
constexpr int kTreeFailed = -1;       // a folder did not list, an entry vanished, no buffer
constexpr int kTreeShortWrite = -100; // a copy wrote fewer bytes than it read
constexpr int kTreeDestinationError = -113;
constexpr int kTreeReadError = -114;   // a source read failed, an entry had no status or was unsafe
constexpr int kTreeSourceError = -115; // the source did not open or list (or lay too deep)
constexpr int kTreeCancelled = -117;
constexpr int kTreeMediaError = -126; // the free-space query failed
constexpr int kTreeMediaFull = -128;  // less than 1024 KB free

// Folders nested deeper than this below the folder given are not entered.
constexpr int kTreeMaxDepth = 64;

using CopyCountCallback = std::function<void (uint32_t)>;
using CopyCaptionCallback = std::function<void (const std::string&)>;
using CopyCancelQuery = std::function<bool()>;

// The callbacks of FileCopyTree; each one is optional.
struct CopyTreeCallbacks
{
    CopyCountCallback start;     // next entry with its size in bytes (progress total)
    CopyCountCallback advance;   // bytes copied (progress current)
    CopyCaptionCallback caption; // a caption for the entry
    CopyCancelQuery cancel;      // true stops the work
};

// Removes every file and sub-folder below the folder; the folder itself stays. A symbolic link is
// removed itself, never followed. 0, -1, or the first negative result of removing a sub-folder.
int FileRemoveTree (const char* folder);

// Copies the tree below source into destination, skipping names that begin with '.'. Names that
// hold a path separator are skipped and make the result -114 at the end. The flag has no effect.
int FileCopyTree (const char* source, const char* destination, const CopyTreeCallbacks& callbacks, int flag = 0);

// Copies one file in 0x50000-byte pieces: 0, -1, -100, -113, -114, -115 or -117.
int FileCopyWithProgress (const char* source, const char* destination, const CopyCountCallback& advance,
                          const CopyCancelQuery& cancel);

// Free KB of the path's volume less 1024, or 0; the 64-bit count saturates at INT32_MAX.
int32_t FileFreeSpaceKB (const char* path);
// The same without the saturation, but -1 when the volume could not be asked (a device that did not
// answer, or whose wait a job's cancel ended): a room that is not known is no full medium.
int64_t FileFreeSpaceKBIfKnown (const char* path);
// 0, -126 (query failed) or -128 (below 1024 KB); a delay with a non-zero low byte waits 1000 ms first.
int FileCheckFreeSpace (const char* path, int delay);
// Total KB of all files below the folder.
int64_t FileFolderSizeKB (const char* path);

// "Name:" + name, then " Size:" with the size in Bytes, KB or MB (nothing more for size 0).
std::string CopyCaption (const std::string& name, uint64_t size);

// Sets the link watchdog countdown through the installed client (nothing offline).
void SetLinkWatchdogCountdown (int countdown);

// What the folder operations call in parts above them: the link watchdog (a tree copy sets 360 per
// entry, so a long copy does not count as a lost link) and the size of a local folder (the project
// import and export). The composition root (WireCoreParts) installs the program's own with
// InstallFileTreeClient; an installed client must outlive its installation.
class FileTreeClient
{
public:
    virtual ~FileTreeClient() = default;
    virtual void setWatchdogCountdown (int countdown) = 0;
    // Total KB of the files below a local folder.
    virtual int64_t localFolderSizeKB (const char* path) = 0;
};

// Offline: no watchdog to set; every local folder counts 0 KB.
class OfflineFileTree : public FileTreeClient
{
public:
    void setWatchdogCountdown (int) override {}
    int64_t localFolderSizeKB (const char*) override { return 0; }
};

// The offline client and the installed one, owned by ProgramObjects.
struct FileTreeSeams
{
    OfflineFileTree offline;
    std::atomic<FileTreeClient*> installed { &offline };
};
FileTreeSeams& FileTreeSeamsObject();

// Installs the client; nullptr puts the offline one back. Thread: message thread.
void InstallFileTreeClient (FileTreeClient* client);

} // namespace mirra
