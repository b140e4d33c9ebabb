/*
 * Reads 16-bit pad samples through at most two open pad files of one samples folder, and writes
 * job output through a buffer that is written out each time it fills. ReadFrom must come first,
 * since an empty folder opens nothing.
 */
#include "sample/pads/pad_sample_buffer.h"

#include "model/files/folders.h"
#include "model/record/pad_sample_info.h"

#include <cstring>

namespace mirra
{

void CSmplBuffBpm::ReadFrom (const std::string& samplesFolder)
{
    // A folder change closes both records, so a pad open from the old folder is never answered for
    // the new one.
    if (samplesFolder != folder)
        CloseFiles();
    folder = samplesFolder;
}

CSmplBuffFile* CSmplBuffBpm::OpenPad (int pad)
{
    if (pad < 0 || pad >= kPadCount || folder.empty())
        return nullptr;
    for (auto& f : files)
        if (f.isOpen() && f.pad == pad)
            return &f;

    CSmplBuffFile& record = PadFileRecordToReuse (files[0], files[1]);
    if (! record.open (folder + PadSampleFileName (pad, 0)))
        return nullptr;
    record.pad = pad;
    // Each successful open takes the next counter value, so the higher stamp marks the
    // later-opened record.
    record.stamp = counter++;
    return &record;
}

CSmplBuffFile::Window* CSmplBuffBpm::WindowAt (CSmplBuffFile* record, int64_t offset)
{
    return record != nullptr ? record->windowAt (offset) : nullptr;
}

bool CSmplBuffBpm::GetSample (int pad, int channel, int64_t frame, int16_t& out)
{
    CSmplBuffFile* record = OpenPad (pad);
    return record != nullptr && record->readSample (frame, channel, out);
}

void CSmplBuffBpm::CloseFiles()
{
    for (auto& f : files)
        f.close();
}

//==============================================================================

bool PadSampleWriter::Put (const void* bytes, int count)
{
    const auto* in = static_cast<const uint8_t*> (bytes);
    for (int i = 0; i < count; ++i)
    {
        data[fill++] = in[i];
        if (fill == kBufferBytes)
        {
            // Reset before the write, so the next byte starts a fresh buffer.
            fill = 0;
            if (FileWrite (handle, data, kBufferBytes) != kBufferBytes)
            {
                Clear();
                return false;
            }
        }
    }
    return true;
}

bool PadSampleWriter::Flush()
{
    // With nothing held, 0 equals 0 and Flush reports success without writing.
    const int held = fill;
    const int written = held > 0 ? FileWrite (handle, data, held) : 0;
    Clear();
    return written == held;
}

void PadSampleWriter::Clear()
{
    handle = -1;
    fill = 0;
    std::memset (data, 0, sizeof (data));
}

} // namespace mirra
