// Tasks: creation, registration, finding the current task, TaskKillAll, the priority table.
#include "link/kernel/task_kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace mirra;

namespace
{
struct KillAllAfter
{
    ~KillAllAfter() { TaskKillAll(); }
};
} // namespace

TEST (TaskLifecycle, CreateRegistersStartsAndFindsItself)
{
    TaskSlot slot;
    KillAllAfter cleanup; // after the slot: the slot must outlive the kill that clears it
    std::atomic<TaskSlot*> found { nullptr };
    std::atomic<int> priorityInEntry { -1 };
    juce::WaitableEvent ran;

    TaskDescriptor d;
    d.name = "Finder";
    d.priority = 6;
    d.stackSize = 0x100000;
    d.entry = [&] (Task& self)
    {
        found = TaskFindCurrent();
        priorityInEntry = self.priority;
        ran.signal();
    };
    EXPECT_EQ (TaskCreate (&slot, d), 0);
    ASSERT_NE (slot.task.load(), nullptr);
    EXPECT_EQ (slot.task.load()->getThreadName(), juce::String ("Finder"));

    ASSERT_TRUE (ran.wait (20000));
    EXPECT_EQ (found.load(), &slot);
    EXPECT_EQ (priorityInEntry.load(), 6);
    EXPECT_EQ (TaskFindCurrent(), nullptr); // the test's own thread is no task
    {
        const std::lock_guard<std::mutex> guard (TaskListLock());
        EXPECT_TRUE (TaskList().contains (&slot));
    }
}

TEST (TaskLifecycle, KillAllStopsEveryTaskClearsSlotsAndIsIdempotent)
{
    constexpr int count = 3;
    TaskSlot slots[count];
    std::atomic<int> entriesReturned { 0 };
    TaskEventFlags flags[count];

    for (int i = 0; i < count; ++i)
    {
        InitEventFlags (flags[i]);
        TaskDescriptor d;
        d.name = "Waiter " + juce::String (i);
        d.entry = [&, i] (Task& self)
        {
            // Waits until asked to exit; returning normally shows that the task was not killed.
            while (! self.threadShouldExit())
            {
                uint32_t out = 0;
                WaitEventFlags (flags[i], 0x1, out);
            }
            ++entriesReturned;
        };
        TaskCreate (&slots[i], d);
    }

    EXPECT_EQ (TaskKillAll(), 0);
    EXPECT_EQ (entriesReturned.load(), count);
    for (auto& s : slots)
        EXPECT_EQ (s.task.load(), nullptr);
    {
        const std::lock_guard<std::mutex> guard (TaskListLock());
        EXPECT_TRUE (TaskList().isEmpty());
    }

    EXPECT_EQ (TaskKillAll(), 0); // nothing left: does nothing
    EXPECT_EQ (entriesReturned.load(), count);
}

TEST (TaskLifecycle, RegisteredEmptySlotIsDroppedByKillAll)
{
    TaskSlot empty;
    TaskRegister (&empty);
    {
        const std::lock_guard<std::mutex> guard (TaskListLock());
        EXPECT_TRUE (TaskList().contains (&empty));
    }
    EXPECT_EQ (TaskKillAll(), 0);
    const std::lock_guard<std::mutex> guard (TaskListLock());
    EXPECT_TRUE (TaskList().isEmpty());
}

// Raises keep coming from another thread while TaskKillAll deletes the waiting task: the slot is
// cleared first, so no raise reaches a deleted task (the sanitizer builds check this).
TEST (TaskLifecycle, KillAllIsSafeAgainstConcurrentRaises)
{
    for (int round = 0; round < 20; ++round)
    {
        TaskEventFlags flags;
        InitEventFlags (flags);
        TaskSlot slot;
        juce::WaitableEvent waiting;
        TaskDescriptor d;
        d.name = "Raised";
        d.entry = [&] (Task& self)
        {
            waiting.signal();
            while (! self.threadShouldExit())
            {
                uint32_t out = 0;
                WaitEventFlags (flags, 0x3, out);
            }
        };
        TaskCreate (&slot, d);
        ASSERT_TRUE (waiting.wait (20000));

        std::atomic<bool> stop { false };
        std::thread raiser (
            [&]
            {
                for (uint32_t n = 0; ! stop; ++n)
                    SetEventFlags (flags, (n & 1) != 0 ? 0x1u : 0x2u);
            });
        TaskKillAll();
        stop = true;
        raiser.join();
        EXPECT_EQ (slot.task.load(), nullptr);
    }
}

// The system's priorities on the framework's five levels: 1 low, 4 to 6 normal, 9 high; out of
// range clamps; the order is kept and the idle scheduler never chosen.
TEST (TaskLifecycle, PriorityTableCoversTheScaleAndKeepsItsOrder)
{
    using P = juce::Thread::Priority;
    const std::pair<int, P> table[] = { { 1, P::low },  { 4, P::normal }, { 5, P::normal }, { 6, P::normal },
                                        { 9, P::high }, { 10, P::high },  { 99, P::high },  { -3, P::low } };
    for (const auto& [priority, level] : table)
        EXPECT_EQ (TaskPriorityToJuce (priority), level) << priority;
    for (int p = 0; p < 10; ++p)
    {
        EXPECT_LE ((int) TaskPriorityToJuce (p), (int) TaskPriorityToJuce (p + 1)) << p;
        EXPECT_NE (TaskPriorityToJuce (p), P::background) << p; // never the idle scheduler
    }
}

// A thread that outlasts its stop's time-out is waited for, never killed: it finishes what it was
// doing (the framework's stop would cancel it, which aborts the process when the cancellation
// unwinds through a catch-all handler).
TEST (TaskLifecycle, AThreadThatOutlastsItsStopIsWaitedForNotKilled)
{
    struct Slow : juce::Thread
    {
        Slow() : juce::Thread ("Slow Test Thread") {}
        void run() override
        {
            while (! threadShouldExit())
                wait (5);
            try
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (300)); // still busy after the request
            }
            catch (...)
            {
                caught = true;
            }
            finished = true;
        }
        std::atomic<bool> finished { false }, caught { false };
    };
    Slow slow;
    slow.startThread();
    EXPECT_FALSE (StopThreadWithoutKill (slow, 20));
    EXPECT_TRUE (slow.finished.load());
    EXPECT_FALSE (slow.caught.load());
    EXPECT_FALSE (slow.isThreadRunning());

    Slow quick;
    quick.startThread();
    EXPECT_TRUE (StopThreadWithoutKill (quick, 5000));
    EXPECT_TRUE (quick.finished.load());
}
