// Pages taken from the system at once: a block for long use is whole, aligned to a huge page when
// asked, already made (every page reads as zeros and holds what is written), and nothing when
// nothing was asked for.
#include "platform/page_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace mirra;

TEST (PageMemory, ABlockIsWholeMadeAndAlignedWhereAsked)
{
    const size_t page = PageMemory::pageSize();
    struct Case
    {
        size_t bytes;
        bool huge;
        size_t size;
    };
    const Case cases[] = {
        { 3 * page + 1, false, 4 * page },
        { PageMemory::kHugePageBytes, true, PageMemory::kHugePageBytes },
        { PageMemory::kHugePageBytes + 1, true, 2 * PageMemory::kHugePageBytes },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        PageMemory memory (c.bytes, c.huge);
        ASSERT_NE (memory.data(), nullptr);
        EXPECT_EQ (memory.size(), c.size);
        const auto address = reinterpret_cast<uintptr_t> (memory.data());
        EXPECT_EQ (address % (c.huge ? PageMemory::kHugePageBytes : page), 0u);
        for (size_t at = 0; at < memory.size(); at += page)
            ASSERT_EQ (memory.data()[at], 0) << at;
        std::memset (memory.data(), 0x5a, memory.size());
        EXPECT_EQ (memory.data()[memory.size() - 1], 0x5a);
    }
}

TEST (PageMemory, NothingAskedForHoldsNothing)
{
    PageMemory memory (0, true);
    EXPECT_EQ (memory.data(), nullptr);
    EXPECT_EQ (memory.size(), 0u);
}
