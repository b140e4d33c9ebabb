/*
 * Drives one POSIX serial line through a non-blocking descriptor, with an eventfd used as a cancel
 * signal. A caller opens the device and configures it, then pairs waitFor with readSome or
 * writeSome. waitFor blocks in poll on both descriptors and reports which one woke it. The I/O
 * calls never block; they return 0 when the line has nothing to give or take. cancel raises the
 * signal, which ends the current wait and every later one until the next open clears it.
 */
#include "platform/serial_port_posix.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace mirra
{

namespace
{
// Only these rates map to termios codes; any other gives B0, which configure refuses, since B0 as
// a speed means hang up.
speed_t speedCode (uint32_t baud)
{
    switch (baud)
    {
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 500000: return B500000;
        case 921600: return B921600;
        case 1000000: return B1000000;
        case 2000000: return B2000000;
        default: return B0;
    }
}
} // namespace

PosixSerialLine::PosixSerialLine()
{
    // Non-blocking, so the drain in open stops at an empty counter. If the eventfd cannot be made,
    // cancelFd stays negative, cancel does nothing, and poll ignores that entry.
    cancelFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
}

PosixSerialLine::~PosixSerialLine()
{
    close();
    if (cancelFd >= 0)
        ::close (cancelFd);
}

bool PosixSerialLine::open (const std::string& path)
{
    // Opening again first closes any line already held.
    close();
    // Clear an earlier cancel.
    uint64_t drained;
    // An eventfd read returns the whole counter and zeroes it; the loop ends when a read fails on
    // the empty counter.
    while (cancelFd >= 0 && ::read (cancelFd, &drained, sizeof (drained)) > 0)
    {
    }

    // O_NONBLOCK keeps the open from waiting for a modem carrier and stays set for all later reads
    // and writes. O_NOCTTY keeps the device from becoming the process's controlling terminal.
    const int handle = ::open (path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return false;
    // TIOCEXCL makes further opens of the terminal fail for unprivileged processes while this one
    // holds it; a path that is no terminal is refused.
    if (! ::isatty (handle) || ::ioctl (handle, TIOCEXCL) != 0)
    {
        // errno is saved across close, so the caller sees why isatty or the ioctl failed.
        const int saved = errno;
        ::close (handle);
        errno = saved;
        return false;
    }
    fd = handle;
    return true;
}

bool PosixSerialLine::configure (const PosixLineSettings& s)
{
    if (fd < 0)
        return false;
    // Every refusal below returns before tcsetattr, so a rejected setting leaves the line as it
    // was.
    const auto speed = speedCode (s.baud);
    if (speed == B0)
        return false;

    termios t {};
    if (::tcgetattr (fd, &t) != 0)
        return false;
    ::cfmakeraw (&t);
    // cfmakeraw turns off echo, line editing and character translation. CLOCAL ignores the modem
    // control lines, and CREAD enables the receiver.
    t.c_cflag |= CLOCAL | CREAD;

    t.c_cflag &= ~(tcflag_t) CSIZE;
    switch (s.dataBits)
    {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        case 8: t.c_cflag |= CS8; break;
        default: return false;
    }

    t.c_cflag &= ~(tcflag_t) (PARENB | PARODD | CMSPAR);
    // Parity codes: 0 none, 1 odd, 2 even, 3 space, 4 mark.
    switch (s.parity)
    {
        case 0: break;
        case 1: t.c_cflag |= PARENB | PARODD; break;
        case 2: t.c_cflag |= PARENB; break;
        case 3: t.c_cflag |= PARENB | CMSPAR; break;          // space: stick parity 0
        case 4: t.c_cflag |= PARENB | CMSPAR | PARODD; break; // mark: stick parity 1
        default: return false;
    }
    // INPCK makes the driver check parity on received bytes.
    if (s.parity != 0)
        t.c_iflag |= INPCK;

    // Stop bit codes: 0 one, 1 one and a half, 2 two.
    if (s.stopBits == 0)
        t.c_cflag &= ~(tcflag_t) CSTOPB;
    else if (s.stopBits == 1 || s.stopBits == 2)
        t.c_cflag |= CSTOPB; // one and a half has no POSIX code; two is the nearest
    else
        return false;

    t.c_cflag &= ~(tcflag_t) CRTSCTS;
    t.c_iflag &= ~(tcflag_t) (IXON | IXOFF | IXANY);
    // Flow codes: 0 none, 1 RTS/CTS, 2 XON/XOFF in both directions.
    switch (s.flow)
    {
        case 0: break;
        case 1: t.c_cflag |= CRTSCTS; break;
        case 2: t.c_iflag |= IXON | IXOFF; break;
        default: return false;
    }

    // With the descriptor non-blocking, VMIN 1 makes a read without data fail with EAGAIN, so
    // a read of 0 bytes means only one thing: the line was hung up.
    t.c_cc[VMIN] = 1;
    // No inter-byte timer; all waiting is left to waitFor.
    t.c_cc[VTIME] = 0;

    if (::cfsetispeed (&t, speed) != 0 || ::cfsetospeed (&t, speed) != 0)
        return false;
    // TCSANOW applies the settings at once, without waiting for queued output to drain.
    return ::tcsetattr (fd, TCSANOW, &t) == 0;
}

void PosixSerialLine::close()
{
    if (fd < 0)
        return;
    ::close (fd);
    // Reset, so a second close, or the destructor after a close, does nothing.
    fd = -1;
}

void PosixSerialLine::cancel()
{
    if (cancelFd < 0)
        return;
    // Adds 1 to the counter, making cancelFd readable; a failed write leaves an already raised
    // counter readable.
    const uint64_t one = 1;
    (void) ! ::write (cancelFd, &one, sizeof (one));
}

PosixSerialLine::Wait PosixSerialLine::waitFor (bool forWrite, int timeoutMs) const
{
    pollfd fds[2] {};
    fds[0].fd = cancelFd;
    fds[0].events = POLLIN;
    fds[1].fd = fd;
    fds[1].events = forWrite ? POLLOUT : POLLIN;

    for (;;)
    {
        // With no line open, only the cancel signal is watched. A negative timeoutMs waits without
        // limit.
        const int n = ::poll (fds, fd >= 0 ? 2 : 1, timeoutMs);
        // A signal that interrupts poll restarts it with the whole timeout again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::hangup;
        // Cancel is checked first, so it wins even when data is ready at the same moment.
        if (fds[0].revents != 0)
            return Wait::cancelled;
        // Without a line, even a timeout is reported as hangup.
        if (fd < 0)
            return Wait::hangup;
        if (n == 0)
            return Wait::timeout;
        // Readable data is taken before a hang-up is reported.
        if ((fds[1].revents & (forWrite ? POLLOUT : POLLIN)) != 0)
            return Wait::ready;
        return Wait::hangup; // POLLHUP, POLLERR or POLLNVAL
    }
}

int PosixSerialLine::readSome (uint8_t* buffer, int capacity) const
{
    for (;;)
    {
        const auto n = ::read (fd, buffer, (size_t) capacity);
        if (n > 0)
            return (int) n;
        if (n == 0)
        {
            errno = 0; // end of file: hung up
            return -1;
        }
        if (errno == EINTR)
            continue;
        // No data yet: 0, and the caller waits again.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        // -1 with errno set is an error; -1 with errno 0 is a hang-up.
        return -1;
    }
}

int PosixSerialLine::writeSome (const uint8_t* data, int count) const
{
    for (;;)
    {
        const auto n = ::write (fd, data, (size_t) count);
        // A partial write returns the count taken, and the caller sends the rest.
        if (n >= 0)
            return (int) n;
        if (errno == EINTR)
            continue;
        // Output buffer full: 0, so the caller waits for POLLOUT.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

} // namespace mirra
