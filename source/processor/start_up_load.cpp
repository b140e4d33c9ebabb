/*
 * Tracks numbered loads with four counters and a give-up flag under one mutex: begin numbers a new
 * load, stepRan, reached and done only ever raise their counter, and settled, stepHasRun and wait
 * compare them against the last number begun. stepRan, done and cut notify the condition variable
 * after the lock is released; reached does not, since no wait reads reachedEnd.
 */
#include "processor/start_up_load.h"

#include <chrono>

namespace mirra
{

uint64_t StartUpLoad::begin()
{
    const std::lock_guard<std::mutex> guard (lock);
    // A new load clears an earlier give-up, so waiting for it counts again.
    givenUp = false;
    return ++begun;
}

uint64_t StartUpLoad::current()
{
    const std::lock_guard<std::mutex> guard (lock);
    return begun;
}

void StartUpLoad::stepRan (uint64_t number)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (number > stepped)
            stepped = number;
    }
    changed.notify_all();
}

void StartUpLoad::reached (uint64_t number)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (number > reachedEnd)
        reachedEnd = number;
}

uint64_t StartUpLoad::awaitingLoads()
{
    const std::lock_guard<std::mutex> guard (lock);
    return reachedEnd > finished ? reachedEnd : 0;
}

void StartUpLoad::done (uint64_t number)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (number > finished)
            finished = number;
    }
    changed.notify_all();
}

void StartUpLoad::cut()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        givenUp = true;
    }
    changed.notify_all();
}

bool StartUpLoad::settled()
{
    const std::lock_guard<std::mutex> guard (lock);
    return givenUp || finished >= begun;
}

bool StartUpLoad::stepHasRun()
{
    const std::lock_guard<std::mutex> guard (lock);
    return stepped >= begun;
}

StartUpLoad::Wait StartUpLoad::wait (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    const bool ended = changed.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                                         [this] { return givenUp || finished >= begun; });
    // Checked before ended, so a load that is done and also cut reports loaded.
    if (finished >= begun)
        return Wait::loaded;
    if (ended)
        return Wait::cut;
    givenUp = true;
    return Wait::timedOut;
}

} // namespace mirra
