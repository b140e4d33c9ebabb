// The device command client against the simulated device: every operation's payload and result
// when answered, its failure value when not answered (in virtual time) and with the link down,
// and the behaviours around them (the echo changes the record, protection, truncation, the
// export dialogue, the keep-alive, the overview buffer).
#include "link/device/reply_store.h"
#include "model/app/notification_bus.h"
#include "model/app/server_app.h"
#include "model/record/model_seams.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/device/device_client.h"
#include "sample/jobs/sample_task.h"
#include "support/device_bench.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace mirra;
using namespace mirra::testsupport;

namespace
{
class DeviceClient : public DeviceBench
{
protected:
    void SetUp() override
    {
        DeviceBench::SetUp();
        ASSERT_TRUE (openLink());
        setDeviceMode (true);
        givePadSample (3, 1, 48000);
        givePadSample (5, 1, 48000);
        sentPayloads(); // forget anything sent while opening
    }
};

std::string hex (std::initializer_list<int> bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int b : bytes)
    {
        s += digits[(b >> 4) & 15];
        s += digits[b & 15];
    }
    return s;
}

struct Row
{
    const char* name;
    std::function<int()> op;
    std::string payload; // hex, code first; a prefix for the long record commands
    int answered;        // result when answered
    int timedOut;        // result when not answered
    int linkDown;        // result with the link down
    uint64_t downMs;     // virtual time spent with the link down (rows that wait anyway)
};

std::vector<Row> rows()
{
    auto b = [] (bool v) { return v ? 1 : 0; };
    return {
        { "SetParam",
          []
          {
              DevCmdSetParam (120, 5, 77);
              return 0;
          },
          hex ({ 1, 120, 0, 5, 0, 77, 0, 0, 0 }), 0, 0, 0, 0 },
        { "SetParamRaw",
          []
          {
              DevCmdSetParamRaw (10, 12000);
              return 0;
          },
          hex ({ 1, 10, 0, 0xFF, 0xFF, 0xE0, 0x2E, 0, 0 }), 0, 0, 0, 0 },
        { "SetText",
          []
          {
              DevCmdSetText (3, "KICK");
              return 0;
          },
          hex ({ 2, 3, 0, 'K', 'I', 'C', 'K' }), 0, 0, 0, 2001 },
        { "SendImportedPadRecord", [=] { return b (DevCmdSendImportedPadRecord (3)); }, hex ({ 30, 3, 0 }), 1, 0, 0,
          0 },
        { "SetProjectName", [=] { return b (DevCmdSetProjectName (2, "SONG")); }, hex ({ 53, 2, 'S', 'O', 'N', 'G' }),
          1, 0, 0, 2001 },
        { "Send58", [] { return DevCmdSend58(); }, hex ({ 58, 0, 0, 0 }), 0, 0, -1, 0 },
        { "SendProjectParams", [=] { return b (DevCmdSendProjectParams (SmplPrm())); }, hex ({ 125 }), 1, 0, 0, 0 },
        { "Query132", [=] { return b (DevCmdQuery132()); }, hex ({ 132 }), 1, 0, 0, 0 },
        { "PadTrigger",
          []
          {
              DevCmdPadTrigger (4, 255);
              return 0;
          },
          hex ({ 142, 4, 0, 127, 255 }), 0, 0, 0, 0 },
        { "SetPadFlag",
          []
          {
              DevCmdSetPadFlag (4, 1);
              return 0;
          },
          hex ({ 143, 4, 0, 1 }), 0, 0, 0, 0 },
        { "PadDelete", [=] { return b (DevCmdPadDelete (9, 1)); }, hex ({ 145, 9, 0, 1, 0 }), 1, 0, 0, 0 },
        { "InitProject", [] { return DevCmdInitProject (0, 1, 0); }, hex ({ 146, 0, 0, 1, 0, 0, 0 }), 7, -115, -115,
          0 },
        { "PadMove", [=] { return b (DevCmdPadMove (1, 2, 1)); }, hex ({ 149, 1, 0, 2, 0, 1, 0 }), 1, 0, 0, 0 },
        { "PadCopy", [=] { return b (DevCmdPadCopy (1, 2)); }, hex ({ 150, 1, 0, 2, 0 }), 1, 0, 0, 0 },
        { "Truncate", [=] { return b (DevCmdTruncate (3)); }, hex ({ 152, 3, 0 }), 1, 0, 0, 0 },
        { "SelectProject", [=] { return b (DevCmdSelectProject()); }, hex ({ 154, 2, 0 }), 1, 0, 0, 0 },
        { "WaveOverview",
          []
          {
              int16_t pairs[64] {};
              const int n = DevCmdWaveOverview (0, 3, 1, 0, 32, 100, pairs);
              return n == 32 && pairs[0] == -100 && pairs[1] == 100 && pairs[63] == 131 ? 32 : -99 + n;
          },
          hex ({ 156, 0, 3, 0, 1, 0, 0, 0, 0, 32, 0, 0, 0, 100, 0, 0, 0 }), 32, -100, -100, 0 },
        { "Query157", [=] { return b (DevCmdQuery157()); }, hex ({ 157 }), 1, 0, 0, 0 },
        { "PadRefresh", [=] { return b (DevCmdPadRefresh (3)); }, hex ({ 158, 3, 0 }), 1, 0, 0, 0 },
        { "Query159", [=] { return b (DevCmdQuery159 (3)); }, hex ({ 159, 3, 0 }), 1, 0, 0, 0 },
        { "Normalize", [=] { return b (DevCmdNormalize (3)); }, hex ({ 163, 3, 0 }), 1, 0, 0, 1000 },
        { "AbortJob", [] { return DevCmdAbortJob(); }, hex ({ 164 }), 1, 0, 0, 2001 },
        { "Send169", [=] { return b (DevCmdSend169 (3)); }, hex ({ 169, 3, 0 }), 1, 0, 0, 2001 },
        { "Chop", [=] { return b (DevCmdChop (3, 2, 4)); }, hex ({ 170, 3, 0, 2, 0, 4, 0 }), 1, 0, 0, 1000 },
        { "PatternState", [] { return DevCmdPatternState (12); }, hex ({ 171, 12, 0 }), 5, -1, -1, 0 },
        { "PatternImport", [] { return DevCmdPatternImport(); }, hex ({ 172, 0, 0 }), 0, -1, -1, 0 },
        { "PatternMove", [=] { return b (DevCmdPatternMove (1, 2, 0)); }, hex ({ 173, 1, 0, 2, 0, 0, 0 }), 1, 0, 0, 0 },
        { "PatternCopy", [=] { return b (DevCmdPatternCopy (1, 2)); }, hex ({ 174, 1, 0, 2, 0 }), 1, 0, 0, 0 },
        { "PatternDelete", [=] { return b (DevCmdPatternDelete (5)); }, hex ({ 175, 5, 0, 0, 0 }), 1, 0, 0, 0 },
        { "PatternDeleteRange", [=] { return b (DevCmdPatternDeleteRange (1, 3)); }, hex ({ 176, 1, 0, 3, 0, 1, 0 }), 1,
          0, 0, 0 },
        { "SendProjectNumber", [=] { return b (DevCmdSendProjectNumber (2)); }, hex ({ 177, 2, 0 }), 1, 0, 0, 0 },
        { "Send183", [] { return DevCmdSend183 (4); }, hex ({ 183, 4, 0 }), 6, -1, -1, 0 },
        { "Send184 begin", [] { return DevCmdSend184 (1, 1000, 0); }, hex ({ 184, 1, 0, 0xE8, 3, 0, 0 }), 11, -1, -1,
          0 },
        { "Send184 pad step", [] { return DevCmdSend184 (1, 3, 9); }, hex ({ 184, 1, 0, 3, 0, 9, 0 }), 1002, -1, -1,
          0 },
        { "ReloadPads", [=] { return b (DevCmdReloadPads()); }, hex ({ 253, 2, 0 }), 1, 0, 0, 0 },
        { "CheckLink", [] { return DevCmdCheckLink(); }, hex ({ 254, 0x66, 1 }), 1, 255, 255, 0 },
    };
}

// Commands that are only posted: payload and result with the link up and down.
struct PostRow
{
    const char* name;
    std::function<int()> op;
    std::string payload;
    int up, down;
};
} // namespace

TEST_F (DeviceClient, EveryOperationAnsweredNotAnsweredAndWithTheLinkDown)
{
    CurrentProjectNumber = 2;
    PrmPadSmpl().SetValue (132, 2, -1);
    ServerAppObject().MidiMapNoteMode = 1;
    ASSERT_TRUE (sim.command ("set initresult 7"));
    ASSERT_TRUE (sim.command ("pattern 12 5"));
    ASSERT_TRUE (sim.command ("set usagevalue 6"));
    ASSERT_TRUE (sim.command ("set exportimm 11"));
    ASSERT_TRUE (sim.command ("set exportstep 1002"));
    sentPayloads();

    // Answered (real time: the simulator answers at once).
    for (auto& r : rows())
    {
        SCOPED_TRACE (r.name);
        EXPECT_EQ (r.op(), r.answered);
        const auto sent = sentPayloads (1);
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].substr (0, r.payload.size()), r.payload);
    }
    EXPECT_EQ (SmplPrm().GetParam (120, 5), 77);              // the echo of SetParam
    EXPECT_EQ (SmplPrm().SampleName (3).trimEnd(), "KICK");   // the echo of SetText
    EXPECT_EQ (GetLinkFlags().watchdogCountdown.load(), 360); // after PatternImport
    EXPECT_EQ (sentPayloads().size(), 0u);

    // Not answered: every wait runs out, in virtual time.
    ASSERT_TRUE (sim.command ("noanswer all"));
    VirtualTaskClock clock;
    TaskSetClock (&clock);
    for (auto& r : rows())
    {
        SCOPED_TRACE (r.name);
        EXPECT_EQ (r.op(), r.timedOut);
    }

    // The link is down: nothing is sent; rows that wait anyway spend their budget.
    setLinkUp (false);
    for (auto& r : rows())
    {
        SCOPED_TRACE (r.name);
        const uint64_t start = clock.nowMilliseconds();
        EXPECT_EQ (r.op(), r.linkDown);
        const uint64_t took = clock.nowMilliseconds() - start;
        EXPECT_GE (took, r.downMs);
        EXPECT_LE (took, r.downMs + 1);
    }
    TaskSetClock (nullptr); // real time again, before the clock goes (the slot is not the program's)
    // What the unanswered rows sent, one command each (waited for: the simulator logs them on its
    // own time, which a loaded machine stretches).
    EXPECT_EQ (sentPayloads (rows().size()).size(), rows().size());
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    const auto late = sentPayloads();
    for (auto& p : late)
        ADD_FAILURE() << "sent late: " << p;
}

// A device that reports things of its own while a command runs: as each command arrives it pushes
// a pad record (event 30), a link report (event 14) and another pad record, all of which set the
// general flag and answer nothing. Every wait still ends on its own command's answer: one that comes
// late returns what that answer carried, not what an earlier one left, and not before it came; one
// that never comes runs out its budget and fails.
TEST_F (DeviceClient, EventsThatAnswerNothingNeitherEndAWaitNorGiveItTheirValue)
{
    CurrentProjectNumber = 2;
    PrmPadSmpl().SetValue (132, 2, -1);
    ServerAppObject().MidiMapNoteMode = 1;
    for (const char* line : { "set initresult 7", "pattern 12 5", "set usagevalue 6", "set exportimm 11",
                              "set exportstep 1002", "push padrecord 7", "push linkup 0", "push padrecord 8" })
        ASSERT_TRUE (sim.command (line));
    sentPayloads();
    // What earlier answers would have left in the store.
    auto leaveOtherValues = []
    {
        auto& s = Replies();
        s.lastResult = -55;
        s.abortState = 9;
        s.transferOk = 0;
        s.patternStateSlot = 12;
        s.patternStateValue = -55;
        s.usageValue = -55;
        s.exportImmediateResult = -55;
        s.exportStepResult = -55;
    };

    // The commands that are awaited (58 is only posted).
    std::vector<Row> awaited;
    for (auto& r : rows())
        if (r.payload.substr (0, 2) != hex ({ 58 }))
            awaited.push_back (r);

    // The answer comes 150 ms late.
    constexpr int lateMs = 150;
    for (auto& r : awaited)
    {
        SCOPED_TRACE (r.name);
        const int code = std::stoi (r.payload.substr (0, 2), nullptr, 16);
        ASSERT_TRUE (sim.command ("late " + std::to_string (code) + " " + std::to_string (lateMs)));
        leaveOtherValues();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ (r.op(), r.answered);
        EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (lateMs));
        ASSERT_TRUE (sim.command ("noanswer none")); // no longer late
        EXPECT_EQ (sentPayloads (1).size(), 1u);
    }

    // Never answered (virtual time). The first delay of each wait lasts, in real time, until the
    // device's pushes for that command have been handled (the second pad record has reached the
    // sample task, so the first one and the link report are through).
    ASSERT_TRUE (sim.command ("noanswer all"));
    VirtualTaskClock clock;
    const auto tester = std::this_thread::get_id();
    std::atomic<int> recordsWanted { 0 };
    std::atomic<bool> pushesSeen { false };
    clock.onDelay = [&] (uint64_t)
    {
        if (std::this_thread::get_id() != tester || pushesSeen.exchange (true))
            return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (SmplTaskLiveRecords() < recordsWanted.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };
    TaskSetClock (&clock);
    for (auto& r : awaited)
    {
        SCOPED_TRACE (r.name);
        leaveOtherValues();
        recordsWanted = SmplTaskLiveRecords() + 2;
        pushesSeen = false;
        const uint64_t start = clock.nowMilliseconds();
        EXPECT_EQ (r.op(), r.timedOut);
        EXPECT_GE (SmplTaskLiveRecords(), recordsWanted.load());
        EXPECT_GE (clock.nowMilliseconds() - start, 1000u); // every budget is at least 1000 ms
    }
    TaskSetClock (nullptr); // before the clock goes: the slot is not the program's
}

// A command that any acknowledgement answers (132 here) ends on every event that sets the general
// flag, except the events the device sends on its own: those end no wait. The device answers the
// command with one event of a group and then with event 29 (flag 1), whose arrival shows that the
// event before it has been handled; the wait runs in virtual time.
TEST_F (DeviceClient, AnAcknowledgedCommandEndsOnEveryEventOfItsFlagButTheUnaskedOnes)
{
    auto zeros = [] (int n) { return std::string ((size_t) n * 2, '0'); };
    struct Case
    {
        const char* group;
        std::vector<std::string> events; // payloads, code byte first
        bool ends;
    };
    const std::vector<Case> cases {
        { "event 1 acknowledging (kinds 100, 131)",
          { hex ({ 1, 100, 0 }) + zeros (6), hex ({ 1, 131, 0 }) + zeros (6) },
          true },
        { "event 1 echoing some parameter", { hex ({ 1, 121, 0, 7, 0, 5, 0, 0, 0 }) }, true },
        { "pad name 2", { hex ({ 2, 7, 0, 'X' }) }, true },
        { "acknowledgements 3, 4, 8, 9, 10, 27",
          { hex ({ 3, 0 }), hex ({ 4, 0 }), hex ({ 8, 0 }), hex ({ 9, 0 }), hex ({ 10, 0 }), hex ({ 27, 0 }) },
          true },
        { "states 6, 16", { hex ({ 6, 0 }), hex ({ 16, 0 }) }, true },
        { "acknowledgements 7, 11", { hex ({ 7 }) + zeros (4), hex ({ 11 }) + zeros (4) }, true },
        { "acknowledgements 12, 13, 31, 32",
          { hex ({ 12 }) + zeros (3), hex ({ 13 }) + zeros (3), hex ({ 31 }) + zeros (3), hex ({ 32 }) + zeros (3) },
          true },
        { "results 17, 24", { hex ({ 17 }) + zeros (4), hex ({ 24 }) + zeros (4) }, true },
        { "results 18, 41", { hex ({ 18, 0 }), hex ({ 41, 0 }) }, true },
        { "abort states 23, 25", { hex ({ 23, 1 }), hex ({ 25, 1 }) }, true },
        { "pattern state 43", { hex ({ 43 }) + zeros (4) }, true },
        { "project name 53", { hex ({ 53, 0, 'X' }) }, true },
        { "usage map 55", { hex ({ 55 }) + zeros (3) }, true },
        { "export started 56", { hex ({ 56 }) + zeros (6) }, true },
        // Sent by the device on its own.
        { "progress (event 1 kind 134)", { hex ({ 1, 134, 0, 0, 0, 5, 0, 0, 0 }) }, false },
        { "link up and down 14, 15", { hex ({ 14 }) + zeros (3), hex ({ 15 }) + zeros (3) }, false },
        { "project number 26", { hex ({ 26, 2 }) + zeros (3) }, false },
        { "pad record 30", { hex ({ 30, 7, 0 }) + zeros (196) }, false },
        { "patterns changed 44", { hex ({ 44 }) + zeros (4) }, false },
        { "result code 50, refresh request 51", { hex ({ 50 }) + zeros (4), hex ({ 51, 0 }) }, false },
        { "project name changed 54", { hex ({ 54 }) }, false },
        { "project record 125", { hex ({ 125, 2, 0 }) + zeros (144) }, false },
        { "status record 126", { hex ({ 126 }) + zeros (17) + hex ({ 50 }) }, false },
    };

    // Real time: until event 29 has been handled, and so the event before it.
    auto untilHandled = []
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! ReplyIsSet (kFlagOverview) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return ReplyIsSet (kFlagOverview);
    };
    VirtualTaskClock clock;
    const auto tester = std::this_thread::get_id();
    std::atomic<bool> handled { false };
    clock.onDelay = [&] (uint64_t)
    {
        if (std::this_thread::get_id() == tester && ! handled.load())
            handled = untilHandled();
    };
    TaskSetClock (&clock);
    for (const auto& c : cases)
        for (const auto& event : c.events)
        {
            SCOPED_TRACE (std::string (c.group) + ": " + event);
            ASSERT_TRUE (sim.command ("answerwith 132 " + event + " " + hex ({ 29, 0 })));
            ReplyClear (kFlagOverview);
            handled = false;
            EXPECT_EQ (DevCmdQuery132(), c.ends);
            // The next command starts after this one's answer is through.
            ASSERT_TRUE (untilHandled());
        }
    TaskSetClock (nullptr);
    ASSERT_TRUE (sim.command ("answerwith 132"));
    SmplTaskResetRings();
}

TEST_F (DeviceClient, PostedCommandsWithTheLinkUpAndDown)
{
    const std::vector<PostRow> posts = {
        { "JobBegin", [] { return DevCmdJobBegin (4) ? 1 : 0; }, hex ({ 251, 4, 0 }), 1, 1 },
        { "JobBeginDefault", [] { return DevCmdJobBeginDefault() ? 1 : 0; }, hex ({ 251, 0, 0 }), 1, 1 },
        { "JobEnd", [] { return DevCmdJobEnd() ? 1 : 0; }, hex ({ 252, 0, 0 }), 1, 1 },
        { "Resync", [] { return DevCmdResync() ? 1 : 0; }, hex ({ 179, 0 }), 1, 0 },
    };
    for (auto& p : posts)
    {
        SCOPED_TRACE (p.name);
        setLinkUp (true);
        EXPECT_EQ (p.op(), p.up);
        EXPECT_EQ (sentPayloads (1), std::vector<std::string> { p.payload });
        setLinkUp (false);
        EXPECT_EQ (p.op(), p.down);
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_TRUE (sentPayloads().empty());
}

TEST_F (DeviceClient, AParameterChangeWaitsForTheEcho)
{
    const int before = SmplPrm().GetParam (120, 5);
    ASSERT_NE (before, 77);

    // Not echoed: the local value stays as it was.
    ASSERT_TRUE (sim.command ("noanswer 1"));
    {
        VirtualTaskClock clock;
        TaskSetClock (&clock);
        PrmPadSmpl().SetValue (120, 77, 5);
        TaskSetClock (nullptr);
    }
    EXPECT_EQ (sentPayloads (1).size(), 1u);
    EXPECT_EQ (SmplPrm().GetParam (120, 5), before);

    // Echoed: the echo, not the command, changes the record.
    ASSERT_TRUE (sim.command ("noanswer none"));
    PrmPadSmpl().SetValue (120, 77, 5);
    EXPECT_EQ (SmplPrm().GetParam (120, 5), 77);
    EXPECT_EQ (sentPayloads (1).size(), 1u);

    // A protected bank: "Protected!" and nothing sent.
    SmplPrm().protectionEnabled = 1;
    PrmPadSmpl().SetValue (23, 1, -1); // bank A protected, as the device's echo says
    ASSERT_NE (PrmPadSmpl().GetValue (23, -1), 0);
    sentPayloads (1);
    takeNotifications();
    DevCmdSetParam (120, 5, 50);
    flush();
    ASSERT_FALSE (listener.received.empty());
    EXPECT_EQ (listener.received.back().id, NOTIFY_ALERT_TEXT);
    EXPECT_EQ (listener.received.back().text, "Protected!");
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_TRUE (sentPayloads().empty());
    SmplPrm().protectionEnabled = 0;

    // Id 1 with value 16 is ignored.
    DevCmdSetParamRaw (1, 16);
    // The temporary pad stands for its real pad.
    TemporaryPad().realPad = 5;
    TemporaryPad().mode = 1;
    DevCmdSetParam (120, 160, 60);
    EXPECT_EQ (sentPayloads (1), std::vector<std::string> { hex ({ 1, 120, 0, 5, 0, 60, 0, 0, 0 }) });
    // In mode 2 a write to the real pad itself is ignored.
    TemporaryPad().mode = 2;
    DevCmdSetParam (120, 5, 61);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_TRUE (sentPayloads().empty());
    TemporaryPadReset();

    // Offline: the local record, nothing sent.
    setDeviceMode (false);
    DevCmdSetParam (120, 5, 44);
    EXPECT_EQ (SmplPrm().GetParam (120, 5), 44);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_TRUE (sentPayloads().empty());
}

TEST_F (DeviceClient, TextsAreCutByBytesAtACharacterBoundary)
{
    // 20 ASCII bytes, then "é" (2 bytes) twice: 24 bytes; the cut at 23 falls inside the second.
    const auto name = juce::String (std::string (20, 'a')) + juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9");
    DevCmdSetText (3, name);
    std::string expected = hex ({ 2, 3, 0 });
    for (int i = 0; i < 20; ++i)
        expected += "61";
    expected += "c3a9";
    EXPECT_EQ (sentPayloads (1), std::vector<std::string> { expected });

    // 40 characters of a project name: 31 bytes.
    DevCmdSetProjectName (1, juce::String (std::string (40, 'x')));
    const auto sent = sentPayloads (1);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].size(), (size_t) (2 + 31) * 2);

    // An empty name: the number only.
    DevCmdSetText (3, {});
    EXPECT_EQ (sentPayloads (1), std::vector<std::string> { hex ({ 2, 3, 0 }) });

    // Offline: a rename through the sample task, cut the same way; a project name is not sent.
    setDeviceMode (false);
    DevCmdSetText (3, name);
    const auto posts = TakeRecordedSampleTaskPosts();
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].code, 128);
    EXPECT_EQ (posts[0].text.toStdString().size(), 22u);
    EXPECT_FALSE (DevCmdSetProjectName (1, "X"));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_TRUE (sentPayloads().empty());
}

TEST_F (DeviceClient, TimeOutsNotifyAsTheirCommandsSay)
{
    ASSERT_TRUE (sim.command ("noanswer all"));
    VirtualTaskClock clock;
    TaskSetClock (&clock);
    takeNotifications();

    EXPECT_EQ (DevCmdCheckLink(), 255);
    EXPECT_EQ (Replies().replyCountdown[kFlagExport].load(), 100); // a running export step ends soon
    EXPECT_EQ (takeNotifications(), (std::vector<std::pair<int, int>> { { NOTIFY_DEVICE_STATE, 0 } }));

    NotifySuppressFlag = 1;
    EXPECT_EQ (DevCmdInitProject (0, 0, 0), -115);
    EXPECT_EQ (NotifySuppressFlag.load(), 0);
    EXPECT_EQ (takeNotifications(), (std::vector<std::pair<int, int>> { { NOTIFY_CONNECTION_LOST, 0 } }));

    EXPECT_FALSE (DevCmdSendImportedPadRecord (3));
    EXPECT_FALSE (DevCmdSendProjectParams (SmplPrm()));
    EXPECT_EQ (valuesOf (NOTIFY_CONNECTION_LOST), (std::vector<int> { 0, 0 }));
    takeNotifications();

    // The link down: no notification.
    setLinkUp (false);
    EXPECT_EQ (DevCmdCheckLink(), 255);
    EXPECT_EQ (DevCmdInitProject (0, 0, 0), -115);
    EXPECT_TRUE (takeNotifications().empty());
    TaskSetClock (nullptr); // before the clock goes: the slot is not the program's
}

TEST_F (DeviceClient, InitialisingAProtectedBankIsRefusedBeforeSending)
{
    SmplPrm().protectionEnabled = 1;
    PrmPadSmpl().SetValue (23 + 4, 1, -1); // set by the device's echo
    ASSERT_NE (PrmPadSmpl().GetValue (27, -1), 0);
    sentPayloads (1);
    takeNotifications();
    EXPECT_EQ (DevCmdInitProject (0, 2, 4), 0);
    EXPECT_EQ (DevCmdInitProject (0, 4, 4), 0);
    EXPECT_EQ (valuesOf (NOTIFY_RESULT), (std::vector<int> { -92, -92 }));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_TRUE (sentPayloads().empty());
    // Other scopes are sent without a local test.
    EXPECT_EQ (DevCmdInitProject (0, 1, 4), 0);
    EXPECT_EQ (sentPayloads (1).size(), 1u);
}

TEST_F (DeviceClient, ExportStepEndsWhenDeviceModeEnds)
{
    ASSERT_TRUE (sim.command ("set exportdone 0"));
    std::thread leave (
        []
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            GetLinkFlags().connected = 0;
        });
    EXPECT_EQ (DevCmdSend184 (1, 5, 2), -1);
    leave.join();
}

TEST_F (DeviceClient, OverviewCopiesNoMoreThanAskedAndNothingFromAnAnswerWithoutData)
{
    int16_t one[4] = { 7, 7, 7, 7 };
    ASSERT_TRUE (sim.command ("set overviewpairs 32"));
    EXPECT_EQ (DevCmdWaveOverview (0, 3, 0, 0, 1, 100, one), 1);
    EXPECT_EQ (one[0], -100);
    EXPECT_EQ (one[1], 100);
    EXPECT_EQ (one[2], 7); // the caller's second pair is untouched
    ASSERT_TRUE (sim.command ("set overviewpairs 40"));
    EXPECT_EQ (DevCmdWaveOverview (0, 3, 0, 0, 1, 100, one), -1);
    ASSERT_TRUE (sim.command ("set overviewpairs 0"));
    EXPECT_EQ (DevCmdWaveOverview (0, 3, 0, 0, 1, 100, one), 0);
}

TEST_F (DeviceClient, KeepAliveHoldsTheWriteLockForItsExchange)
{
    static std::atomic<int> depth { 0 }, entered { 0 };
    static std::recursive_mutex lock;
    static class : public OfflineLinkControl
    {
    public:
        void lockRfsWrites() override
        {
            lock.lock();
            ++depth;
            ++entered;
        }
        void unlockRfsWrites() override
        {
            --depth;
            lock.unlock();
        }
    } writeLock;
    // The counters are this test's statics: a repeated run starts them again.
    depth = 0;
    entered = 0;
    InstallJobSeam (&writeLock);

    // A device write holds the lock: the keep-alive waits for it.
    std::atomic<bool> answered { false };
    std::thread writer;
    {
        std::unique_lock<std::recursive_mutex> held (lock);
        writer = std::thread ([&] { answered = DevCmdCheckLink() == 1; });
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        EXPECT_FALSE (answered.load());
        EXPECT_TRUE (sentPayloads().empty());
    }
    writer.join();
    EXPECT_TRUE (answered.load());
    EXPECT_EQ (entered.load(), 1);
    EXPECT_EQ (depth.load(), 0);
}
