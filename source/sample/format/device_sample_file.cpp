/*
 * Builds, writes, parses and reads the 512-byte header laid out in device_sample_file.h. Building
 * stores the four big-endian fields, puts the MD5 of those 16 bytes at offset 32 and fills the
 * rest with rand() output. Parsing checks the magic, the fixed fields and that digest, and reading
 * seeks to 0 and reads the header before parsing it. Both writers use one helper that builds with
 * one-time seeding and writes at offset 0.
 */
#include "sample/format/device_sample_file.h"

#include "sample/format/md5.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace mirra
{

namespace
{
// Set by the first seeding build in the process; the atomic exchange lets exactly one caller see
// false, so srand(0) runs at most once.
std::atomic<bool> generatorSeeded { false };

inline void Put32 (uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t) (v >> 24);
    p[1] = (uint8_t) (v >> 16);
    p[2] = (uint8_t) (v >> 8);
    p[3] = (uint8_t) v;
}

inline uint32_t Get32 (const uint8_t* p)
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3];
}

// MD5 of the four fields at offsets 4..19, fed as four 4-byte updates.
void FieldDigest (const uint8_t* header, uint8_t digest[16])
{
    // Four 4-byte updates give the same digest as one 16-byte update, since Md5Update buffers its
    // input; the bytes are hashed as stored, in big-endian order.
    Md5Context ctx;
    Md5Init (ctx);
    for (int offset = 4; offset < 20; offset += 4)
        Md5Update (ctx, header + offset, 4);
    Md5Final (digest, ctx);
}

bool WriteHeaderAtStart (FileHandle handle, int channels, uint32_t dataBytes)
{
    auto header = std::make_unique<uint8_t[]> (DeviceSampleHeader::kSize);
    BuildDeviceSampleHeader (header.get(), channels, dataBytes, true);
    if (FileSeek (handle, 0, 0) != 0)
        return false;
    return FileWrite (handle, header.get(), DeviceSampleHeader::kSize) == DeviceSampleHeader::kSize;
}
} // namespace

bool DeviceSampleGeneratorSeeded()
{
    return generatorSeeded.load();
}

void BuildDeviceSampleHeader (uint8_t out[DeviceSampleHeader::kSize], int channels, uint32_t dataBytes, bool seedOnce)
{
    std::memset (out, 0, DeviceSampleHeader::kSize);
    std::memcpy (out, "KXWV", 4);
    Put32 (out + 4, dataBytes + DeviceSampleHeader::kLengthOverhead);
    Put32 (out + 8, DeviceSampleHeader::kRate);
    Put32 (out + 12, (uint32_t) channels);
    Put32 (out + 16, DeviceSampleHeader::kBits);
    FieldDigest (out, out + DeviceSampleHeader::kDigestOffset);

    for (int i = DeviceSampleHeader::kFillerOffset; i < DeviceSampleHeader::kSize; ++i)
    {
        // With seedOnce, the first build in the process seeds with 0 before its first filler byte;
        // later builds, and builds without seedOnce, continue the generator from wherever earlier
        // rand() calls left it.
        if (seedOnce && ! generatorSeeded.exchange (true))
            std::srand (0);
        out[i] = (uint8_t) std::rand();
    }
}

bool ParseDeviceSampleHeader (const uint8_t in[DeviceSampleHeader::kSize], DeviceSampleHeader& out, bool* magicOk)
{
    // magicOk reports the magic alone, so a caller can tell a foreign file from a KXWV header
    // whose fields or digest fail.
    const bool magic = std::memcmp (in, "KXWV", 4) == 0;
    if (magicOk != nullptr)
        *magicOk = magic;
    if (! magic)
        return false;

    out.length = Get32 (in + 4);
    out.rate = Get32 (in + 8);
    out.channels = Get32 (in + 12);
    out.bits = Get32 (in + 16);
    // The length and the reserved and filler bytes are not checked here; only the digest ties the
    // four fields together.
    if (out.rate != DeviceSampleHeader::kRate || (out.channels != 1 && out.channels != 2)
        || out.bits != DeviceSampleHeader::kBits)
        return false;

    uint8_t digest[16];
    FieldDigest (in, digest);
    return std::memcmp (digest, in + DeviceSampleHeader::kDigestOffset, 16) == 0;
}

bool ReadDeviceSampleHeader (FileHandle handle, DeviceSampleHeader& header, bool* magicOk)
{
    // Cleared first so that a failed seek or short read also reports no magic.
    if (magicOk != nullptr)
        *magicOk = false;
    auto buffer = std::make_unique<uint8_t[]> (DeviceSampleHeader::kSize);
    if (FileSeek (handle, 0, 0) != 0)
        return false;
    if (FileRead (handle, buffer.get(), DeviceSampleHeader::kSize) != DeviceSampleHeader::kSize)
        return false;
    if (! ParseDeviceSampleHeader (buffer.get(), header, magicOk))
        return false;
    // The data end is a signed 32-bit offset everywhere it is used.
    return header.DataEnd() <= std::numeric_limits<int32_t>::max();
}

bool WritePadSampleHeader (FileHandle handle, int channels, uint32_t dataBytes)
{
    return WriteHeaderAtStart (handle, channels, dataBytes);
}

bool WriteDeviceSampleHeader (FileHandle handle, int channels, uint32_t dataBytes)
{
    return WriteHeaderAtStart (handle, channels, dataBytes);
}

} // namespace mirra
