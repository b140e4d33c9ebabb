#include "processor/capture/diagnostic_lines.h"

#include <cstdio>
#include <cstring>

namespace mirra
{

// A bounded queue of many writers and one reader: each slot carries a sequence number that says
// whether it is free for the writer of position p (p), or holds the line for the reader of
// position p (p + 1); a writer claims its position with one compare-and-swap.

DiagnosticLines::DiagnosticLines (std::function<void (const char*)> printer) : print (std::move (printer))
{
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i].sequence.store (i, std::memory_order_relaxed);
    if (! print)
        print = [] (const char* line)
        {
            std::fputs (line, stdout);
            std::fflush (stdout);
        };
}

DiagnosticLines::~DiagnosticLines()
{
    cancelPendingUpdate();
    printQueued();
}

void DiagnosticLines::add (const char* line) noexcept
{
    if (! push (line))
        droppedLines.fetch_add (1, std::memory_order_relaxed);
    triggerAsyncUpdate();
}

bool DiagnosticLines::push (const char* line) noexcept
{
    uint64_t position = enqueuePosition.load (std::memory_order_relaxed);
    for (;;)
    {
        Slot& slot = slots[position % kSlots];
        const uint64_t sequence = slot.sequence.load (std::memory_order_acquire);
        const auto difference = (int64_t) (sequence - position);
        if (difference == 0)
        {
            if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                std::strncpy (slot.text, line, kLineBytes - 1);
                slot.text[kLineBytes - 1] = 0;
                slot.sequence.store (position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
            return false; // full
        else
            position = enqueuePosition.load (std::memory_order_relaxed);
    }
}

bool DiagnosticLines::pop (char* out) noexcept
{
    const uint64_t position = dequeuePosition.load (std::memory_order_relaxed);
    Slot& slot = slots[position % kSlots];
    if (slot.sequence.load (std::memory_order_acquire) != position + 1)
        return false; // empty, or the line is still being written
    std::memcpy (out, slot.text, kLineBytes);
    slot.sequence.store (position + kSlots, std::memory_order_release);
    dequeuePosition.store (position + 1, std::memory_order_relaxed);
    return true;
}

void DiagnosticLines::printQueued()
{
    char line[kLineBytes];
    while (pop (line))
        print (line);
    const int64_t dropped = droppedLines.load (std::memory_order_relaxed);
    if (dropped != droppedPrinted)
    {
        char note[64];
        std::snprintf (note, sizeof note, "\n(%lld diagnostic lines dropped)", (long long) (dropped - droppedPrinted));
        print (note);
        droppedPrinted = dropped;
    }
}

} // namespace mirra
