#pragma once

// Runs a piece of code on one of the three kinds of thread that the task kernel tells apart:
// a registered task, a framework thread that is not a task, and a plain std::thread.

#include "link/kernel/task_kernel.h"

#include <functional>
#include <memory>
#include <thread>

namespace mirra
{

namespace testsupport
{
enum class WaiterKind
{
    task,
    frameworkThread,
    plainThread
};

inline const char* waiterKindName (WaiterKind kind)
{
    switch (kind)
    {
        case WaiterKind::task: return "task";
        case WaiterKind::frameworkThread: return "frameworkThread";
        case WaiterKind::plainThread: return "plainThread";
    }
    return "?";
}

class FunctionThread : public juce::Thread
{
public:
    explicit FunctionThread (std::function<void()> f) : juce::Thread ("test waiter"), fn (std::move (f)) {}
    ~FunctionThread() override { stopThread (10000); }
    void run() override { fn(); }

private:
    std::function<void()> fn;
};

// Starts `body` at construction; `finished` is signalled when it returns. A task waiter is
// deleted with TaskKillAll (every registered task goes with it).
class Waiter
{
public:
    Waiter (WaiterKind kindIn, std::function<void()> body) : kind (kindIn)
    {
        auto wrapped = [this, body]
        {
            body();
            finished.signal();
        };
        switch (kind)
        {
            case WaiterKind::task:
            {
                TaskDescriptor d;
                d.entry = [wrapped] (Task&) { wrapped(); };
                d.name = "test task";
                TaskCreate (&slot, d);
                break;
            }
            case WaiterKind::frameworkThread:
                thread = std::make_unique<FunctionThread> (wrapped);
                thread->startThread();
                break;
            case WaiterKind::plainThread: plain = std::thread (wrapped); break;
        }
    }

    ~Waiter()
    {
        switch (kind)
        {
            case WaiterKind::task: TaskKillAll(); break;
            case WaiterKind::frameworkThread: thread.reset(); break;
            case WaiterKind::plainThread: plain.join(); break;
        }
    }

    // Asks a task or framework thread to exit (a plain thread has no exit request).
    void requestExit()
    {
        if (kind == WaiterKind::task)
        {
            const std::lock_guard<std::mutex> guard (TaskListLock());
            if (auto* t = slot.task.load())
                TaskRequestExit (*t);
        }
        else if (kind == WaiterKind::frameworkThread)
        {
            TaskRequestExit (*thread);
        }
    }

    bool waitFinished (int milliseconds = 20000) { return finished.wait (milliseconds); }

    const WaiterKind kind;
    TaskSlot slot;
    juce::WaitableEvent finished { true };

private:
    std::unique_ptr<FunctionThread> thread;
    std::thread plain;
};
} // namespace testsupport

} // namespace mirra
