/*
 * Builds and parses the remote-file-system frames: each starts with F0, the maker and model ids
 * and a kind byte, and ends with F7. Numbers travel as five 7-bit bytes, so no byte RfsEncode7
 * writes can equal F0 or F7, and flag bits are ORed into a field's top byte. RfsParseFrame checks
 * the head and each kind's length and returns pointers into the caller's frame, which must outlive
 * the result.
 */
#include "link/rfs/rfs_frames.h"

#include <cstring>

namespace mirra
{

void RfsEncode7 (uint32_t value, uint8_t* out)
{
    // Most significant group first; the first byte holds only bits 28 to 31. Example: 300 gives 0,
    // 0, 0, 2, 44, since 2 × 128 + 44 = 300.
    out[0] = (uint8_t) ((value >> 28) & 0x7F);
    out[1] = (uint8_t) ((value >> 21) & 0x7F);
    out[2] = (uint8_t) ((value >> 14) & 0x7F);
    out[3] = (uint8_t) ((value >> 7) & 0x7F);
    out[4] = (uint8_t) (value & 0x7F);
}

uint32_t RfsDecode7 (const uint8_t* in)
{
    uint32_t v = in[0];
    // Shifts each byte in after the earlier ones; for RfsEncode7's output this gives back the
    // value.
    for (int i = 1; i < 5; ++i)
        v = (v << 7) | in[i];
    return v;
}

bool RfsIsOurFrame (const uint8_t* frame, size_t length)
{
    // length >= 4 guarantees the kind byte frame[3] can be read.
    return frame != nullptr && length >= 4 && frame[0] == 0xF0 && frame[1] == RFS_MAKER_ID && frame[2] == RFS_MODEL_ID;
}

namespace
{
void putHead (uint8_t* out, uint8_t kind)
{
    out[0] = 0xF0;
    out[1] = RFS_MAKER_ID;
    out[2] = RFS_MODEL_ID;
    out[3] = kind;
}
} // namespace

size_t RfsBuildRequest (uint8_t* out, uint8_t code, uint32_t argument, uint32_t length, const void* payload,
                        size_t size, bool last, bool largeRead)
{
    // out must hold size + 16 bytes, at least 17; an oversized payload returns 0 and writes
    // nothing.
    if (size > kRfsRequestBufferSize)
        return 0;
    putHead (out, RFS_FRAME_REQUEST);
    out[4] = code;
    RfsEncode7 (argument, out + 5);
    RfsEncode7 (length, out + 10);
    // The flags share byte 10 with the length's top group, which RfsEncode7 keeps at 0x0F or
    // below.
    out[10] = (uint8_t) (out[10] | (last ? kRfsLastChunkFlag : 0) | (largeRead ? kRfsLargeReadFlag : 0));
    size_t n = 0;
    if (payload != nullptr && size > 0)
    {
        std::memcpy (out + kRfsRequestHeaderSize, payload, size);
        // Payload then F7: a 3-byte payload makes a 19-byte frame with F7 at out[18].
        n = size + 16;
    }
    else
    {
        // An empty payload, including a non-null one of size 0, goes as a single zero byte, making
        // 17 bytes.
        out[kRfsRequestHeaderSize] = 0;
        n = 17;
    }
    out[n - 1] = 0xF7;
    return n;
}

std::vector<uint8_t> RfsStatusFrame (int32_t result, int32_t secondValue)
{
    std::vector<uint8_t> f (kRfsStatusFrameSize);
    putHead (f.data(), RFS_FRAME_STATUS);
    // A negative result goes as its 32-bit pattern: -1 becomes 0F 7F 7F 7F 7F and returns to -1
    // through the int32 cast in RfsParseFrame.
    RfsEncode7 ((uint32_t) result, f.data() + 4);
    RfsEncode7 ((uint32_t) secondValue, f.data() + 9);
    f[14] = 0xF7;
    return f;
}

std::vector<uint8_t> RfsBusyFrame()
{
    std::vector<uint8_t> f (kRfsBusyFrameSize);
    putHead (f.data(), RFS_FRAME_BUSY);
    f[4] = 0;
    f[5] = 0xF7;
    return f;
}

std::vector<uint8_t> RfsDataFrame (const void* bytes, size_t count, bool last)
{
    std::vector<uint8_t> f (kRfsMinDataFrameSize + count);
    putHead (f.data(), RFS_FRAME_DATA);
    RfsEncode7 (0, f.data() + 4);
    RfsEncode7 ((uint32_t) count, f.data() + 9);
    if (last)
        f[9] |= kRfsLastChunkFlag;
    if (count > 0)
        std::memcpy (f.data() + kRfsDataHeaderSize, bytes, count);
    f.back() = 0xF7;
    return f;
}

RfsParsedFrame RfsParseFrame (const uint8_t* frame, size_t length)
{
    RfsParsedFrame p;
    if (! RfsIsOurFrame (frame, length))
        return p;
    switch (frame[3])
    {
        case RFS_FRAME_STATUS:
            // Fixed-size kinds must match their size exactly; otherwise the default result is
            // returned.
            if (length != kRfsStatusFrameSize)
                return p;
            p.kind = RfsFrameKind::status;
            p.result = (int32_t) RfsDecode7 (frame + 4);
            p.secondValue = (int32_t) RfsDecode7 (frame + 9);
            return p;

        case RFS_FRAME_BUSY:
            if (length != kRfsBusyFrameSize)
                return p;
            p.kind = RfsFrameKind::busy;
            return p;

        case RFS_FRAME_DATA:
        {
            if (length < kRfsMinDataFrameSize)
                return p;
            const uint32_t count = RfsDecode7 (frame + 9);
            // The chunk and the final F7 must lie inside the frame.
            if ((uint64_t) count > (uint64_t) length - kRfsMinDataFrameSize)
                return p;
            p.kind = RfsFrameKind::data;
            p.last = (frame[9] & kRfsLastChunkFlag) != 0;
            p.bytes = frame + kRfsDataHeaderSize;
            p.count = count;
            return p;
        }

        case RFS_FRAME_REQUEST:
            if (length < kRfsMinRequestFrameSize)
                return p;
            p.kind = RfsFrameKind::request;
            p.code = frame[4];
            p.argument = RfsDecode7 (frame + 5);
            p.lengthField = RfsDecode7 (frame + 10);
            p.last = (frame[10] & kRfsLastChunkFlag) != 0;
            p.largeRead = (frame[10] & kRfsLargeReadFlag) != 0;
            p.bytes = frame + kRfsRequestHeaderSize;
            // The payload length comes from the frame length, not from the length field.
            p.count = length - kRfsMinRequestFrameSize;
            return p;

        // A frame with our head but an unknown kind byte is reported as other rather than
        // rejected.
        default: p.kind = RfsFrameKind::other; return p;
    }
}

} // namespace mirra
