// 48000 Hz input: width reduction only, no filtering.
#include "support/fs_bit_conv_support.h"

#include <gtest/gtest.h>

using namespace mirra;

using namespace fsconv;

// At 48000 Hz the converter skips the filter and cuts each sample to its top 16 bits before
// handing whole frames to the sink's Write. The tests check that output against the encoded noise
// at each width, through a raw byte sink, through the 8-bit offset mapping, when the sink refuses,
// and for a 12-bit width at two rates.
TEST (FsBitConvPassThrough, EveryWidthKeepsTheTopSixteenBits)
{
    for (int channels : { 1, 2 })
        for (int bits : { 16, 24, 32 })
        {
            const auto samples = Noise (3000, channels, 7);
            const auto in = Encode (samples, bits);
            auto conv = MakeConverter (channels, bits, 48000);
            conv->Feed ((uint32_t) in.size(), in.data());
            ASSERT_EQ (conv->out.size(), samples.size()) << channels << "/" << bits;
            for (size_t i = 0; i < samples.size(); ++i)
                ASSERT_EQ (conv->out[i], (int16_t) samples[i]) << i;
            EXPECT_TRUE (conv->ContinueFlag());
        }
}

TEST (FsBitConvPassThrough, SixteenBitStereoComesOutByteForByte)
{
    // Overrides the sink to keep the bytes it is given: each frame arrives as ch 16-bit values, so
    // 2 * ch bytes are added per call, and the output can be compared with the input byte for
    // byte.
    struct Raw : CFsBitConv
    {
        std::vector<uint8_t> bytes;
        bool Write (const uint8_t* f, uint8_t ch) override
        {
            bytes.insert (bytes.end(), f, f + 2 * ch);
            return true;
        }
    };
    auto conv = std::make_unique<Raw>();
    conv->Init (2, 16, 48000);
    const auto in = Encode (Noise (4096, 2, 3), 16);
    conv->Feed ((uint32_t) in.size() + 3, in.data()); // a trailing partial frame is ignored
    EXPECT_EQ (conv->bytes.size(), in.size());
    EXPECT_TRUE (conv->bytes == std::vector<uint8_t> (in.begin(), in.end()));
}

TEST (FsBitConvPassThrough, EightBitMapping)
{
    const uint8_t in[] = { 0x00, 0x80, 0xFF, 0x01 };
    auto conv = MakeConverter (1, 8, 48000);
    conv->Feed (sizeof (in), in);
    // 8-bit input is unsigned around 0x80, giving (byte - 128) * 256: 0xFF gives 127 * 256 = 32512
    // and 0x01 gives -127 * 256 = -32512.
    EXPECT_EQ (conv->out, (std::vector<int16_t> { -32768, 0, 32512, -32512 }));
}

TEST (FsBitConvPassThrough, SinkRefusalStopsAtOnce)
{
    auto conv = MakeConverter (1, 16, 48000);
    conv->stopAfter = 10;
    const auto in = Encode (Noise (100, 1, 1), 16);
    conv->Feed ((uint32_t) in.size(), in.data());
    EXPECT_EQ (conv->out.size(), 10u);
    EXPECT_FALSE (conv->ContinueFlag());
}

TEST (FsBitConvPassThrough, UnsupportedWidthProducesNothing)
{
    for (uint32_t rate : { 48000u, 44100u })
    {
        // With or without rate conversion, 12-bit input gives no frames and leaves the continue
        // flag set.
        auto conv = MakeConverter (2, 12, rate);
        std::vector<uint8_t> in (6000, 0x40);
        conv->Feed ((uint32_t) in.size(), in.data());
        EXPECT_TRUE (conv->out.empty());
        EXPECT_TRUE (conv->ContinueFlag());
    }
}
