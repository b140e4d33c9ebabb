/*
 * Implements the local file calls on POSIX. Every path passes through LocalConvertPath, or its
 * collapsing variant, before any system call. Each call that reaches the system holds a
 * FileLockLevel around that work. Streams are C library FILE objects, opened close-on-exec and
 * never onto a folder. Folder listings are heap LocalFindState records that LocalFindFirst creates
 * and LocalFindClose frees. LocalPathExists and LocalStat are built from the listing and stream
 * calls, so their own lock level is held around the inner ones.
 */
#include "platform/local_file.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace mirra
{

#ifndef RENAME_NOREPLACE
// Older C library headers lack the flag; the kernel's value is bit 0, passed to renameat2 in
// LocalRename.
#define RENAME_NOREPLACE (1 << 0)
#endif

// Owned by the caller between LocalFindFirst and LocalFindClose; dir is the open stream that
// readdir advances.
struct LocalFindState
{
    DIR* dir = nullptr;
    std::string folderPath; // as the caller passed it, with '/' appended
    int callCount = 0;
};

// The length check comes before any copy, so a 4096-byte path fails at once. Example: "a\\b/c"
// becomes "a/b/c"; an empty path is accepted and stays empty.
bool LocalConvertPath (const char* path, std::string& out)
{
    if (path == nullptr)
        return false;
    const size_t n = std::strlen (path);
    if (n > kLocalMaxPathLength)
        return false;
    out.assign (path, n);
    for (auto& c : out)
        if (c == '\\')
            c = '/';
    return true;
}

// Example: "x\\\\y//z/" converts to "x//y//z/", then collapses to "x/y/z/"; a trailing '/' is
// kept.
bool LocalConvertPathCollapsed (const char* path, std::string& out)
{
    std::string converted;
    if (! LocalConvertPath (path, converted))
        return false;
    out.clear();
    out.reserve (converted.size());
    for (char c : converted)
        if (c != '/' || out.empty() || out.back() != '/')
            out.push_back (c);
    return true;
}

FILE* LocalFileOpen (const char* path, const char* mode)
{
    std::string p;
    if (mode == nullptr || ! LocalConvertPath (path, p))
        return nullptr;
    // 'e': the descriptor is not inherited by child processes.
    const std::string m = std::string (mode) + "e";
    FileLockLevel level;
    FILE* f = std::fopen (p.c_str(), m.c_str());
    if (f == nullptr)
        return nullptr;
    // A folder opens as a stream on Linux but is no file: refuse it as the other platforms do.
    struct stat st
    {
    };
    // fstat on the opened descriptor checks the very file that was opened, not the path a second
    // time.
    if (fstat (fileno (f), &st) != 0 || S_ISDIR (st.st_mode))
    {
        std::fclose (f);
        return nullptr;
    }
    return f;
}

int LocalFileRead (FILE* stream, void* buffer, int count)
{
    if (stream == nullptr || buffer == nullptr || count <= 0)
        return 0;
    FileLockLevel level;
    const auto got = std::fread (buffer, 1, (size_t) count, stream);
    // Nothing read because of an error is a failure (-1), as on the device, never the end of the
    // file: callers would take it for a complete read.
    if (got == 0 && std::ferror (stream))
    {
        // Clears the error flag, so a later read on the same stream is judged by its own outcome.
        std::clearerr (stream);
        return -1;
    }
    return (int) got;
}

int LocalFileWrite (FILE* stream, const void* data, int count)
{
    if (stream == nullptr || data == nullptr || count <= 0)
        return 0;
    FileLockLevel level;
    // fwrite's count is returned as it is, never -1, so a short write shows only as a count below
    // the one asked for.
    return (int) std::fwrite (data, 1, (size_t) count, stream);
}

int64_t LocalFileSeek (FILE* stream, int64_t offset, int whence)
{
    if (stream == nullptr)
        return -1;
    FileLockLevel level;
    // The answer is the position after the move; e.g. SEEK_END with offset 0 on a 10-byte file
    // gives 10.
    if (fseeko (stream, (off_t) offset, whence) != 0)
        return -1;
    return (int64_t) ftello (stream);
}

void LocalFileClose (FILE* stream)
{
    if (stream == nullptr)
        return;
    FileLockLevel level;
    std::fclose (stream);
}

int LocalFileSync (FILE* stream)
{
    if (stream == nullptr)
        return -1;
    FileLockLevel level;
    // fflush moves the stream's buffered bytes into the file first; fsync alone would sync only
    // what had already reached the descriptor.
    if (std::fflush (stream) != 0)
        return -1;
    return ::fsync (fileno (stream)) == 0 ? 0 : -1;
}

int LocalFileLength (FILE* stream, FileStatRecord& record)
{
    record.mode = 0;
    record.size = 0;
    if (stream == nullptr)
        return 0;
    FileLockLevel level;
    // The position is saved, the stream is moved to its end to read the length, then put back.
    // E.g. at position 4 of a 10-byte file, size becomes 10 and the position stays 4.
    const off_t here = ftello (stream);
    if (here < 0 || fseeko (stream, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello (stream);
    fseeko (stream, here, SEEK_SET);
    if (end < 0)
        return 0;
    record.size = (uint64_t) end;
    return 1;
}

int LocalUnlink (const char* path)
{
    std::string p;
    if (! LocalConvertPath (path, p))
        return -1;
    FileLockLevel level;
    return ::unlink (p.c_str()) == 0 ? 0 : -1;
}

int LocalRename (const char* oldPath, const char* newPath)
{
    std::string a, b;
    if (! LocalConvertPath (oldPath, a) || ! LocalConvertPath (newPath, b))
        return -1;
    FileLockLevel level;
    if (::renameat2 (AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these errors mean the flag itself is unsupported by the kernel or the file system; any
    // other failure, such as EEXIST for a taken name, is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;

    // The file system cannot refuse a replacement by itself.
    struct stat st
    {
    };
    // lstat, so a dangling symbolic link at the new name still counts as taken.
    if (::lstat (b.c_str(), &st) == 0)
        return -1;
    if (::lstat (a.c_str(), &st) != 0)
        return -1;
    // Folders cannot be hard-linked, so they go straight to the plain rename; a file whose link
    // fails also falls through to it.
    if (! S_ISDIR (st.st_mode))
    {
        // A hard link fails when the new name exists, so nothing can be replaced.
        if (::link (a.c_str(), b.c_str()) == 0)
            return ::unlink (a.c_str()) == 0 ? 0 : -1;
    }
    return ::rename (a.c_str(), b.c_str()) == 0 ? 0 : -1;
}

int LocalRenameReplace (const char* oldPath, const char* newPath)
{
    std::string a, b;
    if (! LocalConvertPath (oldPath, a) || ! LocalConvertPath (newPath, b))
        return -1;
    FileLockLevel level;
    return ::rename (a.c_str(), b.c_str()) == 0 ? 0 : -1;
}

int LocalMkdir (const char* path)
{
    std::string p;
    if (! LocalConvertPathCollapsed (path, p))
        return -1;
    FileLockLevel level;
    // The 0777 mode is narrowed by the process umask.
    return ::mkdir (p.c_str(), 0777) == 0 ? 0 : -1;
}

int LocalRmdir (const char* path)
{
    std::string p;
    if (! LocalConvertPathCollapsed (path, p))
        return -1;
    // Collapsing first means the path handed to rmdir ends in exactly one '/'; e.g. "a//" stays
    // "a/" and "a" becomes "a/".
    if (p.empty() || p.back() != '/')
        p.push_back ('/');
    FileLockLevel level;
    return ::rmdir (p.c_str()) == 0 ? 0 : -1;
}

LocalFindState* LocalFindFirst (const char* folderPath)
{
    std::string p;
    // The emptiness check also guarantees folderPath has a last character to test below.
    if (! LocalConvertPath (folderPath, p) || p.empty())
        return nullptr;
    FileLockLevel level;
    DIR* dir = ::opendir (p.c_str());
    if (dir == nullptr)
        return nullptr;
    auto* state = new LocalFindState;
    state->dir = dir;
    // The caller's own spelling is kept, backslashes included, not the converted path.
    state->folderPath = folderPath;
    if (state->folderPath.back() != '/')
        state->folderPath.push_back ('/');
    return state;
}

int LocalFindNext (LocalFindState* state, std::string& name)
{
    if (state == nullptr || state->dir == nullptr)
        return 0;
    FileLockLevel level;
    ++state->callCount;
    // readdir returns null both at the end and on failure, setting errno only on failure; clearing
    // it first leaves errno 0 after a plain end.
    errno = 0;
    const dirent* entry = ::readdir (state->dir);
    if (entry == nullptr)
        return 0;
    name = entry->d_name;
    return 1;
}

int LocalFindClose (LocalFindState* state)
{
    if (state == nullptr)
        return 0;
    {
        FileLockLevel level;
        if (state->dir != nullptr)
            ::closedir (state->dir);
    }
    delete state;
    return 1;
}

const char* LocalFindFolderPath (const LocalFindState* state)
{
    return state != nullptr ? state->folderPath.c_str() : "";
}

// A path counts only when it opens as a folder listing, so a plain file, or a folder without read
// permission, gives 0.
int LocalPathExists (const char* path)
{
    FileLockLevel level;
    LocalFindState* s = LocalFindFirst (path);
    if (s == nullptr)
        return 0;
    LocalFindClose (s);
    return 1;
}

int LocalEntryExists (const char* path)
{
    std::string p;
    if (! LocalConvertPath (path, p))
        return 0;
    struct stat st
    {
    };
    FileLockLevel level;
    // lstat does not follow a final symbolic link, so a link whose target is gone still counts.
    return ::lstat (p.c_str(), &st) == 0 ? 1 : 0;
}

int LocalStat (const char* path, FileStatRecord& record)
{
    FileLockLevel level;
    // Folders are tried first, since LocalFileOpen refuses them. A 10-byte file gives mode 0 and
    // size 10. A file that opens but whose length cannot be found still gives 1, with size 0.
    if (LocalPathExists (path))
    {
        record.mode = kFileModeFolder;
        record.size = 0;
        return 1;
    }
    FILE* f = LocalFileOpen (path, "rb");
    if (f == nullptr)
        return 0;
    FileStatRecord r;
    LocalFileLength (f, r);
    LocalFileClose (f);
    record = r;
    return 1;
}

bool LocalIsSymlink (const char* path)
{
    std::string p;
    if (! LocalConvertPath (path, p))
        return false;
    // Trailing '/' characters are removed because lstat on "link/" would follow the link; a lone
    // "/" is kept.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    FileLockLevel level;
    struct stat st
    {
    };
    return ::lstat (p.c_str(), &st) == 0 && S_ISLNK (st.st_mode);
}

uint64_t LocalFreeSpaceBytes (const char* path)
{
    std::string p;
    if (! LocalConvertPath (path, p) || p.empty())
        return 0;
    FileLockLevel level;
    // The volume of a path that does not exist yet is that of its nearest existing parent.
    for (;;)
    {
        struct statvfs vfs
        {
        };
        if (::statvfs (p.c_str(), &vfs) == 0)
            return (uint64_t) vfs.f_bavail * (uint64_t) vfs.f_frsize;
        // Only a missing entry, or a non-folder on the way, makes the walk go up; any other
        // failure, such as no permission, answers 0.
        if (errno != ENOENT && errno != ENOTDIR)
            return 0;
        // Searching from two before the end skips a trailing '/': "/a/b/c" becomes "/a/b", "/a/b/"
        // becomes "/a", and "/a" becomes "/". A relative "abc" with no '/' answers 0.
        const auto slash = p.find_last_of ('/', p.size() > 1 ? p.size() - 2 : 0);
        if (slash == std::string::npos)
            return 0;
        p.resize (slash == 0 ? 1 : slash);
    }
}

} // namespace mirra
