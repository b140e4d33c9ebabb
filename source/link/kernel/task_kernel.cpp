#include "link/kernel/task_kernel.h"
#include "link/kernel/thread_name.h"

#include "link/files/file_facade.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace mirra
{

// The kernel's priorities run 0..10 (5 normal, 10 highest); the framework has five levels. The
// system's priorities 1, 4 to 6 and 9 become low, normal and high. "background" is never used: on
// Linux it selects SCHED_IDLE, which a busy machine can starve for seconds (the link watchdog runs
// at 1), and "highest" is left to the audio threads. On Linux every level in use is the same normal
// scheduler class for an unprivileged process, so the table only matters where the platform
// honours it.
juce::Thread::Priority TaskPriorityToJuce (int priority)
{
    using P = juce::Thread::Priority;
    static const P table[11] = {
        P::low,    // 0
        P::low,    // 1  "Thread Connection Desence"
        P::low,    // 2  "SerialInThread", "SerialOutThread"
        P::normal, // 3
        P::normal, // 4  "QmxIpcOut"
        P::normal, // 5  normal, "Thread Connection"
        P::normal, // 6  "SmplTask"
        P::high,   // 7
        P::high,   // 8
        P::high,   // 9  "QmxIpcIn", "QmxIpcIn_Main", the second "SmplTask"
        P::high    // 10
    };
    return table[juce::jlimit (0, 10, priority)];
}

//==============================================================================
bool StopThreadWithoutKill (juce::Thread& thread, int timeoutMs)
{
    thread.signalThreadShouldExit();
    thread.notify();
    if (thread.waitForThreadToExit (timeoutMs))
        return true;
    std::fprintf (stderr, "MIRRA-VEX9: thread \"%s\" did not end within %d ms; waiting for it\n",
                  thread.getThreadName().toRawUTF8(), timeoutMs);
    thread.waitForThreadToExit (-1);
    return false;
}

Task::Task (const juce::String& name, size_t stackSize, int priorityIn, TaskEntry entryIn)
    : juce::Thread (name, stackSize), priority (priorityIn), entry (std::move (entryIn))
{
}

Task::~Task()
{
    StopThreadWithoutKill (*this, 2000); // exit request and wake; the entry is given 2000 ms
}

void Task::run()
{
    if (entry)
        entry (*this);
}

juce::String OsThreadName (const juce::String& name)
{
    constexpr int kOsNameBytes = 15;
    if (name.getNumBytesAsUTF8() <= (size_t) kOsNameBytes)
        return name;
    juce::String shorter = name.startsWith ("Thread ") ? name.substring (7) : name;
    // Cut by characters until the UTF-8 form fits, so no character is split.
    while (shorter.getNumBytesAsUTF8() > (size_t) kOsNameBytes)
        shorter = shorter.dropLastCharacters (1);
    return shorter.trimEnd();
}

void NameThreadForOs (const juce::String& name)
{
    juce::Thread::setCurrentThreadName (OsThreadName (name));
}

void TaskRequestExit (juce::Thread& thread)
{
    thread.signalThreadShouldExit();
    thread.notify();
}

//==============================================================================
void TaskRegister (TaskSlot* slot)
{
    const std::lock_guard<std::mutex> guard (TaskListLock());
    TaskList().add (slot);
}

int TaskCreate (TaskSlot* slot, const TaskDescriptor& descriptor)
{
    auto* task = new Task (descriptor.name, descriptor.stackSize, descriptor.priority, descriptor.entry);
    {
        const std::lock_guard<std::mutex> guard (TaskListLock());
        slot->task = task;
        TaskList().add (slot);
    }
    task->startThread (TaskPriorityToJuce (descriptor.priority));
    return 0;
}

TaskSlot* TaskFindCurrent()
{
    const auto self = juce::Thread::getCurrentThreadId();
    const std::lock_guard<std::mutex> guard (TaskListLock());
    for (auto* slot : TaskList())
        if (auto* task = slot->task.load())
            if (task->getThreadId() == self)
                return slot;
    return nullptr;
}

int TaskKillAll()
{
    // Each slot is cleared under the list lock before its task is deleted: a concurrent raise
    // reads the slot under the same lock, so it never wakes a task that is being deleted.
    juce::Array<Task*> tasks;
    {
        const std::lock_guard<std::mutex> guard (TaskListLock());
        for (auto* slot : TaskList())
            tasks.add (slot->task.exchange (nullptr));
        TaskList().clear();
    }
    for (auto* task : tasks)
        delete task;
    return 0;
}

//==============================================================================
int InitEventFlags (TaskEventFlags& f)
{
    const std::lock_guard<std::mutex> guard (f.lock);
    f.flags = 0;
    f.WakeMode = TaskEventFlags::wakeNobody;
    f.waiter = nullptr;
    return 0;
}

void SetEventFlags (TaskEventFlags& f, uint32_t bits)
{
    const std::lock_guard<std::mutex> guard (f.lock);
    if ((bits & ~f.flags) == 0)
        return; // nothing new: the waiter has already been woken for these bits

    f.flags |= bits;
    switch (f.WakeMode)
    {
        case TaskEventFlags::wakeTask:
        {
            // Lock order: flags lock, then the task-list lock.
            const std::lock_guard<std::mutex> listGuard (TaskListLock());
            if (auto* task = static_cast<TaskSlot*> (f.waiter)->task.load())
                task->notify();
            break;
        }
        case TaskEventFlags::wakeThread: static_cast<juce::Thread*> (f.waiter)->notify(); break;
        case TaskEventFlags::wakePlain: f.plainWake.notify_all(); break;
        default: break;
    }
}

int WaitEventFlags (TaskEventFlags& f, uint32_t pattern, uint32_t& out)
{
    std::unique_lock<std::mutex> lk (f.lock);

    // A framework thread (registered task or not) waits on its own wake event, the one that an
    // exit request through stopThread or TaskRequestExit signals, and watches its exit request.
    auto waitOnThread = [&] (juce::Thread& thread)
    {
        while ((f.flags & pattern) == 0 && ! thread.threadShouldExit())
        {
            lk.unlock();
            thread.wait (-1);
            lk.lock();
        }
    };

    if (auto* slot = TaskFindCurrent())
    {
        if (auto* task = slot->task.load())
        {
            f.WakeMode = TaskEventFlags::wakeTask;
            f.waiter = slot;
            waitOnThread (*task);
        }
    }
    else if (auto* thread = juce::Thread::getCurrentThread())
    {
        f.WakeMode = TaskEventFlags::wakeThread;
        f.waiter = thread;
        waitOnThread (*thread);
    }
    else
    {
        f.WakeMode = TaskEventFlags::wakePlain;
        f.waiter = &f.plainWake;
        f.plainWake.wait (lk, [&] { return (f.flags & pattern) != 0; });
    }

    out = f.flags & pattern;
    f.flags &= ~out;
    f.WakeMode = TaskEventFlags::wakeNobody;
    f.waiter = nullptr;
    return 0;
}

//==============================================================================
namespace
{
class RealTaskClock : public TaskClock
{
public:
    uint64_t nowMilliseconds() override { return juce::Time::getMillisecondCounter(); }

    void sleepMilliseconds (int milliseconds) override
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
    }
};

RealTaskClock realClock;
std::atomic<TaskClock*> currentClock { &realClock };
} // namespace

void TaskSetClock (TaskClock* clock)
{
    currentClock = clock != nullptr ? clock : &realClock;
}

void VirtualTaskClock::sleepMilliseconds (int milliseconds)
{
    const auto t = (now += (uint64_t) milliseconds);
    if (onDelay)
        onDelay (t);
}

int TaskDelay (int milliseconds)
{
    if (milliseconds > 0)
        currentClock.load()->sleepMilliseconds (milliseconds);
    return 0;
}

int TaskGetTick (uint64_t& out)
{
    out = currentClock.load()->nowMilliseconds();
    return 0;
}

//==============================================================================
int ReplyLockEnter()
{
    ReplyLock().lock();
    return 0;
}

int ReplyLockLeave()
{
    ReplyLock().unlock();
    return 0;
}

// The same lock that the file facade takes re-entrantly around each file operation.
int FileLockEnter()
{
    FileLock().enter();
    return 0;
}

int FileLockLeave()
{
    FileLock().leave();
    return 0;
}

} // namespace mirra
