// Posting into the sample task's rings and draining them, without the task thread.
#include "model/app/progress_state.h"
#include "support/sample_task_fixture.h"

#include <cstring>

using namespace mirra;

using testsupport::TaskLog;
using SmplTaskPosting = testsupport::SampleTaskTest;

namespace
{
// Sets only kind, code, index and argument; value and session keep whatever the default
// construction of SmplTaskMsg leaves in them.
SmplTaskMsg message (uint8_t kind, uint16_t code, int32_t index = 0, int64_t argument = 0)
{
    SmplTaskMsg m;
    m.kind = kind;
    m.code = code;
    m.index = index;
    m.argument = argument;
    return m;
}
} // namespace

// The system's 24-byte message comes first; the session it was asked in follows.
TEST (SmplTaskMsg, TheTwentyFourBytesOfTheMessageAndThenItsSession)
{
    // The offsets pin the layout: argument and value take eight bytes each, so the message part
    // ends at byte 24, where the session starts.
    EXPECT_EQ (offsetof (SmplTaskMsg, kind), 0u);
    EXPECT_EQ (offsetof (SmplTaskMsg, code), 2u);
    EXPECT_EQ (offsetof (SmplTaskMsg, index), 4u);
    EXPECT_EQ (offsetof (SmplTaskMsg, argument), 8u);
    EXPECT_EQ (offsetof (SmplTaskMsg, value), 16u);
    EXPECT_EQ (offsetof (SmplTaskMsg, session), 24u);

    // AppEvent builds a kind-130 message whose code and argument are the two values given, with
    // value zero.
    const auto e = AppEvent (1024, 1);
    EXPECT_EQ (e.kind, 130);
    EXPECT_EQ (e.code, 1024);
    EXPECT_EQ (e.argument, 1);
    EXPECT_EQ (e.value, 0);
    EXPECT_TRUE (e.session.taken); // the session of the moment it was asked
}

TEST_F (SmplTaskPosting, DispatchByKind)
{
    // The expected outcome for one message kind: how many messages land in each ring, which flag
    // the post raises, what the post returns, and whether the drain logs a command.
    struct Case
    {
        uint8_t kind;
        int toCommand, toSide;
        uint32_t flag;
        bool accepted;
        bool handled;
    };
    // Of the listed kinds, 0x00, 0x7F and 0x81 go to the side ring and 0x82, 0x84 and 0x85 to the
    // command ring, but only 0x82 reaches the log. So 0x84 raises smplFlagCommand without running
    // a job. The loop test uses that to wake the task. Kinds 0x80, 0x86 and 0xFF are refused and
    // raise no flag.
    const Case cases[] = {
        { 0x00, 0, 1, smplFlagSide, true, false },
        { 0x7F, 0, 1, smplFlagSide, true, false },
        { 0x81, 0, 1, smplFlagSide, true, false },
        { 0x82, 1, 0, smplFlagCommand, true, true },
        { 0x84, 1, 0, smplFlagCommand, true, false },
        { 0x85, 1, 0, smplFlagCommand, true, false },
        { 0x80, 0, 0, 0, false, false },
        { 0x86, 0, 0, 0, false, false },
        { 0xFF, 0, 0, 0, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind 0x" << std::hex << (int) c.kind);
        // Each case from empty rings and lowered flags (one program for the whole table).
        SmplTaskResetRings();
        // Lowering the flags after the reset makes raisedFlags() show only what this one post
        // raised.
        InitEventFlags (SmplTaskFlags());

        EXPECT_EQ (SmplTaskPost (message (c.kind, 77)), c.accepted);
        EXPECT_EQ (SmplTaskQueued (SmplTaskCommandRing()), c.toCommand);
        EXPECT_EQ (SmplTaskQueued (SmplTaskSideRing()), c.toSide);
        EXPECT_EQ (raisedFlags(), c.flag);

        const auto before = log.codes().size();
        SmplTaskDrain();
        EXPECT_EQ (log.codes().size() - before, c.handled ? 1u : 0u);
        // The drain empties the command ring even for kinds it does not log. The side ring is not
        // checked after the drain.
        EXPECT_EQ (SmplTaskQueued (SmplTaskCommandRing()), 0);
    }
}

TEST_F (SmplTaskPosting, ParameterChangesCoalescePerIdAndPad)
{
    // The arguments are the value and then the pad. The change is logged with code 128, as the
    // checks below show.
    EXPECT_TRUE (SmplTaskPostPrmChange (11, 3));
    InitEventFlags (SmplTaskFlags());
    EXPECT_TRUE (SmplTaskPostPrmChange (22, 3)); // replaces the queued change: no flag raised
    EXPECT_EQ (raisedFlags(), 0u);
    EXPECT_EQ (SmplTaskQueued (SmplTaskCommandRing()), 1);

    EXPECT_TRUE (SmplTaskPostPrmChange (33, 4));              // another pad
    // Kind 131 is a parameter change with code 111 on pad 3. It does not merge with the code-128
    // change on that pad, so the merge key is code plus pad.
    EXPECT_TRUE (SmplTaskPost (message (131, 111, 3, 9000))); // another id
    SmplTaskPostCommand (128, 3);                             // a command with the same code is not a change
    EXPECT_TRUE (SmplTaskPostPrmChange (44, 4));
    // Four messages are queued: the 128 change on pad 3 (22), the 128 change on pad 4 (44 has
    // replaced 33), the 111 change on pad 3, and the command.
    EXPECT_EQ (SmplTaskQueued (SmplTaskCommandRing()), 4);

    SmplTaskDrain();
    // A replaced change keeps the ring slot of the first post. Pad 4's value 44 was posted after
    // the 111 change, yet it is logged before it.
    ASSERT_EQ (log.paramChanges().size(), 3u);
    EXPECT_EQ (log.paramChanges()[0].code, 128);
    EXPECT_EQ (log.paramChanges()[0].index, 3);
    EXPECT_EQ (log.paramChanges()[0].argument, 22);
    EXPECT_EQ (log.paramChanges()[1].index, 4);
    EXPECT_EQ (log.paramChanges()[1].argument, 44);
    EXPECT_EQ (log.paramChanges()[2].code, 111);
    EXPECT_EQ (log.paramChanges()[2].argument, 9000);
    EXPECT_EQ (log.codes(), std::vector<uint16_t> ({ 128 }));
}

TEST_F (SmplTaskPosting, ParameterChangeValueIsTheLow32BitsOfTheArgument)
{
    // The argument is 0x7FFFFFFFFFFFFFFE. Its high half is dropped, and the low half 0xFFFFFFFE
    // read as signed 32 bits is -2.
    SmplTaskPost (message (131, 105, 159, (int64_t) 0x7FFFFFFF00000000LL | 0xFFFFFFFEu));
    SmplTaskDrain();
    ASSERT_EQ (log.paramChanges().size(), 1u);
    EXPECT_EQ (log.paramChanges()[0].argument, -2);
    EXPECT_EQ (log.paramChanges()[0].index, 159);
}

// A full ring refuses only the new message; what is queued stays and runs in order, and the
// refused message's record is freed (the fixture checks that every record is freed once).
TEST_F (SmplTaskPosting, FullRingRefusesOnlyTheNewMessage)
{
    // ringSize - 2 commands plus the record make ringSize - 1 queued messages, which is the most
    // the ring holds.
    for (int i = 0; i < SmplTaskRing::ringSize - 2; ++i)
        ASSERT_TRUE (SmplTaskPostCommand (1, i));
    const uint8_t rec[kPadRecordBytes] {}, name[kSampleNameBytes] {};
    ASSERT_TRUE (SmplTaskPostPadRecord (7, rec, name)); // the 1023rd message fills the ring
    EXPECT_EQ (SmplTaskQueued (SmplTaskCommandRing()), SmplTaskRing::ringSize - 1);

    // The count is taken before the refused post, so an equal count afterwards shows that the
    // refused record was freed.
    const auto live = SmplTaskLiveRecords();
    EXPECT_FALSE (SmplTaskPostPadRecord (8, rec, name));
    EXPECT_EQ (SmplTaskLiveRecords(), live); // the refused record is already freed
    EXPECT_FALSE (SmplTaskPostCommand (2));
    // A parameter change with no queued twin to replace needs a new slot, so it is refused as
    // well.
    EXPECT_FALSE (SmplTaskPostPrmChange (1, 1));
    EXPECT_EQ (SmplTaskQueued (SmplTaskCommandRing()), SmplTaskRing::ringSize - 1);

    SmplTaskDrain();
    const auto codes = log.codes();
    ASSERT_EQ (codes.size(), (size_t) SmplTaskRing::ringSize - 1);
    // The first ringSize - 2 log entries are the commands in posting order, arguments 0, 1, 2 and
    // so on.
    for (int i = 0; i < SmplTaskRing::ringSize - 2; ++i)
        ASSERT_EQ (log.commands[(size_t) i].argument, i);
    EXPECT_EQ (codes.back(), SMPLTASK_CMD_PAD_RECORD);

    // After the drain the ring takes messages again, wrapping past slot 1023.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (SmplTaskPostCommand (3, i));
    SmplTaskDrain();
    EXPECT_EQ (log.codes().size(), (size_t) SmplTaskRing::ringSize - 1 + 10);
}

TEST_F (SmplTaskPosting, FullSideRingRefusesToo)
{
    // The side ring keeps the same limit of ringSize - 1 messages.
    for (int i = 0; i < SmplTaskRing::ringSize - 1; ++i)
        ASSERT_TRUE (SmplTaskPostSide (message (0x10, 1)));
    EXPECT_FALSE (SmplTaskPostSide (message (0x10, 2)));
    EXPECT_EQ (SmplTaskQueued (SmplTaskSideRing()), SmplTaskRing::ringSize - 1);
}

TEST_F (SmplTaskPosting, ResetRingsDiscardsQueuedMessagesAndFreesTheirRecords)
{
    // Each of the three record posters allocates one record, which raises the live count by three
    // over the fixture's baseline.
    const uint8_t rec[kPadRecordBytes] {}, name[kSampleNameBytes] {}, table[smplPadTableBytes] {};
    const uint8_t block[smplProjectBlockBytes] {};
    SmplTaskPostPadRecord (1, rec, name);
    SmplTaskPostProjectRecord (2, block);
    SmplTaskPostPadRecordEx (3, rec, name, table);
    SmplTaskPostCommand (500); // code 500 without a record: nothing to free
    SmplTaskPostSide (message (0x01, 1));
    EXPECT_EQ (SmplTaskLiveRecords(), recordsBefore + 3);

    // The reset drops both rings and frees the records of the queued messages that hold one.
    SmplTaskResetRings();
    EXPECT_EQ (SmplTaskLiveRecords(), recordsBefore);
    EXPECT_EQ (SmplTaskQueued (SmplTaskCommandRing()), 0);
    EXPECT_EQ (SmplTaskQueued (SmplTaskSideRing()), 0);
    SmplTaskDrain();
    EXPECT_TRUE (log.codes().empty());
}

// Commands posted while a drain runs (here by the job itself) are taken by the same drain, in
// posting order.
TEST_F (SmplTaskPosting, PostsDuringADrainRunInTheSameDrain)
{
    // The hook runs inside the drain for each logged command, so the posts it makes land while the
    // drain is still taking the ring.
    log.onCommand = [] (const SmplTaskMsg& m)
    {
        if (m.code == 10)
        {
            SmplTaskPostCommand (11);
            SmplTaskPostCommand (12);
        }
        if (m.code == 12)
            SmplTaskPostCommand (13);
    };
    SmplTaskPostCommand (10);
    SmplTaskPostCommand (20);
    SmplTaskDrain();
    // 10 and 20 were queued before the drain, so they run first. Then come 11 and 12 from the
    // hook, and 13, which was posted while 12 ran.
    EXPECT_EQ (log.codes(), std::vector<uint16_t> ({ 10, 20, 11, 12, 13 }));
    EXPECT_EQ (SmplTaskQueued (SmplTaskCommandRing()), 0);
}

TEST_F (SmplTaskPosting, RequestHelpersPostTheirCommands)
{
    progressSetCaption ("old");
    SmplTaskRequestResync();
    SmplTaskRequestTruncate (17);
    SmplTaskRequestNormalize (18);
    SmplTaskRequestEmphasis (19);
    SmplTaskRequestBpm (20);
    SmplTaskRequestAbort();
    SmplTaskDrain();

    // Resync posts 1 and abort posts 1028. Each request that takes an argument posts a code-5
    // command with argument 0 first, then its own command: 26, 1000, 1003 or 1004.
    EXPECT_EQ (log.codes(), std::vector<uint16_t> ({ 1, 5, 26, 5, 1000, 5, 1003, 5, 1004, 1028 }));
    const int64_t expectedArgs[] = { 0, 0, 17, 0, 18, 0, 19, 0, 20, 0 };
    for (size_t i = 0; i < log.commands.size(); ++i)
    {
        EXPECT_EQ (log.commands[i].argument, expectedArgs[i]) << i;
        EXPECT_EQ (log.commands[i].kind, 130);
    }
    // After the requests, progress shows a total of 100 and a current value of 0.
    EXPECT_EQ (GetProgressState().total.load(), 100);
    EXPECT_EQ (GetProgressState().current.load(), 0);
    EXPECT_EQ (GetProgressState().barsFlag.load(), 1); // left by the emphasis request's window
    progressFinish();
}

namespace
{
// Reads four bytes at the offset as a little-endian value. For example, bytes 04 03 02 01 give
// 0x01020304.
uint32_t le32 (const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t) b[at] | ((uint32_t) b[at + 1] << 8) | ((uint32_t) b[at + 2] << 16) | ((uint32_t) b[at + 3] << 24);
}
} // namespace

TEST_F (SmplTaskPosting, RecordPostersBuildTheirLittleEndianImages)
{
    // A distinct value in each byte lets the memcmp checks catch a copy placed at the wrong
    // offset.
    uint8_t rec[kPadRecordBytes];
    for (int i = 0; i < kPadRecordBytes; ++i)
        rec[i] = (uint8_t) (i + 1);
    char name[kSampleNameBytes];
    std::memset (name, ' ', sizeof (name));
    // The bytes 0xE9, 0x80 and 0xFF sit at positions 3, 9 and 10. The rest are blanks, and the
    // last byte is zero.
    std::memcpy (name, "Caf\xE9 Kick\x80\xFF", 11);
    name[23] = 0;
    uint8_t table[smplPadTableBytes];
    for (int i = 0; i < smplPadTableBytes; ++i)
        table[i] = (uint8_t) (0xF0 ^ i);
    uint8_t block[smplProjectBlockBytes];
    for (int i = 0; i < smplProjectBlockBytes; ++i)
        block[i] = (uint8_t) (i * 5);

    ASSERT_TRUE (SmplTaskPostPadRecord (0x9F, rec, name));
    ASSERT_TRUE (SmplTaskPostProjectRecord (0x01020304, block));
    ASSERT_TRUE (SmplTaskPostPadRecordEx (158, rec, name, table));
    SmplTaskDrain();

    ASSERT_EQ (log.codes(), std::vector<uint16_t> ({ 500, 543, 544 }));
    const auto& r500 = log.records[0];
    // The 200-byte pad image is the pad number as four little-endian bytes, then the record from
    // offset 4, then the name from offset 176.
    ASSERT_EQ (r500.size(), 200u);
    EXPECT_EQ (le32 (r500, 0), 0x9Fu);
    EXPECT_EQ (0, std::memcmp (r500.data() + 4, rec, kPadRecordBytes));
    EXPECT_EQ (0, std::memcmp (r500.data() + 176, name, kSampleNameBytes)); // kept as given

    const auto& r543 = log.records[1];
    // The 148-byte project image is the block from offset 0, followed by the number as four
    // little-endian bytes at offset 144.
    ASSERT_EQ (r543.size(), 148u);
    EXPECT_EQ (0, std::memcmp (r543.data(), block, smplProjectBlockBytes));
    EXPECT_EQ (le32 (r543, 144), 0x01020304u);
    EXPECT_EQ (r543[144], 0x04);

    const auto& r544 = log.records[2];
    // The 328-byte extended image repeats the pad image's first 200 bytes and adds the table from
    // offset 200.
    ASSERT_EQ (r544.size(), 328u);
    EXPECT_EQ (le32 (r544, 0), 158u);
    EXPECT_EQ (0, std::memcmp (r544.data() + 4, rec, kPadRecordBytes));
    // Unlike the plain pad record, the extended poster rewrites the name, so the three high bytes
    // are expected as blanks.
    const std::string gotName (r544.begin() + 176, r544.begin() + 200);
    std::string wantName (name, kSampleNameBytes);
    wantName[3] = ' ';
    wantName[9] = ' ';
    wantName[10] = ' ';
    EXPECT_EQ (gotName, wantName); // bytes 0x80 and above became blanks
    EXPECT_EQ (0, std::memcmp (r544.data() + 200, table, smplPadTableBytes));
}
