// Stream slots: allocation and the first fill.
#include "support/pad_data_fixture.h"

#include <cstring>

using namespace mirra;

using namespace fixtures;

class PadStreamTest : public PadDataTest
{
};

TEST_F (PadStreamTest, PrimeSizes)
{
    const uint32_t half = kPadStreamHalfBytes;
    const Bytes file = SampleBytes (2, 3 * half + 4000);
    WriteSample (20, file);
    ASSERT_TRUE (PadInfoProbe (20));

    struct Case
    {
        int32_t start;
        uint32_t length;
        int32_t filled;
        uint64_t remaining;
    };
    const Case cases[] = {
        { 512, half, (int32_t) half, 0 },
        { 512, half + 1, (int32_t) half + 1, 0 },
        { 516, 3 * half + 40, (int32_t) half + 40, 2 * half },
        { 600, 2 * half, (int32_t) half, half },
        { 512, 100, 100, 0 },
    };
    for (const auto& c : cases)
    {
        PadStreamSlot* slot = PadStreamFindOrAlloc (20);
        ASSERT_NE (slot, nullptr);
        slot->primed = 0;
        PadInfoSetRegion (20, c.start, c.start + (int32_t) c.length, c.start);
        PadStreamPrime (slot);
        EXPECT_EQ (slot->primed, 1) << c.length;
        EXPECT_EQ (slot->filled, c.filled) << c.length;
        EXPECT_EQ (slot->remaining, c.remaining) << c.length;
        EXPECT_EQ (slot->nextPos, (uint64_t) (c.start + c.filled)) << c.length;
        EXPECT_EQ (slot->consumed, 0u);
        EXPECT_EQ (std::memcmp (slot->buffer, file.data() + c.start, (size_t) c.filled), 0) << c.length;
    }

    // A primed slot is left as it is; a region past the file's end leaves it unprimed.
    PadStreamSlot* slot = PadStreamFindOrAlloc (20);
    PadInfoSetRegion (20, 512, 1000, 512);
    PadStreamPrime (slot);
    EXPECT_EQ (slot->filled, 100);
    slot->primed = 0;
    PadInfoSetRegion (20, (int32_t) file.size() - 1000, (int32_t) file.size() + 10, 512);
    PadStreamPrime (slot);
    EXPECT_EQ (slot->primed, 0);
    EXPECT_EQ (slot->filled, 0);
}

TEST_F (PadStreamTest, SlotsPerPad)
{
    std::vector<PadStreamSlot*> slots;
    for (int pad = 0; pad < kPadCount; ++pad)
    {
        slots.push_back (PadStreamFindOrAlloc (pad));
        ASSERT_NE (slots.back(), nullptr);
        EXPECT_EQ (slots.back()->pad, pad);
    }
    // Every slot has its own buffer; a pad that holds a slot gets the same one again.
    for (int pad = 1; pad < kPadCount; ++pad)
        EXPECT_NE (slots[(size_t) pad]->buffer, slots[(size_t) pad - 1]->buffer);
    EXPECT_EQ (PadStreamFindOrAlloc (77), slots[77]);
    EXPECT_EQ (PadStreamFindOrAlloc (kPadCount), nullptr);

    // Device mode keeps the slots; offline a freed slot goes to the next pad that asks.
    GetLinkFlags().connected = 1;
    GetLinkFlags().remoteMode = 1;
    PadStreamFree (77);
    EXPECT_EQ (PadStreamFind (77), slots[77]);
    GetLinkFlags().connected = 0;
    PadStreamFree (77);
    EXPECT_EQ (PadStreamFind (77), nullptr);
    EXPECT_EQ (PadStreamFindOrAlloc (77), slots[77]);
}
