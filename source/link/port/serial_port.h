#pragma once

// The serial line to the device: a port opened at the link's line settings and two stream
// objects with a thread each. "SerialInThread" reads the port and hands every chunk (at most
// 512 bytes) to a receive callback; "SerialOutThread" drains a buffer that any thread appends
// to, in writes of at most 512 bytes.
//
// Ownership rule: neither thread ever closes the port. A failing reader records the error and
// cancels the port (so both threads leave); the owner deletes both streams and then closes
// the port.

#include "platform/port_enumerator.h"
#include "platform/serial_port_posix.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mirra
{

struct SerialPortConfig
{
    uint32_t baudRate = 921600;
    uint8_t dataBits = 8;
    int parity = 0;      // 0 none, 1 odd, 2 even, 3 space, 4 mark
    int stopBits = 0;    // 0 one, 1 one and a half, 2 two
    int flowControl = 0; // 0 none, 1 hardware, 2 XON/XOFF
};

// The link's line settings: 921600 baud, 8 data bits, no parity, one stop bit, no flow control.
SerialPortConfig LinkSerialConfig();

class SerialPort
{
public:
    // A port that is not open.
    SerialPort();
    // Opens the path; when open, applies the config.
    SerialPort (const juce::String& path, const SerialPortConfig& config);
    virtual ~SerialPort();
    SerialPort (const SerialPort&) = delete;
    SerialPort& operator= (const SerialPort&) = delete;

    // Makes the waits of both stream threads return at once; stays until the next open.
    virtual void cancel();

    bool open (const juce::String& path);
    bool setConfig (const SerialPortConfig& config);
    // Closes the port; the second call does nothing. Only the owner calls it, after the
    // stream threads have stopped.
    void close();
    bool isOpen() const { return openFlag.load(); }
    bool cancelled() const { return cancelFlag.load(); }
    juce::String getPath() const { return path; }

    // The stream threads' access to the line (a test port may record or limit the writes).
    virtual PosixSerialLine::Wait waitFor (bool forWrite, int timeoutMs);
    virtual int readSome (uint8_t* buffer, int capacity);
    virtual int writeSome (const uint8_t* data, int count);

protected:
    PosixSerialLine line;

private:
    std::atomic<bool> openFlag { false };
    std::atomic<bool> cancelFlag { false };
    juce::String path;
};

// Reads up to this many bytes per chunk, and writes at most this many per write.
constexpr int kSerialChunkSize = 512;

class SerialPortInputStream : public juce::InputStream, public juce::ChangeBroadcaster, public juce::Thread
{
public:
    using ReceiveCallback = std::function<void (const uint8_t* data, int count)>;

    // Starts "SerialInThread" on the port (not owned).
    explicit SerialPortInputStream (SerialPort* port);
    // Exit request and cancel; waits for the thread (500 ms, then up to 5000 ms more).
    ~SerialPortInputStream() override;

    // Installs the receive callback (nullptr removes it). Bytes that arrive while none is
    // installed are dropped. Once this returns, the old callback is no longer running.
    void setReceiveCallback (ReceiveCallback callback);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int maxBytes) override;
    juce::String readNextLine() override;
    juce::int64 getPosition() override { return 0; }
    bool setPosition (juce::int64) override { return false; }

    // Reads buffered bytes up to and including the marker (the reading thread never fills the
    // stream's own buffer, so this finds nothing).
    virtual juce::String readUntilMarker (char marker);
    virtual void cancel();

    void run() override;

    // True once the line failed (hung up or a read error); errno of the failure, 0 for a hang-up.
    bool hasFailed() const { return failed.load(); }
    int failureCode() const { return failureErrno.load(); }

private:
    void fail (int code);

    SerialPort* port;
    std::mutex callbackLock;
    ReceiveCallback receive;
    std::mutex bufferLock;
    juce::MemoryBlock buffer;
    size_t buffered = 0;
    std::atomic<bool> failed { false };
    std::atomic<int> failureErrno { 0 };
};

class SerialPortOutputStream : public juce::OutputStream, public juce::Thread
{
public:
    // Once the line has failed, appends are refused beyond this many pending bytes.
    static constexpr size_t failedBufferCap = 64 * 1024;
    // Pause after a hard write error before the next attempt.
    static constexpr int failureBackoffMs = 50;

    // Starts "SerialOutThread" on the port (not owned).
    explicit SerialPortOutputStream (SerialPort* port);
    // Exit request and cancel; waits for the thread up to 5000 ms.
    ~SerialPortOutputStream() override;

    // Appends the bytes and wakes the writer. False when the port is missing or not open, or
    // when the line has failed and the buffer is at its cap.
    bool write (const void* data, size_t count) override;
    void flush() override {}
    juce::int64 getPosition() override { return -1; }
    bool setPosition (juce::int64) override { return false; }

    virtual void cancel();

    void run() override;

    bool hasFailed() const { return failed.load(); }
    int failureCode() const { return failureErrno.load(); }
    size_t pendingBytes() const;

private:
    SerialPort* port;
    mutable std::mutex lock;
    std::vector<uint8_t> pending; // bytes [head, size) are still to be written
    size_t head = 0;
    juce::WaitableEvent wake;
    std::atomic<bool> failed { false };
    std::atomic<int> failureErrno { 0 };
};

// The output stream that the connection manager keeps for the open link (nullptr: none). The
// manager clears it before deleting the stream.
void SetSystemSerialOutput (SerialPortOutputStream* stream);

// The named output stream under its lock, and the last port list printed by the port scan (it is
// printed only when it changed), owned by ProgramObjects.
struct SerialOutputSeat
{
    std::mutex lock;
    SerialPortOutputStream* stream = nullptr; // under lock
    std::mutex reportLock;
    std::string lastReportKey; // under reportLock
};
SerialOutputSeat& SerialOutputSeatObject();
// Appends to that stream: count, or -1 when there is no stream or its port is not open.
int SystemSerialAppend (const uint8_t* data, int count);
int SerialWriteRaw (const void* data, int count);

struct SerialPortInfo
{
    juce::String name;
    juce::String path;
};

// The ports whose bus-reported description is printable ASCII and equals `name`, plus the ports
// named in the override variable. Prints "Smart name: " and each scanned port's friendly name, and
// on standard error each entry of the override list that it skipped with the reason
// ("MIRRA_SERIAL_PORTS: skipped "relative/tty": not an absolute path"), when they differ from the
// last call's.
juce::Array<SerialPortInfo> enumerateSerialPorts (const juce::String& name);
// The same over a given device tree, device folder and override list (for tests).
juce::Array<SerialPortInfo> enumerateSerialPorts (const juce::String& name, const std::string& sysRoot,
                                                  const std::string& devRoot, const std::string& overrideList);

// The description that names the device's port.
constexpr const char* kDevicePortDescription = "QUORIN MIRRA-VEX9";

} // namespace mirra
