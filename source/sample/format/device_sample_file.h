#pragma once

// The device sample file: a 512-byte "KXWV" header followed by interleaved signed 16-bit
// big-endian PCM at 48000 Hz, mono or stereo.
//
//   offset  size  content (every number an unsigned 32-bit big-endian integer)
//        0     4  "KXWV"
//        4     4  length = data bytes + 504 (the file size minus 8)
//        8     4  sample rate, 48000
//       12     4  channels, 1 or 2
//       16     4  bits per sample, 16
//       20    12  reserved, zero
//       32    16  MD5 of the 16 bytes at offsets 4..19 as stored
//       48   464  filler: the low byte of successive rand() calls after one srand(0)
//
// Data start at offset 512; data end (as an offset) = length + 8.

#include "link/files/file_facade.h"

#include <cstdint>

namespace mirra
{

struct DeviceSampleHeader
{
    static constexpr int kSize = 512;
    static constexpr int kDataStart = 512;
    static constexpr uint32_t kLengthOverhead = 504;
    static constexpr uint32_t kRate = 48000;
    static constexpr uint32_t kBits = 16;
    static constexpr int kDigestOffset = 32;
    static constexpr int kFillerOffset = 48;

    uint32_t length = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t bits = 0;

    uint32_t DataBytes() const { return length - kLengthOverhead; }
    int64_t DataEnd() const { return (int64_t) length + 8; }
};

// Fills `out` with a complete header for `channels` and `dataBytes`. The filler comes from the
// C library's generator; `seedOnce` seeds it with srand(0) the first time in the process (the
// pad-operation and WAV/AIFF writers), otherwise it is used in whatever state it is in.
void BuildDeviceSampleHeader (uint8_t out[DeviceSampleHeader::kSize], int channels, uint32_t dataBytes, bool seedOnce);

// Checks a 512-byte header (magic, rate, channels, bits, digest) and decodes its fields.
// `magicOk` (optional) tells whether the first four bytes were "KXWV", whatever came after.
bool ParseDeviceSampleHeader (const uint8_t in[DeviceSampleHeader::kSize], DeviceSampleHeader& out,
                              bool* magicOk = nullptr);

// Reads the 512-byte header of an open file (seek to 0, exactly 512 bytes) and validates it.
// `magicOk` (optional) tells whether the magic matched. A length whose data end does not fit a
// signed 32-bit offset is refused.
bool ReadDeviceSampleHeader (FileHandle handle, DeviceSampleHeader& header, bool* magicOk = nullptr);

// Writes the header at offset 0 of a pad file rewritten by truncate, normalise or emphasis.
// False (and nothing written) when the seek to 0 fails; false when fewer than 512 bytes went out.
bool WritePadSampleHeader (FileHandle handle, int channels, uint32_t dataBytes);

// The same header, written by the WAV and AIFF converters once the data are complete.
bool WriteDeviceSampleHeader (FileHandle handle, int channels, uint32_t dataBytes);

// Whether the pseudo-random generator was seeded for the filler in this process.
bool DeviceSampleGeneratorSeeded();

} // namespace mirra
