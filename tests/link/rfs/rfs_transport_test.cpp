// The remote file system's frames, the 7-bit groups, the reply ring, the waits with their budgets
// and the device's own write and seek requests, against an engine whose link is the test.
#include "link/files/file_facade.h"
#include "link/rfs/rfs_transport.h"

#include "support/scripted_rfs.h"
#include "support/sim_device_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <thread>

using namespace mirra;
using testsupport::ScriptedRfs;

namespace
{
using Bytes = std::vector<uint8_t>;

// Turns a spaced hex string into bytes, two digits at a time, skipping a space only where a pair
// would start. For example, "f0 7d" gives { 0xF0, 0x7D }. The loop needs two characters left, so a
// trailing single digit is ignored.
Bytes hex (const std::string& text)
{
    Bytes out;
    for (size_t i = 0; i + 1 < text.size();)
    {
        if (text[i] == ' ')
        {
            ++i;
            continue;
        }
        out.push_back ((uint8_t) std::stoi (text.substr (i, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

// Writes two lowercase digits per byte with no separators. The golden strings, which contain
// spaces, are put through hex and then back through this function so that both sides compare in
// one form.
std::string toHex (const Bytes& b)
{
    std::string s;
    char buf[4];
    for (auto v : b)
    {
        std::snprintf (buf, sizeof buf, "%02x", v);
        s += buf;
    }
    return s;
}

// Builds the frame in a buffer of full frame size, then trims it to the length RfsBuildRequest
// returns. If the builder refuses the payload, that length is 0 and the result is empty. An empty
// payload is passed as nullptr rather than as a pointer to nothing.
Bytes request (uint8_t code, uint32_t arg, uint32_t length, const Bytes& payload, bool last = false, bool large = false)
{
    Bytes f (kRfsFrameBufferSize);
    const size_t n = RfsBuildRequest (f.data(), code, arg, length, payload.empty() ? nullptr : payload.data(),
                                      payload.size(), last, large);
    f.resize (n);
    return f;
}

// Byte j is seed + 31*j + j/256, truncated to 8 bits. Because 31 is odd, 31*j repeats only every
// 256 bytes, and the j/256 term shifts each 256-byte block. For example, with seed 0, byte 256 is
// 7936 + 1, which truncates to 1, while byte 0 is 0. A shifted or misplaced block therefore shows
// up as a mismatch.
Bytes pattern (size_t n, int seed)
{
    Bytes b (n);
    for (size_t j = 0; j < n; ++j)
        b[j] = (uint8_t) ((size_t) seed + 31 * j + j / 256);
    return b;
}
} // namespace

// Each value becomes five 7-bit groups, most significant first, with only four bits left for the
// first group. For example, 0x55000 = 21*16384 + 32*128 + 0 gives the groups 00 00 15 20 00.
// 0xFFFFFFFF gives 0f and then four 7f groups.
TEST (RfsFrames, SevenBitGroupsRoundTripAndMatchTheTable)
{
    struct Case
    {
        uint32_t value;
        const char* groups;
    };
    const Case cases[] = {
        { 0, "0000000000" },          { 1, "0000000001" },          { 0x7F, "000000007f" },
        { 0x80, "0000000100" },       { 0x55000, "0000152000" },    { 1024, "0000000800" },
        { 0xFFFFFFFF, "0f7f7f7f7f" }, { 0xFFFFFF80, "0f7f7f7f00" }, { 0x80000000, "0800000000" },
        { 20480, "0000012000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        Bytes g (5);
        RfsEncode7 (c.value, g.data());
        EXPECT_EQ (toHex (g), c.groups);
        EXPECT_EQ (RfsDecode7 (g.data()), c.value);
        // Flag bits in the first group fall away.
        g[0] |= 0x60;
        // Setting 0x60 in the first group must not change the decoded value, because those bits
        // carry frame flags.
        EXPECT_EQ (RfsDecode7 (g.data()), c.value);
    }
    // Negative values pass through the unsigned cast, so a status such as -7 survives the five
    // groups unchanged.
    for (int32_t v : { -1, -7, -128, -100000, INT32_MIN, INT32_MAX })
    {
        Bytes g (5);
        RfsEncode7 ((uint32_t) v, g.data());
        EXPECT_EQ ((int32_t) RfsDecode7 (g.data()), v);
    }
}

// Each golden string is laid out in fields: header and kind byte, then the request code, the
// argument groups, the length groups, the payload and the closing f7. The cases show that the
// large flag appears as 0x20 and the last flag as 0x40 in the first length group.
TEST (RfsFrames, GoldenFrames)
{
    struct Case
    {
        const char* name;
        Bytes frame;
        const char* golden;
    };
    const Case cases[] = {
        { "read 0x55000, large", request (RFS_REQ_READ, 2, 0x55000, {}, false, true),
          "f07d4903 04 0000000002 2000152000 00 f7" },
        { "read 1024, large", request (RFS_REQ_READ, 0, 1024, {}, false, true),
          "f07d4903 04 0000000000 2000000800 00 f7" },
        { "write 3, last", request (RFS_REQ_WRITE, 1, 3, { 'A', 'B', 'C' }, true),
          "f07d4903 06 0000000001 4000000003 414243 f7" },
        { "seek -128 from the end", request (RFS_REQ_SEEK, 0, (uint32_t) -128, { 2 }),
          "f07d4903 07 0000000000 0f7f7f7f00 02 f7" },
        { "close 5", request (RFS_REQ_CLOSE, 5, 0, {}), "f07d4903 03 0000000005 0000000000 00 f7" },
        { "status -1 -7", RfsStatusFrame (-1, -7), "f07d497a 0f7f7f7f7f 0f7f7f7f79 f7" },
        { "busy", RfsBusyFrame(), "f07d497c 00 f7" },
        { "data 2, last", RfsDataFrame ("hi", 2, true), "f07d4902 0000000000 4000000002 6869 f7" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (toHex (c.frame), toHex (hex (c.golden)));
    }
    // A request without payload is 17 bytes with one 00 at offset 15; with n bytes it is 16 + n.
    EXPECT_EQ (request (RFS_REQ_CLOSE, 0, 0, {}).size(), 17u);
    // Sixteen fixed bytes plus the 100 payload bytes. The 17-byte empty request is these sixteen
    // bytes plus its single 00 placeholder.
    EXPECT_EQ (request (RFS_REQ_WRITE, 0, 100, Bytes (100, 1)).size(), 116u);
    // A payload larger than the request buffer builds nothing.
    Bytes big (kRfsFrameBufferSize + 10);
    // One byte over kRfsRequestBufferSize is enough for a build result of 0. The source is the
    // frame-sized vector, so the read itself stays in bounds.
    EXPECT_EQ (RfsBuildRequest (big.data(), RFS_REQ_WRITE, 0, 0, big.data(), kRfsRequestBufferSize + 1, true, false),
               0u);
}

// Runs the simulator's Python codec through popen and compares its six hex lines with the frames
// built here. This needs python3 on the path and the script's folder, which is taken from the
// script path up to its last '/'.
TEST (RfsFrames, TheSimulatorsEncoderMakesTheSameFrames)
{
    // The simulated device's codec is written from the frame tables on its own.
    const std::string script = SimDeviceProcess::scriptPath ("sim_rfs.py");
    const std::string folder = script.substr (0, script.find_last_of ('/'));
    const std::string cmd = "python3 -c \"import sys; sys.path.insert(0, '" + folder
        + "'); import sim_rfs as s; "
          "print(s.request_frame(4, 2, 0x55000).hex()); "
          "print(s.request_frame(6, 1, 3, b'ABC', True).hex()); "
          "print(s.request_frame(7, 0, (-128) & 0xFFFFFFFF, bytes([2])).hex()); "
          "print(s.status_frame(-1, -7).hex()); print(s.busy_frame().hex()); "
          "print(s.data_frame(b'hi', True).hex())\"";
    FILE* p = popen (cmd.c_str(), "r");
    ASSERT_NE (p, nullptr);
    std::vector<std::string> lines;
    char line[512];
    while (std::fgets (line, sizeof line, p) != nullptr)
        lines.push_back (std::string (line).substr (0, std::strcspn (line, "\n")));
    pclose (p);
    // Asserting the count first keeps the indexing below within the six lines.
    ASSERT_EQ (lines.size(), 6u);
    // The Python request is built without the large flag, so it is compared with a request built
    // without it, not with the large golden frame.
    EXPECT_EQ (lines[0], toHex (request (RFS_REQ_READ, 2, 0x55000, {})));
    EXPECT_EQ (lines[1], toHex (request (RFS_REQ_WRITE, 1, 3, { 'A', 'B', 'C' }, true)));
    EXPECT_EQ (lines[2], toHex (request (RFS_REQ_SEEK, 0, (uint32_t) -128, { 2 })));
    EXPECT_EQ (lines[3], toHex (RfsStatusFrame (-1, -7)));
    EXPECT_EQ (lines[4], toHex (RfsBusyFrame()));
    EXPECT_EQ (lines[5], toHex (RfsDataFrame ("hi", 2, true)));
}

TEST (RfsFrames, LengthsAreCheckedBeforeAnyFieldIsRead)
{
    const Bytes status = RfsStatusFrame (5, 6);
    const Bytes busy = RfsBusyFrame();
    const Bytes data = RfsDataFrame ("abcd", 4, false);
    // Byte 13 is the last group of the data frame's length field: header bytes 0–3, first field
    // 4–8, length 9–13. Raising it from 4 to 5 claims one byte more than the frame carries.
    Bytes lying = data; // claims 5 bytes in a frame that holds 4
    lying[13] = 5;
    const Bytes req = request (RFS_REQ_SEEK, 3, 7, { 1 });
    struct Case
    {
        const char* name;
        Bytes frame;
        RfsFrameKind kind;
    };
    // Each wrong length must come out invalid before any field is read. A status frame is header
    // plus two five-byte fields plus f7, so one byte more or fewer is rejected. A wrong maker byte
    // is invalid, while a known maker with an unknown kind byte is only "other".
    const Case cases[] = {
        { "status", status, RfsFrameKind::status },
        { "status cut to 6", Bytes (status.begin(), status.begin() + 6), RfsFrameKind::invalid },
        { "status one longer",
          [&]
          {
              auto f = status;
              f.push_back (0xF7);
              return f;
          }(),
          RfsFrameKind::invalid },
        { "busy", busy, RfsFrameKind::busy },
        { "busy cut", Bytes (busy.begin(), busy.begin() + 5), RfsFrameKind::invalid },
        { "data", data, RfsFrameKind::data },
        { "data chunk past its frame", lying, RfsFrameKind::invalid },
        { "data of 14 bytes", Bytes (data.begin(), data.begin() + 14), RfsFrameKind::invalid },
        { "request", req, RfsFrameKind::request },
        { "request of 15 bytes", Bytes (req.begin(), req.begin() + 15), RfsFrameKind::invalid },
        { "other maker",
          [&]
          {
              auto f = status;
              f[1] = 0x41;
              return f;
          }(),
          RfsFrameKind::invalid },
        { "unknown kind",
          [&]
          {
              auto f = status;
              f[3] = 0x11;
              return f;
          }(),
          RfsFrameKind::other },
        { "three bytes", Bytes { 0xF0, RFS_MAKER_ID, RFS_MODEL_ID }, RfsFrameKind::invalid },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (RfsParseFrame (c.frame.data(), c.frame.size()).kind, c.kind);
    }
    // Field values are checked only on the well-formed frames, after the kind table has shown that
    // the bad ones are refused.
    const auto s = RfsParseFrame (status.data(), status.size());
    EXPECT_EQ (s.result, 5);
    EXPECT_EQ (s.secondValue, 6);
    const auto r = RfsParseFrame (req.data(), req.size());
    EXPECT_EQ (r.code, RFS_REQ_SEEK);
    EXPECT_EQ (r.argument, 3u);
    EXPECT_EQ (r.lengthField, 7u);
    ASSERT_EQ (r.count, 1u);
    EXPECT_EQ (r.bytes[0], 1);
}

//==============================================================================
// Waits

TEST (RfsWaits, AStatusFrameEndsTheWait)
{
    ScriptedRfs rfs;
    // The responder runs when the engine sends its request, so the status is already queued when
    // the wait starts.
    rfs.responder = [] (ScriptedRfs& r, const RfsParsedFrame&, const Bytes&) { r.deliver (RfsStatusFrame (42, -3)); };
    rfs.RfsSendCommand (RFS_REQ_CLOSE, 1, 0, nullptr, 0, false, false);
    EXPECT_TRUE (rfs.RfsWaitStatus());
    EXPECT_EQ (rfs.result.load(), 42);
    EXPECT_EQ (rfs.secondValue.load(), -3);
}

// A busy frame switches a wait to the longer budget only once. Two busy frames together, or a
// second one thousands of polls later, still end at kRfsBudgetBusy. Every case ends in the
// time-out outcome: result -1 and second value -7.
TEST (RfsWaits, BudgetsAndTheOneBusyExtension)
{
    struct Case
    {
        const char* name;
        bool longWait;
        int busyFrames;   // delivered with the request
        long busyAgainAt; // a later busy frame at this poll (0: none)
        long polls;
    };
    const Case cases[] = {
        { "silent device", false, 0, 0, kRfsBudget },
        { "one busy frame", false, 1, 0, kRfsBudgetBusy },
        { "two busy frames at once", false, 2, 0, kRfsBudgetBusy },
        { "a second busy frame later", false, 1, 6000, kRfsBudgetBusy },
        { "long wait, silent", true, 0, 0, kRfsBudgetLong },
        { "long wait, busy", true, 1, 0, kRfsBudgetLongBusy },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedRfs rfs;
        rfs.responder = [&] (ScriptedRfs& r, const RfsParsedFrame&, const Bytes&)
        {
            for (int i = 0; i < c.busyFrames; ++i)
                r.deliver (RfsBusyFrame());
        };
        rfs.onPoll = [&] (long n)
        {
            if (n == c.busyAgainAt)
                rfs.deliver (RfsBusyFrame());
        };
        rfs.RfsSendCommand (RFS_REQ_FREE_SPACE, 0, 0, nullptr, 0, false, false);
        // Whichever wait the case names, the wait must return false, because no status ever comes.
        EXPECT_FALSE (c.longWait ? rfs.RfsWaitStatusLong() : rfs.RfsWaitStatus());
        EXPECT_EQ (rfs.polls, c.polls);
        EXPECT_EQ (rfs.result.load(), -1);
        EXPECT_EQ (rfs.secondValue.load(), -7);
        EXPECT_EQ (rfs.timeouts, 1); // the status waits reset the receive converter
    }
}

TEST (RfsWaits, DataChunksArriveInOrderAndEachRenewsTheBudget)
{
    ScriptedRfs rfs;
    // 20480 + 20480 + 100 = 41060 bytes, with the last flag only on the third chunk. The wait ends
    // there and reports the total as its result.
    const Bytes all = pattern (41060, 3);
    // The chunks come 2000 polls apart: together longer than one budget, each within its own.
    rfs.onPoll = [&] (long n)
    {
        if (n == 2000)
            rfs.deliver (RfsDataFrame (all.data(), 20480, false));
        if (n == 4000)
            rfs.deliver (RfsDataFrame (all.data() + 20480, 20480, false));
        if (n == 6000)
            rfs.deliver (RfsDataFrame (all.data() + 40960, 100, true));
    };
    rfs.RfsSendCommand (RFS_REQ_READ, 0, 41060, nullptr, 0, false, true);
    Bytes got (41060);
    EXPECT_TRUE (rfs.RfsWaitData (got.data(), got.size()));
    EXPECT_EQ (rfs.result.load(), 41060);
    EXPECT_EQ (got, all);
    EXPECT_EQ (rfs.timeouts, 0); // data waits leave the receive converter alone
}

TEST (RfsWaits, AnAnswerThatDoesNotFitFailsWithoutWritingPastTheBuffer)
{
    struct Case
    {
        const char* name;
        std::vector<Bytes> frames;
    };
    // Setting the length group to 100 makes this chunk claim far more than its four bytes.
    Bytes lying = RfsDataFrame ("abcd", 4, true);
    lying[13] = 100; // a chunk length larger than its frame
    // Each case claims more than the 16 bytes asked for or more than actually arrived. The first
    // two overrun: 20 bytes, or 10 + 10. The two status cases claim 5 and 10 bytes against 0 and 4
    // delivered.
    const Case cases[] = {
        { "one chunk too long", { RfsDataFrame (pattern (20, 1).data(), 20, true) } },
        { "the second chunk passes the end",
          { RfsDataFrame ("abcdefghij", 10, false), RfsDataFrame ("abcdefghij", 10, true) } },
        { "a chunk longer than its frame", { lying } },
        { "a status that claims bytes that never came", { RfsStatusFrame (5, 0) } },
        { "a status that claims more than the chunks brought",
          { RfsDataFrame ("abcd", 4, false), RfsStatusFrame (10, 0) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedRfs rfs;
        rfs.responder = [&] (ScriptedRfs& r, const RfsParsedFrame&, const Bytes&)
        {
            for (auto& f : c.frames)
                r.deliver (f);
        };
        // Only 16 of the 24 bytes are offered to the wait. The eight trailing 0xEE bytes must come
        // back untouched, which shows nothing was written past the offered length.
        Bytes buffer (16 + 8, 0xEE); // 16 usable bytes, then a guard
        rfs.RfsSendCommand (RFS_REQ_READ, 0, 16, nullptr, 0, false, false);
        EXPECT_FALSE (rfs.RfsWaitData (buffer.data(), 16));
        EXPECT_EQ (rfs.result.load(), -1);
        EXPECT_EQ (Bytes (buffer.begin() + 16, buffer.end()), Bytes (8, 0xEE));
        // A handful of polls means the bad frame itself ended the wait, not the budget running
        // out.
        EXPECT_LT (rfs.polls, 10); // failed at once, not by time-out
    }
}

// No responder is set, so the first wait times out. Its late status then sits in the ring until
// the next send empties the ring. The second wait therefore also times out instead of taking 7 as
// its answer.
TEST (RfsWaits, AFrameLeftFromATimedOutRequestIsDiscardedByTheNextRequest)
{
    ScriptedRfs rfs;
    rfs.RfsSendCommand (RFS_REQ_CLOSE, 0, 0, nullptr, 0, false, false);
    EXPECT_FALSE (rfs.RfsWaitStatus());
    // The late answer to the first request arrives between requests.
    rfs.deliver (RfsStatusFrame (7, 0));
    EXPECT_EQ (rfs.RfsRingCount(), 1);
    rfs.RfsSendCommand (RFS_REQ_CLOSE, 1, 0, nullptr, 0, false, false);
    EXPECT_EQ (rfs.RfsRingCount(), 0);
    EXPECT_FALSE (rfs.RfsWaitStatus());
    EXPECT_EQ (rfs.result.load(), -1);
}

// A job's silence scope over the waits of its own thread: a wait runs until the device's answer,
// however late, or to the end of its budget; only a wait that ran out leaves the device unanswered.
// Before, a cancel raised meanwhile ended the wait at once and left the answer owed, for the next
// request to take as its own.
TEST (RfsSilenceScope, AWaitRunsToTheAnswerOrToItsBudget)
{
    enum Kind
    {
        status,
        statusLong,
        data
    };
    struct Case
    {
        const char* name;
        Kind kind;
        long answerAtPoll; // the device's answer arrives at this poll (0: with the request, -1: never)
        bool busy;         // a busy frame comes with the request (the longer budget)
        bool ok;           // what the wait returns
        int second;        // the second value it leaves
        long polls;        // the polls it took
    };
    // The late answers arrive at polls 9000 and 20000. They show that a busy-extended wait and a
    // long wait outlast the plain budget that ends the silent case.
    const Case cases[] = {
        { "an answer at once", status, 0, false, true, 0, 0 },
        { "a late answer is waited for", status, 2000, false, true, 0, 2000 },
        { "a late answer of a busy device", status, 9000, true, true, 0, 9000 },
        { "a late free-space answer", statusLong, 20000, false, true, 0, 20000 },
        { "late data", data, 700, false, true, 0, 700 },
        { "a silent device: the budget", status, -1, false, false, kRfsTimeoutSecond, kRfsBudget },
        { "a busy device that falls silent", status, -1, true, false, kRfsTimeoutSecond, kRfsBudgetBusy },
        { "a read that gets no data", data, -1, false, false, kRfsTimeoutSecond, kRfsBudget },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedRfs rfs;
        const auto answer = [&c] (ScriptedRfs& r)
        { r.deliver (c.kind == data ? RfsDataFrame ("ab", 2, true) : RfsStatusFrame (0, 0)); };
        rfs.responder = [&] (ScriptedRfs& r, const RfsParsedFrame&, const Bytes&)
        {
            if (c.busy)
                r.deliver (RfsBusyFrame());
            if (c.answerAtPoll == 0)
                answer (r);
        };
        rfs.onPoll = [&] (long n)
        {
            if (n == c.answerAtPoll)
                answer (rfs);
        };
        // The scope is made inside each iteration and ends with it, so every case starts with the
        // thread not marked silent.
        RfsSilenceScope scope;
        Bytes buffer (16);
        bool ok = false;
        switch (c.kind)
        {
            case status:
                rfs.RfsSendCommand (RFS_REQ_CLOSE, 1, 0, nullptr, 0, false, false);
                ok = rfs.RfsWaitStatus();
                break;
            case statusLong:
                rfs.RfsSendCommand (RFS_REQ_FREE_SPACE, 0, 0, nullptr, 0, false, false);
                ok = rfs.RfsWaitStatusLong();
                break;
            case data:
                rfs.RfsSendCommand (RFS_REQ_READ, 1, 16, nullptr, 0, false, false);
                ok = rfs.RfsWaitData (buffer.data(), buffer.size());
                break;
        }
        EXPECT_EQ (ok, c.ok);
        EXPECT_EQ (rfs.polls, c.polls);
        EXPECT_EQ (rfs.secondValue.load(), c.second);
        // A successful data wait reports the two bytes of "ab"; a successful status wait reports
        // the delivered 0.
        EXPECT_EQ (rfs.result.load(), c.ok ? (c.kind == data ? 2 : 0) : kRfsTimeoutResult);
        EXPECT_EQ (scope.deviceLeftUnanswered(), ! c.ok);
    }
}

// Once a wait of the scope ran out, the device counts as not answering for the rest of the scope:
// the thread's later requests are neither sent nor awaited, so a late answer of the first is never
// taken for theirs. Another thread's requests, and the thread's own after the scope, are sent and
// wait as usual.
TEST (RfsSilenceScope, AfterAnUnansweredWaitTheScopeSendsNothingMoreAndOthersWaitAsUsual)
{
    // The silence mark is per thread and lasts only as long as the scope. The first timed-out wait
    // sets it. Afterwards the same thread's sends go nowhere and its waits fail without polling,
    // so the poll count stays at one budget. Those waits return kRfsSilentSecond rather than the
    // time-out second value.
    ScriptedRfs rfs;
    {
        RfsSilenceScope scope;
        EXPECT_FALSE (RfsSilenceScope::ThreadHoldsDeviceSilent());
        rfs.RfsSendCommand (RFS_REQ_CLOSE, 1, 0, nullptr, 0, false, false);
        EXPECT_FALSE (rfs.RfsWaitStatus());
        EXPECT_EQ (rfs.takeSent().size(), 1u);
        EXPECT_EQ (rfs.timeouts, 1);
        EXPECT_TRUE (RfsSilenceScope::ThreadHoldsDeviceSilent());

        // The device's late answer arrives: no later request of the scope takes it.
        rfs.deliver (RfsStatusFrame (0, 0));
        for (uint8_t code : { RFS_REQ_REMOVE, RFS_REQ_RENAME })
        {
            rfs.RfsSendCommand (code, 0, 0, nullptr, 0, false, false);
            EXPECT_FALSE (rfs.RfsWaitStatus());
            EXPECT_EQ (rfs.result.load(), kRfsTimeoutResult);
            EXPECT_EQ (rfs.secondValue.load(), kRfsSilentSecond);
        }
        EXPECT_TRUE (rfs.takeSent().empty());
        EXPECT_EQ (rfs.polls, kRfsBudget);
        EXPECT_EQ (rfs.timeouts, 1);

        // Another thread has no scope: its request goes out and waits its whole budget.
        std::thread other (
            [&]
            {
                EXPECT_FALSE (RfsSilenceScope::ThreadHoldsDeviceSilent());
                // This send clears the late status still queued in the ring, as in the
                // timed-out-request test. That is why this thread's wait runs its whole budget,
                // doubling the poll count.
                rfs.RfsSendCommand (RFS_REQ_CLOSE, 2, 0, nullptr, 0, false, false);
                rfs.RfsWaitStatus();
            });
        other.join();
        EXPECT_EQ (rfs.takeSent().size(), 1u);
        EXPECT_EQ (rfs.polls, 2 * kRfsBudget);
        EXPECT_EQ (rfs.secondValue.load(), kRfsTimeoutSecond);
    }
    // The scope has ended: the thread's requests go out again.
    EXPECT_FALSE (RfsSilenceScope::ThreadHoldsDeviceSilent());
    // With a responder in place, the first request after the scope is sent and answered normally.
    rfs.responder = [] (ScriptedRfs& r, const RfsParsedFrame&, const Bytes&) { r.deliver (RfsStatusFrame (0, 0)); };
    rfs.RfsSendCommand (RFS_REQ_CLOSE, 3, 0, nullptr, 0, false, false);
    EXPECT_TRUE (rfs.RfsWaitStatus());
    EXPECT_EQ (rfs.takeSent().size(), 1u);
}

TEST (RfsRing, AFullRingDropsTheNewFrameAndKeepsTheOthers)
{
    ScriptedRfs rfs;
    // The ring takes one frame fewer than its slot count. The next push is refused and counted in
    // droppedFrames, and the frames already stored come out unchanged in push order.
    for (int i = 0; i < kRfsRingSlots - 1; ++i)
        EXPECT_TRUE (rfs.RfsRingPush (RfsStatusFrame (i, 0).data(), kRfsStatusFrameSize));
    EXPECT_FALSE (rfs.RfsRingPush (RfsStatusFrame (99, 0).data(), kRfsStatusFrameSize));
    EXPECT_EQ (rfs.RfsRingCount(), kRfsRingSlots - 1);
    EXPECT_EQ (rfs.droppedFrames.load(), 1);
    Bytes f;
    for (int i = 0; i < kRfsRingSlots - 1; ++i)
    {
        ASSERT_TRUE (rfs.RfsRingPop (f));
        EXPECT_EQ (RfsParseFrame (f.data(), f.size()).result, i);
    }
    EXPECT_FALSE (rfs.RfsRingPop (f));

    // Longer than a slot, or not ours: not stored.
    Bytes huge (kRfsRingSlotSize + 1, 0);
    // A frame with a valid header but one byte too long for a slot is refused, as is a frame with
    // another maker byte. Neither is counted in the ring.
    huge[0] = 0xF0;
    huge[1] = RFS_MAKER_ID;
    huge[2] = RFS_MODEL_ID;
    huge[3] = RFS_FRAME_DATA;
    EXPECT_FALSE (rfs.RfsRingPush (huge.data(), huge.size()));
    const Bytes foreign { 0xF0, 0x41, 0x10, 0x7A, 0xF7 };
    EXPECT_FALSE (rfs.RfsRingPush (foreign.data(), foreign.size()));
    EXPECT_EQ (rfs.RfsRingCount(), 0);
}

//==============================================================================
// The device's own requests

namespace
{
// A local file opened through the facade for the device to write into.
struct ExportFile
{
    // Members initialise in declaration order: the folder first, then the path inside it, then the
    // handle opened on that path. The destructor body closes the handle before the members,
    // including the folder, are destroyed.
    testsupport::TempFolder folder;
    std::string path = folder / "bounce.bin";
    FileHandle h = FileOpen (path.c_str(), kFileOpenReadWriteCreateTruncate);
    ~ExportFile() { FileClose (h); }
};

// Splits data into write requests of at most chunk bytes, setting the last flag on the final one.
// For example, 50000 bytes in 20000-byte chunks give 20000, 20000 and 10000, with last on the
// third. Empty data gives no frames.
std::vector<Bytes> deviceWrite (const Bytes& data, uint32_t index, size_t chunk)
{
    std::vector<Bytes> frames;
    for (size_t start = 0; start < data.size(); start += chunk)
    {
        const size_t n = std::min (chunk, data.size() - start);
        frames.push_back (request (RFS_REQ_WRITE, index, (uint32_t) n,
                                   Bytes (data.begin() + (long) start, data.begin() + (long) (start + n)),
                                   start + n >= data.size()));
    }
    return frames;
}
} // namespace

TEST (RfsDeviceRequests, AWriteInThreeChunksLandsInTheNamedFile)
{
    ExportFile file;
    ASSERT_GE (file.h, 0);
    ScriptedRfs rfs;
    rfs.deviceWriteFile = file.h;
    const Bytes data = pattern (50000, 9);
    for (auto& f : deviceWrite (data, (uint32_t) FileHandleIndex (file.h), 20000))
        rfs.deliver (f);

    // Each chunk is answered with a busy frame, and only the chunk marked last adds the status
    // carrying the 50000 bytes written. That gives four frames, and nothing is put into the reply
    // ring.
    const auto sent = rfs.takeSent();
    ASSERT_EQ (sent.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (sent[(size_t) i], RfsBusyFrame());
    EXPECT_EQ (sent[3], RfsStatusFrame (50000, -1)); // after the third chunk only
    FileFlush (file.h);
    const std::string got = testsupport::readFile (file.path);
    EXPECT_EQ (Bytes (got.begin(), got.end()), data);
    // Nothing of it is left in the reply ring.
    EXPECT_EQ (rfs.RfsRingCount(), 0);

    // A seek: answered with its result.
    rfs.deliver (request (RFS_REQ_SEEK, (uint32_t) FileHandleIndex (file.h), 100, { 0 }));
    // A seek from the device also gets a busy frame first, then a status holding the new position.
    EXPECT_EQ (rfs.takeSent(), (std::vector<Bytes> { RfsBusyFrame(), RfsStatusFrame (100, -1) }));
}

TEST (RfsDeviceRequests, OnlyTheExportFileIsWritten)
{
    ExportFile file;
    ExportFile other;
    ASSERT_GE (file.h, 0);
    ASSERT_GE (other.h, 0);
    struct Case
    {
        const char* name;
        int allowed;
        uint32_t index;
    };
    // Each case names a file the device may not write: none is allowed, a different open file, or
    // indices with no file behind them. A write is answered with 0 bytes and a seek with -1, and
    // both files stay empty.
    const Case cases[] = {
        { "no export file named", -1, (uint32_t) FileHandleIndex (file.h) },
        { "another open file", file.h, (uint32_t) FileHandleIndex (other.h) },
        { "an index naming no file", 2999, 2999 },
        { "an index outside the table", 5000, 5000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedRfs rfs;
        rfs.deviceWriteFile = c.allowed;
        for (auto& f : deviceWrite (pattern (300, 1), c.index, 300))
            rfs.deliver (f);
        EXPECT_EQ (rfs.takeSent(), (std::vector<Bytes> { RfsBusyFrame(), RfsStatusFrame (0, -1) }));
        rfs.deliver (request (RFS_REQ_SEEK, c.index, 0, { 0 }));
        EXPECT_EQ (rfs.takeSent(), (std::vector<Bytes> { RfsBusyFrame(), RfsStatusFrame (-1, -1) }));
    }
    EXPECT_EQ (testsupport::readFile (file.path), "");
    EXPECT_EQ (testsupport::readFile (other.path), "");
}

TEST (RfsDeviceRequests, AWriteLargerThanTheGatherBufferIsRefusedWhole)
{
    ExportFile file;
    ScriptedRfs rfs;
    rfs.deviceWriteFile = file.h;
    // One byte over kRfsGatherLimit makes the whole transfer fail with -1, and none of the chunks
    // that fitted reach the file.
    const Bytes data = pattern (kRfsGatherLimit + 1, 2);
    for (auto& f : deviceWrite (data, (uint32_t) FileHandleIndex (file.h), 20480))
        rfs.deliver (f);
    const auto sent = rfs.takeSent();
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent.back(), RfsStatusFrame (-1, -1));
    EXPECT_EQ (testsupport::readFile (file.path), "");

    // The next transfer starts clean.
    const Bytes small = pattern (10, 4);
    for (auto& f : deviceWrite (small, (uint32_t) FileHandleIndex (file.h), 20480))
        rfs.deliver (f);
    EXPECT_EQ (rfs.takeSent().back(), RfsStatusFrame (10, -1));

    // A chunk whose length field claims more than its frame holds breaks the transfer.
    Bytes liar = request (RFS_REQ_WRITE, (uint32_t) FileHandleIndex (file.h), 50, Bytes (10, 1), true);
    rfs.deliver (liar);
    EXPECT_EQ (rfs.takeSent().back(), RfsStatusFrame (-1, -1));
}

TEST (RfsDeviceRequests, ADeviceRequestDoesNotDisturbAWaitingApplicationRequest)
{
    ExportFile file;
    ScriptedRfs rfs;
    rfs.deviceWriteFile = file.h;
    // The application's status is already queued when the device's request arrives.
    rfs.responder = [&] (ScriptedRfs& r, const RfsParsedFrame& p, const Bytes&)
    {
        if (p.kind != RfsFrameKind::request)
            return;
        r.deliver (RfsStatusFrame (11, 0));
        r.deliver (request (RFS_REQ_SEEK, (uint32_t) FileHandleIndex (file.h), 0, { 0 }));
    };
    rfs.RfsSendCommand (RFS_REQ_CLOSE, 0, 0, nullptr, 0, false, false);
    // The device's seek is answered on its own, and the wait still takes the application's queued
    // status, 11, as its answer.
    EXPECT_TRUE (rfs.RfsWaitStatus());
    EXPECT_EQ (rfs.result.load(), 11);
}
