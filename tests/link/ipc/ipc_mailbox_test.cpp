// The IPC mailbox: order of its two rings, capacity limits, long-message ownership, the
// receive task's stop, and many producers against one consumer.
#include "link/ipc/ipc_mailbox.h"
#include "link/ipc/ipc_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace mirra;

namespace
{
// A short message carrying a producer number and a sequence number.
IpcMsg numbered (uint8_t producer, uint32_t seq)
{
    IpcMsg m;
    m.InitShort();
    m.channel() = 5;
    const uint8_t data[5] = { producer, (uint8_t) seq, (uint8_t) (seq >> 8), (uint8_t) (seq >> 16),
                              (uint8_t) (seq >> 24) };
    m.SetData (data, 5);
    return m;
}

std::pair<uint8_t, uint32_t> numberOf (const IpcMsg& m)
{
    const auto* d = m.GetData();
    return { d[0], (uint32_t) d[1] | ((uint32_t) d[2] << 8) | ((uint32_t) d[3] << 16) | ((uint32_t) d[4] << 24) };
}

struct Mailbox
{
    explicit Mailbox (uint16_t mainCap = kIpcMainSlots, uint16_t sideCap = kIpcSideSlots)
        : mainSlots (mainCap), sideSlots (sideCap)
    {
        queue.Init (mainSlots.data(), sideSlots.data(), mainCap, sideCap, juce::Thread::getCurrentThreadId());
    }

    // Pushes from a thread that is not the owner.
    void pushForeign (const std::vector<IpcMsg>& messages, std::vector<bool>* results = nullptr)
    {
        std::thread t (
            [&]
            {
                for (auto& m : messages)
                {
                    const bool ok = queue.Push (m);
                    if (results != nullptr)
                        results->push_back (ok);
                }
            });
        t.join();
    }

    std::vector<std::pair<uint8_t, uint32_t>> popAll()
    {
        std::vector<std::pair<uint8_t, uint32_t>> out;
        IpcMsg m;
        while (queue.Pop (m))
            out.push_back (numberOf (m));
        return out;
    }

    std::vector<IpcMsg> mainSlots, sideSlots;
    CMsgContainerQueue queue;
};
} // namespace

TEST (IpcMailbox, OwnerPostsComeFirstAndEachRingIsFirstInFirstOut)
{
    Mailbox box;
    box.pushForeign ({ numbered (1, 0), numbered (1, 1), numbered (1, 2) });
    box.queue.Push (numbered (0, 0));
    box.queue.Push (numbered (0, 1));
    EXPECT_EQ (box.queue.Count(), 3);
    EXPECT_EQ (box.queue.SideCount(), 2);

    const std::vector<std::pair<uint8_t, uint32_t>> expected = { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 }, { 1, 2 } };
    EXPECT_EQ (box.popAll(), expected);
    IpcMsg none;
    EXPECT_FALSE (box.queue.Pop (none));
}

TEST (IpcMailbox, FullRingsRefuseTheNewestAndKeepTheSurvivorsInOrder)
{
    Mailbox box;

    // Main ring: the 1024th foreign post fills it; the 1025th is refused and counted.
    std::vector<IpcMsg> foreign;
    for (uint32_t i = 0; i < 1026; ++i)
        foreign.push_back (numbered (1, i));
    std::vector<bool> accepted;
    box.pushForeign (foreign, &accepted);
    EXPECT_EQ (std::count (accepted.begin(), accepted.end(), true), 1024);
    EXPECT_FALSE (accepted[1024]);
    EXPECT_EQ (box.queue.Count(), 1024);
    EXPECT_EQ (box.queue.HighWaterMark(), 1024);
    EXPECT_EQ (box.queue.OverflowCount(), 1);

    // Side ring: the 257th owner post before anything is popped is dropped.
    int sideAccepted = 0;
    for (uint32_t i = 0; i < 257; ++i)
        sideAccepted += box.queue.Push (numbered (0, i)) ? 1 : 0;
    EXPECT_EQ (sideAccepted, 256);
    EXPECT_EQ (box.queue.DroppedCount(), 3u);

    const auto popped = box.popAll();
    ASSERT_EQ (popped.size(), 256u + 1024u);
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ (popped[i], std::make_pair ((uint8_t) 0, i));
    for (uint32_t i = 0; i < 1024; ++i)
        EXPECT_EQ (popped[256 + i], std::make_pair ((uint8_t) 1, i));

    // The rings work on after wrapping.
    box.pushForeign ({ numbered (2, 7) });
    EXPECT_EQ (box.popAll(), (std::vector<std::pair<uint8_t, uint32_t>> { { 2, 7 } }));
}

TEST (IpcMailbox, PoppedLongMessageOwnsTheBlockAndTheSlotHoldsNoShare)
{
    const auto baseline = LiveBlockCount();
    {
        Mailbox box (4, 4);
        std::vector<uint8_t> payload (300);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = (uint8_t) i;
        {
            IpcMsg m;
            m.InitShort();
            m.SetData (payload.data(), (uint32_t) payload.size());
            box.pushForeign ({ m });
            EXPECT_EQ (LiveBlockCount(), baseline + 1); // the slot's share keeps it alive
        }

        IpcMsg popped;
        ASSERT_TRUE (box.queue.Pop (popped));
        ASSERT_TRUE (popped.IsLong());
        EXPECT_EQ (popped.block()->refCount, 1u); // the consumer is the only holder
        EXPECT_EQ (std::vector<uint8_t> (popped.GetData(), popped.GetData() + popped.GetLength()), payload);
        popped.ReleaseBlock();
        EXPECT_EQ (LiveBlockCount(), baseline);
    }
    EXPECT_EQ (LiveBlockCount(), baseline);
}

TEST (IpcMailbox, ManyProducersOneConsumerLoseAndRepeatNothing)
{
    constexpr int producers = 4;
    constexpr uint32_t perProducer = 20000;
    Mailbox box (64, 16); // small rings, so producers meet full rings and retry

    std::atomic<bool> done { false };
    std::vector<uint32_t> nextExpected (producers + 1, 0);
    std::atomic<int> orderFaults { 0 };
    std::atomic<uint32_t> received { 0 };

    std::thread consumer (
        [&]
        {
            IpcMsg m;
            for (;;)
            {
                if (box.queue.Pop (m))
                {
                    const auto [who, seq] = numberOf (m);
                    if (seq != nextExpected[who]++)
                        ++orderFaults;
                    ++received;
                }
                else if (done.load())
                {
                    if (box.queue.IsEmpty())
                        break;
                }
                else
                {
                    std::this_thread::yield();
                }
            }
        });

    auto produce = [&] (uint8_t who)
    {
        for (uint32_t i = 0; i < perProducer; ++i)
            while (! box.queue.Push (numbered (who, i)))
                std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    for (int p = 1; p <= producers; ++p)
        threads.emplace_back (produce, (uint8_t) p);
    produce (0); // the owner thread posts into the side ring meanwhile
    for (auto& t : threads)
        t.join();
    done = true;
    consumer.join();

    EXPECT_EQ (orderFaults.load(), 0);
    EXPECT_EQ (received.load(), perProducer * (producers + 1));
    for (int p = 0; p <= producers; ++p)
        EXPECT_EQ (nextExpected[(size_t) p], perProducer);
    EXPECT_LE (box.queue.HighWaterMark(), 64);
}

TEST (IpcMailbox, PostBeforeTheSendTaskStartsIsDropped)
{
    CQmxIpcOut out; // a send task that was never started
    EXPECT_EQ (out.mailboxOpen.load(), 0);
    EXPECT_FALSE (out.Post (numbered (0, 1)));
    IpcMsg m;
    EXPECT_FALSE (out.Pop (m));
}

// A send task stopped with messages still queued keeps them (a later start clears them); when the
// task itself goes, every queued long message's block is freed with it. Both tasks, both rings.
TEST (IpcMailbox, TasksDestroyedWithQueuedLongMessagesFreeTheirBlocks)
{
    const auto baseline = LiveBlockCount();
    const auto queueLongs = [] (CMsgContainerQueue& queue, int count)
    {
        std::vector<uint8_t> payload (199, 0x3C);
        for (int i = 0; i < count; ++i)
        {
            IpcMsg m;
            m.InitShort();
            m.SetData (payload.data(), (uint32_t) payload.size());
            EXPECT_TRUE (queue.Push (m));
        }
    };
    {
        CQmxIpcOut out; // never started: nothing takes the messages
        out.Init();
        queueLongs (out, 3);                              // from the owner thread: the side ring
        std::thread other ([&] { queueLongs (out, 4); }); // the main ring
        other.join();
        CQmxIpcIn in;
        in.Init();
        queueLongs (in.mailbox, 2);
        EXPECT_EQ (LiveBlockCount(), baseline + 9);
    }
    EXPECT_EQ (LiveBlockCount(), baseline);
}

TEST (IpcMailbox, ReceiveTaskStopsBeforeItsMailboxIsDrained)
{
    const auto baseline = LiveBlockCount();
    IpcInStart();
    ASSERT_TRUE (GetIpcIn().isThreadRunning());

    // Long messages queued from another thread and never signalled.
    std::thread producer (
        []
        {
            std::vector<uint8_t> payload (100, 0x5A);
            for (int i = 0; i < 10; ++i)
            {
                IpcMsg m;
                m.InitShort();
                m.SetData (payload.data(), (uint32_t) payload.size());
                GetIpcIn().mailbox.Push (m);
            }
        });
    producer.join();
    EXPECT_EQ (GetIpcIn().mailbox.Count(), 10);
    EXPECT_EQ (LiveBlockCount(), baseline + 10);

    IpcInStop();
    EXPECT_FALSE (GetIpcIn().isThreadRunning());
    EXPECT_TRUE (GetIpcIn().mailbox.IsEmpty());
    EXPECT_EQ (LiveBlockCount(), baseline);
    EXPECT_EQ (GetIpcIn().ipcInputReady.load(), 0);
    IpcOutStop(); // also stops "QmxIpcIn_Main"
    EXPECT_FALSE (GetIpcInMain().isThreadRunning());
}
