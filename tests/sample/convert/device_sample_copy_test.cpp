// Import of a file that already is a device sample file.
#include "sample/format/device_sample_file.h"
#include "support/converter_fixture.h"
#include "support/device_sample_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace mirra;

using namespace fixtures;

namespace
{
Bytes SampleFile (int channels, uint32_t dataBytes)
{
    Bytes file (512, 0);
    BuildDeviceSampleHeader (file.data(), channels, dataBytes, true);
    for (uint32_t i = 0; i < dataBytes; ++i)
        file.push_back ((uint8_t) (i * 7));
    return file;
}
} // namespace

class DeviceSampleCopyTest : public ConverterTest
{
};

TEST_F (DeviceSampleCopyTest, CopiesEverythingAndReportsTheDataBytes)
{
    for (uint32_t dataBytes : { 3u * 32768u - 512u, 100000u, 4000u })
    {
        const Bytes source = SampleFile (2, dataBytes);
        const auto conv = Convert (Kind::Copy, source);
        EXPECT_EQ (conv.result, (int) dataBytes);
        EXPECT_TRUE (conv.target == source);
    }
}

TEST_F (DeviceSampleCopyTest, Refusals)
{
    Bytes bad = SampleFile (1, 4000);
    bad[35] ^= 1; // digest
    EXPECT_EQ (Convert (Kind::Copy, bad).result, kConvError);

    // Less free space than the file's size.
    freeSpaceKB = 1024 + 99;
    EXPECT_EQ (Convert (Kind::Copy, SampleFile (1, 102400)).result, kConvMediaFull);
    freeSpaceKB = 1024 + 100;
    EXPECT_EQ (Convert (Kind::Copy, SampleFile (1, 102400 - 512)).result, 102400 - 512);

    // Cancel is an error here.
    EXPECT_EQ (Convert (Kind::Copy, SampleFile (1, 100000), [] { return true; }).result, kConvError);
}

TEST_F (DeviceSampleCopyTest, LengthBeyondTheFileIsNotReported)
{
    // The header claims 1000000 data bytes, the file holds 4000: the count is what was copied.
    Bytes file (512, 0);
    BuildDeviceSampleHeader (file.data(), 1, 1000000, true);
    file.resize (512 + 4000, 3);
    EXPECT_EQ (Convert (Kind::Copy, file).result, 4000);
}

// A source that ends before the data its header claims, short from the start or cut while it is
// copied (after the first piece): the copy keeps what the source held, and the pad's file carries a
// header for exactly those bytes, read back by the reference reader (its length field against the
// file's size, md5sum for the digest).
TEST_F (DeviceSampleCopyTest, ASourceThatEndsEarlyGetsAHeaderForTheBytesCopied)
{
    struct Case
    {
        const char* name;
        int channels;
        uint32_t claimed;  // data bytes in the source's header
        uint32_t held;     // data bytes in the source when the copy starts
        int64_t cutToSize; // the source's size after the first piece (-1: not cut)
        int expected;      // result and data bytes of the pad's file
    };
    const Case cases[] = {
        { "short from the start", 1, 1000000, 4000, -1, 4000 },
        { "cut to a whole stereo frame", 2, 100000, 100000, 512 + 40000, 40000 },
        { "cut inside a stereo frame", 2, 100000, 100000, 512 + 40002, 40002 },
        { "cut after the first piece", 1, 200000, 200000, 32768, 32768 - 512 },
        { "whole and untouched", 2, 70000, 70000, -1, 70000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Bytes source = SampleFile (c.channels, c.held);
        BuildDeviceSampleHeader (source.data(), c.channels, c.claimed, true);
        const std::string sourcePath = scratch.path ("source.bin");
        int pieces = 0;
        const auto cut = [&]
        {
            if (++pieces == 1 && c.cutToSize >= 0)
                std::filesystem::resize_file (sourcePath, (std::uintmax_t) c.cutToSize);
            return false;
        };
        const auto conv = Convert (Kind::Copy, source, cut);
        EXPECT_EQ (conv.result, c.expected);

        const auto pad = scratch.dir().getChildFile ("pad.SMP");
        ASSERT_TRUE (pad.replaceWithData (conv.target.data(), conv.target.size()));
        const auto read = testsupport::readReferenceDeviceSample (pad);
        ASSERT_TRUE (read.valid) << "a header that disagrees with the file";
        EXPECT_EQ (read.dataBytes, (uint32_t) c.expected);
        EXPECT_EQ (read.channels, (uint32_t) c.channels);
        ASSERT_EQ (conv.target.size(), 512u + (size_t) c.expected);
        EXPECT_TRUE (std::equal (conv.target.begin() + 512, conv.target.end(), source.begin() + 512))
            << "the data are the source's";
    }
}
