#pragma once

// For tests of code that must not wait for a lock: a lock held on a thread of its own for as long as
// the test likes, and a piece of code run on another thread under a watchdog. A run that has not
// ended while the watchdog waited is reported as a hang (the test fails, lets the lock go, and the
// run ends), so a test of today's waiting code fails instead of hanging.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace mirra
{

namespace testsupport
{
// Takes a lock on its own thread at construction (returns once it is held) and gives it back on
// that thread at release() or destruction.
class HeldLock
{
public:
    HeldLock (std::function<void()> take, std::function<void()> give)
    {
        worker = std::thread (
            [this, take = std::move (take), give = std::move (give)]
            {
                take();
                std::unique_lock<std::mutex> l (m);
                held = true;
                cv.notify_all();
                cv.wait (l, [this] { return letGo; });
                l.unlock();
                give();
            });
        std::unique_lock<std::mutex> l (m);
        cv.wait (l, [this] { return held; });
    }
    ~HeldLock() { release(); }

    void release()
    {
        {
            const std::lock_guard<std::mutex> g (m);
            letGo = true;
        }
        cv.notify_all();
        if (worker.joinable())
            worker.join();
    }

    HeldLock (const HeldLock&) = delete;
    HeldLock& operator= (const HeldLock&) = delete;

private:
    std::mutex m;
    std::condition_variable cv;
    bool held = false, letGo = false;
    std::thread worker;
};

// Runs `body` on a thread of its own from construction.
class WatchedRun
{
public:
    explicit WatchedRun (std::function<void()> body)
    {
        worker = std::thread (
            [this, body = std::move (body)]
            {
                body();
                const std::lock_guard<std::mutex> g (m);
                done = true;
                cv.notify_all();
            });
    }
    ~WatchedRun()
    {
        if (worker.joinable())
            worker.join();
    }

    // True when the body has returned; false when it still runs after `limit` (it waits for
    // something: a hang). The limit only bounds how long a hang takes to be reported: a body that
    // waits for nothing ends long before it.
    bool ended (std::chrono::milliseconds limit = std::chrono::seconds (30))
    {
        std::unique_lock<std::mutex> l (m);
        return cv.wait_for (l, limit, [this] { return done; });
    }

    WatchedRun (const WatchedRun&) = delete;
    WatchedRun& operator= (const WatchedRun&) = delete;

private:
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread worker;
};
} // namespace testsupport

} // namespace mirra
