#pragma once

// The file facade: one stdio-like interface for every project file. A path that begins with
// "/MIRRAREMOTE//" names a file on the device and goes to the remote half (remote_files.h); any
// other path is a local file (local_file.h). Open files of both sides live in one table of 3000
// entries; a FileHandle names one opening of one entry (FileHandleIndex gives the entry).
//
// All file work of the process is serialised by FileLock, a re-entrant lock: a thread may nest
// levels, other threads wait until the owner has left its last level. Lock order: the open-file
// table lock, then FileLock. FileOpen takes the table lock, so never call FileOpen while holding a
// FileLock level that another thread could be waiting behind inside FileOpen.

#include "link/files/file_lock.h"
#include "link/files/file_types.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace mirra
{

constexpr int kOpenFileTableSize = 3000;

// The local stream mode of an open-flags value, or nullptr for a value that opens no local file.
const char* LocalStreamModeForFlags (int flags);

// One entry of the open-file table. handle: 0 when free; a local stream (FILE*) or the device's
// handle + 1; kRetiredFileEntry once retired. generation: how often the entry was closed, so that
// a handle of an earlier opening never names the file that the entry holds now. Taken by FileOpen
// under the table lock; used and freed (FileClose) only under FileLock, so a handle is resolved
// and used under the same lock and no operation ever reaches a stream that a close has freed.
struct OpenFileEntry
{
    std::atomic<uint64_t> handle { 0 };
    std::atomic<uint8_t> isRemote { 0 };
    std::atomic<uint32_t> generation { 0 };
};

// A FileHandle: the entry's index in the low bits, the entry's generation above them. The first
// opening of an entry is its index itself. A handle has room for kFileHandleGenerations
// generations; the close of an entry's last one retires the entry instead of wrapping its
// generation round to 0 (where a handle kept from the entry's first opening would name the next
// file): a retired entry is never taken again and no handle names it. The table thus loses an
// entry per 2^19 openings of it, which leaves room for more than 1.5e9 openings in all.
constexpr int kFileHandleIndexBits = 12;
constexpr uint32_t kFileHandleGenerations = 1u << (31 - kFileHandleIndexBits);
static_assert (kOpenFileTableSize <= (1 << kFileHandleIndexBits), "every index fits its bits");
// The handle word of a retired entry (never free, no stream) and its generation, which no handle
// carries.
constexpr uint64_t kRetiredFileEntry = ~uint64_t { 0 };
constexpr uint32_t kRetiredFileGeneration = kFileHandleGenerations;

// The open-file table and its lock.
struct OpenFileTableState
{
    std::mutex lock;
    OpenFileEntry table[kOpenFileTableSize];
};
extern OpenFileEntry (&OpenFileTable)[kOpenFileTableSize];
std::mutex& OpenFileTableLock();

// An open folder listing.
struct DirStream
{
    void* findState = nullptr; // the side's find state
    bool isRemote = false;
    std::string name; // the current entry's name
};

// Every operation below: Thread: any. File work is serialised by FileLock; a handle may be used
// on another thread than the one that opened it, one thread at a time, and may be closed by
// another thread meanwhile (the other thread's operation then fails).
bool IsRemotePath (const char* path);
bool IsRemotePath (const std::string& path);

// The table entry of a handle that names an open file (its opening still open), else -1.
int FileHandleIndex (FileHandle h);
// True when the handle names an open local file (an open device file, or none: false).
bool FileHandleIsLocal (FileHandle h);

// A closed handle, or one of an earlier opening of its entry, names no file: every operation on
// it fails as for any invalid handle (0, -1, or nothing done).
FileHandle FileOpen (const char* path, int flags);
int FileClose (FileHandle h);
// The device's own number of an open device file, else -1 (a local file, or a handle that names no
// file). A job keeps it before the close of a file that it may have to close again: a close that the
// device left unanswered frees the handle here but may leave the file open on the device.
int FileDeviceHandle (FileHandle h);
// Closes a device file by the device's own number (FileDeviceHandle): the device's result, or -1
// while the link is down (nothing sent).
int FileCloseOnDevice (int deviceHandle);
int FileRead (FileHandle h, void* buffer, int count);
int FileWrite (FileHandle h, const void* data, int count);
// The new position (local), the device's answer (device), or -1.
int64_t FileSeek (FileHandle h, int64_t offset, int whence);
int FileStatHandle (FileHandle h, FileStatRecord& record);
// Pushes a local file's written bytes to the disk (0, or -1 when that failed); 0 for a device file,
// whose writes the device has acknowledged. -1 for a handle that names no file.
int FileFlush (FileHandle h);
int FileStat (const char* path, FileStatRecord& record);
int FileRemove (const char* path);
// Renaming onto an existing file fails (local and device alike).
int FileRename (const char* oldPath, const char* newPath);
// Replaces the file `target` by the complete file `complete`, so that `target` names the old file
// or the new one whole, never a part of either. A local file is replaced in one step. The device
// renames only onto a free name: `target` first moves to `backup` (a backup left from before is
// removed first), `complete` takes the name `target` and the backup is removed; when that second
// rename fails the backup takes the name `target` again. A `target` that does not exist yet is
// renamed onto directly. False on failure, with `complete` removed and `target` as it was (except
// on a device that stops answering between the two renames, which leaves the old file under
// `backup` and the new one under `complete`).
bool FileReplaceWhole (const std::string& complete, const std::string& target, const std::string& backup);
// Finishes what such a replacement that stopped between its two renames left: while `target` is
// missing and `backup` exists, the backup (the old file, whole) takes the name `target` again.
// True when it did. FileReplaceWhole does this first on the device, so the next replacement of a
// file left so puts it right and leaves no backup behind. (The project file's saves say in
// model/files/project_file.h which states a cut leaves and what puts each right.)
bool FileRestoreReplaced (const std::string& target, const std::string& backup);
int FileMakeDir (const char* path);
int FileMakeDirTree (const char* path);
int FileRemoveDir (const char* path);
FileHandle FileRecreate (const char* path);
int FileCopy (const char* source, const char* destination);

DirStream* DirOpen (const char* path);
// The next entry's name ("." and ".." included on the local side), or nullptr at the end.
const char* DirRead (DirStream* stream);
void DirClose (DirStream* stream);

// Whether a folder listing of the path opens (the system's existence probe for folders).
bool FolderExists (const char* path);

// Free space of the path's volume in KB: the device's signed answer (-1 on a time-out, or for a
// device path that is too long), or the local bytes available to the caller divided by 1024 (0
// when the query fails); -1 for no path.
int64_t FreeSpaceKB (const char* path);

// std::string overloads of the path operations most callers use.
inline FileHandle FileOpen (const std::string& path, int flags)
{
    return FileOpen (path.c_str(), flags);
}
inline int FileStat (const std::string& path, FileStatRecord& r)
{
    return FileStat (path.c_str(), r);
}
inline int FileRemove (const std::string& path)
{
    return FileRemove (path.c_str());
}
inline int FileRename (const std::string& a, const std::string& b)
{
    return FileRename (a.c_str(), b.c_str());
}
inline int FileMakeDirTree (const std::string& path)
{
    return FileMakeDirTree (path.c_str());
}
inline bool FolderExists (const std::string& path)
{
    return FolderExists (path.c_str());
}

} // namespace mirra
