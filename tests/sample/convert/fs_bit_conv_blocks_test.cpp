// The converter's output does not depend on how the input is split into blocks, and equals a
// direct (ring buffer, one term at a time) evaluation of the same filter.
#include "support/fs_bit_conv_support.h"

#include <gtest/gtest.h>

#include <iterator>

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
                               size_t blockFrames, bool littleEndian = false)
{
    auto conv = MakeConverter (channels, bits, rate);
    conv->SetLittleEndianInput (littleEndian);
    const size_t blockBytes = blockFrames * (size_t) (channels * bits / 8);
    for (size_t pos = 0; pos < in.size(); pos += blockBytes)
        conv->Feed ((uint32_t) std::min (blockBytes, in.size() - pos), in.data() + pos);
    return conv->out;
}

// The input formats: every width, big- and little-endian.
struct InputFormat
{
    int bits;
    bool littleEndian;
};
constexpr InputFormat kFormats[] = { { 16, false }, { 8, false },  { 16, true }, { 24, false },
                                     { 24, true },  { 32, false }, { 32, true } };

// What the converter takes of a sample at a width: its top 16 bits (8-bit: the top 8).
std::vector<int32_t> AsSeenAt (std::vector<int32_t> samples, int bits)
{
    if (bits == 8)
        for (auto& s : samples)
            s = (s >> 8) * 256;
    return samples;
}

const uint32_t kRates[] = { 8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 88200u, 96000u, 176400u, 192000u };

// Restores the processor's best vector level when a test leaves.
struct LevelGuard
{
    ~LevelGuard() { CFsBitConv::SetVectorLevel (CFsBitConv::BestVectorLevel()); }
};
} // namespace

TEST (FsBitConvBlocks, OutputIndependentOfBlockSizeAndEqualToDirectForm)
{
    for (uint32_t rate : kRates)
        for (int channels : { 1, 2 })
        {
            const auto samples = Noise ((int) rate / 2, channels, rate + (uint32_t) channels);
            for (const auto& format : kFormats)
            {
                const auto in = Encode (samples, format.bits, format.littleEndian);
                auto setup = MakeConverter (channels, format.bits, rate);
                const auto direct = DirectForm (*setup, AsSeenAt (samples, format.bits), channels);
                ASSERT_GT (direct.size(), (size_t) channels * 20000u);

                for (size_t block : { 1u, 7u, 1001u, 76800u })
                {
                    const auto out = InBlocks (rate, channels, format.bits, in, block, format.littleEndian);
                    ASSERT_EQ (out.size(), direct.size())
                        << rate << "/" << channels << "/" << format.bits << " in " << block;
                    EXPECT_TRUE (out == direct) << rate << "/" << channels << "/" << format.bits
                                                << (format.littleEndian ? " LE" : " BE") << " in blocks of " << block;
                }
            }
        }
}

TEST (FsBitConvBlocks, EveryVectorLevelGivesTheDirectForm)
{
    // The plain, SSE2 and AVX2 group kernels and input readers (as far as this processor runs
    // them) against the direct form; blocks of 7 frames mix grouped and single outputs, 76800 is
    // almost all groups.
    LevelGuard guard;
    using Level = CFsBitConv::VectorLevel;
    for (Level level : { Level::plain, Level::sse2, Level::avx2 })
    {
        if (! CFsBitConv::SetVectorLevel (level))
            continue;
        size_t formatIndex = 0;
        for (uint32_t rate : kRates)
            for (int channels : { 1, 2 })
            {
                // Each level reads every input format somewhere in the table.
                const InputFormat format = kFormats[formatIndex++ % std::size (kFormats)];
                const auto samples = Noise ((int) rate / 2, channels, rate * 3 + (uint32_t) channels);
                const auto in = Encode (samples, format.bits, format.littleEndian);
                auto setup = MakeConverter (channels, format.bits, rate);
                EXPECT_GT (setup->GroupWidth(), 0) << rate << "/" << channels;
                const auto direct = DirectForm (*setup, AsSeenAt (samples, format.bits), channels);
                for (size_t block : { 7u, 76800u })
                {
                    EXPECT_TRUE (InBlocks (rate, channels, format.bits, in, block, format.littleEndian) == direct)
                        << "level " << (int) level << ", " << rate << "/" << channels << "/" << format.bits
                        << " in blocks of " << block;
                }
            }
    }
}

TEST (FsBitConvBlocks, FullScaleSquareClipsTheSameAtEveryLevel)
{
    // A full-scale square overshoots past the clip range at its edges: the clipping of the block
    // output matches the direct form's.
    LevelGuard guard;
    std::vector<int32_t> samples;
    for (int i = 0; i < 44100 * 2; ++i)
        samples.push_back ((i / 50) % 2 == 0 ? 32767 : -32768);
    const auto in = Encode (samples, 16);
    auto setup = MakeConverter (2, 16, 44100);
    const auto direct = DirectForm (*setup, samples, 2);
    ASSERT_NE (std::find (direct.begin(), direct.end(), (int16_t) 32767), direct.end());
    using Level = CFsBitConv::VectorLevel;
    for (Level level : { Level::plain, Level::sse2, Level::avx2 })
    {
        if (! CFsBitConv::SetVectorLevel (level))
            continue;
        EXPECT_TRUE (InBlocks (44100, 2, 16, in, 1001) == direct) << (int) level;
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

TEST (FsBitConvBlocks, SinkRefusalInTheMiddleOfABlockStops)
{
    // The default block sink hands frames on one at a time and stops at the first refusal.
    auto conv = MakeConverter (2, 16, 44100);
    conv->stopAfter = 1000;
    const auto in = Encode (Noise (20000, 2, 9), 16);
    conv->Feed ((uint32_t) in.size(), in.data());
    EXPECT_EQ (conv->out.size(), 2000u);
    EXPECT_FALSE (conv->ContinueFlag());
}
