// Offline parameter changes that the sample task applies to the project record.
#include "model/record/model_seams.h"
#include "model/app/notification_bus.h"
#include "model/record/project_record.h"
#include "sample/jobs/sample_task.h"
#include "support/model_fixture.h"

#include <thread>

using namespace mirra;

namespace
{
// The sample task's rings, flags and records are fresh with the fixture's program.
class SmplTaskRecordChanges : public testsupport::ModelFixture
{
};
} // namespace

// Renames typed in a burst leave one queued change per pad; the last name is the one stored.
TEST_F (SmplTaskRecordChanges, RenamesCoalesceAndTheLastNameReachesTheRecord)
{
    givePadSample (3, 1, 1000);
    givePadSample (4, 2, 1000);
    SmplTaskInstallModelSeams();

    Seams().sampleTask->postSampleRename (3, "Kick");
    Seams().sampleTask->postSampleRename (3, "Snare");
    SmplTaskPostSampleRename (4, "Hat");
    EXPECT_EQ (SmplTaskQueued (SmplTaskCommandRing()), 2);
    EXPECT_TRUE (TakeRecordedSampleTaskPosts().empty()); // the offline recorder is replaced

    SmplTaskDrain();
    EXPECT_EQ (PrmSampleNameOrEmpty (3).trimEnd(), juce::String ("Snare"));
    EXPECT_EQ (PrmSampleNameOrEmpty (4).trimEnd(), juce::String ("Hat"));
    EXPECT_EQ (SmplPrm().unsaved, 1);
    EXPECT_EQ (valuesOf (NOTIFY_PARAM_CHANGED), std::vector<int> ({ 128, 128 }));
}

TEST_F (SmplTaskRecordChanges, OtherChangesGoThroughSetParam)
{
    givePadSample (5, 1, 1000);
    SmplTaskMsg change;
    change.kind = smplKindParamChange;
    change.code = 105; // level
    change.index = 5;
    change.argument = 300; // clamped by the record
    SmplTaskPost (change);
    SmplTaskDrain();
    EXPECT_EQ (SmplPrm().GetParam (105, 5), 127);
}

TEST_F (SmplTaskRecordChanges, ResyncRequestsBecomeCommandOne)
{
    SmplTaskInstallModelSeams();
    Seams().sampleTask->requestResync();
    SmplTaskDrain();
    const auto recorded = SmplTaskTakeRecorded();
    ASSERT_EQ (recorded.size(), 1u);
    EXPECT_EQ (recorded[0].kind, 130);
    EXPECT_EQ (recorded[0].code, 1);
}

// A rename typed just as the task takes the previous one: whatever the timing, the last name
// typed is the one the record ends with (never a blank name from a change without its name).
TEST_F (SmplTaskRecordChanges, TheLastRenameWinsWhileTheTaskRuns)
{
    givePadSample (3, 1, 1000);
    SmplTaskStart();
    for (int round = 0; round < 3000; ++round)
    {
        const juce::String last ("B" + juce::String (round));
        SmplTaskPostSampleRename (3, "A" + juce::String (round));
        SmplTaskPostSampleRename (3, last);
        SmplTaskPostCommand (900); // runs after both changes
        bool seen = false;
        while (! seen)
        {
            for (const auto& msg : SmplTaskTakeRecorded())
                seen = seen || msg.code == 900;
            if (! seen)
                std::this_thread::yield();
        }
        ASSERT_EQ (PrmSampleNameOrEmpty (3).trimEnd(), last) << "round " << round;
    }
    TaskKillAll();
}
