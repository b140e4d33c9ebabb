/*
 * Works on folder trees through the file facade: it removes a tree, copies one with caption,
 * progress and cancel callbacks, copies a single file in pieces, and reports free space and folder
 * sizes. removeTree and copyTree recurse up to kTreeMaxDepth and join each listed name to the
 * folder's path. They pass over names that hold a slash or backslash, but the tree's result still
 * shows a failure at the end. The watchdog countdown and the local folder size go to the client
 * installed in FileTreeSeamsObject.
 */
#include "link/files/file_tree.h"

#include "link/files/file_facade.h"
#include "platform/local_file.h"
#include "link/rfs/remote_files.h"
#include "link/kernel/task_kernel.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>

namespace mirra
{

namespace
{
// InstallFileTreeClient stores the offline object in place of null, so a client it installed is
// always there to call.
void setWatchdog (int countdown)
{
    FileTreeSeamsObject().installed.load()->setWatchdogCountdown (countdown);
}

// Closes a listing on every way out.
struct Listing
{
    explicit Listing (const std::string& path) : stream (DirOpen (path.c_str())) {}
    // Closes the stream on each return out of removeTree and copyTree, the early failure returns
    // included.
    ~Listing() { DirClose (stream); }
    Listing (const Listing&) = delete;
    Listing& operator= (const Listing&) = delete;
    DirStream* stream;
};

// A name from a listing that could reach outside the folder when joined to its path.
bool unsafeEntryName (const char* name)
{
    return std::strchr (name, '/') != nullptr || std::strchr (name, '\\') != nullptr;
}

uint32_t size32 (uint64_t size)
{
    // Example: a 5,000,000,000-byte file reports UINT32_MAX to the start callback instead of a
    // wrapped value.
    return size > UINT32_MAX ? UINT32_MAX : (uint32_t) size;
}

int removeTree (const std::string& folder, int depth)
{
    Listing listing (folder);
    if (listing.stream == nullptr)
        return kTreeFailed;
    // A skipped name does not stop the walk: the rest of the folder is still removed, and only the
    // result becomes kTreeFailed.
    bool skipped = false;
    while (const char* name = DirRead (listing.stream))
    {
        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
            continue;
        if (unsafeEntryName (name))
        {
            skipped = true;
            continue;
        }
        const std::string child = folder + "/" + name;
        // A link is removed itself: following it would empty a folder outside the tree.
        if (! IsRemotePath (child) && LocalIsSymlink (child.c_str()))
        {
            FileRemove (child);
            continue;
        }
        FileStatRecord st;
        if (FileStat (child, st) == 0)
            return kTreeFailed;
        // A folder is emptied before it is removed, and the first failure inside it ends the whole
        // walk with that code.
        if (st.mode == kFileModeFolder)
        {
            if (depth >= kTreeMaxDepth)
                return kTreeFailed;
            int r = removeTree (child, depth + 1);
            if (r < 0)
                return r;
            r = FileRemoveDir (child.c_str());
            if (r < 0)
                return r;
        }
        else
        {
            FileRemove (child);
        }
    }
    return skipped ? kTreeFailed : kTreeOk;
}

int copyTree (const std::string& source, const std::string& destination, const CopyTreeCallbacks& cb, int flag,
              int depth)
{
    Listing listing (source);
    if (listing.stream == nullptr)
        return kTreeSourceError;
    FileMakeDirTree (destination);

    // Captions need all three callbacks. Without them, files still get start and advance calls if
    // those callbacks are set.
    const bool captions = cb.start && cb.advance && cb.caption;
    int filesCopied = 0;
    bool skipped = false;
    while (const char* name = DirRead (listing.stream))
    {
        // Every name that begins with '.' is passed over, not only "." and "..".
        if (name[0] == '.')
            continue;
        if (unsafeEntryName (name))
        {
            skipped = true;
            continue;
        }
        const std::string from = source + "/" + name;
        const std::string to = destination + "/" + name;
        FileStatRecord st;
        if (FileStat (from, st) == 0)
            return kTreeReadError;
        if (captions)
        {
            cb.caption (CopyCaption (name, st.size));
            cb.start (size32 (st.size));
        }
        setWatchdog (360);
        if (st.mode == kFileModeFolder)
        {
            if (depth >= kTreeMaxDepth)
                return kTreeSourceError;
            FileMakeDirTree (to);
            const int r = copyTree (from, to, cb, flag, depth + 1);
            if (r < 0)
                return r;
        }
        else
        {
            if (cb.start)
                cb.start (size32 (st.size));
            const int r = FileCopyWithProgress (from.c_str(), to.c_str(), cb.advance, cb.cancel);
            if (r != 0)
                return r;
            ++filesCopied;
        }
    }
    // A folder that copied no files still advances the progress by 1024.
    if (filesCopied == 0 && cb.advance)
        cb.advance (1024);
    return skipped ? kTreeReadError : kTreeOk;
}
} // namespace

// Example: 1024 gives "1024Bytes", 1025 gives "1KB", 1048576 gives "1024KB" and 3145728 gives
// "3MB". A size of 0 shows no size part.
std::string CopyCaption (const std::string& name, uint64_t size)
{
    std::string text = "Name:" + name;
    if (size == 0)
        return text;
    if (size <= 1024)
        return text + " Size:" + std::to_string (size) + "Bytes";
    if (size <= 1048576)
        return text + " Size:" + std::to_string (size / 1024) + "KB";
    return text + " Size:" + std::to_string (size / 1048576) + "MB";
}

int FileRemoveTree (const char* folder)
{
    if (folder == nullptr)
        return kTreeFailed;
    return removeTree (folder, 0);
}

int FileCopyTree (const char* source, const char* destination, const CopyTreeCallbacks& callbacks, int flag)
{
    if (source == nullptr || destination == nullptr)
        return kTreeSourceError;
    return copyTree (source, destination, callbacks, flag, 0);
}

int FileCopyWithProgress (const char* source, const char* destination, const CopyCountCallback& advance,
                          const CopyCancelQuery& cancel)
{
    constexpr int kPiece = 0x50000;
    // A failed allocation of the piece buffer returns kTreeFailed before either file is opened.
    std::unique_ptr<char[]> buffer (new (std::nothrow) char[kPiece]);
    if (buffer == nullptr)
        return kTreeFailed;
    const FileHandle in = FileOpen (source, kFileOpenRead);
    if (in < 0)
        return kTreeSourceError;
    const FileHandle out = FileOpen (destination, kFileOpenReadWriteCreateTruncate);
    if (out < 0)
    {
        FileClose (in);
        return kTreeDestinationError;
    }

    uint64_t total = 0;
    bool stepOk = true, readError = false, writeError = false, cancelled = false;
    while (! cancelled)
    {
        const int got = FileRead (in, buffer.get(), kPiece);
        if (got <= 0)
        {
            readError = got < 0;
            break;
        }
        const int written = FileWrite (out, buffer.get(), got);
        if (written < 0)
        {
            writeError = true;
            break;
        }
        // A short write ends the loop after that piece has been counted, reported and checked for
        // cancel.
        stepOk = written == got;
        total += (uint64_t) got;
        if (advance)
            advance ((uint32_t) got);
        if (cancel && cancel())
            cancelled = true;
        if (! stepOk)
            break;
    }
    // The tail of the copy may still sit in the stream's buffer: a full disk shows only here.
    if (stepOk && ! readError && ! writeError && ! cancelled && FileFlush (out) != 0)
        writeError = true;
    buffer.reset();
    FileClose (in);
    FileClose (out);

    // After a clean copy, the source must open again and the destination must open for reading. An
    // empty source also advances the progress by 1024 and gets one more cancel check.
    if (stepOk && ! readError && ! writeError && ! cancelled)
    {
        const FileHandle again = FileOpen (source, kFileOpenRead);
        if (again < 0)
        {
            FileRemove (destination);
            return kTreeSourceError;
        }
        if (total == 0)
        {
            if (advance)
                advance (1024);
            if (cancel && cancel())
            {
                FileClose (again);
                FileRemove (destination);
                return kTreeCancelled;
            }
        }
        FileClose (again);
        const FileHandle check = FileOpen (destination, kFileOpenRead);
        if (check < 0)
            return kTreeDestinationError;
        FileClose (check);
        return kTreeOk;
    }

    // Each failed or cancelled copy removes the partial destination. The code is then chosen in
    // the order cancel, read, write, short write.
    FileRemove (destination);
    if (cancelled)
        return kTreeCancelled;
    if (readError)
        return kTreeReadError;
    if (writeError)
        return kTreeDestinationError;
    return kTreeShortWrite;
}

int32_t FileFreeSpaceKB (const char* path)
{
    const int64_t kb = FreeSpaceKB (path);
    // Clamps to int32 and holds back 1024 KB: 5000 gives 3976, while 1024, or the -1 of a
    // time-out, gives 0.
    const int32_t a = kb > INT32_MAX ? INT32_MAX : (kb < INT32_MIN ? INT32_MIN : (int32_t) kb);
    return a >= 1025 ? a - 1024 : 0;
}

int64_t FileFreeSpaceKBIfKnown (const char* path)
{
    // Unlike FileFreeSpaceKB, a failed query stays -1, so a caller can tell unknown space from
    // none.
    const int64_t kb = FreeSpaceKB (path);
    if (kb < 0)
        return -1;
    return kb >= 1025 ? kb - 1024 : 0;
}

int FileCheckFreeSpace (const char* path, int delay)
{
    // Only the low byte of delay is tested; when it is nonzero the function waits TaskDelay (1000)
    // before the query.
    if ((delay & 0xFF) != 0)
        TaskDelay (1000);
    const int64_t kb = FreeSpaceKB (path);
    if (kb < 0)
        return kTreeMediaError;
    if (kb < 1024)
        return kTreeMediaFull;
    return kTreeOk;
}

int64_t FileFolderSizeKB (const char* path)
{
    if (path == nullptr)
        return 0;
    if (IsRemotePath (path))
    {
        // A device path that is too long gives -1 without asking the device; the device query
        // itself runs under one FileLock level.
        if (std::strlen (path) > kRemoteMaxPathLength)
            return -1;
        FileLockLevel level;
        return GetRemoteFiles().folderSizeKB (path);
    }
    return FileTreeSeamsObject().installed.load()->localFolderSizeKB (path);
}

void SetLinkWatchdogCountdown (int countdown)
{
    setWatchdog (countdown);
}

void InstallFileTreeClient (FileTreeClient* client)
{
    auto& seams = FileTreeSeamsObject();
    // Passing nullptr puts the offline object back in place.
    seams.installed.store (client != nullptr ? client : &seams.offline);
}

} // namespace mirra
