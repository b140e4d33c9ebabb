// Rate conversion: output length, pitch, level, alias rejection and clipping.
#include "support/fs_bit_conv_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mirra;

using namespace fsconv;

namespace
{
std::unique_ptr<Collect> Convert (const std::vector<int32_t>& samples, int channels, int bits, uint32_t rate)
{
    auto conv = MakeConverter (channels, bits, rate);
    const auto in = Encode (samples, bits);
    conv->Feed ((uint32_t) in.size(), in.data());
    return conv;
}

double Db (double ratio)
{
    return 20.0 * std::log10 (ratio);
}
} // namespace

TEST (FsBitConvResample, OneSecondAt44100Gives47981Frames)
{
    auto conv = Convert (Noise (44100, 2, 5), 2, 16, 44100);
    EXPECT_EQ (conv->out.size() / 2, 47981u);
    EXPECT_EQ (conv->DiscardedCount(), 19u);
}

TEST (FsBitConvResample, ToneKeepsPitchAndLevelAtEveryRate)
{
    // 1 kHz at -6 dBFS: the output must be at 1 kHz within 0.1 % and at the input level.
    for (uint32_t rate : { 16000u, 22050u, 32000u, 44100u, 48000u, 88200u, 96000u, 176400u, 192000u })
    {
        const int frames = (int) rate * 2;
        auto conv = Convert (Tone (1000.0, rate, frames, 1, 0.5), 1, 16, rate);
        const double expectedFrames = (double) frames * 48000.0 / rate;
        EXPECT_NEAR ((double) conv->out.size(), expectedFrames, 64.0) << rate;

        const double f = MeasureFrequency (conv->out, 1, 0, 48000.0, 2000);
        EXPECT_NEAR (f, 1000.0, 1.0) << rate;

        const auto fit = FitTone (conv->out, 1, 0, 1000.0, 48000.0, 2000, 48000);
        EXPECT_NEAR (Db (fit.amplitude / (0.5 * 32767.0)), 0.0, 0.1) << rate;
        EXPECT_LT (Db (fit.residualRms * std::sqrt (2.0) / fit.amplitude), -60.0) << rate;
    }
}

TEST (FsBitConvResample, AliasRejectionFrom44100)
{
    // A tone near the top of the band: everything that is not the tone (images folded back,
    // truncation) stays 55 dB below it.
    for (double freq : { 1000.0, 15000.0, 18000.0 })
    {
        auto conv = Convert (Tone (freq, 44100, 88200, 2, 0.5), 2, 16, 44100);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto fit = FitTone (conv->out, 2, ch, freq, 48000.0, 2000, 48000);
            EXPECT_LT (Db (fit.residualRms * std::sqrt (2.0) / fit.amplitude), -55.0) << freq;
        }
    }
}

TEST (FsBitConvResample, UltrasonicInputIsFilteredWhenReducingTheRate)
{
    // A 30 kHz tone would fold to 18 kHz; it must come out far below the input level.
    for (uint32_t rate : { 88200u, 96000u, 176400u, 192000u })
    {
        auto conv = Convert (Tone (30000.0, rate, (int) rate, 1, 0.5), 1, 16, rate);
        const auto folded = FitTone (conv->out, 1, 0, 18000.0, 48000.0, 2000, 40000);
        EXPECT_LT (Db (folded.amplitude / (0.5 * 32767.0)), -50.0) << rate;
    }
}

TEST (FsBitConvResample, FullScaleNeverLeavesTheClipRange)
{
    // A full-scale square wave overshoots in the filter; the output is clipped to +-1.0 first.
    std::vector<int32_t> square;
    for (int i = 0; i < 44100; ++i)
        square.push_back ((i / 50) % 2 ? 32767 : -32768);
    auto conv = Convert (square, 1, 16, 44100);
    const auto [lo, hi] = std::minmax_element (conv->out.begin(), conv->out.end());
    EXPECT_EQ (*hi, 32767);
    EXPECT_EQ (*lo, -32767);
}

TEST (FsBitConvResample, EightBitStereoKeepsChannelsApart)
{
    // Left silent (0x80), right a tone: the left output stays exactly 0.
    auto tone = Tone (1000.0, 44100, 44100, 1, 0.5);
    std::vector<int32_t> frames;
    for (int32_t v : tone)
    {
        frames.push_back (0);
        frames.push_back (v);
    }
    auto conv = Convert (frames, 2, 8, 44100);
    ASSERT_GT (conv->out.size(), 90000u);
    int16_t leftPeak = 0, rightPeak = 0;
    for (size_t i = 0; i < conv->out.size(); i += 2)
    {
        leftPeak = std::max<int16_t> (leftPeak, (int16_t) std::abs (conv->out[i]));
        rightPeak = std::max<int16_t> (rightPeak, (int16_t) std::abs (conv->out[i + 1]));
    }
    EXPECT_EQ (leftPeak, 0);
    EXPECT_GT (rightPeak, 15000);
}

TEST (FsBitConvResample, WidthsOfTheSameSoundAgree)
{
    // 24- and 32-bit input resample from their top 16 bits, so they equal the 16-bit result.
    const auto samples = Noise (20000, 2, 11);
    auto ref = Convert (samples, 2, 16, 44100);
    for (int bits : { 24, 32 })
        EXPECT_EQ (Convert (samples, 2, bits, 44100)->out, ref->out) << bits;
}
