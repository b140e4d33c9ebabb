// The device form of each file operation: the requests it sends (code, argument, length field,
// flags, payload), the wait it uses and how the reply becomes its result.
#include "link/device/link_flags.h"
#include "link/rfs/rfs_operations.h"

#include "support/scripted_rfs.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mirra;
using testsupport::ScriptedRfs;

namespace
{
using Bytes = std::vector<uint8_t>;

// Saves the old linkUp flag and sets it to 1 while this object lives, then puts the saved value
// back. The member initializer runs before the constructor body, so `previous` is read before the
// flag is overwritten.
struct LinkUp
{
    int previous = GetLinkFlags().linkUp.load();
    LinkUp() { GetLinkFlags().linkUp = 1; }
    ~LinkUp() { GetLinkFlags().linkUp = previous; }
};

// Each byte is seed + 31*j + j/256, cut to 8 bits. 31*j alone repeats every 256 bytes, and the
// j/256 term shifts each 256-byte run. For example, with seed 1, j=0 gives 1 and j=256 gives 2. A
// piece copied to the wrong offset therefore shows up as a mismatch.
Bytes pattern (size_t n, int seed)
{
    Bytes b (n);
    for (size_t j = 0; j < n; ++j)
        b[j] = (uint8_t) ((size_t) seed + 31 * j + j / 256);
    return b;
}

// A device with one file in memory: reads answer from it (at most `readCap` bytes a piece),
// writes gather frames per block and accept at most `acceptCap` bytes of each.
struct MemoryDevice
{
    // The device's whole file, served from `position`, which each answered read moves forward by
    // the bytes it sent.
    Bytes file;
    size_t position = 0;
    // -1 means no cap. Otherwise each read answer is cut to this many bytes, which makes the
    // device return short pieces.
    int readCap = -1;
    int acceptCap = -1;
    int failReadAt = -1; // this read request (counted from 0) answers -5
    int reads = 0;
    // Payloads of the current write block, gathered across frames until the frame marked last
    // arrives.
    Bytes block;
    // Every byte the device accepted, across all blocks, in order.
    Bytes written;

    // The responder captures `this`, so the device must outlive every request sent through `rfs`.
    // Frames other than requests are ignored.
    void attach (ScriptedRfs& rfs)
    {
        rfs.responder = [this] (ScriptedRfs& r, const RfsParsedFrame& p, const Bytes&)
        {
            if (p.kind != RfsFrameKind::request)
                return;
            if (p.code == RFS_REQ_READ)
            {
                // Post-increment compares the count before this request, so failReadAt=1 fails the
                // second read. The default -1 never matches because `reads` starts at 0.
                if (reads++ == failReadAt)
                {
                    r.deliver (RfsStatusFrame (-5, 0));
                    return;
                }
                // The answer is bounded by the requested length and by what is left of the file.
                // `position` only moves by such an n, so the subtraction cannot wrap.
                size_t n = std::min<size_t> (p.lengthField, file.size() - position);
                if (readCap >= 0)
                    n = std::min<size_t> (n, (size_t) readCap);
                // An empty answer is a status frame of 0, which the reader sees as end of file.
                if (n == 0)
                {
                    r.deliver (RfsStatusFrame (0, 0));
                    return;
                }
                // A long answer is split into data frames of 20480 bytes, and only the final one
                // is marked last. For n=0x55000 (348160), that is 17 frames.
                for (size_t s = 0; s < n; s += 20480)
                {
                    const size_t c = std::min<size_t> (20480, n - s);
                    r.deliver (RfsDataFrame (file.data() + position + s, c, s + c >= n));
                }
                position += n;
            }
            else if (p.code == RFS_REQ_WRITE)
            {
                // Each write frame only adds to the block. The single status is sent when the last
                // frame arrives, giving one status per block.
                block.insert (block.end(), p.bytes, p.bytes + p.lengthField);
                if (! p.last)
                    return;
                size_t n = block.size();
                if (acceptCap >= 0)
                    n = std::min<size_t> (n, (size_t) acceptCap);
                // Only the accepted prefix is recorded; the rest of the block is dropped. The
                // status reports that count back to the writer.
                written.insert (written.end(), block.begin(), block.begin() + (long) n);
                block.clear();
                r.deliver (RfsStatusFrame ((int32_t) n, 0));
            }
        };
    }
};

// The raw frames are kept in `keep` by the caller, so they stay alive while the parsed frames
// built from them are in use.
std::vector<RfsParsedFrame> requestsOf (ScriptedRfs& rfs, std::vector<Bytes>& keep)
{
    keep = rfs.sentOfKind (RFS_FRAME_REQUEST);
    std::vector<RfsParsedFrame> out;
    for (auto& f : keep)
        out.push_back (RfsParseFrame (f.data(), f.size()));
    return out;
}
} // namespace

// Asking for 0x55000+10 bytes sends two requests. The first asks for a full 0x55000 piece with
// largeRead set, and the second asks for the remaining 10 without it.
TEST (RfsOperations, ReadsArePiecedAt0x55000)
{
    ScriptedRfs rfs;
    MemoryDevice dev;
    dev.file = pattern (0x55000 + 10, 1);
    dev.attach (rfs);
    Bytes got (dev.file.size());
    EXPECT_EQ (RfsRead (rfs, 3, got.data(), (int) got.size()), 0x55000 + 10);
    EXPECT_EQ (got, dev.file);

    std::vector<Bytes> frames;
    const auto reqs = requestsOf (rfs, frames);
    ASSERT_EQ (reqs.size(), 2u);
    EXPECT_EQ (reqs[0].code, RFS_REQ_READ);
    EXPECT_EQ (reqs[0].argument, 3u);
    EXPECT_EQ (reqs[0].lengthField, 0x55000u);
    EXPECT_TRUE (reqs[0].largeRead);
    EXPECT_EQ (reqs[1].lengthField, 10u);
    EXPECT_FALSE (reqs[1].largeRead);
}

TEST (RfsOperations, ReadEndings)
{
    struct Case
    {
        const char* name;
        size_t fileSize;
        int readCap;
        int failReadAt;
        int count;
        int expected;
        int requests;
    };
    // With failReadAt 1, the second piece answers -5, and that replaces the 0x55000 already read
    // as the result. With readCap 1000, the first answer is shorter than asked, so no second
    // request goes out.
    const Case cases[] = {
        { "end of file inside the second piece", 0x55000 + 4, -1, -1, 0x55000 * 2, 0x55000 + 4, 2 },
        { "end of file exactly at a piece", 0x55000, -1, -1, 0x55000 * 2, 0x55000, 2 },
        { "a negative result drops the sum", 0x55000 * 2, -1, 1, 0x55000 * 2, -5, 2 },
        { "a short piece stops the read", 0x55000 * 2, 1000, -1, 0x55000 * 2, 1000, 1 },
        { "nothing to read", 0, -1, -1, 100, 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedRfs rfs;
        MemoryDevice dev;
        dev.file = pattern (c.fileSize, 2);
        dev.readCap = c.readCap;
        dev.failReadAt = c.failReadAt;
        dev.attach (rfs);
        // The buffer is pre-filled with 0xEE, so any byte the read did not write is still
        // recognisable.
        Bytes got ((size_t) c.count, 0xEE);
        EXPECT_EQ (RfsRead (rfs, 0, got.data(), c.count), c.expected);
        if (c.expected > 0)
        {
            EXPECT_EQ (Bytes (got.begin(), got.begin() + c.expected),
                       Bytes (dev.file.begin(), dev.file.begin() + c.expected));
            // Nothing after the bytes read was touched (no hole of stale bytes in between).
            EXPECT_EQ (got[(size_t) c.expected], 0xEE);
        }
        EXPECT_EQ (rfs.sentOfKind (RFS_FRAME_REQUEST).size(), (size_t) c.requests);
    }
}

TEST (RfsOperations, WritesGoInBlocksOfFramesWithOneStatusEach)
{
    struct Case
    {
        const char* name;
        int count;
        int acceptCap;
        int expected;
        std::vector<uint32_t> frames; // length fields in order
        std::vector<bool> lastFlags;
    };
    // In the zero-accepted case, 0x55000+5 bytes make a first block of 17 full frames (17 * 20480
    // = 0x55000). Its status of 0 ends the write before the 5-byte block is sent.
    const Case cases[] = {
        { "20480 + 1", 20481, -1, 20481, { 20480, 1 }, { false, true } },
        { "exactly 20480", 20480, -1, 20480, { 20480 }, { true } },
        { "0 accepted: the second block is not sent",
          0x55000 + 5,
          0,
          0,
          { 20480, 20480, 20480, 20480, 20480, 20480, 20480, 20480, 20480, 20480, 20480, 20480, 20480, 20480, 20480,
            20480, 20480 },
          { false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
            false, true } },
        { "a short block stops the write", 20481, 100, 100, { 20480, 1 }, { false, true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedRfs rfs;
        MemoryDevice dev;
        dev.acceptCap = c.acceptCap;
        dev.attach (rfs);
        const Bytes data = pattern ((size_t) c.count, 3);
        EXPECT_EQ (RfsFileWrite (rfs, 7, data.data(), c.count), c.expected);
        EXPECT_EQ (dev.written, Bytes (data.begin(), data.begin() + c.expected));
        std::vector<Bytes> frames;
        const auto reqs = requestsOf (rfs, frames);
        ASSERT_EQ (reqs.size(), c.frames.size());
        for (size_t i = 0; i < reqs.size(); ++i)
        {
            EXPECT_EQ (reqs[i].code, RFS_REQ_WRITE);
            EXPECT_EQ (reqs[i].argument, 7u);
            EXPECT_EQ (reqs[i].lengthField, c.frames[i]) << i;
            EXPECT_EQ (reqs[i].last, c.lastFlags[i]) << i;
        }
    }
    // A whole block in two: 0x55000 + 1 bytes are two blocks, the first of 17 frames.
    ScriptedRfs rfs;
    MemoryDevice dev;
    dev.attach (rfs);
    const Bytes data = pattern (0x55000 + 1, 4);
    EXPECT_EQ (RfsFileWrite (rfs, 0, data.data(), (int) data.size()), (int) data.size());
    EXPECT_EQ (dev.written, data);
    // 17 frames for the first block plus 1 for the single remaining byte gives 18 requests.
    EXPECT_EQ (rfs.sentOfKind (RFS_FRAME_REQUEST).size(), 18u);
}

TEST (RfsOperations, Seek)
{
    struct Case
    {
        int whence;
        int32_t offset;
        int32_t answer;
        int64_t expected;
    };
    // For whence 0 and 2, the answer is the result. For whence 1 with offset 10, an answer of 10
    // reads as 0 and an answer of 11 as -1. An answer of -1 stays -1.
    const Case cases[] = {
        { 2, -128, 5000, 5000 }, { 0, 64, 64, 64 }, { 1, 10, 10, 0 }, { 1, 10, 11, -1 }, { 0, 5, -1, -1 },
    };
    for (const auto& c : cases)
    {
        ScriptedRfs rfs;
        rfs.responder = [&] (ScriptedRfs& r, const RfsParsedFrame& p, const Bytes&)
        {
            if (p.kind == RfsFrameKind::request)
                r.deliver (RfsStatusFrame (c.answer, 0));
        };
        EXPECT_EQ (RfsSeek (rfs, 4, c.offset, c.whence), c.expected);
        std::vector<Bytes> frames;
        const auto reqs = requestsOf (rfs, frames);
        ASSERT_EQ (reqs.size(), 1u);
        EXPECT_EQ (reqs[0].code, RFS_REQ_SEEK);
        // The whence value travels as the only payload byte, separate from the offset.
        EXPECT_EQ ((int32_t) reqs[0].lengthField, c.offset); // two's complement in the length field
        ASSERT_EQ (reqs[0].count, 1u);
        EXPECT_EQ (reqs[0].bytes[0], c.whence);
    }
}

TEST (RfsOperations, StatAndListingRecords)
{
    ScriptedRfs rfs;
    std::vector<Bytes> answers;
    rfs.responder = [&] (ScriptedRfs& r, const RfsParsedFrame& p, const Bytes&)
    {
        if (p.kind != RfsFrameKind::request || answers.empty())
            return;
        r.deliver (answers.front());
        answers.erase (answers.begin());
    };
    // The record has 32 bytes: mode in bytes 0..3 and size in bytes 4..7, copied in host byte
    // order.
    auto statRecord = [] (uint32_t mode, uint32_t size)
    {
        Bytes rec (32, 0);
        std::memcpy (rec.data(), &mode, 4);
        std::memcpy (rec.data() + 4, &size, 4);
        return RfsDataFrame (rec.data(), rec.size(), true);
    };

    FileStatRecord st;
    answers = { statRecord (0x41ED, 0) };
    EXPECT_TRUE (RfsStatPath (rfs, "/MIRRAREMOTE//A", st));
    // One mode value maps to kFileModeFolder and the other to 0, which shows the record's raw mode
    // is not passed through as it stands.
    EXPECT_EQ (st.mode, kFileModeFolder);
    answers = { statRecord (0x81A4, 123456) };
    EXPECT_TRUE (RfsStatPath (rfs, "/MIRRAREMOTE//B", st));
    EXPECT_EQ (st.mode, 0u);
    EXPECT_EQ (st.size, 123456u);
    // Not found: the record stays as it was.
    answers = { RfsStatusFrame (-1, 0) };
    EXPECT_FALSE (RfsStatPath (rfs, "/MIRRAREMOTE//C", st));
    EXPECT_EQ (st.size, 123456u);
    // A record longer than the 32-byte area is refused.
    answers = { RfsDataFrame (Bytes (40, 0).data(), 40, true) };
    EXPECT_FALSE (RfsStatPath (rfs, "/MIRRAREMOTE//D", st));
    rfs.takeSent();

    // Find-first: the path without its NUL; 0, a negative result or a time-out is no listing.
    for (const Bytes& a : { RfsStatusFrame (0, 0), RfsStatusFrame (-1, 0), Bytes {} })
    {
        // An empty entry queues no answer, so the request times out.
        answers = a.empty() ? std::vector<Bytes> {} : std::vector<Bytes> { a };
        EXPECT_EQ (RfsFindFirst (rfs, "/MIRRAREMOTE//X"), nullptr);
    }
    std::vector<Bytes> frames;
    auto reqs = requestsOf (rfs, frames);
    ASSERT_FALSE (reqs.empty());
    EXPECT_EQ (reqs[0].code, RFS_REQ_FIND_FIRST);
    // 15 is the byte length of "/MIRRAREMOTE//X"; the NUL is not counted.
    EXPECT_EQ (reqs[0].lengthField, 15u);
    EXPECT_EQ (std::string ((const char*) reqs[0].bytes, reqs[0].count), "/MIRRAREMOTE//X");
    rfs.takeSent();

    auto listed = [] (const std::string& name)
    {
        // A listing record has 6 leading bytes, then the name, then its NUL.
        Bytes rec (6, 0);
        rec.insert (rec.end(), name.begin(), name.end());
        rec.push_back (0);
        return RfsDataFrame (rec.data(), rec.size(), true);
    };
    // The 6-byte prefix leaves 264 - 6 = 258 name bytes, which is the name expected from the
    // second find-next.
    Bytes unterminated (264, 'n'); // a name that fills the record without its NUL
    // Status 9 answers find-first and becomes the handle. The data frames answer find-next
    // requests in order. The first status 0 ends the listing and the second answers find-close.
    answers = { RfsStatusFrame (9, 0), listed ("SMPL"),
                listed (".."),         listed ("a/b"),
                listed ("..\\x"),      RfsDataFrame (unterminated.data(), unterminated.size(), true),
                RfsStatusFrame (0, 0), RfsStatusFrame (0, 0) };
    RfsFindEntry* e = RfsFindFirst (rfs, "/MIRRAREMOTE//Y");
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->findHandle, 9u);
    std::string name;
    EXPECT_EQ (RfsFindNext (rfs, e, name), 1);
    EXPECT_EQ (name, "SMPL");
    EXPECT_EQ (RfsFindNext (rfs, e, name), 1); // "..", "a/b" and "..\x" are passed over
    EXPECT_EQ (name, std::string (258, 'n'));
    EXPECT_EQ (RfsFindNext (rfs, e, name), 0);
    EXPECT_EQ (RfsFindClose (rfs, e), 0);
    reqs = requestsOf (rfs, frames);
    EXPECT_EQ (reqs.back().code, RFS_REQ_FIND_CLOSE);
    EXPECT_EQ (reqs.back().argument, 9u);
}

TEST (RfsOperations, PathRequestsCarryTheUtf8Length)
{
    ScriptedRfs rfs;
    rfs.responder = [] (ScriptedRfs& r, const RfsParsedFrame& p, const Bytes&)
    {
        if (p.kind == RfsFrameKind::request)
            r.deliver (RfsStatusFrame (0, 0));
    };
    // The length field and payload are the path's byte length plus its NUL, so "è" counts as two.
    const std::string path = "/MIRRAREMOTE//QUORIN\\Caff\xC3\xA8"; // "è" is two bytes
    EXPECT_EQ (RfsMakeDir (rfs, path.c_str()), 0);
    EXPECT_EQ (RfsRemoveDir (rfs, path.c_str()), 0);
    EXPECT_EQ (RfsRemove (rfs, path.c_str()), 0);
    std::vector<Bytes> frames;
    const auto reqs = requestsOf (rfs, frames);
    ASSERT_EQ (reqs.size(), 3u);
    const uint8_t codes[] = { RFS_REQ_MKDIR, RFS_REQ_RMDIR, RFS_REQ_REMOVE };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (reqs[i].code, codes[i]);
        EXPECT_EQ (reqs[i].lengthField, path.size() + 1);
        EXPECT_EQ (reqs[i].count, path.size() + 1);
        EXPECT_EQ (std::string ((const char*) reqs[i].bytes), path);
    }
}

TEST (RfsOperations, RenameFieldsAndTheirLimit)
{
    ScriptedRfs rfs;
    rfs.responder = [] (ScriptedRfs& r, const RfsParsedFrame& p, const Bytes&)
    {
        if (p.kind == RfsFrameKind::request)
            r.deliver (RfsStatusFrame (0, 0));
    };
    // The payload is two 200-byte fields: the first name at offset 0 and the second at offset 200.
    // A 199-byte name ends with its NUL at byte 199.
    const std::string a = "/MIRRAREMOTE//" + std::string (185, 'a'); // 199 characters: fits
    const std::string b = "/MIRRAREMOTE//b";
    EXPECT_EQ (RfsRename (rfs, a.c_str(), b.c_str()), 0);
    std::vector<Bytes> frames;
    auto reqs = requestsOf (rfs, frames);
    ASSERT_EQ (reqs.size(), 1u);
    EXPECT_EQ (reqs[0].code, RFS_REQ_RENAME);
    EXPECT_EQ (reqs[0].lengthField, 400u);
    ASSERT_EQ (reqs[0].count, 400u);
    EXPECT_EQ (std::string ((const char*) reqs[0].bytes), a);
    EXPECT_EQ (std::string ((const char*) reqs[0].bytes + 200), b);
    EXPECT_EQ (reqs[0].bytes[199], 0);

    // 250 characters would be cut into another name: refused, nothing sent.
    rfs.takeSent();
    // 14 + 236 = 250 bytes is longer than the 199 a field holds, so both orders are refused before
    // anything is sent.
    const std::string longer = "/MIRRAREMOTE//" + std::string (236, 'a');
    EXPECT_EQ (RfsRename (rfs, longer.c_str(), b.c_str()), -1);
    EXPECT_EQ (RfsRename (rfs, b.c_str(), longer.c_str()), -1);
    EXPECT_TRUE (rfs.takeSent().empty());
}

TEST (RfsOperations, OpenNeedsTheLinkAndSpaceQueriesUseTheLongWait)
{
    ScriptedRfs rfs;
    {
        // The flag is forced to 0 so RfsOpen fails without sending, then the old value is put
        // back.
        const int previous = GetLinkFlags().linkUp.exchange (0);
        EXPECT_EQ (RfsOpen (rfs, "/MIRRAREMOTE//f", 0), -1);
        EXPECT_TRUE (rfs.takeSent().empty());
        GetLinkFlags().linkUp = previous;
    }
    {
        LinkUp up;
        rfs.responder = [] (ScriptedRfs& r, const RfsParsedFrame& p, const Bytes&)
        {
            if (p.kind == RfsFrameKind::request)
                r.deliver (RfsStatusFrame (p.argument == 0x601 ? 4 : -2, 0));
        };
        EXPECT_EQ (RfsOpen (rfs, "/MIRRAREMOTE//f", 0x601), 4);
        EXPECT_EQ (RfsOpen (rfs, "/MIRRAREMOTE//f", 3), -2); // flags travel unchanged
        std::vector<Bytes> frames;
        const auto reqs = requestsOf (rfs, frames);
        ASSERT_EQ (reqs.size(), 2u);
        EXPECT_EQ (reqs[0].argument, 0x601u);
        EXPECT_EQ (reqs[1].argument, 3u);
        // 16 is "/MIRRAREMOTE//f" (15 bytes) plus its NUL.
        EXPECT_EQ (reqs[0].lengthField, 16u);
    }
    // A silent device: free space and folder size wait 25000 polls and read -1.
    rfs.responder = nullptr;
    // With no responder nothing answers, so `polls` counts how long each query waits before giving
    // up.
    rfs.polls = 0;
    EXPECT_EQ (RfsFreeSpaceKB (rfs, "/MIRRAREMOTE//"), -1);
    EXPECT_EQ (rfs.polls, kRfsBudgetLong);
    rfs.polls = 0;
    EXPECT_EQ (RfsFolderSizeKB (rfs, "/MIRRAREMOTE//"), -1);
    EXPECT_EQ (rfs.polls, kRfsBudgetLong);
}
