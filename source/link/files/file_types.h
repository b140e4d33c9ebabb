#pragma once

// The types that the file facade shares with its two halves (the local files of platform/ and the
// device's remote file system): the handle, the remote prefix, the open flags and the stat record.

#include <cstddef>
#include <cstdint>

namespace mirra
{

using FileHandle = int;

// The remote prefix: 14 characters.
constexpr const char* kRemotePrefix = "/MIRRAREMOTE//";
constexpr size_t kRemotePrefixLength = 14;

// Open flags: the device's POSIX-style flags. Only these six open a local file.
enum FileOpenFlags : int
{
    kFileOpenRead = 0,                        // "rb"
    kFileOpenWrite = 1,                       // "wb"
    kFileOpenReadWrite = 2,                   // "r+b"
    kFileOpenAppendCreate = 0x209,            // "ab"
    kFileOpenWriteCreateTruncate = 0x601,     // "wb"
    kFileOpenReadWriteCreateTruncate = 0x602, // "w+b"
};

constexpr uint32_t kFileModeFolder = 0x4000;

struct FileStatRecord
{
    uint32_t mode = 0; // kFileModeFolder for a folder, 0 for a file
    uint64_t size = 0; // bytes; 0 for a folder
};

} // namespace mirra
