#pragma once

// A wake-up that the audio thread may give: a counting semaphore of the C library, whose post takes
// no lock, never blocks and makes a system call only when a thread waits on it (async-signal-safe).
// The waiting side sleeps with a time-out or without one (then it wakes only when there is work).

#include <memory>

namespace mirra
{

class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();

    // Thread: any, the audio thread included. Never blocks.
    void post() noexcept;
    // Waits for a post (one post is taken): true; false after timeoutMs (negative: no time-out).
    bool wait (int timeoutMs) noexcept;

    WakeSignal (const WakeSignal&) = delete;
    WakeSignal& operator= (const WakeSignal&) = delete;

private:
    struct Semaphore;
    std::unique_ptr<Semaphore> semaphore;
};

} // namespace mirra
