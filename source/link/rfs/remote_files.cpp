/*
 * Supplies the device half's failing defaults, each returning -1, nullptr, 0 or false without
 * touching its arguments, and picks the half in use from the seat's atomic pointer.
 */
#include "link/rfs/remote_files.h"

#include <atomic>

namespace mirra
{

int RemoteFiles::open (const char*, int)
{
    return -1;
}
int RemoteFiles::close (int)
{
    return -1;
}
int RemoteFiles::read (int, void*, int)
{
    return -1;
}
int RemoteFiles::write (int, const void*, int)
{
    return -1;
}
int64_t RemoteFiles::seek (int, int64_t, int)
{
    return -1;
}
int RemoteFiles::statHandle (int, FileStatRecord&)
{
    return -1;
}
bool RemoteFiles::statPath (const char*, FileStatRecord&)
{
    return false;
}
int RemoteFiles::remove (const char*)
{
    return -1;
}
int RemoteFiles::rename (const char*, const char*)
{
    return -1;
}
int RemoteFiles::makeDir (const char*)
{
    return -1;
}
int RemoteFiles::removeDir (const char*)
{
    return -1;
}
void* RemoteFiles::findFirst (const char*)
{
    return nullptr;
}
// 0 means no entry, matching the null listing from findFirst.
int RemoteFiles::findNext (void*, std::string&)
{
    return 0;
}
int RemoteFiles::findClose (void*)
{
    return -1;
}
int64_t RemoteFiles::freeSpaceKB (const char*)
{
    return -1;
}
int64_t RemoteFiles::folderSizeKB (const char*)
{
    return -1;
}

RemoteFiles& GetRemoteFiles()
{
    auto& seat = RemoteFilesObjects();
    // One atomic load, so a concurrent SetRemoteFiles yields either the old half or the new one;
    // the installed object must outlive every reference handed out here.
    RemoteFiles* r = seat.installed.load();
    return r != nullptr ? *r : seat.none;
}

void SetRemoteFiles (RemoteFiles* remote)
{
    RemoteFilesObjects().installed.store (remote);
}

} // namespace mirra
