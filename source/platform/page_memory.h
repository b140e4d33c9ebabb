#pragma once

// Anonymous memory in whole pages, taken from the system and given back to it whole: a block made
// for long use is made at once (every page written when it is made, as one huge page where the
// system offers them), so that using it later changes no page table, and goes back to the system
// when it is destroyed (the C library's heap keeps blocks freed into it, so freeing there lowers no
// process's resident memory).
//
// Why at once: a page made while another thread of the process reads memory costs that thread
// too (the page tables it walks change; under some hypervisors every such change is paid by every
// thread that runs), so the pages an audio thread reads must be made before it plays, or while
// nothing plays.

#include <cstddef>
#include <cstdint>

namespace mirra
{

class PageMemory
{
public:
    static constexpr size_t kHugePageBytes = size_t (2) << 20;

    // `bytes` (rounded up to whole pages; aligned to kHugePageBytes and offered to the system's huge
    // pages when `huge`), every page made now. data() is nullptr when the system refused.
    PageMemory (size_t bytes, bool huge) noexcept;
    ~PageMemory();

    uint8_t* data() const noexcept { return base; }
    size_t size() const noexcept { return length; }
    static size_t pageSize() noexcept;

    PageMemory (const PageMemory&) = delete;
    PageMemory& operator= (const PageMemory&) = delete;

private:
    uint8_t* base = nullptr;
    size_t length = 0;
};

} // namespace mirra
