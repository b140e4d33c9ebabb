// Probing a pad's sample file into its PadSampleInfo entry.
#include "support/pad_data_fixture.h"

using namespace mirra;

using namespace fixtures;

class PadInfoProbeTest : public PadDataTest
{
};

TEST_F (PadInfoProbeTest, ValidFilesFillTheEntry)
{
    WriteSample (3, SampleBytes (2, 96000));
    ASSERT_TRUE (PadInfoProbe (3));
    const PadSampleInfo& info = *PadSampleInfoEntry (3);
    // Type 0 marks a probed, usable entry; a reset entry has type 1.
    EXPECT_EQ (info.type, 0);
    EXPECT_EQ (info.channels, 2);
    EXPECT_EQ (info.dataStart, 512);
    // The data starts right after the 512-byte header and ends at 512 + 96000 = 96512, which is
    // also the file size.
    EXPECT_EQ (info.dataEnd, 96512);
    EXPECT_EQ (info.start, 512);
    EXPECT_EQ (info.end, 96512);
    EXPECT_EQ (info.loopTop, 512);
    EXPECT_EQ (info.fileSize, 96512);
    EXPECT_EQ (PadInfoGetType (3), 0);

    // A probed entry answers at once, even when the file has gone since.
    juce::File (PadPath (3)).deleteFile();
    // The probe answers from the filled entry without reading the file again.
    EXPECT_TRUE (PadInfoProbe (3));
}

TEST_F (PadInfoProbeTest, FileWrittenByAnIndependentWriter)
{
    // python3 writes the header with hashlib's MD5 and its own filler.
    const std::string path = PadPath (9);
    // The header is "KXWV", four big-endian words, 12 zero bytes and the MD5 of those words (48
    // bytes), then 2 × 232 filler bytes, so the 4000 data bytes start at 512 and end at 4512.
    const std::string script =
        "import hashlib,struct,sys; f=struct.pack('>IIII', 4000+504, 48000, 1, 16); "
        "open(sys.argv[1],'wb').write(b'KXWV'+f+bytes(12)+hashlib.md5(f).digest()+bytes(range(232))*2+bytes(4000))";
    int status = -1;
    RunCommand ("python3 -c \"" + script + "\" '" + path + "'", &status);
    // A non-zero status means the script did not run, and then the probe check would test nothing.
    ASSERT_EQ (status, 0);
    ASSERT_TRUE (PadInfoProbe (9));
    EXPECT_EQ (PadSampleInfoEntry (9)->channels, 1);
    EXPECT_EQ (PadSampleInfoEntry (9)->dataEnd, 4512);
}

TEST_F (PadInfoProbeTest, UsableThresholdsAndRefusals)
{
    Bytes badDigest = SampleBytes (1, 8000);
    // Byte 40 lies in the 16 digest bytes that start at offset 32, so the stored digest no longer
    // matches the fields.
    badDigest[40] ^= 1;

    struct Case
    {
        const char* what;
        bool write;
        Bytes file;
        bool usable;
        int32_t dataEnd;
    };
    // The threshold is 1000 frames: mono 1999 bytes gives 999 two-byte frames and stereo 3999
    // bytes gives 999 four-byte frames (3996 bytes), while 2000 and 4000 bytes each give 1000; a
    // 5001-byte stereo tail holds 1250 whole frames, ending at 5512.
    const Case cases[] = {
        { "mono 1999 bytes", true, SampleBytes (1, 1999), false, 0 },
        { "mono 2000 bytes", true, SampleBytes (1, 2000), true, 2512 },
        { "stereo 3999 bytes (3996 whole frames)", true, SampleBytes (2, 3999), false, 0 },
        { "stereo 4000 bytes", true, SampleBytes (2, 4000), true, 4512 },
        { "bad digest", true, badDigest, false, 0 },
        { "not a sample file", true, Bytes (5000, 'x'), false, 0 },
        { "missing file", false, {}, false, 0 },
        // The header claims more than the file holds: the region ends at the file's last frame.
        { "claims 100000, holds 5001", true, SampleBytes (2, 5001, 100000), true, 512 + 5000 },
        { "claims 100000, holds 1999 mono", true, SampleBytes (1, 1999, 100000), false, 0 },
    };
    for (const auto& c : cases)
    {
        PadInfoReset (12);
        // Reset and delete first so each case starts with no entry and no file.
        juce::File (PadPath (12)).deleteFile();
        if (c.write)
            WriteSample (12, c.file);
        EXPECT_EQ (PadInfoProbe (12), c.usable) << c.what;
        EXPECT_EQ (PadInfoIsUsable (12), c.usable) << c.what;
        const PadSampleInfo& info = *PadSampleInfoEntry (12);
        EXPECT_EQ (info.dataEnd, c.dataEnd) << c.what;
        EXPECT_EQ (info.end, c.dataEnd) << c.what;
        if (! c.usable)
        {
            // A refused probe leaves the entry in its reset state.
            EXPECT_EQ (info.type, 1) << c.what; // reset
        }
    }
}

TEST_F (PadInfoProbeTest, IndexesOutsideTheTableReachNothing)
{
    WriteSample (0, SampleBytes (1, 4000));
    ASSERT_TRUE (PadInfoProbe (0));
    const PadSampleInfo before = *PadSampleInfoEntry (0);

    // The table covers pads 0 to 159, so -1 and everything from 160 up must be refused by each
    // call.
    for (int pad : { -1, 160, 161, 100000 })
    {
        EXPECT_FALSE (PadInfoProbe (pad)) << pad;
        EXPECT_EQ (PadInfoGetType (pad), -1) << pad;
        EXPECT_FALSE (PadInfoIsUsable (pad)) << pad;
        PadInfoReset (pad);
        PadInfoSetRegion (pad, 1, 2, 3);
        PadRefresh (pad);
        EXPECT_EQ (PadFileOpenCached (pad), -1) << pad;
        EXPECT_EQ (PadStreamFindOrAlloc (pad), nullptr) << pad;
        PadStreamFree (pad);
        PadFilesCloseAll (pad);
    }
    const PadSampleInfo& after = *PadSampleInfoEntry (0);
    EXPECT_EQ (after.dataEnd, before.dataEnd);
    EXPECT_EQ (after.end, before.end);
    // The last valid entry keeps its reset type, so nothing written for pad 160 spilled into it.
    EXPECT_EQ (PadSampleInfoEntry (159)->type, 1);
}

TEST_F (PadInfoProbeTest, RefreshTakesTheRecordsRegionInsideTheData)
{
    WriteSample (4, SampleBytes (1, 10000));
    auto& record = SmplPrm().padRecords[4];

    struct Case
    {
        int32_t start, end;
        int32_t expectStart, expectEnd;
        bool primed;
    };
    // With 10000 mono bytes the data spans 512 to 10512; 0..99999 is clamped to that, and
    // 2000..3000 holds 1000 bytes, only 500 frames, so no slot is primed.
    const Case cases[] = {
        { 1000, 9000, 1000, 9000, true },
        { 0, 99999, 512, 10512, true },    // kept inside the data
        { 2000, 3000, 2000, 3000, false }, // 1000 bytes: not usable, nothing primed
    };
    for (const auto& c : cases)
    {
        // Freeing the slot and resetting the entry lets each case show only what its own refresh
        // did.
        PadStreamFree (4);
        PadInfoReset (4);
        record[1] = c.start;
        record[2] = c.end;
        PadRefresh (4);
        const PadSampleInfo& info = *PadSampleInfoEntry (4);
        EXPECT_EQ (info.start, c.expectStart);
        EXPECT_EQ (info.end, c.expectEnd);
        const PadStreamSlot* slot = PadStreamFind (4);
        EXPECT_EQ (slot != nullptr && slot->primed, c.primed) << c.start;
    }
}
