#pragma once

// A task's mailbox of IpcMsg slots. Two rings: the main ring takes posts from any thread, the
// side ring takes the owner thread's posts (the thread that ran Init) and is delivered first.
// Both rings are guarded by the mailbox lock, and a full ring refuses the newest message, so a
// ring never holds more than its capacity and the survivors keep their order.

#include "link/ipc/ipc_message.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>

namespace mirra
{

class CMsgContainerQueue
{
public:
    CMsgContainerQueue() = default;
    CMsgContainerQueue (const CMsgContainerQueue&) = delete;
    CMsgContainerQueue& operator= (const CMsgContainerQueue&) = delete;

    // Binds the slot arrays (held by the caller for the mailbox's life) and the owner thread;
    // positions, counts, high-water mark and counters start at 0. Slots still holding messages
    // from an earlier use are emptied.
    int Init (IpcMsg* mainSlots, IpcMsg* sideSlots, uint16_t mainCapacity, uint16_t sideCapacity,
              juce::Thread::ThreadID owner);

    // Queues a copy (a long message shares its block). Returns false when the ring was full and
    // the message was refused; the refusal is counted and logged.
    bool Push (const IpcMsg& message);

    // Takes the oldest message, side ring first. Returns false (out untouched) when both rings
    // are empty. The emptied slot is reset, so it holds no share of the message's block.
    bool Pop (IpcMsg& out);

    bool IsEmpty() const;
    uint16_t Count() const;
    uint16_t SideCount() const;
    uint16_t HighWaterMark() const;
    // Times the main ring became full.
    uint16_t OverflowCount() const;
    // Messages refused because their ring was full (main and side).
    uint32_t DroppedCount() const;
    juce::Thread::ThreadID Owner() const;

private:
    struct Ring
    {
        IpcMsg* slots = nullptr;
        uint16_t readPos = 0;
        uint16_t writePos = 0;
        uint16_t count = 0;
        uint16_t capacity = 0;

        bool put (const IpcMsg& message);
        bool take (IpcMsg& out, const IpcMsg& blank);
        void clear (const IpcMsg& blank);
    };

    mutable std::mutex lock;
    IpcMsg blank;
    Ring main, side;
    uint16_t highWater = 0;
    uint16_t overflows = 0;
    uint32_t dropped = 0;
    juce::Thread::ThreadID owner = nullptr;
};

} // namespace mirra
