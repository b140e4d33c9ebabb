// Import of a file that already is a device sample file.
#include "sample/format/device_sample_file.h"
#include "support/converter_fixture.h"

#include <cstring>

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
