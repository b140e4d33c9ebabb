#pragma once

// The device half of every file-facade operation: which remote-file-system request it sends, with
// which argument, length field and payload, which wait it uses, and how the reply becomes the
// facade's result. Each operation runs inside one FileLock level held by its caller (the facade),
// so exactly one request is in flight in the whole process. Paths are sent whole, prefix included.

#include "link/files/file_facade.h"
#include "link/rfs/remote_files.h"
#include "link/rfs/rfs_transport.h"

#include <cstdint>
#include <string>

namespace mirra
{

// Reads go in pieces of at most this many bytes; writes in blocks of it, each block in frames of
// at most kRfsMaxWriteFrame bytes with one status per block.
constexpr int kRfsPieceSize = 0x55000;
// A read piece of this many bytes or more carries the large-read flag.
constexpr int kRfsLargeReadMin = 1024;

// The data of RFS_REQ_STAT_PATH and RFS_REQ_STAT_HANDLE (little-endian), received into 32 bytes.
struct RfsStatRecord
{
    uint32_t mode = 0; // a folder when (mode & 0xF000) == 0x4000
    uint32_t size = 0;
};
constexpr size_t kRfsStatAreaSize = 32;

// One open remote listing: the device's find handle, then the record of the last find-next: six
// bytes the system does not read, then the entry's name (NUL-terminated).
constexpr size_t kRfsFindRecordSize = 264;
constexpr size_t kRfsFindNameOffset = 6;
struct RfsFindEntry
{
    uint32_t findHandle = 0;
    uint8_t record[kRfsFindRecordSize] {};
};
static_assert (sizeof (RfsFindEntry) == 268, "a find entry is the handle and the 264-byte record");

// The rename payload: two fields of 200 bytes.
constexpr size_t kRfsRenameFieldSize = 200;

// The device handle (0 or more), or a negative result; nothing is sent while the link is down.
int RfsOpen (CRFS& rfs, const char* path, int flags);
int RfsClose (CRFS& rfs, int handle);
// Bytes read; a negative device result; stops early on a 0 or short piece.
int RfsRead (CRFS& rfs, int handle, void* buffer, int count);
// Bytes accepted; a negative device result; stops early on a 0 or short block.
int RfsFileWrite (CRFS& rfs, int handle, const void* data, int count);
// whence 1: 0 when the device's answer equals the offset, else -1; whence 0 and 2: the answer.
int64_t RfsSeek (CRFS& rfs, int handle, int32_t offset, int whence);
// true with mode and size when found; the record is untouched otherwise.
bool RfsStatPath (CRFS& rfs, const char* path, FileStatRecord& record);
// The result (0 or more with the record filled).
int RfsStatHandle (CRFS& rfs, int handle, FileStatRecord& record);
// A new entry, or nullptr when no listing opens (result 0, a negative result or a time-out).
RfsFindEntry* RfsFindFirst (CRFS& rfs, const char* path);
// 1 with the entry's name, else 0. Names that could leave their folder when joined to a path
// (empty, holding a separator, "." or "..") are passed over.
int RfsFindNext (CRFS& rfs, RfsFindEntry* entry, std::string& name);
// Sends the find-close, frees the entry, returns the result.
int RfsFindClose (CRFS& rfs, RfsFindEntry* entry);
// 1 when a listing of the path opens.
int RfsPathExists (CRFS& rfs, const char* path);
// The result; -1 without sending when either path does not fit its 200-byte field.
int RfsRename (CRFS& rfs, const char* oldPath, const char* newPath);
int RfsRemove (CRFS& rfs, const char* path);
int RfsMakeDir (CRFS& rfs, const char* path);
int RfsRemoveDir (CRFS& rfs, const char* path);
// Signed KB (-1 on a time-out); long waits.
int64_t RfsFreeSpaceKB (CRFS& rfs, const char* path);
int64_t RfsFolderSizeKB (CRFS& rfs, const char* path);

// The facade's device half over an engine.
class RfsRemoteFiles : public RemoteFiles
{
public:
    explicit RfsRemoteFiles (CRFS& engine) : rfs (engine) {}

    int open (const char* path, int flags) override { return RfsOpen (rfs, path, flags); }
    int close (int h) override { return RfsClose (rfs, h); }
    int read (int h, void* buffer, int count) override { return RfsRead (rfs, h, buffer, count); }
    int write (int h, const void* data, int count) override { return RfsFileWrite (rfs, h, data, count); }
    int64_t seek (int h, int64_t offset, int whence) override { return RfsSeek (rfs, h, (int32_t) offset, whence); }
    int statHandle (int h, FileStatRecord& record) override { return RfsStatHandle (rfs, h, record); }
    bool statPath (const char* path, FileStatRecord& record) override { return RfsStatPath (rfs, path, record); }
    int remove (const char* path) override { return RfsRemove (rfs, path); }
    int rename (const char* a, const char* b) override { return RfsRename (rfs, a, b); }
    int makeDir (const char* path) override { return RfsMakeDir (rfs, path); }
    int removeDir (const char* path) override { return RfsRemoveDir (rfs, path); }
    void* findFirst (const char* path) override { return RfsFindFirst (rfs, path); }
    int findNext (void* entry, std::string& name) override
    {
        return RfsFindNext (rfs, static_cast<RfsFindEntry*> (entry), name);
    }
    int findClose (void* entry) override { return RfsFindClose (rfs, static_cast<RfsFindEntry*> (entry)); }
    int64_t freeSpaceKB (const char* path) override { return RfsFreeSpaceKB (rfs, path); }
    int64_t folderSizeKB (const char* path) override { return RfsFolderSizeKB (rfs, path); }

private:
    CRFS& rfs;
};

// The link's remote-file-system objects: the endpoint, the facade's device half over it, and
// the lock around each write block.
struct RfsObjects
{
    CRFSServ endpoint;
    RfsRemoteFiles remote { endpoint };
    std::mutex writeLock;
};

// The device half over the link's endpoint (GetRfsServ).
RfsRemoteFiles& GetRfsRemoteFiles();

// Puts the remote file system on the link: links the endpoint into the IPC client list (again
// after every IpcListenerReset) and installs its facade half.
void RfsAttachToLink();

} // namespace mirra
