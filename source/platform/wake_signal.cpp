/*
 * Wraps an unnamed POSIX semaphore, kept behind a pointer so the header needs no semaphore.h; post
 * adds one, and wait takes one, with or without a deadline.
 */
#include "platform/wake_signal.h"

#include <cerrno>
#include <ctime>
#include <semaphore.h>

namespace mirra
{

struct WakeSignal::Semaphore
{
    sem_t handle;
};

WakeSignal::WakeSignal() : semaphore (std::make_unique<Semaphore>())
{
    sem_init (&semaphore->handle, 0, 0);
}

WakeSignal::~WakeSignal()
{
    sem_destroy (&semaphore->handle);
}

void WakeSignal::post() noexcept
{
    sem_post (&semaphore->handle);
}

bool WakeSignal::wait (int timeoutMs) noexcept
{
    if (timeoutMs < 0)
    {
        while (sem_wait (&semaphore->handle) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }
    // sem_timedwait takes an absolute CLOCK_REALTIME deadline: 1500 ms adds 1 s and 500000000 ns,
    // and any nanoseconds past one second carry into the seconds.
    timespec until {};
    clock_gettime (CLOCK_REALTIME, &until);
    until.tv_sec += timeoutMs / 1000;
    until.tv_nsec += (long) (timeoutMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L)
    {
        ++until.tv_sec;
        until.tv_nsec -= 1000000000L;
    }
    while (sem_timedwait (&semaphore->handle, &until) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

} // namespace mirra
