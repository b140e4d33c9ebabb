/*
 * Tests for the pad-sample normalize and truncate jobs. Each test gives a pad a generated sample,
 * runs PadSampleNormalize or PadSampleTruncate, and reads the rewritten file back with an
 * independent device-sample reader. Failures are forced by blocking the temporary file path,
 * capping the file size, or putting the sample folder on another volume. They must return -127 or
 * -128 and leave the pad's file, record and information as they were, with no _norm.bin or
 * _trunc.bin left behind. TruncateCopy is also called directly with bad arguments, which it
 * refuses with -115.
 */
#include "sample/jobs/normalize_truncate.h"

#include "model/files/project_file.h"
#include "model/record/pad_tables.h"
#include "support/device_sample_reader.h"
#include "support/file_size_limit.h"
#include "support/pad_rewrite_fixture.h"

#include <cmath>
#include <cstring>

using namespace mirra;
using namespace fixtures;

namespace
{
class NormalizeTest : public PadEditTest
{
protected:
    // A stereo burst: a sine of amplitude `amplitude` on the left, a smaller one on the right,
    // with `extreme` placed once on the right.
    static std::vector<int16_t> Burst (int frames, int amplitude, int extreme)
    {
        // Interleaved left/right values, so frame f sits at indices 2f and 2f+1 and the vector
        // holds 2 × frames values.
        std::vector<int16_t> s;
        for (int f = 0; f < frames; ++f)
        {
            const double x = std::sin (f * 0.05);
            s.push_back ((int16_t) std::lround (x * amplitude));
            s.push_back ((int16_t) std::lround (x * amplitude / 3));
        }
        // Index `frames` of the interleaved vector is frame frames/2 when frames is even, so the
        // extreme lands mid-sample and becomes the peak whenever it exceeds the sine.
        s[(size_t) frames] = (int16_t) extreme; // right channel of the middle frame
        return s;
    }

    static int16_t Scaled (int16_t v, int gain)
    {
        // Integer percent gain in 64 bits, truncated toward zero and then clamped to 16 bits:
        // 16384 × 199 / 100 gives 32604, and -32768 × 99 / 100 gives -32440.
        return (int16_t) std::clamp<int64_t> ((int64_t) v * gain / 100, -32768, 32767);
    }

    // The pad's file holds exactly `expected` as a valid device sample file (read independently).
    void ExpectPadHolds (int pad, const std::vector<int16_t>& expected, int channels)
    {
        // Read with the test's own reader rather than the program's, so a header the job writes
        // wrongly cannot also be read back wrongly.
        const auto file = testsupport::readReferenceDeviceSample (juce::File (PadPath (pad)));
        ASSERT_TRUE (file.valid);
        EXPECT_EQ (file.channels, (uint32_t) channels);
        ASSERT_EQ (file.samples.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ (file.samples[i], expected[i]) << i;
    }
};

TEST_F (NormalizeTest, GainIsTheWholePercentToFullScale)
{
    const struct
    {
        int peak, gain;
    } cases[] = {
        { 16384, 199 }, { 50, 65534 }, { 1, 3276700 }, { 32768, 99 }, { 32767, 100 }, { 0, 100 },
    };
    // Each expected gain is 3276700 / peak truncated (3276700 / 16384 = 199.99 gives 199, and
    // 3276700 / 32768 = 99.99 gives 99); a peak of 0 gives 100, with no division.
    for (const auto& c : cases)
        EXPECT_EQ (NormalizeGainPercent (c.peak), c.gain) << c.peak;
}

TEST_F (NormalizeTest, ScalesEveryValueAndWritesAConsistentFile)
{
    const struct
    {
        int amplitude, extreme, gain;
        int16_t newPeak;
    } cases[] = {
        { 12000, 16384, 199, 32604 }, // 16384 x 199 / 100, not full scale
        { 40, 50, 65534, 32767 },     // exactly full scale
        { 0, 1, 3276700, 32767 },     // 1 and -1 become 32767 and -32767
        { 9000, -32768, 99, -32440 }, // a negative full-scale peak attenuates by 1 %
    };
    for (const auto& c : cases)
    {
        auto samples = Burst (3000, c.amplitude, c.extreme);
        // With amplitude 0 everything else is silent, so a lone -1 checks that the negative side
        // scales symmetrically to -32767.
        if (c.extreme == 1)
            samples[10] = -1;
        GivePad (20, 2, samples);
        ASSERT_EQ (PadSampleNormalize (20), 0) << c.extreme;

        std::vector<int16_t> expected;
        for (int16_t v : samples)
            expected.push_back (Scaled (v, c.gain));
        ExpectPadHolds (20, expected, 2);
        EXPECT_EQ (expected[3000], c.newPeak);
        if (c.extreme == 1)
        {
            EXPECT_EQ (expected[10], -32767);
        }
        // The temporary rewrite file must be gone once the job has renamed it over the pad file.
        EXPECT_FALSE (juce::File (LocalRoot() + "/_norm.bin").exists());
        EXPECT_NE (PadStreamFind (20), nullptr); // primed again on the new file
    }
}

TEST_F (NormalizeTest, PeakLandsJustBelowFullScaleBySox)
{
    GivePad (21, 1, Ramp (1, 5000, 7)); // peaks near +-15000
    ASSERT_EQ (PadSampleNormalize (21), 0);
    // The peak is measured in dB by sox, independent of this code; truncating the gain leaves the
    // peak at most 0.1 dB under full scale.
    const double db = SoxPeakDb (PadPath (21), 1);
    EXPECT_LE (db, 0.0);
    EXPECT_GE (db, -0.1);
}

TEST_F (NormalizeTest, FullScaleOrSilentSampleIsLeftUntouched)
{
    for (int16_t peak : { (int16_t) 32767, (int16_t) 0 })
    {
        // Amplitude 0 makes the placed value the only nonzero one, so the peak is exactly 32767 or
        // 0, both of which give gain 100.
        auto samples = Burst (2000, 0, peak);
        GivePad (22, 2, samples);
        const Bytes before = ReadBytes (PadPath (22));
        EXPECT_EQ (PadSampleNormalize (22), 0);
        // Byte-for-byte equality shows that no rewrite happened at all, not just that the result
        // sounds the same.
        EXPECT_EQ (ReadBytes (PadPath (22)), before);
        EXPECT_FALSE (juce::File (LocalRoot() + "/_norm.bin").exists());
    }
}

TEST_F (NormalizeTest, OneFrameCountForScanRewriteAndHeader)
{
    // While the temporary pad stands for pad 23 in mode 2, the pad reads as 160 through the
    // accessor; the rewrite still describes the file it read.
    GivePad (23, 2, Burst (2500, 1000, 2000));
    // The temporary pad stands in for pad 23 while normalizing; the header must still count 2500
    // stereo frames, that is 2500 × 4 = 10000 data bytes.
    TemporaryPad().realPad = 23;
    TemporaryPad().mode = 2;
    ASSERT_EQ (PadSampleNormalize (23), 0);
    TemporaryPadReset();
    const auto file = testsupport::readReferenceDeviceSample (juce::File (PadPath (23)));
    ASSERT_TRUE (file.valid);
    EXPECT_EQ (file.dataBytes, 2500u * 4);
    EXPECT_EQ (file.samples.size(), 5000u);
}

TEST_F (NormalizeTest, EveryFailureKeepsThePadFile)
{
    GivePad (24, 2, Burst (12000, 1000, 2000));
    const Bytes before = ReadBytes (PadPath (24));
    const std::string temporary = LocalRoot() + "/_norm.bin";

    // Pad 25 was never given a sample.
    EXPECT_EQ (PadSampleNormalize (25), -118); // no sample

    BlockPath (temporary);
    EXPECT_EQ (PadSampleNormalize (24), -127);
    UnblockPath (temporary);

    {
        // The stereo burst is 12000 × 4 = 48000 data bytes, so a 10000-byte cap fails early in the
        // rewrite.
        testsupport::FileSizeLimit full (10000); // the disk fills during the rewrite
        EXPECT_EQ (PadSampleNormalize (24), -127);
    }
    EXPECT_FALSE (juce::File (temporary).exists());
    {
        // A cap 100 bytes short lets nearly all of it through, so only the final flush can fail.
        testsupport::FileSizeLimit full (before.size() - 100); // only the last flush fails
        EXPECT_EQ (PadSampleNormalize (24), -127);
    }
    EXPECT_FALSE (juce::File (temporary).exists());
    EXPECT_EQ (ReadBytes (PadPath (24)), before);

    // The rename across volumes fails after a complete rewrite; the pad still has its stream
    // afterwards.
    SampleFolderOnOtherVolume moved; // the final rename fails
    ASSERT_TRUE (moved.available);
    EXPECT_EQ (PadSampleNormalize (24), -128);
    EXPECT_EQ (ReadBytes (PadPath (24)), before);
    EXPECT_FALSE (juce::File (temporary).exists());
    EXPECT_NE (PadStreamFind (24), nullptr);
}

//==============================================================================

class TruncateTest : public PadEditTest
{
protected:
    // Pad 30: stereo, 6000 frames; region frames [1500, 4500), loop top at frame 2000, chop
    // markers at 0, 1000, 2500, 3200 and 5000.
    void SetUp() override
    {
        PadEditTest::SetUp();
        samples = Ramp (2, 6000, 5);
        GivePad (30, 2, samples);
        PadRecord& r = SmplPrm().padRecords[30];
        // Positions are byte offsets: 512 header bytes plus 4 bytes per stereo 16-bit frame, so
        // frame 1500 is 6512.
        r[PW_Start] = 512 + 1500 * 4;
        r[PW_End] = 512 + 4500 * 4;
        r[PW_LoopTop] = 512 + 2000 * 4;
        PadRefresh (30);
        // The loop top is also written into the information entry, so the record and the entry
        // start out in agreement.
        PadSampleInfoEntry (30)->loopTop = r[PW_LoopTop];
        const int32_t markers[] = { 0, 1000, 2500, 3200, 5000 };
        // Cleared first so that the entries after the fifth marker read as unused.
        SmplPrm().padTables[30].clear();
        for (int n = 0; n < 5; ++n)
            SmplPrm().padTables[30][n] = markers[n];
    }

    std::vector<int16_t> samples;
};

TEST_F (TruncateTest, KeepsTheRegionAndMovesPointsLoopTopAndMarkers)
{
    ASSERT_EQ (PadSampleTruncate (30), 0);

    const auto file = testsupport::readReferenceDeviceSample (juce::File (PadPath (30)));
    ASSERT_TRUE (file.valid);
    ASSERT_EQ (file.samples.size(), 3000u * 2);
    for (size_t i = 0; i < file.samples.size(); ++i)
        ASSERT_EQ (file.samples[i], samples[1500 * 2 + i]) << i;

    const int32_t newEnd = 512 + 3000 * 4;
    const PadSampleInfo& info = *PadSampleInfoEntry (30);
    EXPECT_EQ (info.dataEnd, newEnd);
    EXPECT_EQ (info.start, 512);
    EXPECT_EQ (info.end, newEnd);
    // The loop top moves by the 1500 frames cut from the front: frame 2000 becomes frame 500.
    EXPECT_EQ (info.loopTop, 512 + 500 * 4);

    const PadRecord& r = SmplPrm().padRecords[30];
    EXPECT_EQ (r[PW_Start], 512);
    EXPECT_EQ (r[PW_End], newEnd);
    EXPECT_EQ (r[PW_DataEnd], newEnd);
    EXPECT_EQ (r[PW_LoopTop], 512 + 500 * 4);
    const PadTable& t = SmplPrm().padTables[30];
    EXPECT_EQ (t[0], 0);
    EXPECT_EQ (t[1], 1000); // 2500 - 1500
    EXPECT_EQ (t[2], 1700); // 3200 - 1500
    // The surviving markers move down and -1 fills the rest.
    EXPECT_EQ (t[3], -1);   // 1000 fell before the start, 5000 past the end
    EXPECT_FALSE (juce::File (LocalRoot() + "/_trunc.bin").exists());

    // The project parameter file was written with the new record.
    SmplPrm().padRecords[30][PW_End] = 0;
    ASSERT_TRUE (SmplPrm().LoadPadConf());
    EXPECT_EQ (SmplPrm().padRecords[30][PW_End], newEnd);
    EXPECT_EQ (SmplPrm().padTables[30][1], 1000);
}

TEST_F (TruncateTest, WholeRegionChangesNothing)
{
    // A mono pad whose region already covers the whole sample.
    GivePad (31, 1, Ramp (1, 3000));
    const Bytes before = ReadBytes (PadPath (31));
    EXPECT_EQ (PadSampleTruncate (31), 0);
    EXPECT_EQ (ReadBytes (PadPath (31)), before);
    EXPECT_EQ (PadSampleTruncate (32), -118); // no sample
}

TEST_F (TruncateTest, FailuresKeepFileRecordAndInformation)
{
    const Bytes before = ReadBytes (PadPath (30));
    const PadRecord record = SmplPrm().padRecords[30];
    const PadSampleInfo info = *PadSampleInfoEntry (30);
    auto unchanged = [&]
    {
        EXPECT_EQ (ReadBytes (PadPath (30)), before);
        EXPECT_EQ (std::memcmp (&SmplPrm().padRecords[30], &record, sizeof record), 0);
        EXPECT_EQ (PadSampleInfoEntry (30)->dataEnd, info.dataEnd);
        EXPECT_EQ (PadSampleInfoEntry (30)->start, info.start);
        EXPECT_FALSE (juce::File (LocalRoot() + "/_trunc.bin").existsAsFile());
    };

    BlockPath (LocalRoot() + "/_trunc.bin");
    EXPECT_EQ (PadSampleTruncate (30), -127);
    UnblockPath (LocalRoot() + "/_trunc.bin");
    unchanged();
    {
        // The region is 3000 × 4 = 12000 bytes, so a 5000-byte cap leaves a short copy.
        testsupport::FileSizeLimit full (5000);
        EXPECT_EQ (PadSampleTruncate (30), -127); // a short write is a failure, not "done"
    }
    unchanged();
    {
        SampleFolderOnOtherVolume moved;
        ASSERT_TRUE (moved.available);
        EXPECT_EQ (PadSampleTruncate (30), -128);
        unchanged();
    }
}

TEST (TruncateCopy, RefusesBadArguments)
{
    ScratchFolder scratch;
    const std::string a = scratch.path ("a.smp"), b = scratch.path ("b.smp");
    WriteBytes (a, SampleFileOf (1, std::vector<int16_t> (100, 7)));
    const FileHandle src = FileOpen (a, kFileOpenRead);
    const FileHandle dst = FileOpen (b, kFileOpenWriteCreateTruncate);
    const struct
    {
        FileHandle s;
        int64_t start, end;
        FileHandle d;
        int result;
    } cases[] = {
        { src, 511, 600, dst, -115 }, { src, 600, 600, dst, -115 }, { src, 700, 600, dst, -115 },
        { -1, 512, 600, dst, -115 },  { src, 512, 600, -1, -115 },  { src, 512, -4, dst, -115 },
        { src, 600, 640, dst, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TruncateCopy (c.s, c.start, c.end, c.d), c.result) << c.start << " " << c.end;
    FileClose (src);
    FileClose (dst);
    const Bytes out = ReadBytes (b);
    // The output is the source's 512-byte header followed by source bytes [600, 640).
    ASSERT_EQ (out.size(), 512u + 40);
    const Bytes in = ReadBytes (a);
    EXPECT_TRUE (std::equal (out.begin(), out.begin() + 512, in.begin()));
    EXPECT_TRUE (std::equal (out.begin() + 512, out.end(), in.begin() + 600));
}
} // namespace
