#pragma once

#include "link/files/file_facade.h"
#include "sample/convert/mp3_front_end.h"

#include <cstdint>
#include <functional>
#include <string>

namespace mirra
{

// A file of a conversion, through the file facade: its handle, a sticky error flag (set by any
// failed operation, never cleared) and an optional cancel query asked before every read.
class ConvFile : public Mp3ByteSource
{
public:
    using Cancel = std::function<bool()>;

    ConvFile() = default;
    explicit ConvFile (Cancel cancelQuery) : cancel (std::move (cancelQuery)) {}
    ~ConvFile() override;
    ConvFile (const ConvFile&) = delete;
    ConvFile& operator= (const ConvFile&) = delete;

    // mode "rb": open for reading; "wb": open read-write, else create and truncate.
    bool Open (const std::string& path, const char* mode);
    // Bytes read, 0 at the end, -1 on a failure or when the cancel query answers true (both set
    // the error flag). The bytes are handed over as they stand in the file.
    int Read (void* dest, int bytes) override;
    bool Seek (int64_t offset, int whence) override;
    // Bytes written; a short or failed write sets the error flag.
    int Write (const void* data, int bytes);
    // Closes the handle (nothing when none is open); a failure sets the error flag.
    int Close();
    // The file's size, or -1 (error flag set) when it cannot be learnt.
    int64_t Length() override;
    bool HasError() const override { return errorFlag != 0; }
    void SetError() { errorFlag = 1; }
    FileHandle Handle() const { return handle; }
    bool IsOpen() const { return handle >= 0; }

private:
    FileHandle handle = -1;
    uint8_t errorFlag = 0;
    Cancel cancel;
};

} // namespace mirra
