/*
 * Runs the serial link: SerialPort wraps a PosixSerialLine with atomic open and cancel flags, and
 * each stream starts its own thread at construction, which polls the line through the port's
 * virtual wait, read and write calls. The input thread passes each chunk of a burst to the receive
 * callback under callbackLock, and the output thread drains a pending vector that write appends to
 * under lock. Cancelling the port ends both threads' waits. The streams hold a raw pointer to the
 * port, so they must be destroyed before it is. The file also keeps the process-wide output stream
 * behind its seat lock and filters scanned USB ports by description.
 */
#include "link/port/serial_port.h"

#include "link/kernel/task_kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mirra
{

namespace
{
juce::String describeFailure (int code)
{
    // Code 0 stands for a hang-up, where no errno applies; any other code gets the C library's
    // text.
    if (code == 0)
        return " (hang-up)";
    return ": " + juce::String (std::strerror (code));
}
} // namespace

SerialPortConfig LinkSerialConfig()
{
    return {};
}

//==============================================================================
SerialPort::SerialPort() = default;

SerialPort::SerialPort (const juce::String& pathIn, const SerialPortConfig& config)
{
    // A failed open leaves the port closed and unconfigured, so callers check isOpen.
    if (open (pathIn))
        setConfig (config);
}

SerialPort::~SerialPort()
{
    close();
}

void SerialPort::cancel()
{
    // The exchange lets only the first call since the last open reach the line, so repeated
    // cancels from the owner, both streams and fail do no harm.
    if (cancelFlag.exchange (true))
        return;
    line.cancel();
}

bool SerialPort::open (const juce::String& pathIn)
{
    close();
    // Reset after close, because close cancels the old line and would otherwise leave the new one
    // marked cancelled, stopping both stream threads at their first check.
    cancelFlag = false;
    path = pathIn;
    const bool ok = line.open (pathIn.toStdString());
    openFlag = ok;
    return ok;
}

bool SerialPort::setConfig (const SerialPortConfig& c)
{
    if (! isOpen())
        return false;
    PosixLineSettings s;
    s.baud = c.baudRate;
    s.dataBits = c.dataBits;
    s.parity = c.parity;
    s.stopBits = c.stopBits;
    s.flow = c.flowControl;
    return line.configure (s);
}

void SerialPort::close()
{
    if (! openFlag.exchange (false))
        return;
    // Cancelling before line.close lets a thread still blocked in waitFor return first.
    cancel();
    line.close();
}

PosixSerialLine::Wait SerialPort::waitFor (bool forWrite, int timeoutMs)
{
    return line.waitFor (forWrite, timeoutMs);
}

int SerialPort::readSome (uint8_t* buffer, int capacity)
{
    return line.readSome (buffer, capacity);
}

int SerialPort::writeSome (const uint8_t* data, int count)
{
    return line.writeSome (data, count);
}

//==============================================================================
SerialPortInputStream::SerialPortInputStream (SerialPort* portIn) : juce::Thread ("SerialInThread"), port (portIn)
{
    // The thread runs from here on, so bytes read before a callback is installed are dropped.
    startThread (TaskPriorityToJuce (2));
}

SerialPortInputStream::~SerialPortInputStream()
{
    signalThreadShouldExit();
    // cancel ends the 700 ms wait at once; without it the thread might need that long to see the
    // exit request.
    cancel();
    if (! waitForThreadToExit (500) && ! waitForThreadToExit (5000))
        juce::Logger::writeToLog ("SerialInThread thread did not exit");
}

void SerialPortInputStream::setReceiveCallback (ReceiveCallback callback)
{
    // run holds this lock while it calls the callback, so the swap waits for a running call to
    // finish; calling this from inside the callback would lock the mutex twice.
    const std::lock_guard<std::mutex> guard (callbackLock);
    receive = std::move (callback);
}

juce::int64 SerialPortInputStream::getTotalLength()
{
    // Reports the stream's own buffer, which run never fills, since it hands chunks to the
    // callback instead.
    const std::lock_guard<std::mutex> guard (bufferLock);
    return (juce::int64) buffered;
}

bool SerialPortInputStream::isExhausted()
{
    const std::lock_guard<std::mutex> guard (bufferLock);
    return buffered == 0;
}

int SerialPortInputStream::read (void* destination, int maxBytes)
{
    // A closed or missing port gives -1 even when bytes are still buffered.
    if (port == nullptr || ! port->isOpen())
        return -1;
    const std::lock_guard<std::mutex> guard (bufferLock);
    // maxBytes is clamped to 0..buffered: with 4 bytes buffered, read (dest, 10) copies 4, and a
    // negative maxBytes copies none.
    const auto n = (size_t) std::max (0, std::min (maxBytes, (int) buffered));
    if (n > 0)
    {
        std::memcpy (destination, buffer.getData(), n);
        buffer.removeSection (0, n);
        buffered -= n;
    }
    return (int) n;
}

juce::String SerialPortInputStream::readNextLine()
{
    // The trim drops every trailing CR and LF, so "ok\r\n" gives "ok".
    return readUntilMarker ('\n').trimCharactersAtEnd ("\r\n");
}

juce::String SerialPortInputStream::readUntilMarker (char marker)
{
    const std::lock_guard<std::mutex> guard (bufferLock);
    const auto* bytes = static_cast<const char*> (buffer.getData());
    size_t n = 0;
    while (n < buffered && bytes[n] != marker)
        ++n;
    // Without a marker the whole buffer is taken; with "ab\ncd" and '\n', n stops at 2, becomes 3,
    // and "ab\n" is returned with "cd" left.
    if (n < buffered)
        ++n; // the marker itself
    juce::String text (bytes, n);
    buffer.removeSection (0, n);
    buffered -= n;
    return text;
}

void SerialPortInputStream::cancel()
{
    if (port != nullptr && port->isOpen())
        port->cancel();
}

void SerialPortInputStream::fail (int code)
{
    // The code is stored before failed is set, so a thread that sees hasFailed () true reads this
    // failure's code.
    failureErrno = code;
    failed = true;
    juce::Logger::writeToLog (juce::String ("SerialInThread: the line failed") + describeFailure (code));
    // Both threads leave; the owner closes the port once they have stopped.
    if (port != nullptr)
        port->cancel();
}

void SerialPortInputStream::run()
{
    uint8_t chunk[kSerialChunkSize];
    // Each pass re-checks the port's flags and the exit request; the 700 ms wait bounds how long a
    // missed wake delays that.
    while (port != nullptr && port->isOpen() && ! port->cancelled() && ! threadShouldExit())
    {
        // Results other than cancelled, timeout and hangup fall through to the burst reads.
        const auto w = port->waitFor (false, 700);
        if (w == PosixSerialLine::Wait::cancelled)
            break;
        if (w == PosixSerialLine::Wait::timeout)
            continue;
        if (w == PosixSerialLine::Wait::hangup)
        {
            fail (0);
            break;
        }

        // A burst: read until nothing is left (a read that finds nothing ends it without a
        // callback; one that finds the end of the line is a hang-up).
        while (! threadShouldExit())
        {
            const int n = port->readSome (chunk, kSerialChunkSize);
            if (n < 0)
            {
                // errno is evaluated as the argument before fail runs, so the logging inside fail
                // cannot change it.
                fail (errno);
                return;
            }
            if (n == 0)
                break;
            // The lock is taken per chunk, so setReceiveCallback can swap between chunks of one
            // burst; with no callback the chunk is dropped.
            const std::lock_guard<std::mutex> guard (callbackLock);
            if (receive)
                receive (chunk, n);
        }
    }
}

//==============================================================================
SerialPortOutputStream::SerialPortOutputStream (SerialPort* portIn) : juce::Thread ("SerialOutThread"), port (portIn)
{
    startThread (TaskPriorityToJuce (2));
}

SerialPortOutputStream::~SerialPortOutputStream()
{
    signalThreadShouldExit();
    cancel();
    // Unlike the input stream, both waits are 5000 ms, up to ten seconds in all.
    if (! waitForThreadToExit (5000) && ! waitForThreadToExit (5000))
        juce::Logger::writeToLog ("SerialOutThread thread did not exit");
}

bool SerialPortOutputStream::write (const void* data, size_t count)
{
    if (port == nullptr || ! port->isOpen())
        return false;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The cap holds only after a failure: with 65,000 bytes pending, a 1,000-byte write is
        // refused since 66,000 exceeds 65,536; while the line works the buffer grows without
        // limit.
        if (failed.load() && pending.size() - head + count > failedBufferCap)
            return false; // the line is failing: do not grow without end
        // Written bytes are dropped from the front once they are half the buffer.
        if (head > 0 && head * 2 >= pending.size())
        {
            // Only bytes before head, already written, are removed, so the chunk the writer copied
            // still starts at the new head and its later head += written stays right; size 1000,
            // head 600 leaves 400 bytes with head 0.
            pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) head);
            head = 0;
        }
        const auto* bytes = static_cast<const uint8_t*> (data);
        pending.insert (pending.end(), bytes, bytes + count);
    }
    // Signalled after the lock is released; a zero-byte write still signals and returns true.
    wake.signal();
    return true;
}

void SerialPortOutputStream::cancel()
{
    if (port != nullptr && port->isOpen())
        port->cancel();
    // Signalling ends the writer's idle wait or failure back-off at once.
    wake.signal();
}

size_t SerialPortOutputStream::pendingBytes() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return pending.size() - head;
}

void SerialPortOutputStream::run()
{
    uint8_t piece[kSerialChunkSize];
    bool reported = false;

    while (port != nullptr && port->isOpen() && ! port->cancelled() && ! threadShouldExit())
    {
        int n;
        {
            const std::lock_guard<std::mutex> guard (lock);
            // At most one chunk is copied under the lock; the slow wait and write happen outside
            // it so appenders are not held up.
            n = (int) std::min (pending.size() - head, (size_t) kSerialChunkSize);
            if (n > 0)
                std::memcpy (piece, pending.data() + head, (size_t) n);
        }
        if (n == 0)
        {
            // A write's signal ends this early; otherwise the loop re-checks its exit conditions
            // every 100 ms.
            wake.wait (100);
            continue;
        }

        const auto w = port->waitFor (true, 1000);
        if (w == PosixSerialLine::Wait::cancelled)
            break;
        if (w == PosixSerialLine::Wait::timeout)
            continue;

        // A wait result other than ready, a hang-up, counts as a failed write with no errno.
        const int written = w == PosixSerialLine::Wait::ready ? port->writeSome (piece, n) : -1;
        if (written > 0)
        {
            // Exactly the bytes the kernel took leave the buffer; the rest goes next.
            const std::lock_guard<std::mutex> guard (lock);
            failed = false; // the line works again; a later failure is reported anew
            reported = false;
            // A partial write advances head by what was taken: of 512 copied, 200 written leaves
            // 312 to copy again next pass.
            head += (size_t) written;
            if (head == pending.size())
            {
                pending.clear();
                head = 0;
            }
            continue;
        }
        // Zero bytes taken is no error; the chunk is retried.
        if (written == 0)
            continue;

        // A hard error (or a hang-up): report it once, keep the bytes, and back off.
        const int code = w == PosixSerialLine::Wait::ready ? errno : 0;
        failureErrno = code;
        failed = true;
        // reported stays true until a write succeeds, so one failing stretch logs once however
        // many retries it takes.
        if (! reported)
        {
            reported = true;
            juce::Logger::writeToLog (juce::String ("SerialOutThread: write failed") + describeFailure (code));
        }
        // Waits on wake, so a new write or cancel cuts the back-off short.
        wake.wait (failureBackoffMs);
    }
}

//==============================================================================
namespace
{
std::mutex& systemOutputLock()
{
    return SerialOutputSeatObject().lock;
}
} // namespace

void SetSystemSerialOutput (SerialPortOutputStream* stream)
{
    const std::lock_guard<std::mutex> guard (systemOutputLock());
    SerialOutputSeatObject().stream = stream;
}

int SystemSerialAppend (const uint8_t* data, int count)
{
    // Setting and appending share this lock and hold it across the write, so once
    // SetSystemSerialOutput (nullptr) returns no append still uses the old stream.
    const std::lock_guard<std::mutex> guard (systemOutputLock());
    auto* systemOutput = SerialOutputSeatObject().stream;
    // A negative count is refused; a count of 0 reaches write, which appends nothing, and 0 is
    // returned.
    if (systemOutput == nullptr || count < 0 || ! systemOutput->write (data, (size_t) count))
        return -1;
    return count;
}

int SerialWriteRaw (const void* data, int count)
{
    return SystemSerialAppend (static_cast<const uint8_t*> (data), count);
}

//==============================================================================
namespace
{
// The connection thread scans the ports every 500 ms: the list of scanned ports (on standard output)
// and the override entries it skipped (on standard error) are printed when they differ from the
// last scan's (a port came or went), not at every scan.
void printPortReportWhenChanged (const std::string& key, const std::string& report, const std::string& skips)
{
    auto& seat = SerialOutputSeatObject();
    const std::lock_guard<std::mutex> guard (seat.reportLock);
    // The key joins both roots, the override list and both texts, so a change in any of them
    // prints again and an identical scan prints nothing.
    if (key == seat.lastReportKey)
        return;
    seat.lastReportKey = key;
    std::fputs (report.c_str(), stdout);
    std::fputs (skips.c_str(), stderr);
}

bool printableAscii (const std::string& s)
{
    // Only bytes 0x20 to 0x7E pass, so a description with control or non-ASCII bytes never
    // matches.
    return std::all_of (s.begin(), s.end(),
                        [] (char c) { return (unsigned char) c >= 0x20 && (unsigned char) c <= 0x7E; });
}
} // namespace

juce::Array<SerialPortInfo> enumerateSerialPorts (const juce::String& name, const std::string& sysRoot,
                                                  const std::string& devRoot, const std::string& overrideList)
{
    juce::Array<SerialPortInfo> result;
    const auto wanted = name.toStdString();
    std::vector<SkippedOverride> skipped;
    const auto ports = EnumerateUsbSerialPorts (sysRoot, devRoot, overrideList, &skipped);
    std::string report;
    for (const auto& port : ports)
        report += "Smart name: " + (port.description.empty() ? std::string ("Serial port") : port.description) + " ("
            + port.name + ")\n";
    std::string skips;
    for (const auto& s : skipped)
        skips += std::string (kSerialPortOverrideVariable) + ": skipped \"" + s.entry + "\": " + s.reason + "\n";
    printPortReportWhenChanged (sysRoot + "\n" + devRoot + "\n" + overrideList + "\n" + report + skips, report, skips);
    for (const auto& port : ports)
    {
        // Override ports are returned whatever their description; scanned ports need an exact
        // printable match.
        const bool matches = port.fromOverride || (printableAscii (port.description) && port.description == wanted);
        if (matches)
            result.add ({ juce::String (port.name), juce::String (port.path) });
    }
    std::fflush (stdout);
    return result;
}

juce::Array<SerialPortInfo> enumerateSerialPorts (const juce::String& name)
{
    // An unset variable means an empty override list; the scan runs over the real /sys and /dev.
    const char* list = std::getenv (kSerialPortOverrideVariable);
    return enumerateSerialPorts (name, "/sys", "/dev", list != nullptr ? list : "");
}

} // namespace mirra
