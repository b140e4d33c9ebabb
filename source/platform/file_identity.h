#pragma once

// Which file a path names now, as the operating system tells it (one stat call, no lock held):
// the file system and node, its size and the times of its last write and last change, with the
// moment it was looked at. Thread: any.

#include <cstdint>

namespace mirra
{

struct LocalFileIdentity
{
    uint64_t device = 0, inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0, changedNs = 0; // the file's last write and last change (data or entry)
    int64_t lookedAtNs = 0;                // the real-time clock as it was looked at
};

// False (nothing written) when the path names no file that can be looked at.
bool LocalIdentifyFile (const char* path, LocalFileIdentity& identity);

} // namespace mirra
