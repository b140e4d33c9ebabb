// Chunk walks of the WAV and AIFF converters: skipped chunks, resynchronisation, and malformed
// headers that must be refused promptly.
#include "support/converter_fixture.h"
#include "support/fs_bit_conv_support.h"

using namespace mirra;

using namespace fixtures;

namespace
{
// 2000 stereo frames of 16-bit little-endian PCM, 8000 bytes; false selects the WAV byte order,
// and the AIFF tests pass true.
const Bytes kPcm = EncodePcm (fsconv::Noise (2000, 2, 4), 16, false);
// A 16-byte fmt body with format tag 1 (integer PCM), 2 channels, 48000 Hz and 16 bits. With its
// 8-byte header it is the 24 bytes counted in the RIFF-size case below.
const Bytes kFmt = FmtBody (1, 2, 48000, 16);

// Copies the characters without a terminator. A literal passed in is cut at its first NUL when the
// std::string is built, so the first LIST body below is 9 bytes, an odd size.
Bytes Text (const std::string& s)
{
    return Bytes (s.begin(), s.end());
}
} // namespace

class ImportChunks : public ConverterTest
{
};

TEST_F (ImportChunks, OtherChunksAreSkipped)
{
    // The reference file holds only fmt and data. Its first 512 bytes are the target header's room
    // and are left out of the comparisons below, because the converted header holds filler that
    // differs from call to call.
    const Bytes plain = Convert (Kind::Wav, Wav (2, 48000, 16, kPcm)).target;
    ASSERT_EQ (plain.size(), 512 + kPcm.size());

    struct Case
    {
        const char* what;
        std::vector<Chunk> chunks;
    };
    // A Chunk is an id and a body; a third field sets the declared size. A false fourth field
    // drops the pad byte that an odd-sized body otherwise gets, so in the third case the data
    // header sits one byte before where RIFF's padding rule puts it.
    const Case cases[] = {
        { "LIST and bext before fmt and data",
          { { "LIST", Text ("INFOISFT\5\0\0\0odd!!") },
            { "bext", Bytes (602, 7) },
            { "fmt ", kFmt },
            { "data", kPcm } } },
        { "chunks between fmt and data",
          { { "fmt ", kFmt }, { "JUNK", Bytes (28, 0) }, { "LIST", Text ("INFO") }, { "data", kPcm } } },
        { "odd chunk without its pad byte before data",
          { { "fmt ", kFmt }, { "LIST", Text ("abc"), -1, false }, { "data", kPcm } } },
        { "odd chunk with its pad byte before data", { { "fmt ", kFmt }, { "LIST", Text ("abc") }, { "data", kPcm } } },
        { "padded odd chunk followed by another chunk",
          { { "fmt ", kFmt }, { "LIST", Text ("abcde") }, { "JUNK", Bytes (6, 0) }, { "data", kPcm } } },
    };
    for (const auto& c : cases)
    {
        // false builds the container little-endian, as RIFF is; the AIFF containers below pass
        // true.
        const auto conv = Convert (Kind::Wav, Container ("RIFF", "WAVE", c.chunks, false));
        // Every layout must give the 8000 data bytes and the same converted samples as the plain
        // file.
        EXPECT_EQ (conv.result, (int) kPcm.size()) << c.what;
        EXPECT_TRUE (std::equal (plain.begin() + 512, plain.end(), conv.target.begin() + 512, conv.target.end()))
            << c.what;
    }
}

TEST_F (ImportChunks, MalformedWavIsRefused)
{
    // The truncation points below cut this file at three places. At 11 bytes it ends inside the
    // 12-byte RIFF, size and WAVE header. At 30 it ends inside the fmt body, which runs from 20 to
    // 36. At 40 it ends inside the data chunk's 8-byte header, which runs from 36 to 44.
    const Bytes good = Wav (2, 48000, 16, kPcm);
    // 5000 empty JUNK chunks of 8 header bytes each stand ahead of fmt and data, more than the
    // walk's chunk cap lets it pass.
    std::vector<Chunk> manyEmpty;
    for (int i = 0; i < 5000; ++i)
        manyEmpty.push_back ({ "JUNK", {} });
    manyEmpty.push_back ({ "fmt ", kFmt });
    manyEmpty.push_back ({ "data", kPcm });

    struct Case
    {
        const char* what;
        Bytes file;
    };
    // 0xFFFFFFF8 and 0xFFFFFFEE, read as signed steps of -8 and -18, lead the walk backward, and
    // 0x7FFFFFF0 points far past the file's end. 4 + 24 + 50 ends the RIFF size inside the
    // 108-byte JUNK chunk, ahead of data. The 3-channel data is 7998 bytes, 1333 whole frames, so
    // only the channel count decides that case.
    const Case cases[] = {
        { "empty file", {} },
        { "truncated in the RIFF header", Bytes (good.begin(), good.begin() + 11) },
        { "truncated in fmt", Bytes (good.begin(), good.begin() + 30) },
        { "truncated before data", Bytes (good.begin(), good.begin() + 40) },
        { "not WAVE", Container ("RIFF", "WAVX", { { "fmt ", kFmt }, { "data", kPcm } }, false) },
        { "RIFX", Container ("RIFX", "WAVE", { { "fmt ", kFmt }, { "data", kPcm } }, false) },
        { "no fmt", Container ("RIFF", "WAVE", { { "data", kPcm } }, false) },
        { "no data", Container ("RIFF", "WAVE", { { "fmt ", kFmt }, { "LIST", Bytes (4000, 0) } }, false) },
        { "backward size before data (-8 as signed)",
          Container ("RIFF", "WAVE", { { "fmt ", kFmt }, { "LIST", Bytes (8, 0), 0xFFFFFFF8 }, { "data", kPcm } },
                     false) },
        { "backward size before fmt (-18 as signed)",
          Container ("RIFF", "WAVE", { { "LIST", Bytes (18, 0), 0xFFFFFFEE }, { "fmt ", kFmt }, { "data", kPcm } },
                     false) },
        { "huge size before data",
          Container ("RIFF", "WAVE", { { "fmt ", kFmt }, { "JUNK", Bytes (2, 0), 0x7FFFFFF0 }, { "data", kPcm } },
                     false) },
        { "data outside the RIFF size",
          Container ("RIFF", "WAVE", { { "fmt ", kFmt }, { "JUNK", Bytes (100, 0) }, { "data", kPcm } }, false,
                     4 + 24 + 50) },
        { "more chunks than the walk allows", Container ("RIFF", "WAVE", manyEmpty, false) },
        { "floating point", Wav (2, 48000, 32, EncodePcm (fsconv::Noise (2000, 2, 1), 32, false), 3) },
        { "extensible", Wav (2, 48000, 16, kPcm, 0xFFFE) },
        { "3 channels", Wav (3, 48000, 16, Bytes (kPcm.begin(), kPcm.begin() + 7998)) },
        { "0 channels", Wav (0, 48000, 16, kPcm) },
        { "8000 Hz", Wav (2, 8000, 16, kPcm) },
        { "11025 Hz", Wav (2, 11025, 16, kPcm) },
        { "24000 Hz", Wav (2, 24000, 16, kPcm) },
        { "12 bits", Wav (2, 48000, 12, kPcm) },
        { "an AIFF file", Aiff (2, 48000, 16, kPcm) },
    };
    // The fifth argument of Wav is the fmt format tag: 3 is IEEE float and 0xFFFE the extensible
    // layout. These unsupported formats, the rates outside the accepted list and 12 bits all give
    // the same kConvInvalidFormat as the structural faults.
    for (const auto& c : cases)
        EXPECT_EQ (Convert (Kind::Wav, c.file).result, kConvInvalidFormat) << c.what;
}

TEST_F (ImportChunks, MalformedAiffIsRefused)
{
    // 3000 mono frames of big-endian 16-bit data, 6000 bytes, matching the 3000 frames that COMM
    // declares.
    const Bytes pcm = EncodePcm (fsconv::Noise (3000, 1, 5), 16, true);
    const Bytes comm = CommBody (1, 3000, 16, 48000);
    // The COMM body holds channels (2 bytes), frames (4) and bits (2), then the 80-bit extended
    // rate, whose sign and 15-bit exponent fill bytes 8 and 9. 48000 carries exponent 16383 + 15 =
    // 16398. 0x7FFF is the infinity/NaN exponent, 16415 makes the value at least 2^32, 0 makes it
    // below 1, and 0x8000 sets the sign.
    auto withExponent = [&] (uint16_t e)
    {
        Bytes body = comm;
        body[8] = (uint8_t) (e >> 8);
        body[9] = (uint8_t) e;
        return Container ("FORM", "AIFF", { { "COMM", body }, { "SSND", SsndBody (pcm) } }, true);
    };

    struct Case
    {
        const char* what;
        Bytes file;
    };
    // The 8 zero bytes of the truncated case hold no FORM id. The 4-byte SSND body is shorter than
    // its 8 bytes of offset and block size. The 3-channel data is 5400 bytes, 900 whole frames.
    const Case cases[] = {
        { "AIFC", Container ("FORM", "AIFC", { { "COMM", comm }, { "SSND", SsndBody (pcm) } }, true) },
        { "truncated", Bytes (8, 0) },
        { "no COMM", Container ("FORM", "AIFF", { { "SSND", SsndBody (pcm) } }, true) },
        { "no SSND", Container ("FORM", "AIFF", { { "COMM", comm } }, true) },
        { "exponent too large to shift", withExponent (0x7FFF) },
        { "exponent 16415", withExponent (16415) },
        { "exponent 0", withExponent (0) },
        { "negative rate", withExponent (0x8000 | 16398) },
        { "SSND offset beyond its chunk",
          [&]
          {
              // An SSND body starts with a 4-byte big-endian offset and a 4-byte block size ahead
              // of the samples.
              Bytes body = SsndBody (pcm);
              body[1] = 0x01; // offset 65536 in a chunk of 6008 bytes
              return Container ("FORM", "AIFF", { { "COMM", comm }, { "SSND", body } }, true);
          }() },
        { "SSND offset field wraps",
          [&]
          {
              Bytes body = SsndBody (pcm);
              // Setting offset bytes 0 to 2 gives an offset of at least 0xFFFFFF00, and any
              // position added to it overflows 32 bits.
              body[0] = body[1] = body[2] = 0xFF;
              return Container ("FORM", "AIFF", { { "COMM", comm }, { "SSND", body } }, true);
          }() },
        { "SSND shorter than its fields",
          Container ("FORM", "AIFF", { { "COMM", comm }, { "SSND", Bytes (4, 0) } }, true) },
        { "backward size before SSND",
          Container ("FORM", "AIFF",
                     { { "COMM", comm }, { "ANNO", Bytes (8, 0), 0xFFFFFFF8 }, { "SSND", SsndBody (pcm) } }, true) },
        { "3 channels", Aiff (3, 48000, 16, Bytes (pcm.begin(), pcm.begin() + 5400)) },
        { "11025 Hz", Aiff (1, 11025, 16, pcm) },
        { "a WAV file", Wav (1, 48000, 16, pcm) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Convert (Kind::Aiff, c.file).result, kConvInvalidFormat) << c.what;
}

TEST_F (ImportChunks, AiffSsndOffsetSkipsItsBytes)
{
    // 3000 stereo frames of big-endian 16-bit data, 12000 bytes.
    const Bytes pcm = EncodePcm (fsconv::Noise (3000, 2, 6), 16, true);
    const auto plain = Convert (Kind::Aiff, Aiff (2, 48000, 16, pcm));
    // The 5-byte ANNO body is odd, so a pad byte follows it, and SsndBody (pcm, 8) sets an offset
    // of 8 ahead of the samples. The converter has to step over both to reach the same data as the
    // plain file.
    const auto offset = Convert (
        Kind::Aiff,
        Container (
            "FORM", "AIFF",
            { { "COMM", CommBody (2, 3000, 16, 48000) }, { "ANNO", Text ("note!") }, { "SSND", SsndBody (pcm, 8) } },
            true));
    ASSERT_EQ (plain.result, (int) pcm.size());
    EXPECT_EQ (offset.result, plain.result);
    EXPECT_TRUE (
        std::equal (plain.target.begin() + 512, plain.target.end(), offset.target.begin() + 512, offset.target.end()));
    // The data equal the source: AIFF is big-endian already.
    EXPECT_TRUE (std::equal (pcm.begin(), pcm.end(), plain.target.begin() + 512));
}
