#pragma once

// The device half of the file facade: the remote-file-system requests that serve a path beginning
// with the remote prefix. The facade calls only this interface. The installed default answers
// every request with the failure a request that meets no device gets (-1, no listing, not found),
// so until the remote file system is installed every device path fails cleanly.
//
// Every call is made with one FileLock level held by the facade. Paths arrive whole, prefix
// included, and never longer than the limits below.

#include "link/files/file_types.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace mirra
{

// Longest device path the request buffer takes (20480 bytes with the NUL).
constexpr size_t kRemoteMaxPathLength = 20479;
// Longest path of each of the two rename fields (200 bytes with the NUL).
constexpr size_t kRemoteMaxRenamePathLength = 199;

class RemoteFiles
{
public:
    virtual ~RemoteFiles() = default;

    // A device handle (0 or more), or a negative result. Flags travel unchanged.
    virtual int open (const char* path, int flags);
    virtual int close (int deviceHandle);
    // Bytes read, 0 at the end, or a negative device result. count > 0.
    virtual int read (int deviceHandle, void* buffer, int count);
    // Bytes accepted, or a negative device result. count > 0.
    virtual int write (int deviceHandle, const void* data, int count);
    virtual int64_t seek (int deviceHandle, int64_t offset, int whence);
    // 0 or more when the record was filled.
    virtual int statHandle (int deviceHandle, FileStatRecord& record);
    // true when the path was found; the record is untouched otherwise.
    virtual bool statPath (const char* path, FileStatRecord& record);
    virtual int remove (const char* path);
    virtual int rename (const char* oldPath, const char* newPath);
    virtual int makeDir (const char* path);
    virtual int removeDir (const char* path);
    // A find entry, or nullptr when no listing opens.
    virtual void* findFirst (const char* path);
    // 1 or more with the entry's name, else 0.
    virtual int findNext (void* entry, std::string& name);
    // Closes the listing and frees the entry.
    virtual int findClose (void* entry);
    // Signed KB; -1 on a time-out.
    virtual int64_t freeSpaceKB (const char* path);
    virtual int64_t folderSizeKB (const char* path);
};

// The facade's seat of its device half: the failing default and the half installed over it.
struct RemoteFilesSeat
{
    RemoteFiles none;
    std::atomic<RemoteFiles*> installed { nullptr };
};
RemoteFilesSeat& RemoteFilesObjects();

// The installed device half (the failing default until one is set).
RemoteFiles& GetRemoteFiles();
// Installs a device half; nullptr restores the default. The caller keeps ownership.
void SetRemoteFiles (RemoteFiles* remote);

} // namespace mirra
