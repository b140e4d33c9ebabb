// The converter's output does not depend on how the input is split into blocks, and equals a
// direct (ring buffer, one term at a time) evaluation of the same filter.
#include "support/fs_bit_conv_support.h"

#include <gtest/gtest.h>

using namespace mirra;

using namespace fsconv;

namespace
{
// Direct form over the converter's own half table: a 128-slot ring, the phase accumulator, and
// frames the phase calls for taken as soon as they exist.
std::vector<int16_t> DirectForm (const CFsBitConv& setup, const std::vector<int32_t>& samples, int channels)
{
    const double* coef = setup.Coefficients();
    const int L = setup.UpFactor(), K = setup.BranchLength(), step = setup.Step();
    const size_t frames = samples.size() / (size_t) channels;
    std::vector<std::vector<double>> ring (128, std::vector<double> ((size_t) channels, 0.0));
    int w = 0, p = 0;
    bool ready = false;
    size_t next = 0;
    std::vector<int16_t> out;

    while (next < frames)
    {
        std::vector<double> y ((size_t) channels, 0.0);
        for (int c = 0; c < channels; ++c)
        {
            double acc = 0.0;
            for (int i = 0; i < K; ++i)
                acc += coef[K * L - p - i * L] * ring[(size_t) ((w - i + 128) % 128)][(size_t) c];
            for (int i = 0; i < K; ++i)
                acc += coef[p + i * L] * ring[(size_t) ((w - K - i + 256) % 128)][(size_t) c];
            y[(size_t) c] = acc;
        }
        if (w > K)
            ready = true;

        p += step;
        while (p >= L && next < frames)
        {
            p -= L;
            w = (w + 1) % 128;
            for (int c = 0; c < channels; ++c)
                ring[(size_t) w][(size_t) c] =
                    (double) ((float) samples[next * (size_t) channels + (size_t) c] * (1.0f / 32768.0f));
            ++next;
        }

        if (! ready)
            continue;
        for (double v : y)
            out.push_back ((int16_t) (std::clamp (v, -1.0, 1.0) * 32767.0));
    }
    return out;
}

std::vector<int16_t> InBlocks (uint32_t rate, int channels, int bits, const std::vector<uint8_t>& in,
                               size_t blockFrames)
{
    auto conv = MakeConverter (channels, bits, rate);
    const size_t blockBytes = blockFrames * (size_t) (channels * bits / 8);
    for (size_t pos = 0; pos < in.size(); pos += blockBytes)
        conv->Feed ((uint32_t) std::min (blockBytes, in.size() - pos), in.data() + pos);
    return conv->out;
}
} // namespace

TEST (FsBitConvBlocks, OutputIndependentOfBlockSizeAndEqualToDirectForm)
{
    for (uint32_t rate : { 16000u, 22050u, 44100u, 88200u, 96000u, 176400u, 192000u })
    {
        const int channels = rate % 2 == 0 ? 2 : 1;
        const auto samples = Noise ((int) rate * 2, channels, rate);
        const auto in = Encode (samples, 16);

        auto setup = MakeConverter (channels, 16, rate);
        const auto direct = DirectForm (*setup, samples, channels);
        ASSERT_GT (direct.size(), 90000u);

        for (size_t block : { 1u, 7u, 1001u, 76800u })
        {
            const auto out = InBlocks (rate, channels, 16, in, block);
            ASSERT_EQ (out.size(), direct.size()) << rate << " in blocks of " << block;
            EXPECT_TRUE (out == direct) << rate << " in blocks of " << block;
        }
    }
}

TEST (FsBitConvBlocks, BlockSplitOfBytesWithinAFrameIsIgnoredOnlyAtTheEnd)
{
    // A block of 0 bytes or less than a frame produces nothing and changes nothing.
    auto conv = MakeConverter (2, 24, 44100);
    const auto in = Encode (Noise (10000, 2, 2), 24);
    conv->Feed (0, in.data());
    conv->Feed (5, in.data());
    EXPECT_TRUE (conv->out.empty());
    conv->Feed ((uint32_t) in.size(), in.data());
    EXPECT_EQ (conv->out, InBlocks (44100, 2, 24, in, 10000));
}
