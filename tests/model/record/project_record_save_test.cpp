// The unsaved flag, the 100 ms save countdown, and delivery of the record's notifications on the
// message thread.
#include "model/record/model_seams.h"
#include "model/record/project_record.h"
#include "support/message_pump.h"
#include "support/model_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mirra;

using testsupport::ModelFixture;
using testsupport::pumpUntil;

namespace
{
std::atomic<int> saves { 0 };
bool countingSave (CSmplPrm&)
{
    ++saves;
    return true;
}

class RecordSave : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        saves = 0;
        InstallModelSeam (&counting);
        givePadSample (20, 2, 50000);
    }
    void TearDown() override
    {
        SmplPrm().stopTimer();
        ModelFixture::TearDown();
    }

    // The project file of these tests: counts the saves.
    struct CountingSave : OfflineProjectFiles
    {
        bool saveProject (CSmplPrm& record) override { return countingSave (record); }
    } counting;

    // Runs timer ticks until a save happens; returns the tick (1-based) that saved, or 0.
    int ticksUntilSave (int maxTicks)
    {
        for (int tick = 1; tick <= maxTicks; ++tick)
        {
            SmplPrm().timerCallback();
            if (saves > 0)
                return tick;
        }
        return 0;
    }
};
} // namespace

TEST_F (RecordSave, SavesOnTheSixthTickAfterTheLastChange)
{
    auto& record = SmplPrm();
    record.SetParam (105, 10, 20);
    EXPECT_EQ (ticksUntilSave (20), 6);
    EXPECT_EQ (record.saveCountdown, -1);

    // Another change three ticks later moves the save to t + 9.
    saves = 0;
    record.SetParam (105, 11, 20);
    for (int i = 0; i < 3; ++i)
        record.timerCallback();
    record.SetParam (105, 12, 20);
    EXPECT_EQ (ticksUntilSave (20), 6) << "six ticks after the second change, nine after the first";

    // The countdown also runs out without a save when nothing is unsaved any more.
    saves = 0;
    record.SetParam (105, 13, 20);
    record.unsaved = 0;
    EXPECT_EQ (ticksUntilSave (10), 0);
    EXPECT_EQ (record.saveCountdown, -1);
}

TEST_F (RecordSave, NoSaveInDeviceMode)
{
    auto& record = SmplPrm();
    record.SetParam (105, 10, 20);
    setDeviceMode (true);
    EXPECT_EQ (ticksUntilSave (10), 0);
    EXPECT_EQ (record.saveCountdown, -1);
    EXPECT_EQ (record.unsaved, 1);
}

TEST_F (RecordSave, UnsavedNotificationOnlyOnTheFirstChange)
{
    auto& record = SmplPrm();
    record.SetParam (105, 10, 20);
    record.SetParam (105, 11, 20);
    record.MarkChanged();
    EXPECT_EQ (valuesOf (NOTIFY_UNSAVED_CHANGED), (std::vector<int> { 0 }));
    listener.received.clear();

    record.SetUnsaved (1); // unchanged: nothing
    EXPECT_EQ (record.saveCountdown, 5);
    record.SetUnsaved (0);
    EXPECT_EQ (record.saveCountdown, -1);
    record.SetUnsaved (0);
    record.SetUnsaved (1);
    EXPECT_EQ (valuesOf (NOTIFY_UNSAVED_CHANGED), (std::vector<int> { 1, 0 }));

    listener.received.clear();
    record.ResetProject();
    EXPECT_EQ (valuesOf (NOTIFY_UNSAVED_CHANGED), (std::vector<int> { 1 }));
    EXPECT_EQ (record.unsaved, 0);
    EXPECT_EQ (record.saveCountdown, -1);
}

TEST_F (RecordSave, TheRunningTimerSaves)
{
    auto& record = SmplPrm();
    record.startTimer (100);
    record.SetParam (105, 10, 20);
    EXPECT_TRUE (pumpUntil ([] { return saves.load() > 0; }, 20000));
    record.stopTimer();
}

// The armed save clock runs only while a countdown runs: a change wakes it (from any thread), the
// tick that runs the countdown out saves and stops it, and a disarmed clock is not woken.
TEST_F (RecordSave, TheSaveClockRunsOnlyWhileACountdownRuns)
{
    auto& record = SmplPrm();
    record.ArmSaveClock (100);
    EXPECT_FALSE (record.isTimerRunning()) << "nothing to save: no timer";

    std::thread worker ([&] { record.SetParam (105, 10, 20); });
    worker.join();
    EXPECT_TRUE (record.isTimerRunning());
    EXPECT_EQ (ticksUntilSave (20), 6);
    EXPECT_FALSE (record.isTimerRunning());

    // A countdown that runs out with nothing unsaved stops the clock too.
    record.SetParam (105, 11, 20);
    record.unsaved = 0;
    saves = 0;
    EXPECT_EQ (ticksUntilSave (6), 0);
    EXPECT_FALSE (record.isTimerRunning());

    record.DisarmSaveClock();
    record.SetParam (105, 12, 20);
    EXPECT_FALSE (record.isTimerRunning());
    // Armed while a countdown runs: it starts at once.
    record.ArmSaveClock (100);
    EXPECT_TRUE (record.isTimerRunning());
    record.DisarmSaveClock();
    EXPECT_FALSE (record.isTimerRunning());
}

TEST_F (RecordSave, NotificationsArriveOnTheMessageThread)
{
    std::thread worker ([] { SmplPrm().SetParam (106, 0, 20); });
    worker.join();
    flush();
    ASSERT_EQ (listener.received.size(), 2u);
    EXPECT_EQ (listener.received[0].id, NOTIFY_PARAM_CHANGED);
    EXPECT_EQ (listener.received[0].intValue, 106);
    EXPECT_EQ (listener.received[1].id, NOTIFY_UNSAVED_CHANGED);
    for (auto& r : listener.received)
        EXPECT_TRUE (r.onMessageThread);
}
