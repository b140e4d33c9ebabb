// Pad samples exported as WAV files, read back by soxi, sox and python3 struct.
#include "sample/jobs/sample_wav_export.h"

#include "model/files/file_lists.h"
#include "support/job_session_now.h"
#include "support/file_size_limit.h"
#include "support/pad_edit_fixture.h"
#include "support/tool_fixtures.h"
#include "support/free_space.h"

#include <gtest/gtest.h>

using namespace mirra;
using namespace fixtures;
using testsupport::shellQuote;
using testsupport::toolOutput;

namespace
{
class WavExportTest : public PadEditTest
{
protected:
    void SetUp() override
    {
        PadEditTest::SetUp();
        // Empties the recorded list of the last WAV export, so LastWavList in each test counts
        // only that test's files.
        ExportListClearLast (0);
    }
    void TearDown() override { PadEditTest::TearDown(); }
    // Local path of the WAV the export writes for a pad; every test compares against this rather
    // than building names itself.
    static std::string Out (int pad) { return LocalPath (ExportSampleFilePath (pad)); }
    static juce::StringArray LastWavList()
    {
        // Copies the list under the listings' lock, so the test never reads it half updated by an
        // export.
        const juce::ScopedLock lock (GetExportListings().lock);
        return GetExportListings().LastWavExportList;
    }
    // The WAV header fields as python3's struct reads them.
    static juce::String PythonHeader (const std::string& path)
    {
        // Unpacks the first 44 bytes little-endian and prints them space-separated: RIFF tag, RIFF
        // size, 'WAVEfmt ', fmt size, format code, channels, rate, byte rate, block align, bits,
        // 'data' tag and data size.
        return toolOutput ("python3 -c \"import struct,sys; b=open(sys.argv[1],'rb').read(44); "
                           "print(*struct.unpack('<4sI8sIHHIIHH4sI', b))\" "
                           + shellQuote (path))
            .trim();
    }
};

TEST_F (WavExportTest, StereoSampleReadsBackWithItsDataSwapped)
{
    // 96000 data bytes of stereo 16-bit audio: 24000 frames, which soxi -s must report.
    WriteSample (34, SampleBytes (2, 96000));
    ASSERT_EQ (ExportSamplesAsWav (testsupport::SessionNow(), false, 34, -1), 0);
    const std::string out = Out (34);
    // 44-byte header plus the 96000 data bytes.
    ASSERT_EQ (juce::File (out).getSize(), 96044);
    // RIFF size is file size minus 8 (96044 - 8 = 96036); byte rate is 48000 × 2 channels × 2
    // bytes = 192000; block align is 4.
    EXPECT_EQ (PythonHeader (out), "b'RIFF' 96036 b'WAVEfmt ' 16 1 2 48000 192000 4 16 b'data' 96000");
    for (const auto& [flag, want] : { std::pair { "-r", "48000" }, { "-c", "2" }, { "-b", "16" }, { "-s", "24000" } })
        EXPECT_EQ (toolOutput (juce::String ("soxi ") + flag + " " + shellQuote (out)).trim(), want) << flag;
    // Skips the pad file's 512-byte header and has sox rewrite its big-endian data as
    // little-endian, then compares that byte for byte with the WAV after its 44-byte header; bash
    // is needed for the process substitution.
    const juce::String compare = "tail -c +513 " + shellQuote (PadPath (34))
        + " | sox -t raw -r 48000 -e signed -b 16 -B -c 2 - -t raw -L - | cmp - <(tail -c +45 " + shellQuote (out)
        + ")";
    EXPECT_EQ (testsupport::runTool ("bash -c " + shellQuote (compare)), 0);
    std::string path;
    // The exported pad's WAV can then be opened, and it resolves to the same file.
    EXPECT_TRUE (OpenSampleExportFile (34, path));
    EXPECT_EQ (LocalPath (path), out);
    ASSERT_EQ (LastWavList().size(), 1);
    EXPECT_EQ (LocalPath (LastWavList()[0].toStdString()), out);
}

TEST_F (WavExportTest, OddMonoDataCrossesTheBufferAndKeepsItsLastByte)
{
    // Three bytes past one full buffer, so the copy crosses a buffer boundary and ends on a lone
    // byte.
    const uint32_t bytes = kWavExportBufferBytes + 3;
    WriteSample (3, SampleBytes (1, bytes));
    ASSERT_EQ (ExportSamplesAsWav (testsupport::SessionNow(), false, 3, -1), 0);
    const Bytes src = ReadBytes (PadPath (3));
    const Bytes wav = ReadBytes (Out (3));
    ASSERT_EQ (wav.size(), 44 + bytes);
    // Each whole pair comes out swapped against the source data after its 512-byte header.
    for (uint32_t i = 0; i + 1 < bytes; i += 2)
    {
        ASSERT_EQ (wav[44 + i], src[512 + i + 1]) << i;
        ASSERT_EQ (wav[44 + i + 1], src[512 + i]) << i;
    }
    // The odd last byte has no partner and is copied as it is.
    EXPECT_EQ (wav.back(), src.back());
    // Mono: byte rate 96000, block align 2. The data size 131075 is kWavExportBufferBytes + 3, so
    // this expectation is tied to that constant.
    EXPECT_EQ (PythonHeader (Out (3)), "b'RIFF' 131111 b'WAVEfmt ' 16 1 1 48000 96000 2 16 b'data' 131075");
}

TEST_F (WavExportTest, RangesSinglePadsAndMissingFiles)
{
    for (int pad : { 34, 35, 37 })
        WriteSample (pad, SampleBytes (1, 4000, -1, (uint8_t) pad));
    // The range is given high to low, and pad 36 has no file: the export still returns 0, writes
    // the three present pads and lists all three.
    EXPECT_EQ (ExportSamplesAsWav (testsupport::SessionNow(), false, 37, 34), 0);
    for (int pad : { 34, 35, 37 })
        EXPECT_TRUE (juce::File (Out (pad)).existsAsFile()) << pad;
    EXPECT_FALSE (juce::File (Out (36)).exists());
    EXPECT_EQ (LastWavList().size(), 3);

    EXPECT_EQ (ExportSamplesAsWav (testsupport::SessionNow(), false, 34, 36), 0); // the missing last pad leaves 0
    // A single pad with no file fails with -116 and writes nothing, yet the export folder exists
    // afterwards.
    EXPECT_EQ (ExportSamplesAsWav (testsupport::SessionNow(), false, 5, -1), -116);
    EXPECT_FALSE (juce::File (Out (5)).exists());
    EXPECT_TRUE (juce::File (LocalPath (ExportSamplesFolder())).isDirectory());
    // Pad 160 is past the last pad (BANK10-16 is 159) and gives -1.
    EXPECT_EQ (ExportSamplesAsWav (testsupport::SessionNow(), false, 160, -1), -1);

    // An existing WAV is replaced.
    ASSERT_TRUE (juce::File (Out (35)).replaceWithText ("old"));
    EXPECT_EQ (ExportSamplesAsWav (testsupport::SessionNow(), false, 35, -1), 0);
    // The three-byte text file is overwritten by a 4044-byte WAV (4000 data + 44), not appended
    // to.
    EXPECT_EQ (juce::File (Out (35)).getSize(), 4044);

    // Every pad: the ones with files.
    EXPECT_EQ (ExportSamplesAsWav (testsupport::SessionNow(), true, 0, 0), 0);
}

TEST_F (WavExportTest, SizesFromTheHeaderAreCheckedAgainstTheFile)
{
    // A header claiming more data than the file holds: the WAV carries what is there.
    WriteSample (10, SampleBytes (2, 8000, 64000));
    // The header claims 64000 data bytes but the file holds 8000; the WAV states 8000, and soxi
    // counts 8000 / 4 = 2000 frames.
    ASSERT_EQ (ExportSamplesAsWav (testsupport::SessionNow(), false, 10, -1), 0);
    EXPECT_EQ (PythonHeader (Out (10)), "b'RIFF' 8036 b'WAVEfmt ' 16 1 2 48000 192000 4 16 b'data' 8000");
    EXPECT_EQ (toolOutput ("soxi -s " + shellQuote (Out (10))).trim(), "2000");

    // A length whose end does not fit 31 bits: refused, no file.
    WriteSample (11, SampleBytes (1, 100, 0x7FFFFFF0));
    // 512 + 0x7FFFFFF0 is past 0x7FFFFFFF; this gives the same -114 as the 300-byte non-sample
    // file below.
    EXPECT_EQ (ExportSamplesAsWav (testsupport::SessionNow(), false, 11, -1), -114);
    EXPECT_FALSE (juce::File (Out (11)).exists());

    WriteSample (12, Bytes (300, 7)); // not a device sample file
    EXPECT_EQ (ExportSamplesAsWav (testsupport::SessionNow(), false, 12, -1), -114);
}

TEST_F (WavExportTest, AFailedPadInARangeIsReportedAndNotListed)
{
    WriteSample (20, SampleBytes (1, 20000));
    WriteSample (21, SampleBytes (1, 400000)); // cannot be written under the limit below
    WriteSample (22, SampleBytes (1, 20000));
    {
        // Under a 200000-byte size limit, pad 21's 400044-byte WAV cannot be written, while pads
        // 20 and 22 (20044 bytes each) can; the range goes on past the failure and returns -126.
        testsupport::FileSizeLimit limit (200000);
        EXPECT_EQ (ExportSamplesAsWav (testsupport::SessionNow(), false, 20, 22), -126);
    }
    EXPECT_TRUE (juce::File (Out (20)).existsAsFile());
    EXPECT_FALSE (juce::File (Out (21)).exists());
    EXPECT_TRUE (juce::File (Out (22)).existsAsFile());
    const juce::StringArray listed = LastWavList();
    // Only the two WAVs actually written are listed.
    EXPECT_EQ (listed.size(), 2);
    for (const auto& name : listed)
        EXPECT_TRUE (juce::File (LocalPath (name.toStdString())).existsAsFile()) << name;
}

TEST_F (WavExportTest, NoRoomEndsTheExport)
{
    // 4 << 20 bytes is 4096 KB of data, more than either free-space figure below.
    WriteSample (40, SampleBytes (1, 4 << 20));
    // Static, so the object whose address goes to SimulateFreeSpace outlives this test.
    static testsupport::FixedFreeSpace space (0);
    space.kb = 2000; // 2000 KB: above the 1024 KB reserve
    testsupport::SimulateFreeSpace (&space);
    // Refused with -128 before any partial file is left behind.
    EXPECT_EQ (ExportSamplesAsWav (testsupport::SessionNow(), false, 40, -1), -128);
    EXPECT_FALSE (juce::File (Out (40)).exists());
    space.kb = 100; // under the reserve
    // Below the reserve the result is the same -128.
    EXPECT_EQ (ExportSamplesAsWav (testsupport::SessionNow(), false, 40, -1), -128);
}

TEST (WavExportHelpers, SwapsPairsAndLeavesAnOddByte)
{
    uint8_t data[5] = { 1, 2, 3, 4, 5 };
    // Five bytes: two pairs swapped, the fifth left in place.
    SwapBytePairs (data, 5);
    EXPECT_EQ (std::vector<uint8_t> (data, data + 5), (std::vector<uint8_t> { 2, 1, 4, 3, 5 }));
}
} // namespace
