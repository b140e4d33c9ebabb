#include "link/files/file_facade.h"

#include "link/device/link_flags.h"
#include "platform/local_file.h"
#include "link/rfs/remote_files.h"

#include <cstring>
#include <memory>
#include <vector>

namespace mirra
{

// ---------------------------------------------------------------------------------------------
// Routing

const char* LocalStreamModeForFlags (int flags)
{
    switch (flags)
    {
        case kFileOpenRead: return "rb";
        case kFileOpenWrite: return "wb";
        case kFileOpenReadWrite: return "r+b";
        case kFileOpenAppendCreate: return "ab";
        case kFileOpenWriteCreateTruncate: return "wb";
        case kFileOpenReadWriteCreateTruncate: return "w+b";
        default: return nullptr;
    }
}

bool IsRemotePath (const char* path)
{
    return path != nullptr && std::strncmp (path, kRemotePrefix, kRemotePrefixLength) == 0;
}

bool IsRemotePath (const std::string& path)
{
    return path.compare (0, kRemotePrefixLength, kRemotePrefix) == 0;
}

namespace
{
// A device path that fits the request buffer.
bool remotePathFits (const char* path)
{
    return std::strlen (path) <= kRemoteMaxPathLength;
}

// The entry a handle names, when it names an open file of a usable side. Under FileLock: a close
// frees entries under the same lock, so what this finds stays open until the caller leaves it.
struct Resolved
{
    bool ok = false;
    bool remote = false;
    FILE* stream = nullptr;
    int deviceHandle = -1;
};

Resolved resolve (FileHandle h)
{
    jassert (FileLock().heldByCaller());
    Resolved r;
    const int index = FileHandleIndex (h);
    if (index < 0)
        return r;
    const uint64_t stored = OpenFileTable[index].handle.load();
    if (stored == 0)
        return r;
    if (OpenFileTable[index].isRemote.load() != 0)
    {
        const auto device = (int32_t) (uint32_t) (stored - 1);
        if (device < 0)
            return r;
        r.remote = true;
        r.deviceHandle = device;
    }
    else
    {
        r.stream = reinterpret_cast<FILE*> ((uintptr_t) stored);
    }
    r.ok = true;
    return r;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Handle operations

int FileHandleIndex (FileHandle h)
{
    if (h < 0)
        return -1;
    const int index = h & ((1 << kFileHandleIndexBits) - 1);
    if (index >= kOpenFileTableSize)
        return -1;
    const auto& entry = OpenFileTable[index];
    if (entry.handle.load() == 0 || entry.generation.load() != (uint32_t) h >> kFileHandleIndexBits)
        return -1;
    return index;
}

bool FileHandleIsLocal (FileHandle h)
{
    const int index = FileHandleIndex (h);
    return index >= 0 && OpenFileTable[index].isRemote.load() == 0;
}

FileHandle FileOpen (const char* path, int flags)
{
    if (path == nullptr)
        return -1;

    std::lock_guard<std::mutex> tableLock (OpenFileTableLock());

    int index = -1;
    for (int i = 0; i < kOpenFileTableSize; ++i)
        if (OpenFileTable[i].handle.load() == 0)
        {
            index = i;
            break;
        }
    if (index < 0)
        return -1;

    uint64_t stored = 0;
    uint8_t remote = 0;
    if (IsRemotePath (path))
    {
        if (! remotePathFits (path))
            return -1;
        FileLockLevel level;
        if (GetLinkFlags().linkUp.load() != 0)
        {
            const int device = GetRemoteFiles().open (path, flags);
            if (device >= 0)
                stored = (uint64_t) (uint32_t) device + 1;
        }
        remote = 1;
    }
    else
    {
        const char* mode = LocalStreamModeForFlags (flags);
        if (mode == nullptr)
            return -1;
        stored = (uint64_t) (uintptr_t) LocalFileOpen (path, mode);
    }

    if (stored == 0)
        return -1;
    // A free entry's generation changes only in FileClose, before the entry is freed.
    auto& entry = OpenFileTable[index];
    const uint32_t generation = entry.generation.load();
    entry.isRemote.store (remote);
    entry.handle.store (stored);
    return index | (int) (generation << kFileHandleIndexBits);
}

int FileClose (FileHandle h)
{
    const FileLockLevel level;
    const Resolved r = resolve (h);
    if (! r.ok)
        return 0; // a second close of the same handle is harmless
    // From here on every handle of this opening names no file, and the entry is free for the
    // next FileOpen (which never takes an entry in use, and stores the isRemote byte before the
    // handle, so a stale byte is never seen with a used entry).
    auto& entry = OpenFileTable[FileHandleIndex (h)];
    const uint32_t next = entry.generation.load() + 1;
    if (next < kFileHandleGenerations)
    {
        entry.generation.store (next);
        entry.handle.store (0);
    }
    else
    {
        // The entry's generations are used up: it is retired, so no later opening reuses a
        // handle of an earlier one.
        entry.generation.store (kRetiredFileGeneration);
        entry.handle.store (kRetiredFileEntry);
    }
    if (r.remote)
        GetRemoteFiles().close (r.deviceHandle);
    else
        LocalFileClose (r.stream);
    return 0;
}

int FileDeviceHandle (FileHandle h)
{
    const FileLockLevel level;
    const Resolved r = resolve (h);
    return r.ok && r.remote ? r.deviceHandle : -1;
}

int FileCloseOnDevice (int deviceHandle)
{
    if (deviceHandle < 0)
        return -1;
    const FileLockLevel level;
    if (GetLinkFlags().linkUp.load() != 1)
        return -1;
    return GetRemoteFiles().close (deviceHandle);
}

int FileRead (FileHandle h, void* buffer, int count)
{
    const FileLockLevel level;
    const Resolved r = resolve (h);
    if (! r.ok || buffer == nullptr || count <= 0)
        return 0;
    if (r.remote)
        return GetRemoteFiles().read (r.deviceHandle, buffer, count);
    return LocalFileRead (r.stream, buffer, count);
}

int FileWrite (FileHandle h, const void* data, int count)
{
    const FileLockLevel level;
    const Resolved r = resolve (h);
    if (! r.ok || data == nullptr || count <= 0)
        return 0;
    if (r.remote)
        return GetRemoteFiles().write (r.deviceHandle, data, count);
    return LocalFileWrite (r.stream, data, count);
}

int64_t FileSeek (FileHandle h, int64_t offset, int whence)
{
    const FileLockLevel level;
    const Resolved r = resolve (h);
    if (! r.ok || whence < 0 || whence > 2)
        return -1;
    if (r.remote)
    {
        // The device takes a signed 32-bit offset.
        if (offset < INT32_MIN || offset > INT32_MAX)
            return -1;
        return GetRemoteFiles().seek (r.deviceHandle, offset, whence);
    }
    return LocalFileSeek (r.stream, offset, whence);
}

int FileStatHandle (FileHandle h, FileStatRecord& record)
{
    const FileLockLevel level;
    const Resolved r = resolve (h);
    if (! r.ok)
        return 0;
    if (r.remote)
    {
        // A failed request leaves a zero record rather than stale values.
        FileStatRecord got;
        if (GetRemoteFiles().statHandle (r.deviceHandle, got) < 0)
            got = FileStatRecord {};
        record = got;
        return 0;
    }
    LocalFileLength (r.stream, record);
    return 0;
}

int FileFlush (FileHandle h)
{
    const FileLockLevel level;
    const Resolved r = resolve (h);
    if (! r.ok)
        return -1;
    return r.remote ? 0 : LocalFileSync (r.stream);
}

// ---------------------------------------------------------------------------------------------
// Path operations

int FileStat (const char* path, FileStatRecord& record)
{
    if (path == nullptr)
        return 0;
    FileLockLevel level;
    if (IsRemotePath (path))
    {
        if (! remotePathFits (path))
            return 0;
        FileStatRecord got;
        if (! GetRemoteFiles().statPath (path, got))
            return 0;
        record = got;
        return 1;
    }
    return LocalStat (path, record);
}

int FileRemove (const char* path)
{
    if (path == nullptr)
        return -1;
    if (IsRemotePath (path))
    {
        if (! remotePathFits (path))
            return -1;
        FileLockLevel level;
        return GetRemoteFiles().remove (path);
    }
    return LocalUnlink (path);
}

int FileRename (const char* oldPath, const char* newPath)
{
    if (oldPath == nullptr || newPath == nullptr)
        return -1;
    const bool remote = IsRemotePath (oldPath);
    if (remote != IsRemotePath (newPath))
        return -1; // a rename cannot move a file between the device and the disk
    if (remote)
    {
        // Each rename field holds 199 characters; a cut path would rename another file.
        if (std::strlen (oldPath) > kRemoteMaxRenamePathLength || std::strlen (newPath) > kRemoteMaxRenamePathLength)
            return -1;
        FileLockLevel level;
        return GetRemoteFiles().rename (oldPath, newPath);
    }
    return LocalRename (oldPath, newPath);
}

bool FileReplaceWhole (const std::string& complete, const std::string& target, const std::string& backup)
{
    if (IsRemotePath (complete) != IsRemotePath (target))
    {
        FileRemove (complete);
        return false;
    }
    if (! IsRemotePath (target))
    {
        if (LocalRenameReplace (complete.c_str(), target.c_str()) == 0)
            return true;
        FileRemove (complete);
        return false;
    }
    FileRestoreReplaced (target, backup);
    FileStatRecord st;
    const bool hadTarget = FileStat (target, st) == 1;
    if (hadTarget)
    {
        FileRemove (backup);
        if (FileRename (target, backup) != 0)
        {
            FileRemove (complete);
            return false;
        }
    }
    if (FileRename (complete, target) != 0)
    {
        if (hadTarget)
            FileRename (backup, target);
        FileRemove (complete);
        return false;
    }
    if (hadTarget)
        FileRemove (backup);
    return true;
}

bool FileRestoreReplaced (const std::string& target, const std::string& backup)
{
    FileStatRecord st;
    if (FileStat (target, st) == 1 || FileStat (backup, st) != 1)
        return false;
    return FileRename (backup, target) == 0;
}

bool FolderExists (const char* path)
{
    DirStream* d = DirOpen (path);
    if (d == nullptr)
        return false;
    DirClose (d);
    return true;
}

int FileMakeDir (const char* path)
{
    if (path == nullptr)
        return -1;
    if (! FolderExists (path))
    {
        if (IsRemotePath (path))
        {
            if (! remotePathFits (path))
                return -1;
            FileLockLevel level;
            if (GetRemoteFiles().makeDir (path) < 0)
                return -1;
        }
        else if (LocalMkdir (path) < 0)
        {
            return -1;
        }
    }
    return FolderExists (path) ? 1 : -1;
}

int FileMakeDirTree (const char* path)
{
    if (path == nullptr)
        return 0;
    const bool remote = IsRemotePath (path);
    const size_t limit = remote ? kRemoteMaxPathLength : kLocalMaxPathLength;
    if (std::strlen (path) > limit)
        return 0;

    // Walk up to the first folder that exists, then create the missing ones downwards. Done in a
    // loop, not by recursion, so a long device path cannot exhaust a small thread stack.
    std::vector<std::string> missing;
    std::string current = path;
    while (! FolderExists (current.c_str()))
    {
        missing.push_back (current);
        // The local side treats both separators alike; the device gets the parent its own
        // paths are cut at: the last '/', or the last '\\' when there is no '/'.
        auto cut = current.find_last_of (remote ? "/" : "/\\");
        if (cut == std::string::npos && remote)
            cut = current.find_last_of ('\\');
        if (cut == std::string::npos)
            return 0;
        // The parent of "/x" is the root itself.
        std::string parent = cut == 0 ? current.substr (0, 1) : current.substr (0, cut);
        if (parent == current)
            return 0;
        // Above the remote prefix a path is local: a device tree is never made on the disk.
        if (remote && ! IsRemotePath (parent))
            return 0;
        current = std::move (parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (FileMakeDir (it->c_str()) < 1)
            return 0;
    return 1;
}

int FileRemoveDir (const char* path)
{
    if (path == nullptr || ! FolderExists (path))
        return 0;
    if (IsRemotePath (path))
    {
        FileLockLevel level;
        return GetRemoteFiles().removeDir (path);
    }
    return LocalRmdir (path);
}

FileHandle FileRecreate (const char* path)
{
    FileRemove (path);
    return FileOpen (path, kFileOpenWriteCreateTruncate);
}

// ---------------------------------------------------------------------------------------------
// Free space

int64_t FreeSpaceKB (const char* path)
{
    if (path == nullptr)
        return -1;
    if (IsRemotePath (path))
    {
        if (! remotePathFits (path))
            return -1;
        FileLockLevel level;
        return GetRemoteFiles().freeSpaceKB (path);
    }
    const uint64_t kb = LocalFreeSpaceBytes (path) / 1024;
    return kb > (uint64_t) INT64_MAX ? INT64_MAX : (int64_t) kb;
}

// ---------------------------------------------------------------------------------------------
// FileCopy

int FileCopy (const char* source, const char* destination)
{
    constexpr int kPiece = 0x80000;
    if (source == nullptr || destination == nullptr)
        return -1;

    // A failed query (negative) is no room at all.
    const int64_t freeKB = FreeSpaceKB (destination);

    const FileHandle in = FileOpen (source, kFileOpenRead);
    if (in < 0)
        return -1;
    FileStatRecord st;
    FileStatHandle (in, st);
    if (freeKB < 0 || (st.size >> 10) >= (uint64_t) freeKB)
    {
        FileClose (in);
        return -1;
    }

    const FileHandle probe = FileOpen (destination, kFileOpenRead);
    if (probe >= 0)
    {
        FileClose (probe);
        FileRemove (destination);
    }
    FileRemove (destination);
    const FileHandle out = FileOpen (destination, kFileOpenWriteCreateTruncate);
    if (out < 0)
    {
        FileClose (in);
        return -1;
    }

    FileSeek (in, 0, 0);
    // One buffer per call: copies on different threads never share it.
    std::unique_ptr<char[]> buffer (new (std::nothrow) char[kPiece]);
    bool ok = buffer != nullptr;
    while (ok)
    {
        const int got = FileRead (in, buffer.get(), kPiece);
        if (got < 0)
        {
            ok = false; // a read error is a failure, not the end of the file
            break;
        }
        if (got == 0)
            break;
        if (FileWrite (out, buffer.get(), got) != got)
            ok = false;
        if (got < kPiece)
            break;
    }
    // The tail of the copy may still sit in the stream's buffer: a full disk shows only here.
    if (ok && FileFlush (out) != 0)
        ok = false;

    FileClose (in);
    FileClose (out);
    if (! ok)
    {
        FileRemove (destination);
        return -1;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Listings

DirStream* DirOpen (const char* path)
{
    if (path == nullptr)
        return nullptr;
    void* state = nullptr;
    const bool remote = IsRemotePath (path);
    if (remote)
    {
        if (! remotePathFits (path))
            return nullptr;
        FileLockLevel level;
        state = GetRemoteFiles().findFirst (path);
    }
    else
    {
        state = LocalFindFirst (path);
    }
    if (state == nullptr)
        return nullptr;
    auto* stream = new DirStream;
    stream->findState = state;
    stream->isRemote = remote;
    return stream;
}

const char* DirRead (DirStream* stream)
{
    if (stream == nullptr || stream->findState == nullptr)
        return nullptr;
    std::string name;
    int got = 0;
    if (stream->isRemote)
    {
        FileLockLevel level;
        got = GetRemoteFiles().findNext (stream->findState, name);
    }
    else
    {
        got = LocalFindNext (static_cast<LocalFindState*> (stream->findState), name);
    }
    if (got < 1)
        return nullptr;
    stream->name = std::move (name);
    return stream->name.c_str();
}

void DirClose (DirStream* stream)
{
    if (stream == nullptr)
        return;
    if (stream->isRemote)
    {
        FileLockLevel level;
        GetRemoteFiles().findClose (stream->findState);
    }
    else
    {
        LocalFindClose (static_cast<LocalFindState*> (stream->findState));
    }
    delete stream;
}

} // namespace mirra
