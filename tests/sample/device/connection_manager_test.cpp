// The connection manager against the simulated device found through the port enumerator: the
// connect sequence and its notifications, port scans, leaving device mode, the unanswered check,
// the watchdog in steps, the pattern poll, and the whole link with both threads running (kept up
// by the keep-alive, dropped by a silent device, recovered by Disconnect and Connect).
#include "link/device/reply_store.h"
#include "model/app/notification_bus.h"
#include "model/files/pattern_names.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/device/connection_manager.h"
#include "link/kernel/thread_name.h"
#include "sample/device/device_client.h"
#include "sample/jobs/sample_task.h"
#include "sample/jobs/job_seams.h"
#include "support/device_bench.h"
#include "program/services_lease.h"
#include "support/message_pump.h"
#include "support/scoped_home.h"
#include "support/thread_names.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mirra;
using namespace mirra::testsupport;

namespace
{
class Connection : public DeviceBench
{
protected:
    // The sample task's rings are fresh with the fixture's program.
    void SetUp() override
    {
        DeviceBench::SetUp();
        givePadSample (5, 1, 48000);
    }

    // The sample-task commands posted so far.
    static std::vector<int> sampleTaskCommands()
    {
        SmplTaskDrain();
        std::vector<int> codes;
        for (auto& m : SmplTaskTakeRecorded())
            codes.push_back (m.code);
        return codes;
    }

    // Connects as the editor's first tick and the connection thread do: scan, select the first
    // port, then one answered link check.
    void connect()
    {
        ScanDevicePorts();
        ASSERT_EQ (LinkReconnect (1), 0);
        ASSERT_TRUE (DevicePortIsOpen());
        LinkCheckConnection();
        ASSERT_TRUE (IsDeviceMode());
    }

    static std::vector<std::pair<int, int>> only (const std::vector<std::pair<int, int>>& all, std::vector<int> ids)
    {
        std::vector<std::pair<int, int>> out;
        for (auto& n : all)
            if (std::find (ids.begin(), ids.end(), n.first) != ids.end())
                out.push_back (n);
        return out;
    }
};
} // namespace

TEST_F (Connection, ConnectBringsDeviceModeWithItsNotificationsInOrder)
{
    ASSERT_TRUE (sim.command ("set project 3"));
    ASSERT_TRUE (sim.command ("set bank 2"));
    ASSERT_TRUE (sim.command ("set pad 5"));
    EXPECT_FALSE (IsDeviceMode());

    ScanDevicePorts();
    EXPECT_EQ (DevicePortNames().size(), 1);
    EXPECT_EQ (valuesOf (NOTIFY_PORTS_CHANGED), std::vector<int> { 0 });
    EXPECT_EQ (LinkReconnect (1), 0);
    EXPECT_TRUE (DevicePortIsOpen());
    EXPECT_EQ (GetLinkFlags().linkUp.load(), 1);
    EXPECT_EQ (GetLinkFlags().connected.load(), 0);
    takeNotifications();

    LinkCheckConnection();
    EXPECT_TRUE (IsDeviceMode());
    const auto seen = only (takeNotifications(), { NOTIFY_PROJECT_CHANGED, NOTIFY_PARAM_CHANGED });
    ASSERT_GE (seen.size(), 4u);
    EXPECT_EQ (seen.front(), std::make_pair ((int) NOTIFY_PROJECT_CHANGED, 1));
    const std::vector<std::pair<int, int>> tail (seen.end() - 3, seen.end());
    EXPECT_EQ (tail,
               (std::vector<std::pair<int, int>> {
                   { NOTIFY_PARAM_CHANGED, 132 }, { NOTIFY_PARAM_CHANGED, 0 }, { NOTIFY_PARAM_CHANGED, 1 } }));
    EXPECT_EQ (PrmPadSmpl().GetValue (132, -1), 3);
    EXPECT_EQ (PrmPadSmpl().GetValue (130, -1), 2 * 16 + 5);

    // A second answered check notifies no new connection.
    LinkCheckConnection();
    EXPECT_TRUE (valuesOf (NOTIFY_PROJECT_CHANGED).empty());

    // A parameter change goes out and the device's echo changes the record.
    givePadSample (2 * 16 + 5, 1, 48000);
    PrmPadSmpl().SetValue (120, 70, 2 * 16 + 5);
    EXPECT_EQ (SmplPrm().GetParam (120, 2 * 16 + 5), 70);
}

// Two devices listed: the entry chosen in the device list is the port opened, and the link check
// of the connect reaches that device alone; a later choice of the other entry reopens on its port,
// and a selection past the end of the list falls back to the first port and says so.
TEST_F (Connection, TheChosenDevicePortIsOpenedAndChecked)
{
    SimDeviceProcess second;
    ASSERT_TRUE (second.started());
    ::setenv (kSerialPortOverrideVariable, (sim.path() + ":" + second.path()).c_str(), 1);
    ScanDevicePorts();
    ASSERT_EQ (DevicePortNames().size(), 2);
    const auto openPath = []
    {
        auto& link = GetDeviceLink();
        const std::lock_guard<std::recursive_mutex> guard (link.portLock);
        return link.port != nullptr && link.port->isOpen() ? link.port->getPath().toStdString() : std::string();
    };
    // The link checks (254) each device received since the last look.
    const auto checks = [] (SimDeviceProcess& device)
    {
        std::vector<std::string> lines;
        EXPECT_TRUE (device.query ("cmdlog", lines));
        return (int) std::count_if (lines.begin(), lines.end(),
                                    [] (const std::string& l) { return l.rfind ("CMD fe", 0) == 0; });
    };

    struct Step
    {
        const char* name;
        int choice;
        SimDeviceProcess* device;
        SimDeviceProcess* other;
    };
    const Step steps[] = { { "the second entry from no port", 2, &second, &sim },
                           { "then the first entry", 1, &sim, &second },
                           { "the second again", 2, &second, &sim } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        LinkReconnect (0); // "None": out of device mode, the port stays as it was
        EXPECT_FALSE (IsDeviceMode());
        checks (sim);
        checks (second);
        EXPECT_EQ (LinkReconnect (step.choice), 0);
        EXPECT_EQ (GetLinkFlags().portSelection.load(), step.choice);
        EXPECT_EQ (openPath(), step.device->path());
        LinkCheckConnection();
        EXPECT_TRUE (IsDeviceMode());
        EXPECT_GE (checks (*step.device), 1);
        EXPECT_EQ (checks (*step.other), 0);
    }

    LinkReconnect (0);
    CloseDevicePort();
    GetLinkFlags().portSelection = 3;
    EXPECT_TRUE (OpenDevicePort());
    EXPECT_EQ (openPath(), sim.path());
    EXPECT_EQ (GetLinkFlags().portSelection.load(), 1);
    CloseDevicePort(); // before the second device's terminal goes
}

TEST_F (Connection, ScansNotifyOnlyOnAChangeOrWhenForced)
{
    ScanDevicePorts();
    ScanDevicePorts();
    EXPECT_EQ (valuesOf (NOTIFY_PORTS_CHANGED), std::vector<int> { 0 });
    takeNotifications();
    GetLinkFlags().rescanForced = 1;
    ScanDevicePorts();
    ScanDevicePorts();
    EXPECT_EQ (valuesOf (NOTIFY_PORTS_CHANGED), std::vector<int> { 0 });
    EXPECT_EQ (GetLinkFlags().rescanForced.load(), 0);
}

TEST_F (Connection, LeavingDeviceModeSends157FirstAndNotifiesInOrder)
{
    connect();
    sentPayloads (1);
    takeNotifications();

    EXPECT_EQ (LinkReconnect (0), 1);
    EXPECT_FALSE (IsDeviceMode());
    EXPECT_EQ (GetLinkFlags().linkUp.load(), 0);
    EXPECT_EQ (GetLinkFlags().portSelection.load(), 0);
    // One 157: the reconnect's own, sent while the link was still up.
    EXPECT_EQ (sentPayloads (1), std::vector<std::string> { "9d" });
    EXPECT_EQ (only (takeNotifications(),
                     { NOTIFY_CONNECTION_STATE, NOTIFY_CLOSE_DIALOG, NOTIFY_CONNECTION_MODE, NOTIFY_PROJECT_CHANGED }),
               (std::vector<std::pair<int, int>> { { NOTIFY_CONNECTION_STATE, 0 },
                                                   { NOTIFY_CLOSE_DIALOG, 0 },
                                                   { NOTIFY_CONNECTION_MODE, 0 },
                                                   { NOTIFY_PROJECT_CHANGED, 0 } }));

    // Nothing to do a second time; negative selections are ignored.
    EXPECT_EQ (LinkReconnect (0), 0);
    const int selection = GetLinkFlags().portSelection.load();
    EXPECT_EQ (LinkReconnect (-1), 0);
    EXPECT_EQ (GetLinkFlags().portSelection.load(), selection);
    EXPECT_EQ (GetLinkFlags().linkUp.load(), 0);
}

TEST_F (Connection, SetModeAndSelectedDevice)
{
    // Connected in local mode: asking for remote mode while disconnecting changes nothing.
    GetLinkFlags().connected = 1;
    GetLinkFlags().remoteMode = 0;
    EXPECT_EQ (LinkSetMode (0, 1), 0);
    EXPECT_EQ (GetLinkFlags().connected.load(), 1);
    EXPECT_EQ (GetLinkFlags().remoteMode.load(), 0);
    EXPECT_FALSE (IsDeviceMode()); // device mode needs both flags

    EXPECT_EQ (LinkSelectedDevice (3), 0); // outside device mode
    GetLinkFlags().remoteMode = 1;
    takeNotifications();
    EXPECT_EQ (LinkSelectedDevice (0), 0); // the stored value: nothing notified
    EXPECT_TRUE (takeNotifications().empty());
    EXPECT_EQ (LinkSelectedDevice (2), 2);
    EXPECT_EQ (LinkSelectedDevice (-1), 2);
    EXPECT_EQ (valuesOf (NOTIFY_DEVICE_STATE), std::vector<int> { 2 });
}

TEST_F (Connection, AnUnansweredCheckTakesTheLinkDown)
{
    connect();
    ASSERT_TRUE (sim.command ("noanswer all"));
    VirtualTaskClock clock;
    TaskSetClock (&clock);
    takeNotifications();
    LinkCheckConnection();
    TaskSetClock (nullptr);
    EXPECT_FALSE (DevicePortIsOpen());
    EXPECT_EQ (GetLinkFlags().linkUp.load(), 0);
    EXPECT_EQ (GetLinkFlags().reopenNeeded.load(), 1);
    EXPECT_TRUE (IsDeviceMode()); // the user disconnects ("Connection is Lost, please Disconnect!")
    EXPECT_EQ (only (takeNotifications(), { NOTIFY_DEVICE_STATE, NOTIFY_CONNECTION_LOST }),
               (std::vector<std::pair<int, int>> { { NOTIFY_DEVICE_STATE, 0 }, { NOTIFY_CONNECTION_LOST, 0 } }));

    // Connect alone does nothing while device mode holds; Disconnect, then Connect recovers.
    ASSERT_TRUE (sim.command ("noanswer none"));
    EXPECT_EQ (LinkReconnect (1), 0);
    EXPECT_FALSE (DevicePortIsOpen());
    EXPECT_EQ (LinkReconnect (0), 1);
    EXPECT_EQ (LinkReconnect (1), 0);
    LinkCheckConnection();
    EXPECT_TRUE (IsDeviceMode());
    EXPECT_TRUE (DevicePortIsOpen());

    // Outside device mode the link going offline says so with 1 and reloads the project.
    setDeviceMode (false);
    takeNotifications();
    LinkSetOffline();
    EXPECT_EQ (valuesOf (NOTIFY_CONNECTION_LOST), std::vector<int> { 1 });
    EXPECT_EQ (CurrentProjectNumber.load(), 0);
}

TEST_F (Connection, WatchdogClosesThePortAfter36SilentStepsOr360DuringLongJobs)
{
    connect();
    EXPECT_GE (GetLinkFlags().watchdogCountdown.load(), 35); // raised by the status answer
    sampleTaskCommands();
    LinkWatchdogSet (36);

    // A message every 30 steps (3 s) keeps it open.
    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 30; ++i)
            LinkWatchdogStep();
        LinkWatchdogRaiseTo (36);
    }
    EXPECT_TRUE (DevicePortIsOpen());

    for (int i = 0; i < 35; ++i)
        LinkWatchdogStep();
    EXPECT_TRUE (DevicePortIsOpen());
    LinkWatchdogStep();
    EXPECT_FALSE (DevicePortIsOpen());
    EXPECT_EQ (GetLinkFlags().reopenNeeded.load(), 1);
    EXPECT_EQ (sampleTaskCommands(), std::vector<int> { 1027 });
    LinkWatchdogStep(); // at 0 it stays there
    EXPECT_EQ (GetLinkFlags().watchdogCountdown.load(), 0);

    // After a long job set 360, 359 steps are not enough.
    LinkReconnect (0);
    LinkReconnect (1);
    ASSERT_TRUE (DevicePortIsOpen());
    sampleTaskCommands();
    LinkWatchdogSet (360);
    LinkWatchdogRaiseTo (36); // a message does not lower it
    for (int i = 0; i < 359; ++i)
        LinkWatchdogStep();
    EXPECT_TRUE (DevicePortIsOpen());
    // With the link down the loss is not posted again.
    GetLinkFlags().linkUp = 0;
    LinkWatchdogStep();
    EXPECT_FALSE (DevicePortIsOpen());
    EXPECT_TRUE (sampleTaskCommands().empty());
}

TEST_F (Connection, ACountdownLeftFromALostPortDoesNotCloseTheNextOne)
{
    connect();
    sampleTaskCommands();
    // The device fell silent: the link check took the link down while the watchdog was still
    // counting from the last message.
    LinkWatchdogSet (20);
    LinkSetOffline();
    CloseDevicePort();
    GetLinkFlags().reopenNeeded = 1;

    // The user reconnects at once: the new port is not closed by the old countdown.
    LinkReconnect (0);
    LinkReconnect (1);
    ASSERT_TRUE (DevicePortIsOpen());
    for (int i = 0; i < 40; ++i)
        LinkWatchdogStep();
    EXPECT_TRUE (DevicePortIsOpen());
    EXPECT_EQ (GetLinkFlags().linkUp.load(), 1);
    EXPECT_TRUE (sampleTaskCommands().empty());

    // The new port's own messages arm it again.
    LinkWatchdogRaiseTo (36);
    for (int i = 0; i < 36; ++i)
        LinkWatchdogStep();
    EXPECT_FALSE (DevicePortIsOpen());
}

TEST_F (Connection, PatternPollAsksEverySlotInDeviceModeOnly)
{
    connect();
    sentPayloads (1);
    setDeviceMode (false);
    PollPatternStates();
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_TRUE (sentPayloads().empty()); // not in device mode: nothing asked
    setDeviceMode (true);
    ASSERT_TRUE (sim.command ("pattern 7 3"));
    ASSERT_TRUE (sim.command ("pattern 150 1"));
    sentPayloads (1);
    EXPECT_TRUE (PollPatternStates());
    // Stored where the pattern list and the jobs read them.
    auto& states = PatternSlotStates;
    EXPECT_TRUE (IsPatternIndexUsed (7));
    EXPECT_FALSE (IsPatternIndexUsed (8));
    EXPECT_EQ (states[7].load(), 3);
    EXPECT_EQ (states[150].load(), 1);
    EXPECT_EQ (states[8].load(), 0);
    EXPECT_EQ (sentPayloads (160).size(), 160u);

    // An answer that names another slot counts as none.
    ASSERT_TRUE (sim.command ("set patternother 1"));
    PollPatternStates();
    EXPECT_EQ (states[7].load(), -1);
}

TEST_F (Connection, TheSampleTaskRunsTheLinkCommands)
{
    // The connection manager runs the link commands (the rest of the link control stays offline).
    static class : public OfflineLinkControl
    {
    public:
        bool runLinkCommand (const SmplTaskMsg& msg) override { return RunLinkCommand (msg); }
    } linkCommands;
    InstallJobSeam (&linkCommands);
    ScanDevicePorts();
    PostAppEvent1024 (1);                       // Connect
    EXPECT_TRUE (sampleTaskCommands().empty()); // run, not recorded
    EXPECT_TRUE (DevicePortIsOpen());
    EXPECT_EQ (GetLinkFlags().linkUp.load(), 1);

    SmplTaskPostCommand (1033);
    EXPECT_TRUE (sampleTaskCommands().empty());
    EXPECT_EQ (sentPayloads (1), std::vector<std::string> { "3a000000" });

    takeNotifications();
    // The watchdog's loss of a port that a reconnect has replaced since is not this link's.
    const uint32_t lost = GetLinkFlags().portGeneration.load();
    GetLinkFlags().reopenNeeded = 1;
    PostAppEvent1024 (1); // Connect again: the port is opened anew
    EXPECT_TRUE (sampleTaskCommands().empty());
    const uint32_t opened = GetLinkFlags().portGeneration.load();
    ASSERT_NE (opened, lost);
    SmplTaskPostCommand (1027, 0, lost);
    EXPECT_TRUE (sampleTaskCommands().empty());
    EXPECT_EQ (GetLinkFlags().linkUp.load(), 1);
    SmplTaskPostCommand (1027, 0, opened); // the watchdog's loss of this port
    SmplTaskPostCommand (1026);            // not a link command: recorded
    EXPECT_EQ (sampleTaskCommands(), std::vector<int> { 1026 });
    EXPECT_EQ (GetLinkFlags().linkUp.load(), 0);
    EXPECT_EQ (valuesOf (NOTIFY_CONNECTION_LOST), std::vector<int> { 1 });
}

TEST_F (Connection, ProjectSaveRequestShowsProgressWhenAnswered)
{
    connect();
    takeNotifications();
    DevCmdQuery132Notify();
    EXPECT_EQ (valuesOf (NOTIFY_SHOW_PROGRESS), std::vector<int> { 0 });
    EXPECT_EQ (sentPayloads (1).back(), "84");
}

// Both threads run with short periods (a check every 50 ms, watchdog steps of 50 ms, so a reply
// may be late by 36 steps = 1.8 s, which a simulator starved on a loaded machine needs): the
// keep-alive keeps the link up; a silent device loses it (the port closes and the sample task is
// told); Disconnect and Connect recover it.
TEST_F (Connection, TheRunningLinkStaysUpDropsWhenSilentAndRecovers)
{
    auto& link = GetDeviceLink();
    link.checkPeriodMs = 50;
    link.watchdogStepMs = 50;
    CreateConnectionThreads();
    StartConnectionThread();

    auto waitFor = [] (std::function<bool()> condition)
    {
        return pumpUntil (
            [&]
            {
                SmplTaskDrain();
                return condition();
            },
            20000);
    };
    ASSERT_TRUE (waitFor ([] { return ! DevicePortNames().isEmpty(); }));
    // The connect request as the editor posts it; the sample task's handler runs the reconnect.
    SmplTaskTakeRecorded();
    PostAppEvent1024 (1);
    SmplTaskDrain();
    for (auto& m : SmplTaskTakeRecorded())
        if (m.code == 1024)
            LinkReconnect ((int) m.value);
    ASSERT_TRUE (waitFor ([] { return IsDeviceMode(); }));

    // 40 checks later (about 2 s) the link is still up.
    std::atomic<int> polls { 0 };
    ASSERT_TRUE (waitFor (
        [&]
        {
            polls += (int) sentPayloads().size();
            return polls.load() >= 40;
        }));
    EXPECT_TRUE (DevicePortIsOpen());
    EXPECT_EQ (GetLinkFlags().linkUp.load(), 1);

    // Silence: the port is closed and the loss reaches the sample task, which takes the link
    // offline (216).
    ASSERT_TRUE (sim.command ("silent on"));
    bool lossPosted = false;
    ASSERT_TRUE (waitFor (
        [&]
        {
            for (auto& m : SmplTaskTakeRecorded())
                if (m.code == 1027)
                {
                    lossPosted = true;
                    LinkSetOffline();
                }
            return ! DevicePortIsOpen() && GetLinkFlags().linkUp.load() == 0;
        }));
    EXPECT_FALSE (valuesOf (NOTIFY_CONNECTION_LOST).empty());
    (void) lossPosted; // the check's own time-out may take the link down first

    // Disconnect, then Connect, once: device mode again once the device answers.
    ASSERT_TRUE (sim.command ("silent off"));
    LinkReconnect (0);
    EXPECT_FALSE (IsDeviceMode());
    LinkReconnect (1);
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            SmplTaskDrain();
            SmplTaskTakeRecorded();
            return IsDeviceMode() && DevicePortIsOpen();
        },
        10000));
    // ... and it stays up: no takedown of the lost port lands on the new one.
    sentPayloads();
    polls = 0;
    ASSERT_TRUE (waitFor (
        [&]
        {
            polls += (int) sentPayloads().size();
            return polls.load() >= 10;
        }));
    EXPECT_TRUE (IsDeviceMode());
    EXPECT_TRUE (DevicePortIsOpen());
    StopConnectionThreads();
}

// The port's closers race: the watchdog, the check and a reconnect on the sample task. Nothing
// crashes or leaks (the sanitizer builds run this too).
TEST_F (Connection, ClosingFromSeveralThreadsAtOnceIsSafe)
{
    ScanDevicePorts();
    std::atomic<bool> stop { false };
    std::thread closer (
        [&]
        {
            while (! stop)
                CloseDevicePort();
        });
    std::thread watchdog (
        [&]
        {
            while (! stop)
            {
                LinkWatchdogSet (1);
                LinkWatchdogStep();
            }
        });
    for (int i = 0; i < 30; ++i)
    {
        GetLinkFlags().reopenNeeded = 1;
        LinkReconnect (1);
        LinkReconnect (0);
        OpenDevicePort();
    }
    stop = true;
    closer.join();
    watchdog.join();
    CloseDevicePort();
    EXPECT_FALSE (DevicePortIsOpen());
}

// The started program (the services lease) connects by itself once the editor asks, as the editor's
// first tick does, and leaves device mode when it stops.
TEST (ProgramLink, AStartedProgramConnectsToTheSimulatedDeviceAndLeavesWhenItStops)
{
    testsupport::ScopedHome home;
    ScopedProgram program;
    SimDeviceProcess sim;
    ASSERT_TRUE (sim.started());
    ::setenv (kSerialPortOverrideVariable, sim.path().c_str(), 1);
    {
        ServicesLease lease;
        ASSERT_TRUE (pumpUntil ([] { return ! DevicePortNames().isEmpty(); }, 20000));
        SmplTaskPost (AppEvent (1024, 0, 1));
        ASSERT_TRUE (pumpUntil ([] { return IsDeviceMode(); }, 20000));
        EXPECT_TRUE (DevicePortIsOpen());
    }
    EXPECT_FALSE (IsDeviceMode());
    EXPECT_FALSE (DevicePortIsOpen());
    ::unsetenv (kSerialPortOverrideVariable);
}

// Linux refuses a thread name longer than 15 bytes and the thread then shows the process's name in
// the system's tools: the link's two threads give the system a shortened name of their own.
TEST_F (Connection, TheLinkThreadsShowTheirOwnNamesInTheSystem)
{
    struct Name
    {
        const char* full;
        const char* shown;
    };
    const Name names[] = {
        { "Thread Connection", "Connection" },
        { "Thread Connection Desence", "Connection Dese" },
        { "Thread Wave Data Change", "Wave Data Chang" },
        { "SerialOutThread", "SerialOutThread" }, // 15 bytes: kept
        { "Import Thread", "Import Thread" },
    };
    for (const auto& n : names)
        EXPECT_EQ (OsThreadName (n.full), n.shown) << n.full;

    CreateConnectionThreads();
    StartConnectionThread();
    juce::StringArray shown;
    const bool both = pumpUntil (
        [&]
        {
            shown = OsThreadNamesOfProcess();
            return shown.contains ("Connection") && shown.contains ("Connection Dese");
        },
        10000);
    StopConnectionThreads();
    EXPECT_TRUE (both) << shown.joinIntoString (", ");
}
