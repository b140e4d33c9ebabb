/*
 * Implements the two-ring mailbox: each ring is an array of caller-owned slots whose read and
 * write positions both step downward and wrap, so messages come out in the order they went in.
 * Every public call takes the mailbox lock. Push picks the ring by comparing the calling thread
 * with the owner bound in Init, and Pop empties the side ring before the main one. Before Init
 * both rings have no slots, so every Push is refused and every Pop finds nothing.
 */
#include "link/ipc/ipc_mailbox.h"

namespace mirra
{

namespace
{
// Positions count down: from 0 the next one is capacity - 1.
uint16_t stepDown (uint16_t pos, uint16_t capacity)
{
    return pos == 0 ? (uint16_t) (capacity - 1) : (uint16_t) (pos - 1);
}
} // namespace

bool CMsgContainerQueue::Ring::put (const IpcMsg& message)
{
    // A ring not yet bound by Init has no slots and is refused just like a full one; refusing the
    // newest message leaves the queued ones untouched.
    if (slots == nullptr || count >= capacity)
        return false;
    slots[writePos].Share (message);
    ++count;
    // With capacity 4 the write position runs 0, 3, 2, 1, 0; the read position follows the same
    // sequence, so take returns messages in put order.
    writePos = stepDown (writePos, capacity);
    return true;
}

bool CMsgContainerQueue::Ring::take (IpcMsg& out, const IpcMsg& blankMessage)
{
    if (count == 0)
        return false;
    // out gains its share first, so resetting the slot on the next line cannot free the block that
    // out now holds.
    out.Share (slots[readPos]);
    slots[readPos].Share (blankMessage); // drops the slot's share of a long message's block
    --count;
    readPos = stepDown (readPos, capacity);
    return true;
}

void CMsgContainerQueue::Ring::clear (const IpcMsg& blankMessage)
{
    // Every slot is reset, not only the counted ones, because an earlier use may have left shares
    // in them; with null slots the loop does nothing.
    for (uint16_t i = 0; slots != nullptr && i < capacity; ++i)
        slots[i].Share (blankMessage);
    readPos = writePos = count = 0;
}

int CMsgContainerQueue::Init (IpcMsg* mainSlots, IpcMsg* sideSlots, uint16_t mainCapacity, uint16_t sideCapacity,
                              juce::Thread::ThreadID ownerThread)
{
    const std::lock_guard<std::mutex> guard (lock);
    main.slots = mainSlots;
    main.capacity = mainCapacity;
    side.slots = sideSlots;
    side.capacity = sideCapacity;
    main.clear (blank);
    side.clear (blank);
    highWater = overflows = 0;
    dropped = 0;
    owner = ownerThread;
    return 0;
}

bool CMsgContainerQueue::Push (const IpcMsg& message)
{
    bool queued;
    bool fromOwner;
    uint32_t droppedSoFar = 0;
    {
        // Lock order: the mailbox lock, then MessageLock (taken by Share for a long message).
        const std::lock_guard<std::mutex> guard (lock);
        // A null owner, as before Init, sends every post to the main ring; only the thread that
        // ran Init reaches the side ring.
        fromOwner = owner != nullptr && juce::Thread::getCurrentThreadId() == owner;
        if (fromOwner)
        {
            queued = side.put (message);
        }
        else
        {
            queued = main.put (message);
            if (queued)
            {
                // The high-water mark and the overflow count cover the main ring only; a put that
                // fills it to capacity counts one overflow, and refused puts while it is full add
                // nothing more.
                if (main.count > highWater)
                    highWater = main.count;
                if (main.count == main.capacity)
                    ++overflows;
            }
        }
        if (! queued)
            droppedSoFar = ++dropped;
    }

    // Every drop is counted; the log names the first and then every 1000th, so a flood of
    // posts cannot flood the log too.
    if (! queued && (droppedSoFar == 1 || droppedSoFar % 1000 == 0))
        juce::Logger::writeToLog (
            juce::String ("IPC mailbox: ") + (fromOwner ? "side" : "main") + " ring full, message dropped (type "
            + juce::String::toHexString ((int) message.type()) + ", channel " + juce::String ((int) message.channel())
            + "), " + juce::String ((juce::int64) droppedSoFar) + " dropped so far");
    return queued;
}

bool CMsgContainerQueue::Pop (IpcMsg& out)
{
    const std::lock_guard<std::mutex> guard (lock);
    // The main ring is touched only when the side ring is empty, so owner-thread posts overtake
    // earlier main-ring posts.
    return side.take (out, blank) || main.take (out, blank);
}

bool CMsgContainerQueue::IsEmpty() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return main.count == 0 && side.count == 0;
}

uint16_t CMsgContainerQueue::Count() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Only the main ring is counted here; SideCount reports the side ring.
    return main.count;
}

uint16_t CMsgContainerQueue::SideCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return side.count;
}

uint16_t CMsgContainerQueue::HighWaterMark() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return highWater;
}

uint16_t CMsgContainerQueue::OverflowCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return overflows;
}

uint32_t CMsgContainerQueue::DroppedCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return dropped;
}

juce::Thread::ThreadID CMsgContainerQueue::Owner() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return owner;
}

} // namespace mirra
