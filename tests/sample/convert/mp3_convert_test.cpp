// The conversion manager's MP3 conversion into a device sample file.
#include "link/files/file_facade.h"
#include "program/program_objects.h"
#include "sample/convert/wave_conv_mgr.h"
#include "support/device_sample_reader.h"
#include "support/tool_fixtures.h"
#include "support/free_space.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mirra;

using testsupport::readBytes;
using testsupport::runTool;
using testsupport::shellQuote;

namespace
{
// Free space in the same units as littleSpace, where 1024 + 100 leaves 100 KB usable; 2^40 is far
// beyond what any of these files needs.
testsupport::FixedFreeSpace plentyOfSpace (int64_t (1) << 40);
testsupport::FixedFreeSpace littleSpace (1024 + 100); // 100 KB usable

class Mp3Convert : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Built once for the whole suite: sox makes the WAV sources and lame encodes them. The set
        // holds 48, 44.1 and 32 kHz CBR files, a 44.1 kHz VBR file, a stream resampled to 22.05
        // kHz (MPEG-2) and a WAV saved under an .mp3 name.
        folder = new testsupport::ScratchDir ("mp3_convert");
        const auto dir = shellQuote (folder->dir().getFullPathName());
        for (const char* line :
             { "sox -n -r 48000 -b 16 -c 2 s48.wav synth 2 sine 1000 sine 1500 vol 0.7 && lame --quiet -b 192 s48.wav "
               "s48.mp3",
               "sox -n -r 44100 -b 16 -c 2 s44.wav synth 10 sine 440 sine 660 vol 0.5 && lame --quiet -b 128 s44.wav "
               "s44.mp3",
               "sox -n -r 32000 -b 16 -c 1 m32.wav synth 2 sine 300 && lame --quiet -b 64 m32.wav m32.mp3",
               "sox -n -r 44100 -b 16 -c 2 v44.wav synth 5 pinknoise vol 0.3 && lame --quiet -V 2 v44.wav v44.mp3",
               "lame --quiet --resample 22.05 -b 64 s44.wav mpeg2.mp3", "cp s48.wav wav.mp3" })
            ASSERT_EQ (runTool ("cd " + dir + " && " + line), 0) << line;
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    static std::string src (const char* name)
    {
        return folder->dir().getChildFile (name).getFullPathName().toStdString();
    }
    // Returns the manager's code: data bytes on success, 0 for refusals, cancels and failed
    // writes, and negative codes for the space and length limits.
    int convert (const char* name, const juce::File& target, const std::function<bool()>& cancel = {})
    {
        return WaveConvertMgr::getInstance().DoMp3Convert (target.getFullPathName().toStdString(), src (name), 0,
                                                           cancel);
    }

    // Shared by every test of the suite, while out is a fresh folder for each test.
    static testsupport::ScratchDir* folder;
    testsupport::ScratchDir out { "mp3_out" };
    ScopedProgram program;
};
testsupport::ScratchDir* Mp3Convert::folder = nullptr;
} // namespace

TEST_F (Mp3Convert, At48kTheSamplesAreMpg123sDecode)
{
    testsupport::SimulateFreeSpace (&plentyOfSpace);
    const auto target = out / "BANK1-01.SMP";
    // No resampling applies at 48 kHz, so the device data can be compared with mpg123's decode
    // sample for sample.
    const int bytes = convert ("s48.mp3", target);
    ASSERT_GT (bytes, 0);

    const auto dev = testsupport::readReferenceDeviceSample (target);
    ASSERT_TRUE (dev.valid);
    EXPECT_EQ (dev.channels, 2u);
    EXPECT_EQ (dev.dataBytes, uint32_t (bytes));

    const auto raw = out / "ref.raw";
    ASSERT_EQ (runTool ("mpg123 -q --no-gapless -e s16 -s " + shellQuote (src ("s48.mp3")) + " > "
                        + shellQuote (raw.getFullPathName())),
               0);
    const auto ref = testsupport::readRawS16LE (raw);
    ASSERT_EQ (dev.samples.size(), ref.size()); // no silent info frame, nothing lost at the end
    int worst = 0;
    for (size_t i = 0; i < ref.size(); ++i)
        worst = std::max (worst, std::abs (dev.samples[i] - ref[i]));
    // Within 2 LSB of mpg123's output, which leaves room for rounding differences between the
    // decoders.
    EXPECT_LE (worst, 2);
}

TEST_F (Mp3Convert, OtherRatesAreResampledTo48k)
{
    testsupport::SimulateFreeSpace (&plentyOfSpace);
    const struct
    {
        const char* name;
        uint32_t channels;
        double seconds;
    } cases[] = { { "s44.mp3", 2, 10.0 }, { "m32.mp3", 1, 2.0 }, { "v44.mp3", 2, 5.0 } };
    for (const auto& c : cases)
    {
        const auto target = out / (juce::String (c.name) + ".SMP");
        ASSERT_GT (convert (c.name, target), 0) << c.name;
        const auto dev = testsupport::readReferenceDeviceSample (target);
        ASSERT_TRUE (dev.valid) << c.name;
        EXPECT_EQ (dev.channels, c.channels);
        // Frames per channel. The lower bound is 99.5 % of the source length; the upper bound is
        // the source plus 3 × 1152 frames at 32 kHz scaled to 48 kHz, 5184 frames. For s44.mp3
        // that gives 477600 to 485184.
        const double frames = double (dev.samples.size()) / c.channels;
        // The stream is the source plus the encoder's padding (at most about two frames).
        EXPECT_GT (frames, c.seconds * 48000 * 0.995) << c.name;
        EXPECT_LT (frames, c.seconds * 48000 + 3 * 1152 * 48000.0 / 32000) << c.name;
    }
}

TEST_F (Mp3Convert, RefusalsGiveZeroAndTheLimitsTheirCodes)
{
    testsupport::SimulateFreeSpace (&plentyOfSpace);
    // The MPEG-2 stream, the WAV named .mp3, a missing source and a missing output folder all give
    // 0.
    EXPECT_EQ (convert ("mpeg2.mp3", out / "a.SMP"), 0);
    EXPECT_EQ (convert ("wav.mp3", out / "b.SMP"), 0);
    EXPECT_EQ (convert ("missing.mp3", out / "c.SMP"), 0);
    EXPECT_EQ (convert ("s48.mp3", out.dir().getChildFile ("no/such/folder/d.SMP")), 0);

    testsupport::SimulateFreeSpace (&littleSpace);
    // s44.mp3's estimate is about 1.76 MB, far over 100 KB, so the result is -128 and no target
    // file is left behind.
    EXPECT_EQ (convert ("s44.mp3", out / "e.SMP"), -128);
    EXPECT_FALSE ((out / "e.SMP").exists());

    // A Xing count of 934063 frames at 44.1 kHz is 24400 s: 4.3e9 bytes of estimate, which a
    // 32-bit product would wrap to about 9 MB.
    testsupport::SimulateFreeSpace (&plentyOfSpace);
    auto bytes = readBytes (folder->dir().getChildFile ("v44.mp3"));
    bool patched = false;
    // Searches the first 8192 bytes for the Xing tag; its frame count is the big-endian word 8
    // bytes after the tag.
    for (size_t i = 0; i + 16 < 8192 && ! patched; ++i)
        if (std::memcmp (&bytes[i], "Xing", 4) == 0)
        {
            const uint32_t n = 934063;
            bytes[i + 8] = uint8_t (n >> 24), bytes[i + 9] = uint8_t (n >> 16), bytes[i + 10] = uint8_t (n >> 8),
                      bytes[i + 11] = uint8_t (n);
            patched = true;
        }
    ASSERT_TRUE (patched);
    const auto longFile = out / "long.mp3";
    ASSERT_TRUE (testsupport::writeBytes (longFile, bytes));
    // -120 is the too-long code; the estimate from the patched count is far over the limit.
    EXPECT_EQ (WaveConvertMgr::getInstance().DoMp3Convert ((out / "f.SMP").getFullPathName().toStdString(),
                                                           longFile.getFullPathName().toStdString(), 0, {}),
               -120);
}

TEST_F (Mp3Convert, CancelAndFailedWritesGiveZero)
{
    testsupport::SimulateFreeSpace (&plentyOfSpace);
    int reads = 0;
    // The callback returns true from its fourth call on, and a cancelled conversion reports 0.
    EXPECT_EQ (convert ("s44.mp3", out / "g.SMP", [&reads] { return ++reads > 3; }), 0);

    // Every write to /dev/full fails: the conversion must not report data bytes.
    EXPECT_EQ (WaveConvertMgr::getInstance().DoMp3Convert ("/dev/full", src ("s48.mp3"), 0, {}), 0);

    // The manager is ready for the next file afterwards.
    EXPECT_GT (convert ("m32.mp3", out / "h.SMP"), 0);
    // The file written after the cancel and the failed writes must read back as a valid device
    // sample.
    EXPECT_TRUE (testsupport::readReferenceDeviceSample (out / "h.SMP").valid);
}
