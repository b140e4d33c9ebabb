// Pad exchange, move and copy: file, record, name and table move together.
#include "link/files/file_tree.h"
#include "model/record/pad_tables.h"
#include "model/files/project_file.h"
#include "support/pad_data_fixture.h"
#include "support/job_session_now.h"

#include <csignal>
#include <sys/resource.h>

using namespace mirra;

using namespace fixtures;

namespace
{
// Gives pad `pad` a recognisable record, name and table.
void MarkPad (int pad, int32_t level, const char* name, int32_t end)
{
    // The region covers 512 to end; word 3 carries the level, and the table's second entry level ×
    // 10, so every field that moves with the pad can be told apart.
    auto& prm = SmplPrm();
    prm.InitPad (pad, 512, end);
    prm.padRecords[pad][3] = level;
    CopyNameField (prm.sampleNames[pad], kSampleNameBytes, name, 23, 0);
    prm.padTables[pad].clear();
    prm.padTables[pad][0] = 0;
    prm.padTables[pad][1] = level * 10;
}

juce::String Name (int pad)
{
    return SmplPrm().SampleName (pad);
}
int32_t Level (int pad)
{
    return SmplPrm().padRecords[pad][3];
}
bool Exists (int pad)
{
    return juce::File (PadPath (pad)).existsAsFile();
}
std::string PadConfPath()
{
    return LocalPath (ProjectSettingsFilePath (0));
}
} // namespace

class PadOperationsTest : public PadDataTest
{
protected:
    // Pad 0 gets a mono 4000-byte file and pad 1 a stereo 8000-byte one, and both are refreshed so
    // entries and slots match the records before any operation.
    void SetUp() override
    {
        PadDataTest::SetUp();
        fileA = SampleBytes (1, 4000, -1, 1);
        fileB = SampleBytes (2, 8000, -1, 2);
        WriteSample (0, fileA);
        WriteSample (1, fileB);
        MarkPad (0, 11, "alpha", 4512);
        MarkPad (1, 22, "beta", 8512);
        PadRefresh (0);
        PadRefresh (1);
    }
    Bytes fileA, fileB;
};

TEST_F (PadOperationsTest, ExchangeSwapsEverything)
{
    // A return of 0 is success.
    EXPECT_EQ (PadExchange (testsupport::SessionNow(), 0, 1), 0);
    EXPECT_EQ (ReadBytes (PadPath (0)), fileB);
    EXPECT_EQ (ReadBytes (PadPath (1)), fileA);
    EXPECT_EQ (Level (0), 22);
    EXPECT_EQ (Level (1), 11);
    EXPECT_EQ (Name (0), "beta");
    EXPECT_EQ (Name (1), "alpha");
    // Pad 1's table value 22 × 10 = 220 is now pad 0's.
    EXPECT_EQ (SmplPrm().padTables[0][1], 220);
    EXPECT_EQ (PadSampleInfoEntry (0)->channels, 2);
    EXPECT_EQ (PadSampleInfoEntry (1)->channels, 1);
    EXPECT_NE (PadStreamFind (0), nullptr);
    // The project file is saved again at its full fixed size.
    EXPECT_EQ (ReadBytes (PadConfPath()).size(), (size_t) kPadConfSize);
}

TEST_F (PadOperationsTest, MoveLeavesAnEmptyPadBehind)
{
    EXPECT_EQ (PadMove (testsupport::SessionNow(), 0, 5), 0);
    EXPECT_FALSE (Exists (0));
    EXPECT_EQ (ReadBytes (PadPath (5)), fileA);
    EXPECT_EQ (Level (5), 11);
    EXPECT_EQ (Name (5), "alpha");
    EXPECT_EQ (SmplPrm().padTables[5][1], 110);
    // The source's region words 1 and 2 are zeroed, its name blank and its table without the 110.
    EXPECT_EQ (SmplPrm().padRecords[0][1], 0);
    EXPECT_EQ (SmplPrm().padRecords[0][2], 0);
    EXPECT_EQ (Name (0).trim(), "");
    EXPECT_EQ (SmplPrm().padTables[0][1], -1);
    EXPECT_FALSE (PadInfoIsUsable (0));
    EXPECT_TRUE (PadInfoIsUsable (5));
    EXPECT_EQ (ReadBytes (PadConfPath()).size(), (size_t) kPadConfSize);
}

TEST_F (PadOperationsTest, CopyDuplicatesAndNotifies)
{
    testsupport::RecordingListener listener;
    AddListener (&listener);
    EXPECT_EQ (PadCopy (testsupport::SessionNow(), 1, 7), 0);
    testsupport::pumpMessages (50);
    RemoveListener (&listener);

    EXPECT_EQ (ReadBytes (PadPath (7)), fileB);
    EXPECT_EQ (ReadBytes (PadPath (1)), fileB);
    // A leftover "~" file would show that the copy stopped before finishing.
    EXPECT_FALSE (juce::File (PadPath (7) + "~").exists());
    EXPECT_EQ (Level (7), 22);
    EXPECT_EQ (Name (7), "beta");
    EXPECT_TRUE (PadInfoIsUsable (7));
    ASSERT_GE (listener.received.size(), 2u);
    EXPECT_EQ (listener.received[0].id, NOTIFY_PARAM_CHANGED);
    EXPECT_EQ (listener.received[0].intValue, 1);
    EXPECT_EQ (listener.received[1].id, NOTIFY_LOOK_CHANGED);
}

TEST_F (PadOperationsTest, SamePadOnBothSidesChangesNothing)
{
    using Op = int (*) (const JobSession&, int, int);
    // The three operations share one signature, so one loop checks each with the same pad on both
    // sides.
    for (Op op : { Op (&PadExchange), Op (&PadMove), Op (&PadCopy) })
    {
        EXPECT_EQ (op (testsupport::SessionNow(), 0, 0), 0);
        EXPECT_EQ (ReadBytes (PadPath (0)), fileA);
        EXPECT_EQ (Level (0), 11);
        EXPECT_EQ (Name (0), "alpha");
        EXPECT_TRUE (PadInfoIsUsable (0));
    }
}

TEST_F (PadOperationsTest, FailedCopyLeavesTheDestinationAsItWas)
{
    // A source larger than this process may write: the copy fails part-way.
    WriteSample (0, SampleBytes (2, 600000, -1, 3));
    // Drops the entry made for the old mono file, so the copy works from the new one.
    PadInfoReset (0);
    {
        // Ignoring SIGXFSZ makes a write past the size limit fail instead of ending the process.
        const auto previous = std::signal (SIGXFSZ, SIG_IGN);
        rlimit saved {};
        getrlimit (RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        // The source is 512 + 600000 bytes, so the copy hits the 100000-byte limit part-way.
        limit.rlim_cur = 100000;
        setrlimit (RLIMIT_FSIZE, &limit);
        EXPECT_EQ (PadCopy (testsupport::SessionNow(), 0, 1), kPadCopyFailed);
        // The limit and the signal handler are restored before any later write, so only the copy
        // is capped.
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previous);
    }
    EXPECT_EQ (ReadBytes (PadPath (1)), fileB);
    EXPECT_FALSE (juce::File (PadPath (1) + "~").exists());
    EXPECT_EQ (Level (1), 22);
    EXPECT_EQ (Name (1), "beta");
    EXPECT_TRUE (PadInfoIsUsable (1)); // probed again
    // Pad 1 is described by its stereo file again, not by the larger source.
    EXPECT_EQ (PadSampleInfoEntry (1)->channels, 2);
}
