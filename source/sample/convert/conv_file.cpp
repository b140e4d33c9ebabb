/*
 * Carries out ConvFile's operations on a facade handle, where -1 marks no open file and each
 * failure sets the error flag.
 */
#include "sample/convert/conv_file.h"

#include <cstring>

namespace mirra
{

ConvFile::~ConvFile()
{
    Close();
}

bool ConvFile::Open (const std::string& path, const char* mode)
{
    // Closing first releases any handle from an earlier Open.
    Close();
    if (std::strcmp (mode, "wb") == 0)
    {
        // "wb" opens an existing file without truncating it and creates a new one only when that
        // fails; any other mode opens read-only.
        handle = FileOpen (path, kFileOpenReadWrite);
        if (handle < 0)
            handle = FileOpen (path, kFileOpenWriteCreateTruncate);
    }
    else
    {
        handle = FileOpen (path, kFileOpenRead);
    }
    if (handle < 0)
    {
        handle = -1;
        errorFlag = 1;
        return false;
    }
    return true;
}

int ConvFile::Read (void* dest, int bytes)
{
    // The query is asked before each read, so a cancelled conversion stops at its next read.
    if (cancel && cancel())
    {
        errorFlag = 1;
        return -1;
    }
    const int got = handle >= 0 ? FileRead (handle, dest, bytes) : -1;
    if (got < 0)
        errorFlag = 1;
    return got;
}

bool ConvFile::Seek (int64_t offset, int whence)
{
    if (handle < 0 || FileSeek (handle, offset, whence) < 0)
    {
        errorFlag = 1;
        return false;
    }
    return true;
}

int ConvFile::Write (const void* data, int bytes)
{
    const int written = handle >= 0 ? FileWrite (handle, data, bytes) : -1;
    if (written != bytes)
        errorFlag = 1;
    return written;
}

int ConvFile::Close()
{
    if (handle < 0)
        return 0;
    const int result = FileClose (handle);
    // The handle is cleared even when closing fails, so the destructor's Close does nothing more.
    handle = -1;
    if (result < 0)
        errorFlag = 1;
    return result;
}

int64_t ConvFile::Length()
{
    FileStatRecord record;
    if (handle < 0 || FileStatHandle (handle, record) < 0)
    {
        errorFlag = 1;
        return -1;
    }
    return int64_t (record.size);
}

} // namespace mirra
