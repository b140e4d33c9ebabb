/*
 * Implements the conversion manager's sample sink and its final header write. Write and WriteBlock
 * copy interleaved 16-bit frames into mBlock and send each full block to mOutHandle, adding the
 * written bytes to mDataBytes; a partial tail stays in mBlock. WriteDeviceSampleHeader builds the
 * header from mChannels and mDataBytes.
 */
#include "sample/convert/wave_conv_mgr.h"

#include "sample/format/device_sample_file.h"

#include <algorithm>
#include <cstring>

namespace mirra
{

WaveConvertMgr::WaveConvertMgr() = default;
WaveConvertMgr::~WaveConvertMgr() = default;

bool WaveConvertMgr::Write (const uint8_t* frame, uint8_t channels)
{
    // Sized only on first use, so a block partly filled by earlier calls is not cleared.
    if ((int) mBlock.size() != kSinkBlockBytes)
        mBlock.assign ((size_t) kSinkBlockBytes, 0);

    // With a steady channel count, mFill stays a multiple of the frame size (2 or 4 bytes); 204800
    // is a multiple of both, so a frame always fits whole.
    std::memcpy (mBlock.data() + mFill, frame, (size_t) channels * 2);
    mFill += channels * 2;
    if (mFill < kSinkBlockBytes)
        return true;

    mFill = 0;
    const int written = FileWrite (mOutHandle, mBlock.data(), kSinkBlockBytes);
    if (written != kSinkBlockBytes)
    {
        mOutError = true;
        return false;
    }
    mDataBytes += (uint32_t) written;
    return true;
}

bool WaveConvertMgr::WriteBlock (const uint8_t* frames, uint32_t frameCount, uint8_t channels)
{
    if ((int) mBlock.size() != kSinkBlockBytes)
        mBlock.assign ((size_t) kSinkBlockBytes, 0);

    size_t bytes = (size_t) frameCount * channels * 2;
    while (bytes > 0)
    {
        // Copies at most the room left. For example, with mFill at 204000 and 2000 bytes in, 800
        // bytes complete the block and 1200 start the next one.
        const size_t n = std::min (bytes, (size_t) (kSinkBlockBytes - mFill));
        std::memcpy (mBlock.data() + mFill, frames, n);
        frames += n;
        bytes -= n;
        mFill += (int) n;
        if (mFill < kSinkBlockBytes)
            continue;

        mFill = 0;
        const int written = FileWrite (mOutHandle, mBlock.data(), kSinkBlockBytes);
        if (written != kSinkBlockBytes)
        {
            mOutError = true;
            return false;
        }
        mDataBytes += (uint32_t) written;
    }
    return true;
}

void WaveConvertMgr::WriteDeviceSampleHeader()
{
    uint8_t header[DeviceSampleHeader::kSize];
    BuildDeviceSampleHeader (header, mChannels, (uint32_t) mDataBytes, false);

    if (FileHandleIndex (mOutHandle) < 0)
        return;
    if (FileWrite (mOutHandle, header, DeviceSampleHeader::kSize) != DeviceSampleHeader::kSize)
        mOutError = true;
}

} // namespace mirra
