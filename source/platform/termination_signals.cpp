/*
 * Turns SIGTERM and SIGINT into a readable descriptor through a self-pipe made once: the handler
 * writes one byte into the pipe's write end, and the caller watches the read end and empties it
 * with DrainTerminationSignals.
 */
#include "platform/termination_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace mirra
{

namespace
{
// Both stay -1 when pipe2 fails, so the handler writes nothing and TerminationSignalFd returns -1.
int pipeFds[2] = { -1, -1 };

// Only async-signal-safe calls in here: write, and errno restored.
void onTerminationSignal (int)
{
    const int saved = errno;
    const char byte = 1;
    if (pipeFds[1] >= 0) [[maybe_unused]]
        const auto written = ::write (pipeFds[1], &byte, 1);
    errno = saved;
}
} // namespace

int TerminationSignalFd()
{
    static std::once_flag once;
    std::call_once (once,
                    []
                    {
                        int fds[2];
                        // Non-blocking on both ends: a full pipe drops the byte instead of
                        // blocking the handler, and the drain loop stops once nothing is left.
                        if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
                            return;
                        pipeFds[0] = fds[0];
                        pipeFds[1] = fds[1];
                        struct sigaction action = {};
                        action.sa_handler = &onTerminationSignal;
                        sigemptyset (&action.sa_mask);
                        // Interrupted system calls elsewhere resume instead of failing with EINTR.
                        action.sa_flags = SA_RESTART;
                        ::sigaction (SIGTERM, &action, nullptr);
                        ::sigaction (SIGINT, &action, nullptr);
                    });
    return pipeFds[0];
}

bool DrainTerminationSignals (int fd)
{
    bool any = false;
    char buffer[16];
    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));
        if (n <= 0)
            break;
        any = true;
    }
    return any;
}

} // namespace mirra
