#pragma once

#include <cstddef>
#include <cstdint>

namespace mirra
{

// MD5 message digest (RFC 1321). The device sample header carries the digest of four of its
// own fields; this small implementation serves that and any other caller.
struct Md5Context
{
    uint32_t state[4];
    uint64_t bitCount;
    uint8_t buffer[64];
};

// Sets the context to the RFC 1321 initial values.
void Md5Init (Md5Context& ctx);
// Adds `length` bytes of `data` to the message.
void Md5Update (Md5Context& ctx, const void* data, size_t length);
// Pads the message, writes the 16-byte digest and clears the context.
void Md5Final (uint8_t digest[16], Md5Context& ctx);
// Applies the compression function to one 64-byte block.
void Md5Transform (uint32_t state[4], const uint8_t block[64]);

// One-shot helper: digest of `length` bytes.
void Md5Digest (const void* data, size_t length, uint8_t digest[16]);

} // namespace mirra
