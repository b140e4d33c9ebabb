#pragma once

// The buffered pad sample I/O of the local sample jobs (chop, emphasis, normalise, tempo):
//  - CSmplBuffBpm answers the 16-bit sample of (pad, channel, frame), keeping up to two pad files
//    of the samples folder it was given (the job's own project) open with four 128 KB read windows
//    each;
//  - PadSampleWriter collects output bytes in a 32768-byte buffer and writes whole buffers.
// Both go through the file facade. Each instance belongs to one job at a time: no locks of their own.

#include "link/files/file_facade.h"
#include "sample/pads/pad_file_windows.h"

#include <cstdint>
#include <string>

namespace mirra
{

struct CSmplBuffFile : PadFileWindows<0x20000>
{
};

class CSmplBuffBpm
{
public:
    CSmplBuffBpm() = default;
    // Ends the object only: a job closes its files with CloseFiles when it is done.
    virtual ~CSmplBuffBpm() = default;

    // The samples folder ("...PROJECT_nn/SMPL\", on the device or locally) the pads' files are
    // read from: a job gives its own session's before it reads. A change of folder closes the
    // files open. Without a folder no pad opens.
    void ReadFrom (const std::string& samplesFolder);
    // The pad's record: the open one holding the pad, else a free one, else the one opened
    // earlier, reopened on the pad's file in the folder given. nullptr for an index outside
    // 0..159, no folder given, a file that does not open or a channel count other than 1 or 2.
    CSmplBuffFile* OpenPad (int pad);
    CSmplBuffFile::Window* WindowAt (CSmplBuffFile* record, int64_t offset);
    // The sample of a frame in channel 0 or 1 (a mono file answers channel 1 from its only
    // channel); false past the end of the file or when the file cannot be had.
    bool GetSample (int pad, int channel, int64_t frame, int16_t& out);
    void CloseFiles();

    CSmplBuffFile files[2];
    int32_t counter = 0;
    std::string folder;
};

class PadSampleWriter
{
public:
    static constexpr int kBufferBytes = 32768;

    // Collects bytes, writing each full buffer to handle. False after a failed write: the writer
    // is then idle (handle -1) and empty, and the bytes of the failed buffer are lost.
    bool Put (const void* bytes, int count);
    // Writes the held bytes; the writer is idle and empty afterwards. True when all were written.
    bool Flush();
    // Idle and empty without writing (a job that gives up).
    void Clear();

    FileHandle handle = -1;
    int32_t fill = 0;
    uint8_t data[kBufferBytes] {};
};

// Writes a 16-bit value big-endian through the writer.
inline bool PutSampleBigEndian (PadSampleWriter& writer, int16_t v)
{
    const uint8_t b[2] = { (uint8_t) ((uint16_t) v >> 8), (uint8_t) v };
    return writer.Put (b, 2);
}

} // namespace mirra
