// WAV and AIFF import at every accepted width, rate and channel count.
#include "model/app/progress_state.h"
#include "sample/format/device_sample_file.h"
#include "support/converter_fixture.h"
#include "support/fs_bit_conv_support.h"

#include <cstring>

using namespace mirra;

using namespace fixtures;

namespace
{
// The nine rates both converters accept; the refusal tests use 8000, 11025 and 24000 Hz, which are
// outside this list.
const uint32_t kRates[] = { 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };

// Checks four things: the magic at 0, a big-endian size at 4 equal to the file size less 8 (data +
// 512 - 8 = data + 504, so 8000 data bytes give 8504), the channel count at 12, and a file of
// exactly 512 plus the data bytes.
bool HeaderValid (const Bytes& target, int channels, int dataBytes)
{
    if (target.size() < 512 || std::memcmp (target.data(), "KXWV", 4) != 0)
        return false;
    return GetBe32 (target.data() + 4) == (uint32_t) dataBytes + 504
        && GetBe32 (target.data() + 12) == (uint32_t) channels && target.size() == (size_t) dataBytes + 512;
}

class ImportFormats : public ConverterTest
{
protected:
    // Converts a quarter second of a half-scale 1000 Hz tone. At 48 kHz it checks the exact
    // samples; at other rates it checks level and pitch after resampling. Example: at 44100 Hz the
    // 11025 source frames should become 11025 × 48000 / 44100 = 12000 output frames, within 80.
    void CheckOne (Kind kind, int bits, int channels, uint32_t rate)
    {
        const int frames = (int) rate / 4;
        const auto samples = ToneSamples (bits, 1000.0, rate, frames, channels, 0.5, true);
        const bool aiff = kind == Kind::Aiff;
        // EncodePcm's third argument selects big-endian data for AIFF and little-endian data for
        // WAV.
        const Bytes pcm = EncodePcm (samples, bits, aiff);
        const Bytes file = aiff ? Aiff ((uint16_t) channels, rate, (uint16_t) bits, pcm)
                                : Wav ((uint16_t) channels, rate, (uint16_t) bits, pcm);
        const std::string what = std::string (aiff ? "AIFF " : "WAV ") + std::to_string (bits) + " bit, "
            + std::to_string (channels) + " ch, " + std::to_string (rate) + " Hz";

        const auto c = Convert (kind, file);
        ASSERT_GT (c.result, 0) << what;
        ASSERT_TRUE (HeaderValid (c.target, channels, c.result)) << what;

        const auto out = DeviceSampleData (c.target);
        const size_t outFrames = out.size() / (size_t) channels;
        EXPECT_NEAR ((double) outFrames, frames * 48000.0 / rate, 80.0) << what;

        if (rate == 48000)
        {
            // Pass-through: the top 16 bits of every sample, nothing else.
            ASSERT_EQ (out.size(), samples.size()) << what;
            for (size_t i = 0; i < samples.size(); ++i)
            {
                // 8-bit sources are scaled up by 256, and wider ones keep their top 16 bits. A
                // 24-bit 0x123456 becomes 0x1234, and a 16-bit sample passes unchanged.
                const int32_t expected = bits == 8 ? samples[i] * 256 : samples[i] >> (bits - 16);
                ASSERT_EQ (out[i], expected) << what << " sample " << i;
            }
            return;
        }

        const auto fit = fsconv::FitTone (out, channels, 0, 1000.0, 48000.0, 200, outFrames - 400);
        // A half-scale tone in the source's range, mapped to 16-bit full scale: for 16 bits, 0.5 ×
        // 32767 / 32768 × 32767 ≈ 16383. The fitted amplitude must lie within 0.2 dB of it.
        const double expected = 0.5 * (std::ldexp (1.0, bits - 1) - 1.0) / std::ldexp (1.0, bits - 1) * 32767.0;
        EXPECT_NEAR (20.0 * std::log10 (fit.amplitude / expected), 0.0, 0.2) << what;
        // The frequency is measured on the 48 kHz output and must stay within 1 Hz of 1000 Hz,
        // which a wrong rate ratio would move.
        EXPECT_NEAR (fsconv::MeasureFrequency (out, channels, 0, 48000.0, 200), 1000.0, 1.0) << what;
        if (channels == 2)
        {
            // The output is interleaved stereo, so odd indices are the right channel.
            for (size_t i = 1; i < out.size(); i += 2)
                ASSERT_EQ (out[i], 0) << what << ": the silent right channel must stay silent";
        }
    }
};
} // namespace

TEST_F (ImportFormats, WavEveryWidthRateAndChannelCount)
{
    // 4 widths × 2 channel counts × 9 rates give 72 conversions, each checked on its own.
    for (int bits : { 8, 16, 24, 32 })
        for (int channels : { 1, 2 })
            for (uint32_t rate : kRates)
                CheckOne (Kind::Wav, bits, channels, rate);
}

TEST_F (ImportFormats, AiffEveryWidthRateAndChannelCount)
{
    for (int bits : { 8, 16, 24, 32 })
        for (int channels : { 1, 2 })
            for (uint32_t rate : kRates)
                CheckOne (Kind::Aiff, bits, channels, rate);
}

TEST_F (ImportFormats, SixteenBitStereoAt48kIsTheSourceByteSwapped)
{
    const Bytes pcm = EncodePcm (fsconv::Noise (48000, 2, 9), 16, false);
    // Resetting the shared progress counter leaves it holding only this conversion's bytes: 48000
    // frames × 2 channels × 2 bytes = 192000.
    progressSetCurrent (0);
    const auto c = Convert (Kind::Wav, Wav (2, 48000, 16, pcm));
    ASSERT_EQ (c.result, (int) pcm.size());
    EXPECT_EQ (GetProgressState().current.load(), (int64_t) pcm.size()); // every byte read is counted
    for (size_t i = 0; i < pcm.size(); i += 2)
    {
        // Each little-endian source sample appears byte-swapped behind the 512-byte header room.
        ASSERT_EQ (c.target[512 + i], pcm[i + 1]);
        ASSERT_EQ (c.target[512 + i + 1], pcm[i]);
    }
}

TEST_F (ImportFormats, EightBitWavAndAiffOfTheSameSoundAgree)
{
    for (uint32_t rate : { 44100u, 48000u })
    {
        // 8-bit WAV stores unsigned samples and 8-bit AIFF signed ones, so equal outputs show that
        // each import maps its own form to the same 16-bit values.
        const auto samples = ToneSamples (8, 440.0, rate, (int) rate / 2, 2, 0.8);
        const auto wav = Convert (Kind::Wav, Wav (2, rate, 8, EncodePcm (samples, 8, false)));
        const auto aif = Convert (Kind::Aiff, Aiff (2, rate, 8, EncodePcm (samples, 8, true)));
        ASSERT_GT (wav.result, 0);
        EXPECT_EQ (wav.result, aif.result);
        // The same header fields and digest (the filler differs from call to call) and data.
        EXPECT_TRUE (std::equal (wav.target.begin(), wav.target.begin() + 48, aif.target.begin()));
        EXPECT_TRUE (
            std::equal (wav.target.begin() + 512, wav.target.end(), aif.target.begin() + 512, aif.target.end()));
    }
}

TEST_F (ImportFormats, FilesMadeBySoxMatchSoxAt48k)
{
    // sox writes the fixtures and, at 48 kHz, the expected big-endian data as well.
    struct Case
    {
        const char* args;
        const char* name;
        Kind kind;
    };
    const Case cases[] = {
        { "-r 48000 -b 16 -c 2 -t wavpcm", "s16.wav", Kind::Wav },
        { "-r 48000 -b 8 -c 1 -t wavpcm", "u8.wav", Kind::Wav },
        { "-r 48000 -b 16 -c 1 -t aiff", "s16.aiff", Kind::Aiff },
        { "-r 48000 -b 8 -c 2 -t aiff", "s8.aiff", Kind::Aiff },
    };
    for (const auto& c : cases)
    {
        // Each case makes a 0.5 s two-tone file and has sox write the same sound as big-endian
        // signed 16-bit raw data, the target's sample form.
        const std::string in = scratch.path (c.name);
        const std::string raw = scratch.path ("expected.raw");
        int status = -1;
        RunCommand (std::string ("sox -n ") + c.args + " '" + in + "' synth 0.5 sine 440 sine 660 gain -3 2>&1",
                    &status);
        ASSERT_EQ (status, 0) << c.name;
        RunCommand ("sox '" + in + "' -t raw -e signed -b 16 -B '" + raw + "' 2>&1", &status);
        ASSERT_EQ (status, 0) << c.name;

        const auto conv = Convert (c.kind, ReadBytes (in));
        const Bytes expected = ReadBytes (raw);
        ASSERT_EQ (conv.result, (int) expected.size()) << c.name;
        // No resampling takes place at 48 kHz, so the data must match sox's conversion byte for
        // byte, including the widening of 8-bit input.
        EXPECT_TRUE (std::equal (expected.begin(), expected.end(), conv.target.begin() + 512)) << c.name;
    }
}

TEST_F (ImportFormats, SoxReadsTheConvertedData)
{
    // A 44.1 kHz file made by sox, converted, and measured by sox as raw 48 kHz data.
    const std::string in = scratch.path ("in.wav");
    RunCommand ("sox -n -r 44100 -b 16 -c 2 -t wavpcm '" + in + "' synth 2 sine 1000 gain -6 2>&1");
    const auto conv = Convert (Kind::Wav, ReadBytes (in));
    ASSERT_GT (conv.result, 0);
    const std::string raw = scratch.path ("out.raw");
    WriteBytes (raw, Bytes (conv.target.begin() + 512, conv.target.end()));
    const std::string stat =
        RunCommand ("sox -t raw -r 48000 -e signed -b 16 -B -c 2 '" + raw + "' -n remix 1 stat 2>&1");
    // 18 is the length of the "Rough   frequency:" label, so atof reads the number that follows
    // it.
    const auto at = stat.find ("Rough   frequency:");
    ASSERT_NE (at, std::string::npos) << stat;
    EXPECT_NEAR (std::atof (stat.c_str() + at + 18), 1000.0, 5.0) << stat;
    // 2 s of 44.1 kHz source must come out close to 2 s at 48 kHz; sox's length line has to begin
    // with 1.99.
    EXPECT_NE (stat.find ("Length (seconds):      1.99"), std::string::npos) << stat;
}

TEST_F (ImportFormats, WavImportEqualsTheFrameByFrameConverterAcrossOutputBlocks)
{
    // Little-endian input read as it stands, the output handed on in blocks: the file holds what
    // the converter gives frame by frame for the same samples, over several of the target's blocks.
    struct Case
    {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
    };
    // Three resampled cases and one 48 kHz 24-bit case, covering mono and stereo.
    for (const Case c : { Case { 2, 44100, 16 }, Case { 1, 96000, 24 }, Case { 2, 22050, 32 }, Case { 2, 48000, 24 } })
    {
        // rate × 4 / channels frames give 4 × rate samples in all; for example, 88200 stereo
        // frames at 44100 Hz.
        const auto samples = fsconv::Noise ((int) c.rate * 4 / c.channels, c.channels, c.rate);
        // In fsconv::Encode, true means little-endian, the opposite sense of EncodePcm's flag. The
        // file gets little-endian data and the reference gets big-endian data.
        const auto le = fsconv::Encode (samples, c.bits, true);
        const auto conv = Convert (Kind::Wav, Wav (c.channels, c.rate, c.bits, Bytes (le.begin(), le.end())));

        auto reference = fsconv::MakeConverter (c.channels, c.bits, c.rate);
        const auto be = fsconv::Encode (samples, c.bits, false);
        reference->Feed ((uint32_t) be.size(), be.data());
        // The reference must produce more than kConverterBufferSamples samples, so the comparison
        // spans more than one of the target's output blocks.
        ASSERT_GT (reference->out.size(), (size_t) kConverterBufferSamples);

        // The result counts bytes, two for each 16-bit output sample.
        ASSERT_EQ (conv.result, (int) reference->out.size() * 2) << c.rate;
        EXPECT_TRUE (DeviceSampleData (conv.target) == reference->out) << c.rate;
    }
}
