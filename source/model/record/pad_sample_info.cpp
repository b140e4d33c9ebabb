/*
 * Looks up, copies and fills pad sample entries. A lookup bounds the index, a copy holds the table
 * lock, and the header reader turns a device sample header into the entry's channel count and data
 * range.
 */
#include "model/record/pad_sample_info.h"

#include "sample/format/device_sample_file.h"

namespace mirra
{

PadSampleInfo* PadSampleInfoEntry (int pad)
{
    if (pad < 0 || pad >= kPadCount)
        return nullptr;
    return &PadSampleInfoTable()[(std::size_t) pad];
}

PadSampleInfo PadSampleInfoCopy (int pad)
{
    const ScopedPadInfoLock locked;
    const PadSampleInfo* info = PadSampleInfoEntry (pad);
    return info != nullptr ? *info : PadSampleInfo {};
}

bool ReadDeviceSampleHeader (FileHandle handle, PadSampleInfo& info)
{
    DeviceSampleHeader header;
    bool magic = false;
    const bool valid = ReadDeviceSampleHeader (handle, header, &magic);
    // Type becomes 0 on a matching magic before validity is known, so a false return can still
    // leave type 0.
    if (magic)
        info.type = 0;
    if (! valid)
        return false;

    info.channels = (int32_t) header.channels;
    info.dataStart = info.start = DeviceSampleHeader::kDataStart;
    info.dataEnd = info.end = (int32_t) header.DataEnd();
    return true;
}

} // namespace mirra
