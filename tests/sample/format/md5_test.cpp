/*
 * Tests the MD5 routines against the well-known RFC 1321 digests and check that feeding data in
 * pieces gives the same digest as one call. The last test ties the digest to the 16 header field
 * bytes used by the device sample file.
 */
#include "sample/format/md5.h"

#include <gtest/gtest.h>

#include <string>

using namespace mirra;

namespace
{
std::string Hex (const uint8_t d[16])
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i)
    {
        // The high nibble goes first, then the low nibble, giving lowercase hex.
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string DigestOf (const std::string& text)
{
    uint8_t d[16];
    Md5Digest (text.data(), text.size(), d);
    return Hex (d);
}
} // namespace

TEST (Md5, Rfc1321TestSuite)
{
    struct Case
    {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
          "57edf4a22be3c955ac49da2e2107b67a" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DigestOf (c.text), c.digest) << '"' << c.text << '"';
}

TEST (Md5, MillionAsInUnevenPieces)
{
    // Pieces that straddle the 64-byte block boundary in every way exercise the buffering.
    const std::string a (1000, 'a');
    Md5Context ctx;
    Md5Init (ctx);
    size_t fed = 0;
    // piece cycles through 1..131 and the last piece is cut so exactly one million bytes are fed;
    // the 1000-byte source always covers a piece.
    for (size_t piece = 1; fed < 1000000; piece = piece % 131 + 1)
    {
        const size_t n = std::min (piece, 1000000 - fed);
        Md5Update (ctx, a.data(), n);
        fed += n;
    }
    uint8_t d[16];
    Md5Final (d, ctx);
    // This is the well-known digest of one million 'a' characters.
    EXPECT_EQ (Hex (d), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST (Md5, FourUpdatesOfFourBytesEqualOneUpdate)
{
    const uint8_t fields[16] = { 0x00, 0x01, 0x78, 0xF8, 0x00, 0x00, 0xBB, 0x80,
                                 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10 };
    Md5Context ctx;
    Md5Init (ctx);
    // Four 4-byte updates never fill a 64-byte block, so all the bytes stay buffered until
    // Md5Final.
    for (int i = 0; i < 4; ++i)
        Md5Update (ctx, fields + 4 * i, 4);
    uint8_t pieces[16], whole[16];
    Md5Final (pieces, ctx);
    Md5Digest (fields, sizeof (fields), whole);
    EXPECT_EQ (Hex (pieces), Hex (whole));
    // Golden value from md5sum over the same 16 bytes (one channel, 96000 data bytes).
    EXPECT_EQ (Hex (whole), "3c31fa209dd0d0a2c0cadca9a6850496");
}
