#pragma once

// The local side of the file facade: thin wrappers around the C library's streams and the POSIX
// folder calls. Each holds one FileLock level around its platform call. Paths may mix '/' and
// '\'; every '\' becomes '/'. A path longer than kLocalMaxPathLength is refused, never cut.

#include "link/files/file_lock.h"
#include "link/files/file_types.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace mirra
{

constexpr size_t kLocalMaxPathLength = 4095;

// The path with every '\' turned into '/', or false when it is too long.
bool LocalConvertPath (const char* path, std::string& out);
// The same with runs of '/' collapsed into one (folder creation and removal).
bool LocalConvertPathCollapsed (const char* path, std::string& out);

FILE* LocalFileOpen (const char* path, const char* mode);
// Bytes read; 0 at the end of the file; -1 when the read failed before any byte came.
int LocalFileRead (FILE* stream, void* buffer, int count);
int LocalFileWrite (FILE* stream, const void* data, int count);
// The new position, or -1.
int64_t LocalFileSeek (FILE* stream, int64_t offset, int whence);
void LocalFileClose (FILE* stream);
// Flushes the stream and syncs its file to the disk: 0, or -1.
int LocalFileSync (FILE* stream);
// Fills size (64-bit) and mode 0, keeping the stream position; 1, or 0 when the length is unknown
// (the record then holds size 0).
int LocalFileLength (FILE* stream, FileStatRecord& record);

int LocalUnlink (const char* path);
// Fails (-1) when the new path exists, like the rename of the device and of the original platform.
int LocalRename (const char* oldPath, const char* newPath);
// Replaces an existing file at the new path in one step (safe saves through a temporary file).
int LocalRenameReplace (const char* oldPath, const char* newPath);
int LocalMkdir (const char* path);
int LocalRmdir (const char* path);

// One local folder listing.
struct LocalFindState;

// nullptr when the path is no folder.
LocalFindState* LocalFindFirst (const char* folderPath);
// 1 with the next entry's name ("." and ".." included), or 0.
int LocalFindNext (LocalFindState* state, std::string& name);
// 1; 0 when given none.
int LocalFindClose (LocalFindState* state);
// The folder path as listed: the caller's path with '/' appended when it did not end in one.
const char* LocalFindFolderPath (const LocalFindState* state);

// 1 found (a folder: mode 0x4000, size 0), 0 not.
int LocalStat (const char* path, FileStatRecord& record);
int LocalPathExists (const char* path);
// 1 when anything is under the path (a file of any kind, a folder, a link, whether it opens or
// not), else 0.
int LocalEntryExists (const char* path);
// True when the path itself is a symbolic link (not followed).
bool LocalIsSymlink (const char* path);
// Bytes of the path's volume available to the caller; 0 when the query fails.
uint64_t LocalFreeSpaceBytes (const char* path);

} // namespace mirra
