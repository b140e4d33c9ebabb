#pragma once

// A serial line on a POSIX terminal device: exclusive, non-blocking open, raw mode with the
// line settings, and waits that a cancel ends at once (an eventfd watched next to the port).

#include <cstdint>
#include <string>

namespace mirra
{

struct PosixLineSettings
{
    uint32_t baud = 921600;
    int dataBits = 8;
    int parity = 0;   // 0 none, 1 odd, 2 even, 3 space, 4 mark
    int stopBits = 0; // 0 one, 1 one and a half (taken as two), 2 two
    int flow = 0;     // 0 none, 1 RTS/CTS, 2 XON/XOFF
};

class PosixSerialLine
{
public:
    PosixSerialLine();
    ~PosixSerialLine();
    PosixSerialLine (const PosixSerialLine&) = delete;
    PosixSerialLine& operator= (const PosixSerialLine&) = delete;

    // Opens the device for reading and writing, non-blocking, not as the controlling terminal,
    // and claims it exclusively. Clears an earlier cancel. False (errno kept) on failure.
    bool open (const std::string& path);
    // Raw mode with the given settings; false when not open or refused.
    bool configure (const PosixLineSettings& settings);
    // Closes the descriptor (once).
    void close();
    bool isOpen() const { return fd >= 0; }

    // Makes every current and later wait return `cancelled` until the next open.
    void cancel();

    enum class Wait
    {
        ready,
        timeout,
        cancelled,
        hangup
    };
    // Waits until the line can be read (or written), is hung up, or the wait is cancelled.
    Wait waitFor (bool forWrite, int timeoutMs) const;

    // Bytes moved (> 0), 0 when nothing can move now, -1 on a hard error (errno kept; 0 when a
    // read found the end of the line, that is, a hang-up).
    int readSome (uint8_t* buffer, int capacity) const;
    int writeSome (const uint8_t* data, int count) const;

    int descriptor() const { return fd; }

private:
    int fd = -1;
    int cancelFd = -1;
};

} // namespace mirra
