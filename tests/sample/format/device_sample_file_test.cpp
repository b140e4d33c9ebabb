// The device sample header: golden bytes, validation, writers.
#include "link/files/file_facade.h"
#include "model/record/pad_sample_info.h"
#include "sample/format/device_sample_file.h"
#include "sample/format/md5.h"
#include "sample/convert/wave_conv_mgr.h"
#include "support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mirra;

using namespace fixtures;

namespace
{
// Tests for the device sample file format: a 512-byte header followed by raw sample data, with an
// MD5 digest of bytes 4..19 stored at 32..47. WriteSample places the data at offset 512 first and
// writes the header afterwards, and ReadBack opens the file and reads the header back. The tests
// cover exact header bytes, agreement with python3 and sox, which damaged headers are accepted,
// writers failing on bad handles, and header writes through the pad helper and the WaveConvertMgr
// singleton. The singleton's fields are shared state, so its test resets mOutHandle to -1 when
// done.
std::string Hex (const uint8_t* p, int n)
{
    std::string s;
    char buf[3];
    for (int i = 0; i < n; ++i)
    {
        // The three-byte buffer holds two hex digits plus the terminator.
        std::snprintf (buf, sizeof (buf), "%02x", p[i]);
        s += buf;
    }
    return s;
}

// Writes a header with `channels` and `dataBytes`, followed by the data bytes, and returns the file.
Bytes WriteSample (const std::string& path, int channels, uint32_t dataBytes)
{
    const FileHandle h = FileOpen (path, kFileOpenReadWriteCreateTruncate);
    EXPECT_GE (h, 0);
    const Bytes data (dataBytes, 0x11);
    // The data goes in before the header, so the header write runs with the file position past the
    // data; the golden test still finds the magic at offset 0.
    EXPECT_EQ (FileSeek (h, 512, 0), 512);
    EXPECT_EQ (FileWrite (h, data.data(), (int) data.size()), (int) data.size());
    EXPECT_TRUE (WriteDeviceSampleHeader (h, channels, dataBytes));
    FileClose (h);
    return ReadBytes (path);
}

// magic, when given, receives the reader's own report of whether the magic matched, separate from
// the overall result.
bool ReadBack (const std::string& path, DeviceSampleHeader& header, bool* magic = nullptr)
{
    const FileHandle h = FileOpen (path, kFileOpenRead);
    const bool ok = ReadDeviceSampleHeader (h, header, magic);
    FileClose (h);
    return ok;
}
} // namespace

TEST (DeviceSampleFile, GoldenHeaderBytes)
{
    ScratchFolder scratch;
    const auto file = WriteSample (scratch.path ("mono.SMP"), 1, 96000);
    ASSERT_EQ (file.size(), 96512u);
    // The length field at offset 4 is the data size plus 504; the python check below prints 192504
    // for 192000 data bytes.
    const uint8_t fields[20] = { 'K',  'X',  'W',  'V',  0x00, 0x01, 0x78, 0xF8, 0x00, 0x00,
                                 0xBB, 0x80, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10 };
    EXPECT_EQ (Hex (file.data(), 20), Hex (fields, 20));
    // Bytes 20..31 are written as zeros.
    EXPECT_EQ (Hex (file.data() + 20, 12), std::string (24, '0'));
    // The stored digest equals the md5 test's golden value for these same 16 field bytes.
    EXPECT_EQ (Hex (file.data() + 32, 16), "3c31fa209dd0d0a2c0cadca9a6850496");

    DeviceSampleHeader header;
    ASSERT_TRUE (ReadBack (scratch.path ("mono.SMP"), header));
    EXPECT_EQ (header.channels, 1u);
    EXPECT_EQ (header.DataBytes(), 96000u);
    // DataEnd is the length field plus 8, so 96504 + 8 gives 96512, the full file size.
    EXPECT_EQ (header.DataEnd(), 96512);
    EXPECT_TRUE (DeviceSampleGeneratorSeeded());
}

TEST (DeviceSampleFile, PlaceholderDigests)
{
    uint8_t header[512];
    BuildDeviceSampleHeader (header, 1, 0, true);
    // With no data the length field holds 0x1f8, which is 504, matching data bytes plus 504.
    EXPECT_EQ (Hex (header + 4, 4), "000001f8");
    EXPECT_EQ (Hex (header + 32, 16), "6f67aec5c253ecfcdd0dc189bcef6415");
    BuildDeviceSampleHeader (header, 2, 0, true);
    EXPECT_EQ (Hex (header + 32, 16), "da7b00bf32de3a1e562fb0356f9027ed");
}

TEST (DeviceSampleFile, IndependentReaderAgrees)
{
    // python3 recomputes the digest of bytes 4..19 and decodes the fields; sox reads the data.
    ScratchFolder scratch;
    const std::string path = scratch.path ("stereo.SMP");
    WriteSample (path, 2, 48000 * 4);
    const std::string script =
        "import hashlib,struct,sys; h=open(sys.argv[1],'rb').read(); "
        "print(h[:4].decode(), *struct.unpack('>IIII', h[4:20]), hashlib.md5(h[4:20]).digest()==h[32:48], len(h))";
    // The output checks the magic, the four big-endian fields, the digest match and the total
    // length of 192000 + 512.
    EXPECT_EQ (RunCommand ("python3 -c \"" + script + "\" '" + path + "'"), "KXWV 192504 48000 2 16 True 192512\n");
    const std::string soxi = RunCommand (
        "tail -c +513 '" + path + "' | sox -t raw -r 48000 -e signed -b 16 -B -c 2 - -n stat 2>&1 | grep 'Length'");
    EXPECT_NE (soxi.find ("1.000000"), std::string::npos) << soxi;
}

TEST (DeviceSampleFile, ValidationTable)
{
    ScratchFolder scratch;
    const std::string path = scratch.path ("v.SMP");
    const Bytes good = WriteSample (path, 2, 8000);

    // Rewrites fields 4..19 with a fresh digest so only the field itself is wrong.
    auto withField = [] (Bytes b, int offset, uint32_t value)
    {
        // Writes the value big-endian, most significant byte first.
        for (int i = 0; i < 4; ++i)
            b[(size_t) offset + (size_t) i] = (uint8_t) (value >> (8 * (3 - i)));
        // Recomputing the digest over 4..19 keeps the digest check passing, so a rejection comes
        // from the field value alone.
        Md5Digest (b.data() + 4, 16, b.data() + 32);
        return b;
    };
    auto flip = [] (Bytes b, size_t offset)
    {
        b[offset] ^= 0x5A;
        return b;
    };

    struct Case
    {
        const char* what;
        Bytes file;
        bool accepted;
        int64_t dataEnd;
    };
    // Bytes 20..31 and 48..511 lie outside the digest and are ignored, and the length is not
    // checked against the file size. 0x7FFFFFFF plus 8 passes 2^31 and is refused. A 300-byte file
    // is shorter than the header.
    const Case cases[] = {
        { "as written", good, true, 8512 },
        { "digest changed", flip (good, 40), false, 0 },
        { "filler changed", flip (flip (good, 48), 511), true, 8512 },
        { "reserved changed", flip (good, 25), true, 8512 },
        { "magic", flip (good, 0), false, 0 },
        { "rate 44100", withField (good, 8, 44100), false, 0 },
        { "3 channels", withField (good, 12, 3), false, 0 },
        { "24 bits", withField (good, 16, 24), false, 0 },
        { "length beyond the file", withField (good, 4, 1000000), true, 1000008 },
        { "length past 2^31", withField (good, 4, 0x7FFFFFFF), false, 0 },
        { "short file", Bytes (good.begin(), good.begin() + 300), false, 0 },
    };
    for (const auto& c : cases)
    {
        WriteBytes (path, c.file);
        DeviceSampleHeader header;
        bool magic = false;
        EXPECT_EQ (ReadBack (path, header, &magic), c.accepted) << c.what;
        if (c.accepted)
        {
            EXPECT_EQ (header.DataEnd(), c.dataEnd) << c.what;
        }
        // The magic flag is expected true in every case except the damaged magic and the file too
        // short to hold a header.
        EXPECT_EQ (magic, std::strcmp (c.what, "magic") != 0 && std::strcmp (c.what, "short file") != 0) << c.what;
    }
}

TEST (DeviceSampleFile, WritersFailWithoutWriting)
{
    ScratchFolder scratch;
    // A handle that names no file: the seek fails, nothing is written.
    EXPECT_FALSE (WritePadSampleHeader (-1, 1, 100));
    // An arbitrary unopened handle number fails the same way as -1.
    EXPECT_FALSE (WriteDeviceSampleHeader (2999, 1, 100));

    // A file open for reading only: the seek succeeds, the write does not.
    const std::string path = scratch.path ("ro.SMP");
    WriteBytes (path, Bytes (600, 0x22));
    const FileHandle h = FileOpen (path, kFileOpenRead);
    EXPECT_FALSE (WritePadSampleHeader (h, 2, 88));
    FileClose (h);
    // The failed write leaves the file byte for byte as it was.
    EXPECT_EQ (ReadBytes (path), Bytes (600, 0x22));
}

TEST (DeviceSampleFile, PadHeaderRewritesInPlace)
{
    ScratchFolder scratch;
    const std::string path = scratch.path ("pad.SMP");
    WriteSample (path, 1, 4000);
    const FileHandle h = FileOpen (path, kFileOpenReadWrite);
    EXPECT_TRUE (WritePadSampleHeader (h, 2, 2000));
    FileClose (h);
    DeviceSampleHeader header;
    ASSERT_TRUE (ReadBack (path, header));
    EXPECT_EQ (header.channels, 2u);
    // DataEnd follows the rewritten header (2000 + 512), not the file length.
    EXPECT_EQ (header.DataEnd(), 2512);
    EXPECT_EQ (ReadBytes (path).size(), 4512u); // the file keeps its size
}

TEST (DeviceSampleFile, ManagerHeaderAtCurrentPositionOnlyForOpenFiles)
{
    ScratchFolder scratch;
    auto& mgr = WaveConvertMgr::getInstance();
    mgr.mChannels = 2;
    mgr.mDataBytes = 0;
    mgr.mOutError = false;

    // With no open handle the manager call does nothing and reports no error.
    mgr.mOutHandle = -1;
    mgr.WriteDeviceSampleHeader();
    EXPECT_FALSE (mgr.mOutError);

    const std::string path = scratch.path ("mp3.SMP");
    mgr.mOutHandle = FileOpen (path, kFileOpenReadWriteCreateTruncate);
    const uint8_t lead[10] = {};
    FileWrite (mgr.mOutHandle, lead, 10);
    mgr.WriteDeviceSampleHeader();
    EXPECT_FALSE (mgr.mOutError);
    FileClose (mgr.mOutHandle);
    mgr.mOutHandle = -1;

    const Bytes file = ReadBytes (path);
    // 10 lead bytes plus one 512-byte header: the manager writes at the current position and does
    // not seek to 0.
    ASSERT_EQ (file.size(), 522u);
    EXPECT_EQ (std::memcmp (file.data() + 10, "KXWV", 4), 0);
    // The digest sits at 10 + 32 and matches the stereo, zero-length digest built directly above.
    EXPECT_EQ (Hex (file.data() + 42, 16), "da7b00bf32de3a1e562fb0356f9027ed");
}

TEST (DeviceSampleFile, ReaderFillsThePadEntry)
{
    ScratchFolder scratch;
    const std::string path = scratch.path ("info.SMP");
    Bytes file = WriteSample (path, 2, 1000);

    PadSampleInfo info;
    const FileHandle h = FileOpen (path, kFileOpenRead);
    ASSERT_TRUE (ReadDeviceSampleHeader (h, info));
    FileClose (h);
    EXPECT_EQ (info.type, 0);
    EXPECT_EQ (info.channels, 2);
    EXPECT_EQ (info.dataStart, 512);
    EXPECT_EQ (info.start, 512);
    EXPECT_EQ (info.dataEnd, 1512);
    // start and end mirror dataStart and dataEnd: 512 and 512 + 1000.
    EXPECT_EQ (info.end, 1512);

    // The type turns 0 as soon as the magic matches, even when a later check fails.
    file[43] ^= 1;
    WriteBytes (path, file);
    PadSampleInfo refused;
    const FileHandle g = FileOpen (path, kFileOpenRead);
    EXPECT_FALSE (ReadDeviceSampleHeader (g, refused));
    FileClose (g);
    EXPECT_EQ (refused.type, 0);
    EXPECT_EQ (refused.dataEnd, 0);
}
