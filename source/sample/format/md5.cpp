/*
 * Computes MD5 digests incrementally: Md5Init sets the chaining state, Md5Update buffers bytes and
 * runs Md5Transform on each full 64-byte block, and Md5Final appends the padding and length
 * through Md5Update before reading out the state. The bit count also gives the buffer's fill level
 * (bytes mod 64), so it must only change through Md5Update. Words are read and written
 * little-endian.
 */
#include "sample/format/md5.h"

#include <cstring>

namespace mirra
{

namespace
{
inline uint32_t rotl (uint32_t x, int n)
{
    // n comes from kShift and lies between 4 and 23, so neither shift reaches 32.
    return (x << n) | (x >> (32 - n));
}

inline uint32_t load32le (const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

inline void store32le (uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t) v;
    p[1] = (uint8_t) (v >> 8);
    p[2] = (uint8_t) (v >> 16);
    p[3] = (uint8_t) (v >> 24);
}

// Per-round shift amounts and the sine-derived constants T[i] = floor(2^32 * |sin(i + 1)|).
constexpr int kShift[64] = { 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                             14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                             4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21 };

constexpr uint32_t kSine[64] = { 0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
                                 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
                                 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
                                 0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
                                 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
                                 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
                                 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
                                 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
                                 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
                                 0xeb86d391 };
} // namespace

void Md5Init (Md5Context& ctx)
{
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
    ctx.bitCount = 0;
    std::memset (ctx.buffer, 0, sizeof (ctx.buffer));
}

void Md5Transform (uint32_t state[4], const uint8_t block[64])
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = load32le (block + 4 * i);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Each of the 64 steps mixes one message word, chosen by g, into the registers and then
    // rotates them, so each register is replaced sixteen times.
    for (int i = 0; i < 64; ++i)
    {
        uint32_t f;
        int g;
        if (i < 16)
        {
            f = (b & c) | (~b & d);
            g = i;
        }
        else if (i < 32)
        {
            f = (d & b) | (~d & c);
            // Example: step 17 takes word (85 + 1) & 15 = 6; round three starts at word 5 and
            // steps by 3, round four starts at word 0 and steps by 7.
            g = (5 * i + 1) & 15;
        }
        else if (i < 48)
        {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        }
        else
        {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }

        const uint32_t next = b + rotl (a + f + kSine[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }

    // Adding the results onto the incoming state, rather than replacing it, chains one block to
    // the next.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Md5Update (Md5Context& ctx, const void* data, size_t length)
{
    const auto* in = static_cast<const uint8_t*> (data);
    // Bytes already waiting, taken from the count before this update; after 70 bytes, 6 wait.
    size_t used = (size_t) ((ctx.bitCount >> 3) & 63);
    ctx.bitCount += (uint64_t) length << 3;

    // Example: 60 bytes wait and 10 arrive; 4 complete the buffer, it is transformed, and the
    // other 6 go to the buffer start.
    if (used != 0)
    {
        const size_t room = 64 - used;
        if (length < room)
        {
            std::memcpy (ctx.buffer + used, in, length);
            return;
        }
        std::memcpy (ctx.buffer + used, in, room);
        Md5Transform (ctx.state, ctx.buffer);
        in += room;
        length -= room;
    }

    for (; length >= 64; in += 64, length -= 64)
        Md5Transform (ctx.state, in);

    std::memcpy (ctx.buffer, in, length);
}

void Md5Final (uint8_t digest[16], Md5Context& ctx)
{
    uint8_t lengthBytes[8];
    // Captured before padding because the two updates below add their own bytes to bitCount.
    const uint64_t bits = ctx.bitCount;
    store32le (lengthBytes, (uint32_t) bits);
    store32le (lengthBytes + 4, (uint32_t) (bits >> 32));

    // Pad with 0x80 and zeros up to 56 bytes mod 64, then the 64-bit bit count.
    static const uint8_t padding[64] = { 0x80 };
    const size_t used = (size_t) ((bits >> 3) & 63);
    // Between 1 and 64 padding bytes: 55 waiting take 1 (the 0x80), 56 waiting take 64 to reach
    // 120, so the length always fills the last 8 bytes of a block.
    const size_t padLength = used < 56 ? 56 - used : 120 - used;
    Md5Update (ctx, padding, padLength);
    Md5Update (ctx, lengthBytes, 8);

    for (int i = 0; i < 4; ++i)
        store32le (digest + 4 * i, ctx.state[i]);

    // The whole context is zeroed, so it must go through Md5Init again before any further use.
    std::memset (&ctx, 0, sizeof (ctx));
}

void Md5Digest (const void* data, size_t length, uint8_t digest[16])
{
    Md5Context ctx;
    Md5Init (ctx);
    Md5Update (ctx, data, length);
    Md5Final (digest, ctx);
}

} // namespace mirra
