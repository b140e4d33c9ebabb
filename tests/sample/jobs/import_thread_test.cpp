// The "Import Thread": hands a list of dropped files to the sample task.
#include "model/files/file_lists.h"
#include "program/program_objects.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/sample_task.h"
#include "support/message_pump.h"
#include "support/recording_listener.h"

#include <gtest/gtest.h>

using namespace mirra;

namespace
{
// One posted sample-task command, cut down to the three fields the tests compare, so whole
// sequences can be compared with EXPECT_EQ.
struct Posted
{
    int code;
    int64_t argument, value;
    bool operator== (const Posted& o) const { return code == o.code && argument == o.argument && value == o.value; }
};

std::vector<Posted> drainPosted()
{
    // Drained first so everything posted so far is recorded; only command messages are kept.
    SmplTaskDrain();
    std::vector<Posted> out;
    for (const auto& m : SmplTaskTakeRecorded())
        if (m.kind == smplKindCommand)
            out.push_back ({ m.code, m.argument, m.value });
    return out;
}

void waitForRun (ImportThread& t)
{
    // A run that does not end within 10 seconds fails the test instead of hanging it.
    ASSERT_TRUE (t.waitForThreadToExit (10000));
}

// Fresh program objects for each test: empty rings, nothing recorded, an empty import list.
class ImportThreadTest : public ::testing::Test
{
protected:
    ScopedProgram program;
};
} // namespace

TEST_F (ImportThreadTest, StartsWithOneEmptyPathAndItsName)
{
    ImportThread t;
    EXPECT_EQ (t.getThreadName(), "Import Thread");
    EXPECT_EQ (t.Files(), juce::StringArray ({ "" }));
}

TEST_F (ImportThreadTest, SeveralFilesPostImportMany)
{
    ImportThread t;
    ASSERT_EQ (t.Start (37, { "C:\\drop\\a.wav", "/drop/b.mp3", "/drop/c.flac" }), 0);
    waitForRun (t);
    // A run posts a NOP and then the import command, with the target pad as its argument; three
    // files make it IMPORT_MANY.
    EXPECT_EQ (drainPosted(), (std::vector<Posted> { { SMPLTASK_NOP, 0, 0 }, { SMPLTASK_CMD_IMPORT_MANY, 37, 0 } }));
    ASSERT_EQ (FileListCount(), 3);
    // The backslashes of a dropped path become forward slashes in the file list.
    EXPECT_EQ (FileListGet (0), "C:/drop/a.wav");
    EXPECT_EQ (FileListGet (2), "/drop/c.flac");
    EXPECT_EQ (ImportFileList.GetFlag (1), 0);

    // A start after the previous run has ended is accepted, and its single file replaces the whole
    // list and gives IMPORT_ONE.
    ASSERT_EQ (t.Start (5, { "/drop/one.wav" }), 0);
    waitForRun (t);
    EXPECT_EQ (drainPosted(), (std::vector<Posted> { { SMPLTASK_NOP, 0, 0 }, { SMPLTASK_CMD_IMPORT_ONE, 5, 0 } }));
    ASSERT_EQ (FileListCount(), 1);
    EXPECT_EQ (FileListGet (0), "/drop/one.wav");
}

TEST_F (ImportThreadTest, AStartDuringARunIsRefusedVisiblyAndLeavesItsList)
{
    testsupport::RecordingListener listener;
    AddListener (&listener);
    ImportThread t;
    {
        // The run cannot post while the ring is held: it is still going when the second start comes.
        std::unique_lock<std::mutex> ring (SmplTaskRingLock());
        // Holding the ring lock blocks the run at its post; the list reaching two entries shows
        // the run is already under way.
        ASSERT_EQ (t.Start (3, { "/drop/first.wav", "/drop/second.wav" }), 0);
        ASSERT_TRUE (testsupport::pumpUntil ([] { return FileListCount() == 2; }));
        // A start during a run returns -1 and keeps the first start's pad and list.
        EXPECT_EQ (t.Start (9, { "/drop/other.wav" }), -1);
        EXPECT_EQ (t.TargetPad(), 3);
        EXPECT_EQ (t.Files(), juce::StringArray ({ "/drop/first.wav", "/drop/second.wav" }));
    }
    waitForRun (t);
    EXPECT_EQ (drainPosted(), (std::vector<Posted> { { SMPLTASK_NOP, 0, 0 }, { SMPLTASK_CMD_IMPORT_MANY, 3, 0 } }));
    EXPECT_EQ (FileListGet (0), "/drop/first.wav");

    // The refusal reaches listeners as a NOTIFY_RESULT of -1, delivered through the message pump.
    ASSERT_TRUE (testsupport::pumpUntil ([&listener] { return ! listener.received.empty(); }));
    EXPECT_EQ (listener.received[0].id, NOTIFY_RESULT);
    EXPECT_EQ (listener.received[0].intValue, -1);
    RemoveListener (&listener);
}
