#include "link/rfs/rfs_operations.h"

#include "link/device/link_flags.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace mirra
{

namespace
{
uint32_t le32 (const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

// Stages a path (with its NUL when asked) in the request buffer; false when it does not fit.
bool stagePath (CRFS& rfs, const char* path, bool withNul, size_t& size)
{
    if (path == nullptr)
        return false;
    const size_t n = std::strlen (path);
    size = n + (withNul ? 1 : 0);
    if (size > kRfsRequestBufferSize)
        return false;
    std::memcpy (rfs.RequestBuffer(), path, n);
    if (withNul)
        rfs.RequestBuffer()[n] = 0;
    return true;
}

// A path request with the path and its NUL as payload and its byte length + 1 as length field
// (the byte length of the UTF-8 text, which is what the system's paths are), answered by a status.
int pathRequest (CRFS& rfs, uint8_t code, const char* path, bool longWait = false)
{
    size_t size = 0;
    if (! stagePath (rfs, path, true, size))
        return -1;
    if (rfs.RfsSendCommand (code, 0, (uint32_t) size, rfs.RequestBuffer(), size, false, false) != 0)
        return -1;
    longWait ? rfs.RfsWaitStatusLong() : rfs.RfsWaitStatus();
    return rfs.result.load();
}

void fromStatRecord (const uint8_t* area, FileStatRecord& record)
{
    const uint32_t mode = le32 (area);
    record.mode = (mode & 0xF000) == 0x4000 ? kFileModeFolder : 0;
    record.size = record.mode == kFileModeFolder ? 0 : (uint64_t) le32 (area + 4);
}

constexpr int kRfsMaxSkippedNames = 4096;

bool unsafeListedName (const std::string& name)
{
    return name.empty() || name == "." || name == ".." || name.find_first_of ("/\\") != std::string::npos;
}
} // namespace

int RfsOpen (CRFS& rfs, const char* path, int flags)
{
    if (GetLinkFlags().linkUp.load() != 1)
        return -1;
    size_t size = 0;
    if (! stagePath (rfs, path, true, size))
        return -1;
    if (rfs.RfsSendCommand (RFS_REQ_OPEN, (uint32_t) flags, (uint32_t) size, rfs.RequestBuffer(), size, false, false)
        != 0)
        return -1;
    rfs.RfsWaitStatus();
    return rfs.result.load();
}

int RfsClose (CRFS& rfs, int handle)
{
    if (handle < 0)
        return -1;
    rfs.RfsSendCommand (RFS_REQ_CLOSE, (uint32_t) handle, 0, nullptr, 0, false, false);
    rfs.RfsWaitStatus();
    return rfs.result.load();
}

int RfsRead (CRFS& rfs, int handle, void* buffer, int count)
{
    if (handle < 0 || buffer == nullptr || count <= 0)
        return 0;
    auto* place = static_cast<uint8_t*> (buffer);
    int sum = 0;
    while (count > 0)
    {
        const int piece = std::min (count, kRfsPieceSize);
        int got = 0;
        {
            // A piece holds the line for seconds at the device's rate (0x55000 bytes: about 3.8 s),
            // and the device answers a keep-alive only after it: the keep-alive waits for the
            // piece, as it does for a write block, instead of counting the piece's time as silence.
            const std::lock_guard<std::mutex> guard (RfsWriteLock());
            rfs.RfsSendCommand (RFS_REQ_READ, (uint32_t) handle, (uint32_t) piece, nullptr, 0, false,
                                piece >= kRfsLargeReadMin);
            rfs.RfsWaitData (place, (size_t) piece);
            got = rfs.result.load();
        }
        if (got < 0)
            return got;
        if (got == 0)
            break;
        sum += got;
        // A short piece ends the read where its bytes end: nothing after it is left as a hole.
        if (got < piece)
            break;
        count -= piece;
        place += piece;
    }
    return sum;
}

int RfsFileWrite (CRFS& rfs, int handle, const void* data, int count)
{
    if (handle < 0 || data == nullptr || count < 1)
        return 0;
    const auto* place = static_cast<const uint8_t*> (data);
    int sum = 0;
    while (count > 0)
    {
        const int block = std::min (count, kRfsPieceSize);
        int got = 0;
        {
            const std::lock_guard<std::mutex> guard (RfsWriteLock());
            int sent = 0;
            bool ok = true;
            while (sent < block && ok)
            {
                const int frame = std::min (block - sent, (int) kRfsMaxWriteFrame);
                const bool last = sent + frame >= block;
                ok = rfs.RfsSendCommand (RFS_REQ_WRITE, (uint32_t) handle, (uint32_t) frame, place + sent,
                                         (size_t) frame, last, false)
                    == 0;
                sent += frame;
            }
            rfs.RfsWaitStatus();
            got = rfs.result.load();
        }
        if (got < 0)
            return got;
        // The device accepts at most what it was sent; more is a broken answer.
        if (got > block)
            return -1;
        if (got == 0)
            break;
        sum += got;
        // A block the device took only part of ends the write at what it took: the rest of the
        // block is neither skipped nor followed by the next block.
        if (got < block)
            break;
        count -= block;
        place += block;
    }
    return sum;
}

int64_t RfsSeek (CRFS& rfs, int handle, int32_t offset, int whence)
{
    if (handle < 0)
        return -1;
    const uint8_t w = (uint8_t) whence;
    rfs.RfsSendCommand (RFS_REQ_SEEK, (uint32_t) handle, (uint32_t) offset, &w, 1, false, false);
    rfs.RfsWaitStatus();
    const int32_t r = rfs.result.load();
    if (whence == 1)
        return r == offset ? 0 : -1;
    return r;
}

bool RfsStatPath (CRFS& rfs, const char* path, FileStatRecord& record)
{
    size_t size = 0;
    if (! stagePath (rfs, path, true, size))
        return false;
    rfs.RfsSendCommand (RFS_REQ_STAT_PATH, 0, (uint32_t) size, rfs.RequestBuffer(), size, false, false);
    uint8_t area[kRfsStatAreaSize] {};
    rfs.RfsWaitRecord (area, sizeof area);
    if (rfs.result.load() < 0)
        return false;
    fromStatRecord (area, record);
    return true;
}

int RfsStatHandle (CRFS& rfs, int handle, FileStatRecord& record)
{
    if (handle < 0)
        return -1;
    rfs.RfsSendCommand (RFS_REQ_STAT_HANDLE, (uint32_t) handle, 0, nullptr, 0, false, false);
    uint8_t area[kRfsStatAreaSize] {};
    rfs.RfsWaitRecord (area, sizeof area);
    const int r = rfs.result.load();
    if (r >= 0)
        fromStatRecord (area, record);
    return r;
}

RfsFindEntry* RfsFindFirst (CRFS& rfs, const char* path)
{
    size_t size = 0;
    if (! stagePath (rfs, path, false, size))
        return nullptr;
    rfs.RfsSendCommand (RFS_REQ_FIND_FIRST, 0, (uint32_t) size, rfs.RequestBuffer(), size, false, false);
    rfs.RfsWaitStatus();
    const int r = rfs.result.load();
    // 0 is no listing; so is a negative result, a time-out included (it must not read as "exists").
    if (r <= 0)
        return nullptr;
    auto* entry = new (std::nothrow) RfsFindEntry;
    if (entry != nullptr)
        entry->findHandle = (uint32_t) r;
    return entry;
}

int RfsFindNext (CRFS& rfs, RfsFindEntry* entry, std::string& name)
{
    if (entry == nullptr)
        return 0;
    // A device that lists nothing but unusable names cannot keep the caller here for ever.
    for (int skipped = 0; skipped < kRfsMaxSkippedNames; ++skipped)
    {
        rfs.RfsSendCommand (RFS_REQ_FIND_NEXT, entry->findHandle, 0, nullptr, 0, false, false);
        std::memset (entry->record, 0, sizeof entry->record);
        rfs.RfsWaitRecord (entry->record, sizeof entry->record);
        if (rfs.result.load() < 1)
            return 0;
        // The name ends at its NUL or at the end of the record, whichever comes first.
        const auto* start = reinterpret_cast<const char*> (entry->record + kRfsFindNameOffset);
        const size_t room = kRfsFindRecordSize - kRfsFindNameOffset;
        std::string got (start, strnlen (start, room));
        if (unsafeListedName (got))
            continue;
        name = std::move (got);
        return 1;
    }
    return 0;
}

int RfsFindClose (CRFS& rfs, RfsFindEntry* entry)
{
    if (entry == nullptr)
        return 0;
    const uint32_t handle = entry->findHandle;
    delete entry;
    rfs.RfsSendCommand (RFS_REQ_FIND_CLOSE, handle, 0, nullptr, 0, false, false);
    rfs.RfsWaitStatus();
    return rfs.result.load();
}

int RfsPathExists (CRFS& rfs, const char* path)
{
    RfsFindEntry* entry = RfsFindFirst (rfs, path);
    if (entry == nullptr)
        return 0;
    RfsFindClose (rfs, entry);
    return 1;
}

int RfsRename (CRFS& rfs, const char* oldPath, const char* newPath)
{
    if (oldPath == nullptr || newPath == nullptr)
        return -1;
    const size_t a = std::strlen (oldPath), b = std::strlen (newPath);
    // A cut path would name another file: a path that does not fit its field is refused.
    if (a >= kRfsRenameFieldSize || b >= kRfsRenameFieldSize)
        return -1;
    std::unique_ptr<uint8_t[]> block (new (std::nothrow) uint8_t[2 * kRfsRenameFieldSize]);
    if (block == nullptr)
        return -3;
    std::memset (block.get(), 0, 2 * kRfsRenameFieldSize);
    std::memcpy (block.get(), oldPath, a);
    std::memcpy (block.get() + kRfsRenameFieldSize, newPath, b);
    std::memcpy (rfs.RequestBuffer(), block.get(), 2 * kRfsRenameFieldSize);
    block.reset();
    rfs.RfsSendCommand (RFS_REQ_RENAME, 0, (uint32_t) (2 * kRfsRenameFieldSize), rfs.RequestBuffer(),
                        2 * kRfsRenameFieldSize, false, false);
    rfs.RfsWaitStatus();
    return rfs.result.load();
}

int RfsRemove (CRFS& rfs, const char* path)
{
    return pathRequest (rfs, RFS_REQ_REMOVE, path);
}

int RfsMakeDir (CRFS& rfs, const char* path)
{
    return pathRequest (rfs, RFS_REQ_MKDIR, path);
}

int RfsRemoveDir (CRFS& rfs, const char* path)
{
    return pathRequest (rfs, RFS_REQ_RMDIR, path);
}

int64_t RfsFreeSpaceKB (CRFS& rfs, const char* path)
{
    return pathRequest (rfs, RFS_REQ_FREE_SPACE, path, true);
}

int64_t RfsFolderSizeKB (CRFS& rfs, const char* path)
{
    return pathRequest (rfs, RFS_REQ_FOLDER_SIZE, path, true);
}

void RfsAttachToLink()
{
    IpcListenerAdd (GetRfsServ());
    SetRemoteFiles (&GetRfsRemoteFiles());
}

} // namespace mirra
