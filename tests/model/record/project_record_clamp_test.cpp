// ClampParamValue and the record's reads: what value is stored for a requested one, and how stored
// byte offsets read back as frames.
#include "model/record/pad_sample_info.h"
#include "model/record/project_record.h"
#include "support/model_fixture.h"

#include <gtest/gtest.h>

using namespace mirra;

using testsupport::ModelFixture;

namespace
{
constexpr int kMono = 35;   // bank C, pad 4: 100000 frames, mono
constexpr int kStereo = 36; // 100000 frames, stereo
constexpr int kNoData = 40; // never probed
constexpr int kDataEndMono = 512 + 200000;
constexpr int kDataEndStereo = 512 + 400000;

struct ClampCase
{
    int id;
    int64_t value;
    int pad;
    int32_t expected;
};

class RecordClamp : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        givePadSample (kMono, 1, 100000);
        givePadSample (kStereo, 2, 100000);
        PadSampleInfoEntry (kNoData)->start = 777;
    }
};
} // namespace

TEST_F (RecordClamp, StoredValueForEveryRule)
{
    const ClampCase cases[] = {
        { 0, 10, 0, 9 },
        { 0, -1, 0, 0 },
        { 1, 16, 0, 16 },
        { 1, 17, 0, 15 },
        { 1, -3, 0, 0 },
        { 1, 15, 0, 15 },
        { 10, 3000, 0, 4000 },
        { 33, 30000, 0, 20000 },
        { 111, 9600, kMono, 9600 },
        { 11, 2, 0, 1 },
        { 17, -1, 0, 0 },
        { 23, 5, 0, 1 },
        { 119, 7, kMono, 1 },
        { 12, 9, 0, 4 },
        { 122, 7, kMono, 4 },
        { 13, 16, 0, 15 },
        { 14, 200, 0, 127 },
        { 55, -4, 0, 0 },
        { 105, 128, kMono, 127 },
        { 125, -1, kMono, 0 },
        { 18, 40, 0, 32 },
        { 22, -2, 0, 0 },
        { 100, 3, kMono, 3 },
        { 100, 4, kMono, 0 },
        { 100, -1, kMono, 0 },
        { 101, 99, kStereo, 2 },
        { 101, 99, kNoData, 0 },
        { 102, 5, kMono, kDataEndMono },
        { 102, 5, kNoData, 0 },
        { 106, 5, kMono, 1 },
        { 106, -1, kMono, 1 },
        { 106, 0, kMono, 0 },
        { 114, 2, kMono, 1 },
        { 107, -5, kMono, 0 },
        { 107, 9, kMono, 9 },
        { 108, 2, kMono, 0 },
        { 108, 1, kMono, 1 },
        { 110, -1, kMono, 0 },
        { 109, 11, kMono, 10 },
        { 121, -1, kMono, 0 },
        { 112, 63, kMono, 63 },
        { 112, 64, kMono, 0 },
        { 115, -13, kMono, -12 },
        { 116, 101, kMono, 100 },
        { 117, 3, kMono, 3 },
        { 117, 4, kMono, 0 },
        { 118, 0, kMono, 10000 },
        { 118, 4000, kMono, 5000 },
        { 118, 20000, kMono, 15000 },
        { 118, 7000, kMono, 7000 },
        { 120, 10, kMono, 13 },
        { 120, 200, kMono, 115 },
        { 123, 9, kMono, 6 },
        { 126, 0, kMono, 0 },
        { 126, -4, kMono, 0 },
        { 126, 101, kMono, 100 },
        { 126, 50, kMono, 50 },
        { 128, 77, kMono, 77 },
        { 141, 12345, kMono, 12345 },
        { 156, -1, kMono, -1 },
        { 137, 30, kMono, 24 },
        { 137, 9, kMono, 9 },
        { 138, 9, kMono, 8 },
        { 139, -8, kMono, -7 },
        { 140, 4, kMono, 3 },
        // everything else is stored as 0
        { 2, 1, 0, 0 },
        { 45, 1, 0, 0 },
        { 63, 1, 0, 0 },
        { 124, 1, kMono, 0 },
        { 130, 5, kMono, 0 },
        { 200, 5, kMono, 0 },

        // Start: frames to bytes, at most data end - 2000 x channels, negative gives the data start.
        { 103, 1000, kMono, 512 + 2000 },
        { 103, 1000, kStereo, 512 + 4000 },
        { 103, 200000, kMono, kDataEndMono - 2000 },
        { 103, -1, kMono, 512 },
        { 103, 5, kNoData, 0 },
        // 64-bit: these products wrap in 32 bits (to a negative or a small offset) and must clamp high.
        { 103, 2147483647, kMono, kDataEndMono - 2000 },
        { 103, 1 << 30, kStereo, kDataEndStereo - 4000 },
        { 103, 0x7FFFFFFFFFFFLL, kStereo, kDataEndStereo - 4000 },
        // End: at most the data end, at least the data start + 2000 x channels.
        { 104, 0, kMono, 512 + 2000 },
        { 104, -7, kStereo, 512 + 4000 },
        { 104, 50000, kMono, 512 + 100000 },
        { 104, 2147483647, kMono, kDataEndMono },
        { 104, 1 << 30, kStereo, kDataEndStereo },
        { 104, 5, kNoData, 0 },
        // Loop start: at most the data end; without data the region start.
        { 113, 10, kMono, 532 },
        { 113, -1, kMono, 512 },
        { 113, 2147483647, kStereo, kDataEndStereo },
        { 113, 5, kNoData, 777 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ClampParamValue (c.id, c.value, c.pad), c.expected)
            << "id " << c.id << " value " << c.value << " pad " << c.pad;
}

TEST_F (RecordClamp, SampleRelativeReadsInFrames)
{
    auto& record = SmplPrm();
    auto& rec = record.padRecords[kStereo];
    EXPECT_EQ (record.GetParam (102, kStereo), 100000);
    EXPECT_EQ (record.GetParam (101, kStereo), 2);
    EXPECT_EQ (record.GetParam (102, kNoData), 0);
    EXPECT_EQ (record.GetParam (101, kNoData), 0);

    rec[PW_Start] = 512 + 4 * 1000;
    rec[PW_End] = 512 + 4 * 5000;
    rec[PW_LoopTop] = 512 + 4 * 3000;
    EXPECT_EQ (record.GetParam (103, kStereo), 1000);
    EXPECT_EQ (record.GetParam (104, kStereo), 5000);
    EXPECT_EQ (record.GetParam (113, kStereo), 3000);

    // Words below the data start (a raw device record, an older file) read as frame 0, not about 2^31.
    rec[PW_Start] = 100;
    rec[PW_End] = 0;
    rec[PW_LoopTop] = 512;
    EXPECT_EQ (record.GetParam (103, kStereo), 0);
    EXPECT_EQ (record.GetParam (104, kStereo), 0);
    EXPECT_EQ (record.GetParam (113, kStereo), 0);

    // A pad without data reads 0 whatever its words hold.
    record.padRecords[kNoData][PW_Start] = 999999;
    EXPECT_EQ (record.GetParam (103, kNoData), 0);
}

TEST_F (RecordClamp, WordReadsAndOutOfRangePads)
{
    auto& record = SmplPrm();
    EXPECT_EQ (record.GetParam (100, kMono), 1);
    EXPECT_EQ (record.GetParam (100, kNoData), 0);

    record.padRecords[kMono][PW_Loop] = kLoopOnValue;
    EXPECT_EQ (record.GetParam (107, kMono), 1);
    EXPECT_EQ (record.GetParam (105, kMono), 127);
    EXPECT_EQ (record.GetParam (126, kMono), 100);
    EXPECT_EQ (record.GetParam (123, kMono), 2);
    record.padTables[kMono][17] = 5;
    EXPECT_EQ (record.GetParam (138, kMono), 5);
    EXPECT_EQ (record.GetParam (141, kMono), 0); // marker words are not read by id here

    for (int pad : { 160, 161, -1, 100000 })
    {
        EXPECT_EQ (record.GetParam (105, pad), 0);
        EXPECT_EQ (record.GetParam (137, pad), 0);
    }
    EXPECT_EQ (record.GetParam (10, 9999), 9000); // project ids ignore the pad
}
