#include "platform/page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace mirra
{

size_t PageMemory::pageSize() noexcept
{
    static const size_t size = (size_t) sysconf (_SC_PAGESIZE);
    return size;
}

PageMemory::PageMemory (size_t bytes, bool huge) noexcept
{
    const size_t page = pageSize();
    const size_t unit = huge ? kHugePageBytes : page;
    const size_t rounded = (bytes + unit - 1) / unit * unit;
    if (rounded == 0)
        return;
    // Room to align the block to a huge page; the slack on either side goes back at once.
    const size_t slack = huge ? kHugePageBytes : 0;
    void* mapped = mmap (nullptr, rounded + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return;
    auto* start = static_cast<uint8_t*> (mapped);
    auto* aligned = reinterpret_cast<uint8_t*> ((reinterpret_cast<uintptr_t> (start) + unit - 1) / unit * unit);
    if (aligned > start)
        munmap (start, (size_t) (aligned - start));
    const size_t tail = (size_t) (start + rounded + slack - (aligned + rounded));
    if (tail > 0)
        munmap (aligned + rounded, tail);
    base = aligned;
    length = rounded;
    if (huge)
        madvise (base, length, MADV_HUGEPAGE);
    // Every page made now (a huge page at its first write where the system offers one).
    for (size_t at = 0; at < length; at += page)
        base[at] = 0;
}

PageMemory::~PageMemory()
{
    if (base != nullptr)
        munmap (base, length);
}

} // namespace mirra
