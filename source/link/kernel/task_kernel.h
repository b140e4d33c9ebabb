#pragma once

// A small firmware-style kernel over the framework's threads: named tasks with a priority and a
// stack size, an event-flag word per task that other threads raise and the owner waits on, a
// millisecond delay and tick, and the process-wide locks with plain enter/leave operations.

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace mirra
{

class Task;

// The entry function of a task: called once on the task's thread; the thread ends when it returns.
using TaskEntry = std::function<void (Task&)>;

// Maps a priority on the kernel's 0..10 scale (5 normal, 10 highest) to the framework's enum.
juce::Thread::Priority TaskPriorityToJuce (int priority);

// Stops a thread: exit request, wake, then waits for it to end. Past timeoutMs (the time its stop
// is given in the shut-down order) a line on stderr names it and the wait goes on: a thread is
// never killed. The framework's stop kills a thread that outlasts its time-out; on Linux that
// cancellation aborts the whole process when it unwinds through a catch-all handler, and a thread
// killed while it holds a lock leaves that lock taken. True when it ended within timeoutMs.
bool StopThreadWithoutKill (juce::Thread& thread, int timeoutMs);

// A framework thread that runs a stored entry function.
class Task : public juce::Thread
{
public:
    Task (const juce::String& name, size_t stackSize, int priority, TaskEntry entry);
    // Stops the thread: exit request, wake, wait up to 2000 ms.
    ~Task() override;

    void run() override;

    int priority;
    TaskEntry entry;
};

// What TaskCreate needs to build a task.
struct TaskDescriptor
{
    TaskEntry entry;
    int priority = 5;
    uint32_t stackSize = 0;
    juce::String name;
};

// The owner's variable that holds a task. TaskCreate fills it; TaskKillAll clears it (before the
// task is deleted). Reads that touch the task itself happen under TaskListLock.
struct TaskSlot
{
    std::atomic<Task*> task { nullptr };
};

// The list of registered slots, in creation order, and its lock.
struct TaskListState
{
    std::mutex lock;
    juce::Array<TaskSlot*> list;
};
juce::Array<TaskSlot*>& TaskList();
std::mutex& TaskListLock();

// The event-flag word of one task. Any thread raises bits; only the owner waits.
struct TaskEventFlags
{
    // How the current waiter is woken (WakeMode).
    enum : int
    {
        wakeNobody = 0,
        wakeTask = 1,  // a registered task: waiter is its TaskSlot
        wakePlain = 2, // neither task nor framework thread: waiter is plainWake below
        wakeThread = 3 // a framework thread that is not a registered task: waiter is the thread
    };

    uint32_t flags = 0;
    std::mutex lock;
    int WakeMode = wakeNobody;
    void* waiter = nullptr;

    // Wakes a plain waiter. One per flag word, so a wake can never be taken by the waiter of
    // another flag word.
    std::condition_variable plainWake;
};

// Thread: any (the task-list lock), for every function below but these: WaitEventFlags only on
// the thread that owns the flag word; TaskKillAll on the message thread (the services lease), never
// on a task it kills; TaskSetClock before the tasks that use the clock run.
int TaskCreate (TaskSlot* slot, const TaskDescriptor& descriptor);
void TaskRegister (TaskSlot* slot);
TaskSlot* TaskFindCurrent();
int TaskKillAll();

int InitEventFlags (TaskEventFlags& flags);
// Raises every bit of `bits`; wakes the waiter when at least one of them was not raised yet.
void SetEventFlags (TaskEventFlags& flags, uint32_t bits);
// Waits until a bit of `pattern` is raised, or until the waiting thread is asked to exit.
// out = the raised pattern bits (0 after an exit request), which are cleared.
int WaitEventFlags (TaskEventFlags& flags, uint32_t pattern, uint32_t& out);

// Asks a framework thread to exit and wakes it, so a wait on its event or its flags ends at once.
void TaskRequestExit (juce::Thread& thread);

// The clock behind TaskDelay and TaskGetTick. The real clock is the default; tests install a
// virtual one so that waits in millisecond steps run without sleeping.
class TaskClock
{
public:
    virtual ~TaskClock() = default;
    virtual uint64_t nowMilliseconds() = 0;
    virtual void sleepMilliseconds (int milliseconds) = 0;
};

// Installs a clock; nullptr restores the real one. The clock must outlive its use.
void TaskSetClock (TaskClock* clock);

// A clock whose time moves only by delays (and advance): a delay returns at once after moving
// the time forward. onDelay, when set, is called after each move (from the delaying thread).
class VirtualTaskClock : public TaskClock
{
public:
    explicit VirtualTaskClock (uint64_t start = 0) : now (start) {}
    uint64_t nowMilliseconds() override { return now.load(); }
    void sleepMilliseconds (int milliseconds) override;
    void advance (uint64_t milliseconds) { now += milliseconds; }

    std::function<void (uint64_t now)> onDelay;

private:
    std::atomic<uint64_t> now;
};

int TaskDelay (int milliseconds);
// out = the millisecond counter (32 bits, wrapping, with the real clock).
int TaskGetTick (uint64_t& out);

// The reply lock. Re-entrant: a handler that holds it may call into code that takes it again.
std::recursive_mutex& ReplyLock();
int ReplyLockEnter();
int ReplyLockLeave();
// The kernel's plain pair on the file lock (FileLock of the file facade, which takes the same
// lock re-entrantly through its own operations).
int FileLockEnter();
int FileLockLeave();

} // namespace mirra
