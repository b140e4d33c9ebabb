// IpcMsg payloads: short and long storage, sharing, release, the empty block, aliasing.
#include "link/ipc/ipc_message.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace mirra;

namespace
{
// Byte i is seed + 7i, wrapping at 256; for example seed 1 gives 1, 8, 15, 22 and so on.
// Neighbouring bytes differ, so a payload read from the wrong offset fails the comparison.
std::vector<uint8_t> pattern (uint32_t n, uint8_t seed = 1)
{
    std::vector<uint8_t> v (n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = (uint8_t) (seed + i * 7);
    return v;
}

std::vector<uint8_t> payloadOf (const IpcMsg& m)
{
    return std::vector<uint8_t> (m.GetData(), m.GetData() + m.GetLength());
}

uint32_t refCountOf (const IpcMsg& m)
{
    // The count is read while holding MessageLock().
    const std::lock_guard<std::mutex> guard (MessageLock());
    return m.block()->refCount;
}

// Any n above 7 gives a long message with a block of its own, while n of 7 or less would stay
// inline despite the name.
IpcMsg longMessage (uint32_t n, uint8_t seed = 1)
{
    IpcMsg m;
    m.InitShort();
    const auto bytes = pattern (n, seed);
    m.SetData (bytes.data(), n);
    return m;
}

// type and length are the expected results; with a code, the code byte counts toward length.
struct StoreCase
{
    const char* name;
    bool withCode;
    uint32_t dataBytes;
    uint8_t type;
    uint32_t length;
};
} // namespace

TEST (IpcMsg, IsSixteenBytesAndStartsEmpty)
{
    static_assert (sizeof (IpcMsg) == 16);
    IpcMsg m;
    // A default-constructed message has type 0 and length 0; InitShort then gives type 0x12, zero
    // header bytes and inline storage.
    EXPECT_EQ (m.type(), 0);
    EXPECT_EQ (m.GetLength(), 0u);
    m.InitShort();
    EXPECT_EQ (m.type(), 0x12);
    EXPECT_EQ (m.source(), 0);
    EXPECT_EQ (m.destination(), 0);
    EXPECT_EQ (m.channel(), 0);
    EXPECT_EQ (m.GetLength(), 0u);
    EXPECT_FALSE (m.IsLong());
}

TEST (IpcMsg, StoresInlineUpToSevenBytesAndLongBeyond)
{
    // The boundary is 7 inline bytes. A code byte counts toward it, so code + 6 makes 7 bytes and
    // stays inline, while code + 7 makes 8 and goes to a block.
    const StoreCase cases[] = {
        { "data 0", false, 0, 0x12, 0 },  { "data 1", false, 1, 0x12, 1 },       { "data 7", false, 7, 0x12, 7 },
        { "data 8", false, 8, 0x13, 8 },  { "data 600", false, 600, 0x13, 600 }, { "code only", true, 0, 0x12, 1 },
        { "code + 6", true, 6, 0x12, 7 }, { "code + 7", true, 7, 0x13, 8 },      { "code + 40", true, 40, 0x13, 41 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto baseline = LiveBlockCount();
        {
            IpcMsg m;
            m.InitShort();
            m.channel() = 5;
            m.source() = 0x60;
            m.destination() = 0xE0;
            const auto data = pattern (c.dataBytes, 0x21);
            std::vector<uint8_t> expected;
            if (c.withCode)
            {
                m.SetCodeAndData (0x9A, data.data(), c.dataBytes);
                expected.push_back (0x9A);
            }
            else
            {
                m.SetData (data.data(), c.dataBytes);
            }
            expected.insert (expected.end(), data.begin(), data.end());

            EXPECT_EQ (m.type(), c.type);
            EXPECT_EQ (m.GetLength(), c.length);
            EXPECT_EQ (payloadOf (m), expected);
            EXPECT_EQ (m.source(), 0x60); // header bytes 1..3 are kept
            EXPECT_EQ (m.destination(), 0xE0);
            EXPECT_EQ (m.channel(), 5);
            if (c.type == 0x12)
            {
                // A short message keeps its length in byte 11 and its payload inline from byte 4,
                // with no block allocated.
                EXPECT_EQ (m.raw()[11], c.length);
                EXPECT_EQ (m.GetData(), m.raw() + 4);
                EXPECT_EQ (LiveBlockCount(), baseline);
            }
            else
            {
                EXPECT_EQ (m.block()->length, c.length);
                EXPECT_EQ (refCountOf (m), 1u);
                EXPECT_EQ (LiveBlockCount(), baseline + 1);
            }
        }
        EXPECT_EQ (LiveBlockCount(), baseline);
    }
}

TEST (IpcMsg, CopiesShareOneBlockAndTheLastReleaseFreesIt)
{
    const auto baseline = LiveBlockCount();
    {
        IpcMsg a = longMessage (20);
        IpcMsg b (a);
        IpcMsg c;
        c = b;
        EXPECT_EQ (a.block(), b.block());
        EXPECT_EQ (a.block(), c.block());
        // One block shared by three messages has a count of 3; each release drops one share, and
        // only the last one frees the block.
        EXPECT_EQ (refCountOf (a), 3u);
        EXPECT_EQ (LiveBlockCount(), baseline + 1);

        a.ReleaseBlock();
        // After a release the message points at the shared empty block, which is why releasing c a
        // second time changes nothing.
        EXPECT_EQ (a.block(), IpcEmptyBlock());
        EXPECT_EQ (refCountOf (b), 2u);
        b.ReleaseBlock();
        EXPECT_EQ (LiveBlockCount(), baseline + 1);
        EXPECT_EQ (payloadOf (c), pattern (20));
        c.ReleaseBlock();
        EXPECT_EQ (LiveBlockCount(), baseline);
        c.ReleaseBlock(); // already released: nothing
        EXPECT_EQ (LiveBlockCount(), baseline);
    }
    EXPECT_EQ (LiveBlockCount(), baseline);
}

TEST (IpcMsg, ShortDataOnASharedLongMessageLeavesTheOtherCopyIntact)
{
    const auto baseline = LiveBlockCount();
    IpcMsg a = longMessage (12);
    IpcMsg b = a;
    const uint8_t three[] = { 1, 2, 3 };
    // Setting 3 bytes on a shared long message drops a's share instead of writing into the block,
    // so b keeps its 12 bytes and becomes the block's only holder.
    a.SetData (three, 3);
    EXPECT_EQ (a.type() & 1, 0);
    EXPECT_EQ (payloadOf (a), std::vector<uint8_t> ({ 1, 2, 3 }));
    EXPECT_EQ (payloadOf (b), pattern (12));
    EXPECT_EQ (refCountOf (b), 1u);
    EXPECT_EQ (LiveBlockCount(), baseline + 1);
    // One code byte with no data fits inline, so b gives up the block it held alone and the block
    // is freed.
    b.SetCodeAndData (7, nullptr, 0);
    EXPECT_EQ (LiveBlockCount(), baseline);
}

TEST (IpcMsg, AssigningShortOverLongAndLongOverShort)
{
    const auto baseline = LiveBlockCount();
    IpcMsg shortMsg;
    shortMsg.InitShort();
    const uint8_t two[] = { 0xAA, 0xBB };
    shortMsg.SetData (two, 2);
    {
        IpcMsg m = longMessage (30);
        // Assigning a short message over a long one releases the long block; assigning a long
        // message over a short one shares l's block.
        m = shortMsg;
        EXPECT_FALSE (m.IsLong());
        EXPECT_EQ (payloadOf (m), std::vector<uint8_t> ({ 0xAA, 0xBB }));
        EXPECT_EQ (LiveBlockCount(), baseline);

        IpcMsg l = longMessage (9);
        m = l;
        EXPECT_EQ (m.block(), l.block());
    }
    EXPECT_EQ (LiveBlockCount(), baseline);
}

TEST (IpcMsg, SelfAssignmentAndSharingTheSameBlockKeepThePayload)
{
    const auto baseline = LiveBlockCount();
    {
        IpcMsg m = longMessage (16);
        IpcMsg& alias = m;
        m = alias;
        EXPECT_EQ (payloadOf (m), pattern (16));
        EXPECT_EQ (refCountOf (m), 1u);

        IpcMsg copy = m;
        // Assigning a copy that already shares the block must neither add a share nor release one,
        // so the count stays at 2 and the block stays alive.
        m = copy; // both already hold the same block
        EXPECT_EQ (refCountOf (m), 2u);
        EXPECT_EQ (payloadOf (m), pattern (16));
    }
    EXPECT_EQ (LiveBlockCount(), baseline);
}

TEST (IpcMsg, SetDataFromItsOwnPayloadIsSafe)
{
    const auto baseline = LiveBlockCount();
    {
        IpcMsg m = longMessage (40);
        const auto before = payloadOf (m);

        // Each call reads from the message's own payload. Traced against before: bytes [2,32),
        // then [3,8), then [4,8), and finally 0x55 followed by before[4..7].
        m.SetData (m.GetData() + 2, 30); // long to long
        EXPECT_EQ (payloadOf (m), std::vector<uint8_t> (before.begin() + 2, before.begin() + 32));

        m.SetData (m.GetData() + 1, 5); // long to short
        EXPECT_EQ (payloadOf (m), std::vector<uint8_t> (before.begin() + 3, before.begin() + 8));

        m.SetData (m.GetData() + 1, 4); // short to short, overlapping
        EXPECT_EQ (payloadOf (m), std::vector<uint8_t> (before.begin() + 4, before.begin() + 8));

        m.SetCodeAndData (0x55, m.GetData(), 4);
        EXPECT_EQ (payloadOf (m), std::vector<uint8_t> ({ 0x55, before[4], before[5], before[6], before[7] }));
    }
    EXPECT_EQ (LiveBlockCount(), baseline);
}

TEST (IpcMsg, EmptyBlockIsNeverCountedChangedOrFreed)
{
    const auto baseline = LiveBlockCount();
    auto* empty = IpcEmptyBlock();
    // The empty block is marked by an all-ones count, a length of 1 and a single 0 byte; copies,
    // AddRef and ReleaseBlock must all leave these as they are.
    EXPECT_EQ (empty->refCount, 0xFFFFFFFFu);
    EXPECT_EQ (empty->length, 1u);
    EXPECT_EQ (empty->data()[0], 0);
    {
        IpcMsg m;
        m.InitLong();
        EXPECT_TRUE (m.IsLong());
        EXPECT_EQ (m.type(), 0x13);
        EXPECT_EQ (m.block(), empty);
        EXPECT_EQ (m.GetLength(), 1u); // a long message without payload reports one 0 byte
        EXPECT_EQ (m.GetData()[0], 0);

        IpcMsg copy = m;
        copy.AddRef();
        m.ReleaseBlock();
        copy.ReleaseBlock();
        EXPECT_EQ (copy.block(), empty);
    }
    EXPECT_EQ (empty->refCount, 0xFFFFFFFFu);
    EXPECT_EQ (empty->length, 1u);
    EXPECT_EQ (LiveBlockCount(), baseline);
}

TEST (IpcMsg, AllocAndResizeBlock)
{
    const auto baseline = LiveBlockCount();
    {
        IpcMsg m;
        m.InitLong();
        auto* b = m.AllocBlock (100);
        EXPECT_EQ (b->length, 100u);
        EXPECT_EQ (b->refCount, 1u);
        // Once a message holds a block, AllocBlock returns that block and ignores the new size.
        EXPECT_EQ (m.AllocBlock (5), b); // holds a block already: unchanged
        EXPECT_EQ (LiveBlockCount(), baseline + 1);

        IpcMsg keep = m;
        // Resizing a block that keep also holds gives m a new block of 10 bytes while keep retains
        // the original, which makes two live blocks.
        auto* r = m.ResizeBlock (10);
        EXPECT_EQ (r->length, 10u);
        EXPECT_EQ (m.GetLength(), 10u);
        EXPECT_EQ (keep.block(), b);
        EXPECT_EQ (LiveBlockCount(), baseline + 2);

        IpcMsg s;
        s.InitShort();
        s.AllocBlock (12); // a short message turns long
        EXPECT_TRUE (s.IsLong());
        EXPECT_EQ (s.GetLength(), 12u);
    }
    EXPECT_EQ (LiveBlockCount(), baseline);
}

TEST (IpcMsg, SetTypeKeepsTheStorageConsistent)
{
    const auto baseline = LiveBlockCount();
    IpcMsg m;
    m.InitShort();
    const uint8_t bytes[] = { 1, 2, 3, 4, 5, 6, 7 };
    m.SetData (bytes, 7);
    // Switching to 0x13 with inline bytes present gives the empty block instead of treating those
    // bytes as a block pointer.
    m.SetType (0x13); // inline bytes are not taken for a block reference
    EXPECT_EQ (m.block(), IpcEmptyBlock());
    m.SetData (pattern (50).data(), 50);
    EXPECT_EQ (LiveBlockCount(), baseline + 1);
    // Switching a long message back to 0x12 releases its block and leaves a length of 0.
    m.SetType (0x12);
    EXPECT_EQ (m.GetLength(), 0u);
    EXPECT_EQ (LiveBlockCount(), baseline);
}

// Many threads copy and drop one shared message at once: no block leaks or is freed twice.
TEST (IpcMsg, ConcurrentCopiesAndReleasesBalance)
{
    const auto baseline = LiveBlockCount();
    {
        // Six threads each run 3000 rounds. In each round a copy is taken, assigned on, and then
        // assigned over a private block, which frees that block. When all threads are done, shared
        // must again be the block's only holder, with only that one block live.
        const IpcMsg shared = longMessage (64, 3);
        std::vector<std::thread> threads;
        std::atomic<int> mismatches { 0 };
        for (int t = 0; t < 6; ++t)
            threads.emplace_back (
                [&]
                {
                    for (int i = 0; i < 3000; ++i)
                    {
                        IpcMsg a (shared);
                        IpcMsg b;
                        b = a;
                        if (b.GetData()[63] != shared.GetData()[63])
                            ++mismatches;
                        IpcMsg c = longMessage (9, (uint8_t) i); // a private block of its own
                        c = b;
                        a.ReleaseBlock();
                    }
                });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ (mismatches.load(), 0);
        EXPECT_EQ (refCountOf (shared), 1u);
        EXPECT_EQ (LiveBlockCount(), baseline + 1);
    }
    EXPECT_EQ (LiveBlockCount(), baseline);
}

TEST (IpcPayloadBuf, OwnsItsBytes)
{
    IpcPayloadBuf buf;
    // A default buffer has capacity 32 and length 0, while a sized one has the capacity asked for;
    // each test writes to the last index so the whole capacity is touched.
    EXPECT_EQ (buf.capacity, 32u);
    EXPECT_EQ (buf.length, 0u);
    ASSERT_NE (buf.data, nullptr);
    buf.data[31] = 0x7F;
    IpcPayloadBuf big (300);
    big.data[299] = 1;
    EXPECT_EQ (big.capacity, 300u);
}
