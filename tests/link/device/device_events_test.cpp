// The device event parser and the reply parser's handlers: every event code below and at its
// smallest length, the flag each one sets, and one table of event -> effect (stored value, flag,
// project record, sample-task post, notification).
#include "device_events_fixture.h"
#include "link/device/device_protocol.h"
#include "link/device/link_flags.h"
#include "model/app/progress_state.h"
#include "model/app/server_app.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/jobs/sample_task.h"
#include "support/model_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mirra;
using namespace mirra::testsupport;

namespace
{
class DeviceEvents : public ModelFixture
{
protected:
    // The sample task's rings are fresh with the fixture's program; the reply flags start lowered
    // here (a fresh store has its general flag raised).
    void SetUp() override
    {
        ModelFixture::SetUp();
        ClearReplyFlags();
    }

    // The sample-task commands posted so far, taken off the ring without running their jobs (the
    // records of discarded commands are freed).
    static std::vector<int> drainSampleTask()
    {
        std::vector<int> codes;
        {
            const std::lock_guard<std::mutex> guard (SmplTaskRingLock());
            const auto& ring = SmplTaskCommandRing();
            for (int i = ring.read; i != ring.write; i = (i + 1) % SmplTaskRing::ringSize)
                codes.push_back (ring.slots[i].code);
        }
        SmplTaskResetRings();
        return codes;
    }
};

// Flag each event sets at its smallest length (bit n = flag n), written from the event table.
struct MinCase
{
    uint8_t code;
    int minLength;
    int flags;
};
const MinCase minCases[] = {
    { 1, 9, 1 },     { 2, 4, 1 },     { 3, 2, 1 },  { 4, 2, 1 },  { 5, 2, 0 },  { 6, 2, 1 },  { 7, 5, 1 },
    { 8, 2, 1 },     { 9, 2, 1 },     { 10, 2, 1 }, { 11, 5, 1 }, { 12, 4, 1 }, { 13, 4, 1 }, { 14, 4, 1 },
    { 15, 4, 1 },    { 16, 2, 1 },    { 17, 5, 1 }, { 18, 2, 1 }, { 19, 2, 4 }, { 20, 2, 4 }, { 21, 2, 4 },
    { 22, 2, 4 },    { 23, 2, 1 },    { 24, 5, 1 }, { 25, 2, 1 }, { 26, 5, 1 }, { 27, 2, 1 }, { 28, 16, 2 },
    { 29, 2, 2 },    { 30, 199, 1 },  { 31, 4, 1 }, { 32, 4, 1 }, { 35, 2, 8 }, { 36, 2, 8 }, { 37, 2, 8 },
    { 39, 2, 8 },    { 41, 2, 1 },    { 43, 5, 1 }, { 44, 5, 1 }, { 45, 2, 4 }, { 46, 2, 4 }, { 47, 2, 4 },
    { 50, 5, 0 },    { 51, 2, 0 },    { 53, 3, 1 }, { 54, 1, 1 }, { 55, 4, 1 }, { 56, 7, 1 }, { 57, 9, 32 },
    { 125, 147, 0 }, { 126, 19, 16 },
};

std::vector<uint8_t> minimalEvent (uint8_t code, int length)
{
    if (length < 1)
        return {}; // below the smallest event: no payload at all
    std::vector<uint8_t> p ((size_t) length, 0);
    p[0] = code;
    if (code == 1 && length >= 3)
        p[1] = 100; // kind 100: an acknowledgement
    if (code == 126 && length >= 19)
        p[18] = 51; // the status poll's answer
    if ((code == 2 || code == 53) && length >= 4)
        p[length - 1] = 'A';
    return p;
}
} // namespace

TEST_F (DeviceEvents, EveryCodeIsDroppedBelowItsMinimumAndActedOnAtIt)
{
    for (const auto& c : minCases)
    {
        SCOPED_TRACE ((int) c.code);
        EXPECT_EQ (DeviceEventMinLength (c.code), c.minLength);
        // One byte short: nothing happens (the status record's short form is tested on its own).
        if (c.code != 126)
        {
            ClearReplyFlags();
            FeedEvent (minimalEvent (c.code, c.minLength - 1));
            EXPECT_EQ (SetReplyFlags(), 0);
        }
        ClearReplyFlags();
        FeedEvent (minimalEvent (c.code, c.minLength));
        EXPECT_EQ (SetReplyFlags(), c.flags);
        // Bit 7 on the code byte: never acted on.
        ClearReplyFlags();
        auto marked = minimalEvent (c.code, c.minLength);
        marked[0] = (uint8_t) (marked[0] | 0x80);
        FeedEvent (marked);
        EXPECT_EQ (SetReplyFlags(), 0);
    }
    // Codes that are not events do nothing at any length.
    for (uint8_t code : { 0, 33, 34, 38, 40, 42, 48, 49, 52, 58, 100, 124, 127 })
    {
        ClearReplyFlags();
        FeedEvent (minimalEvent (code, 200));
        EXPECT_EQ (SetReplyFlags(), 0) << (int) code;
    }
    FeedEvent (std::vector<uint8_t> {}); // an empty payload
    EXPECT_EQ (ParseDeviceReply (DeviceEventMessage ({}), ReplyParser()), -1);
    drainSampleTask();
    EXPECT_EQ (SmplTaskLiveRecords(), 0);
}

TEST_F (DeviceEvents, FlagTableOfTheProtocolMatchesTheHandlers)
{
    for (const auto& c : minCases)
    {
        const int kind = c.code == 1 ? 100 : (c.code == 126 ? 51 : 0);
        const int flag = DeviceEventFlag (c.code, kind);
        EXPECT_EQ (flag < 0 ? 0 : 1 << flag, c.flags) << (int) c.code;
    }
}

TEST_F (DeviceEvents, ParameterValueByKind)
{
    givePadSample (5, 1, 48000);
    struct Case
    {
        int kind, index, value, flags;
    };
    const Case cases[] = {
        { 100, 0, 0, 1 },       { 131, 0, 0, 1 },  { 132, 0, 0, 4 },         { 130, 0, 0, 0 }, { 133, 0, 0, 0 },
        { 136, 0, 0, 0 },       { 134, 0, 40, 0 }, { 10, 0xFFFF, 12000, 1 }, // a project setting at the project level
        { 120, 5, 77, 1 },                                                   // a pad setting of pad 5
        { 120, 200, 55, 0 },    // a pad beyond 159: dropped before any handler work
        { 120, 0xFFFF, 66, 1 }, // the project-level index changes no pad
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        ClearReplyFlags();
        FeedEvent (EventBytes (1).u16 (c.kind).u16 (c.index).u32 (c.value));
        EXPECT_EQ (SetReplyFlags(), c.flags);
    }
    EXPECT_EQ (SmplPrm().GetParam (10, 0), 12000);
    EXPECT_EQ (SmplPrm().GetParam (120, 5), 77);
    EXPECT_NE (SmplPrm().GetParam (120, 0), 66);

    // Progress: the percent becomes the current count; 100 finishes the progress display.
    progressOpen (0);
    ClearReplyFlags();
    FeedEvent (EventBytes (1).u16 (134).u16 (0).u32 (40));
    EXPECT_EQ (progressPercent(), 40);
    FeedEvent (EventBytes (1).u16 (134).u16 (0).u32 (100));
    EXPECT_EQ (progressPercent(), 100); // total 0 after finishing
    EXPECT_EQ (SetReplyFlags(), 0);
}

TEST_F (DeviceEvents, NamesAreCutAndNeedOneByte)
{
    givePadSample (7, 1, 48000);
    FeedEvent (EventBytes (2).u16 (7).text (std::string (30, 'N')));
    EXPECT_EQ (SmplPrm().SampleName (7).trimEnd(), juce::String (std::string (23, 'N')));
    EXPECT_EQ (SetReplyFlags(), 1);

    ClearReplyFlags();
    FeedEvent (EventBytes (2).u16 (7)); // no name byte
    EXPECT_EQ (SetReplyFlags(), 0);
    FeedEvent (EventBytes (2).u16 (400).text ("X")); // no such pad
    EXPECT_EQ (SetReplyFlags(), 0);

    CurrentProjectNumber = 3;
    FeedEvent (EventBytes (53).u8 (3).text (std::string (40, 'P')));
    EXPECT_EQ (SmplPrm().ProjectName().trimEnd(), juce::String (std::string (31, 'P')));
    EXPECT_EQ (SetReplyFlags(), 1);

    // Bytes that are not UTF-8 reach the name as blanks.
    FeedEvent (EventBytes (53).u8 (3).text ("AB\xf0\xee\x0f"
                                            "CD"));
    EXPECT_EQ (SmplPrm().ProjectName().substring (0, 7),
               "AB  \x0f"
               "CD");

    // Device mode keeps the 16 cached names only: project 20 is not stored, the flag is set.
    setDeviceMode (true);
    ClearReplyFlags();
    FeedEvent (EventBytes (53).u8 (20).text ("FAR"));
    EXPECT_EQ (SetReplyFlags(), 1);
    FeedEvent (EventBytes (53).u8 (4).text ("NEAR"));
    EXPECT_EQ (juce::String (PrmGetProjectName (4).data(), 4), "NEAR");
    setDeviceMode (false);
}

TEST_F (DeviceEvents, OverviewCountsPairsThatArrivedAndCopiesAtMost32)
{
    auto& s = Replies();
    auto overview = [] (uint32_t announced, int present)
    {
        EventBytes e (28);
        e.u16 (0).u8 (0).u32 (0).u32 (announced).u32 (0);
        for (int i = 0; i < present; ++i)
            e.u16 (0x10000 - (i + 1)).u16 (i + 1); // min -(i+1), max i+1
        return e;
    };
    s.overviewArmed = true;
    FeedEvent (overview (40, 40));
    EXPECT_EQ (s.overviewCount, 40);
    EXPECT_EQ (s.overviewCopied, 0);
    EXPECT_EQ (SetReplyFlags(), 2);

    FeedEvent (overview (10, 8)); // only 8 pairs arrived
    EXPECT_EQ (s.overviewCount, 8);
    EXPECT_EQ (s.overviewCopied, 8);
    EXPECT_EQ (s.overviewBuf[0], -1);
    EXPECT_EQ (s.overviewBuf[15], 8);

    FeedEvent (overview (0, 0));
    EXPECT_EQ (s.overviewCount, 0);

    // An answer nobody waits for copies nothing.
    s.overviewArmed = false;
    FeedEvent (overview (3, 3));
    EXPECT_EQ (s.overviewCount, 0);
}

TEST_F (DeviceEvents, StatusRecordStoresAndNotifies)
{
    auto status = [] (int project, int bank, int pad, int mode, int selection, int p168, int kind)
    {
        return EventBytes (126)
            .u16 (project)
            .u16 (bank)
            .u16 (pad)
            .u8 (mode)
            .u32 (96000)
            .u8 (selection)
            .u8 (1)
            .u8 (p168)
            .u8 (2)
            .u8 (3)
            .u8 (4)
            .u8 (kind);
    };
    auto& s = Replies();
    takeNotifications();

    FeedEvent (status (2, 3, 4, 0, 0, 0, 50)); // not the poll's answer: nothing
    EXPECT_EQ (SetReplyFlags(), 0);
    EXPECT_EQ (s.statusProject.load(), 0);
    EXPECT_TRUE (takeNotifications().empty());

    FeedEvent (status (2, 3, 4, 0, 0, 0, 51)); // same mode, new selection: 217
    EXPECT_EQ (SetReplyFlags(), 16);
    EXPECT_EQ (s.statusProject.load(), 2);
    EXPECT_EQ (s.statusBank.load(), 3);
    EXPECT_EQ (s.statusPad.load(), 4);
    EXPECT_EQ (s.playPosition.load(), 96000u);
    EXPECT_EQ (valuesOf (NOTIFY_DEVICE_SELECTION), std::vector<int> { 0 });
    EXPECT_TRUE (valuesOf (NOTIFY_BANK_VIEW_REFRESH).empty());
    EXPECT_EQ (PrmPadSmpl().GetValue (168, -1), 1); // byte 0 means 1
    EXPECT_EQ (PrmPadSmpl().GetValue (150, -1), 1);
    takeNotifications();

    FeedEvent (status (2, 3, 5, 3, 0, 1, 51)); // a new mode wins over the new pad: 211 only
    EXPECT_EQ (valuesOf (NOTIFY_BANK_VIEW_REFRESH), std::vector<int> { 3 });
    EXPECT_TRUE (valuesOf (NOTIFY_DEVICE_SELECTION).empty());
    EXPECT_EQ (PrmPadSmpl().GetValue (168, -1), 0);
    takeNotifications();

    FeedEvent (status (2, 3, 5, 3, 4, 1, 51)); // a selection other than the stored one: 218
    EXPECT_EQ (valuesOf (NOTIFY_DEVICE_STATE), std::vector<int> { 4 });
    EXPECT_EQ (s.deviceSelection.load(), 0); // stored only by the listeners
    takeNotifications();

    // 15 to 18 bytes: firmware outdated, nothing stored; fewer: nothing at all.
    ClearReplyFlags();
    FeedEvent (EventBytes (126).zeros (14));
    FeedEvent (EventBytes (126).zeros (13));
    EXPECT_EQ (SetReplyFlags(), 0);
    EXPECT_EQ (valuesOf (NOTIFY_FIRMWARE_OUTDATED), std::vector<int> { 0 });
}

TEST_F (DeviceEvents, TableOfStoredValuesPostsAndNotifications)
{
    auto& s = Replies();
    struct Case
    {
        const char* name;
        EventBytes event;
        int flags;
        std::function<void()> check;
        std::vector<int> sampleTask;
        std::vector<std::pair<int, int>> notifications;
    };
    std::vector<Case> cases = {
        { "result 17", EventBytes (17).u32 (-7), 1, [&] { EXPECT_EQ (s.lastResult.load(), -7); }, {}, {} },
        { "result 18", EventBytes (18).u8 (9), 1, [&] { EXPECT_EQ (s.lastResult.load(), 9); }, {}, {} },
        { "transfer ok", EventBytes (20).u8 (0), 4, [&] { EXPECT_EQ (s.transferOk.load(), 1); }, {}, {} },
        { "transfer failed", EventBytes (21).u8 (1), 4, [&] { EXPECT_EQ (s.transferOk.load(), 0); }, {}, {} },
        { "aborted", EventBytes (23).u8 (0), 1, [&] { EXPECT_EQ (s.abortState.load(), 1); }, {}, {} },
        { "not aborted", EventBytes (25).u8 (2), 1, [&] { EXPECT_EQ (s.abortState.load(), 0); }, {}, {} },
        { "pattern state",
          EventBytes (43).u16 (12).u16 (3),
          1,
          [&]
          {
              EXPECT_EQ (s.patternStateSlot.load(), 12);
              EXPECT_EQ (s.patternStateValue.load(), 3);
          },
          {},
          {} },
        { "export started",
          EventBytes (56).u16 (1).u16 (1000).u16 (5),
          1,
          [&] { EXPECT_EQ (s.exportImmediateResult.load(), 5); },
          {},
          {} },
        { "export done",
          EventBytes (57).u16 (1).u16 (3).u16 (9).u16 (1002),
          32,
          [&] { EXPECT_EQ (s.exportStepResult.load(), 1002); },
          {},
          {} },
        { "link up", EventBytes (14).u16 (0).u8 (100), 1, [] {}, {}, { { NOTIFY_CONNECTION_STATE, 1 } } },
        { "link down", EventBytes (15).u16 (0).u8 (100), 1, [] {}, {}, { { NOTIFY_CONNECTION_STATE, 0 } } },
        { "link other status", EventBytes (15).u16 (0).u8 (7), 1, [] {}, {}, {} },
        { "result code", EventBytes (50).u32 (-93), 0, [] {}, {}, { { NOTIFY_RESULT, -93 } } },
        { "result code -117", EventBytes (50).u32 (-117), 0, [] {}, {}, { { NOTIFY_CLOSE_DIALOG, -117 } } },
        { "names changed", EventBytes (54), 1, [] {}, {}, { { NOTIFY_NAMES_CHANGED, 0 } } },
        { "refresh request", EventBytes (51).u8 (0), 0, [] {}, { 1023 }, {} },
        { "patterns changed", EventBytes (44).u32 (0), 1, [] {}, { 1017 }, {} },
        { "pad record", EventBytes (30).u16 (9).zeros (196), 1, [] {}, { 500 }, {} },
        { "pad record with table", EventBytes (30).u16 (9).zeros (324), 1, [] {}, { 544 }, {} },
        { "pad record too short", EventBytes (30).u16 (9).zeros (195), 0, [] {}, {}, {} },
        { "pad record of no pad", EventBytes (30).u16 (160).zeros (196), 0, [] {}, {}, {} },
        { "project record", EventBytes (125).u16 (2).zeros (144), 0, [] {}, { 543 }, {} },
        { "project record too long", EventBytes (125).u16 (2).zeros (145), 0, [] {}, {}, {} },
        { "usage map",
          EventBytes (55).u8 (0).u8 (6).u8 (2).u8 (0xA5).u8 (0x01),
          1,
          [&]
          {
              EXPECT_EQ (s.usageValue.load(), 6);
              const int expected[16] = { 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0 };
              for (int i = 0; i < 16; ++i)
                  EXPECT_EQ (DevUsageMapGet (i), expected[i]) << i;
              for (int i = 16; i < 160; ++i)
                  EXPECT_EQ (DevUsageMapGet (i), 0) << i;
          },
          {},
          {} },
        // A count of 255 with 3 bytes present: the rest of the 20 map bytes read as 0.
        { "usage map long count",
          EventBytes (55).u8 (0).u8 (1).u8 (255).u8 (0xFF).u8 (0xFF).u8 (0xFF),
          1,
          [&]
          {
              EXPECT_EQ (DevUsageMapGet (23), 1);
              EXPECT_EQ (DevUsageMapGet (24), 0);
              EXPECT_EQ (DevUsageMapGet (159), 0);
          },
          {},
          {} },
    };
    takeNotifications();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClearReplyFlags();
        FeedEvent (c.event);
        EXPECT_EQ (SetReplyFlags(), c.flags);
        c.check();
        EXPECT_EQ (drainSampleTask(), c.sampleTask);
        EXPECT_EQ (takeNotifications(), c.notifications);
    }
    EXPECT_EQ (SmplTaskLiveRecords(), 0); // every posted record was freed by the task
}

TEST_F (DeviceEvents, ProjectNumberResynchronisesOnlyWhileTheLinkIsUp)
{
    FeedEvent (EventBytes (26).u32 (4));
    EXPECT_EQ (SetReplyFlags(), 1);
    EXPECT_NE (CurrentProjectNumber.load(), 4);

    GetLinkFlags().linkUp = 1;
    FeedEvent (EventBytes (26).u32 (4));
    EXPECT_EQ (CurrentProjectNumber.load(), 4);
    GetLinkFlags().linkUp = 0;
}
