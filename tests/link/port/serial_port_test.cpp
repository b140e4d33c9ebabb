// The serial port on a pseudo-terminal: line settings, input chunks, output pieces, cancel,
// unplug, failing writes; and the port enumerator on a fixture device tree.
#include "link/port/serial_port.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <set>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace mirra;

namespace
{
// A pseudo-terminal pair: the test plays the device on the master side.
struct Pty
{
    Pty()
    {
        char name[256] {};
        if (::openpty (&master, &slave, name, nullptr, nullptr) == 0)
            path = name;
    }
    ~Pty()
    {
        closeMaster();
        if (slave >= 0)
            ::close (slave);
    }
    void closeMaster()
    {
        if (master >= 0)
            ::close (master);
        master = -1;
    }
    int master = -1, slave = -1;
    std::string path;
};

template <typename Predicate>
bool waitUntil (Predicate done, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A port on a pseudo-terminal whose writes are recorded instead of sent: each write call's
// requested size, and at most `accept` bytes taken per call (-1: fail with EIO).
class RecordingPort : public SerialPort
{
public:
    explicit RecordingPort (const std::string& path) : SerialPort (path, LinkSerialConfig()) {}

    int writeSome (const uint8_t* data, int count) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        requests.push_back (count);
        if (accept < 0)
        {
            errno = EIO;
            return -1;
        }
        const int n = std::min (count, accept);
        sent.insert (sent.end(), data, data + n);
        return n;
    }

    std::vector<int> requestSizes()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return requests;
    }
    std::vector<uint8_t> sentBytes()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return sent;
    }

    std::mutex lock;
    int accept = 512;
    std::vector<int> requests;
    std::vector<uint8_t> sent;
};

std::vector<uint8_t> pattern (size_t n, int seed)
{
    std::vector<uint8_t> b (n);
    for (size_t i = 0; i < n; ++i)
        b[i] = (uint8_t) (i * 31 + (size_t) seed);
    return b;
}
} // namespace

TEST (SerialPort, OpensInRawModeAtTheLinkSettings)
{
    Pty pty;
    ASSERT_FALSE (pty.path.empty());
    SerialPort port (pty.path, LinkSerialConfig());
    ASSERT_TRUE (port.isOpen());

    // The master side reports the slave's settings.
    termios t {};
    ASSERT_EQ (::tcgetattr (pty.master, &t), 0);
    EXPECT_EQ (::cfgetospeed (&t), (speed_t) B921600);
    EXPECT_EQ (::cfgetispeed (&t), (speed_t) B921600);
    EXPECT_EQ (t.c_cflag & CSIZE, (tcflag_t) CS8);
    EXPECT_EQ (t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ (t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ (t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ (t.c_oflag & OPOST, 0u);

    // The same read by stty.
    const auto command = "stty -F " + pty.path + " -a 2>/dev/null";
    if (auto* pipe = ::popen (command.c_str(), "r"))
    {
        std::string text;
        char buffer[512];
        while (auto n = std::fread (buffer, 1, sizeof (buffer), pipe))
            text.append (buffer, n);
        ::pclose (pipe);
        if (! text.empty())
        {
            EXPECT_NE (text.find ("speed 921600 baud"), std::string::npos) << text;
            std::set<std::string> words;
            std::string word;
            for (char ch : text + " ")
            {
                if (ch == ' ' || ch == '\n' || ch == ';')
                {
                    if (! word.empty())
                        words.insert (word);
                    word.clear();
                }
                else
                {
                    word += ch;
                }
            }
            for (const char* w :
                 { "cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff", "-icanon", "-echo", "-opost", "-isig" })
                EXPECT_EQ (words.count (w), 1u) << w << " in " << text;
        }
    }

    // Other settings map to their codes (a pseudo-terminal keeps neither parity nor a byte
    // size other than 8); unknown ones are refused.
    SerialPortConfig other { 115200, 7, 2, 2, 1 };
    ASSERT_TRUE (port.setConfig (other));
    ASSERT_EQ (::tcgetattr (pty.master, &t), 0);
    EXPECT_EQ (t.c_cflag & (CSTOPB | CRTSCTS), (tcflag_t) (CSTOPB | CRTSCTS));
    ASSERT_TRUE (port.setConfig ({ 921600, 8, 0, 0, 2 }));
    ASSERT_EQ (::tcgetattr (pty.master, &t), 0);
    EXPECT_EQ (t.c_iflag & (IXON | IXOFF), (tcflag_t) (IXON | IXOFF));
    EXPECT_EQ (t.c_cflag & CRTSCTS, 0u);
    EXPECT_FALSE (port.setConfig ({ 921600, 9, 0, 0, 0 }));
    EXPECT_FALSE (port.setConfig ({ 12345, 8, 0, 0, 0 }));

    port.close();
    port.close(); // the second close does nothing
    EXPECT_FALSE (port.isOpen());
    EXPECT_FALSE (port.setConfig (LinkSerialConfig()));
}

TEST (SerialPort, SecondOpenOfAClaimedPortFails)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the super-user may open a claimed terminal";
    Pty pty;
    SerialPort first (pty.path, LinkSerialConfig());
    ASSERT_TRUE (first.isOpen());
    SerialPort second (pty.path, LinkSerialConfig());
    EXPECT_FALSE (second.isOpen());
}

TEST (SerialPort, MissingPortLeavesAClosedPortWhoseStreamsEndAtOnce)
{
    SerialPort port ("/nonexistent/tty", LinkSerialConfig());
    EXPECT_FALSE (port.isOpen());
    SerialPortOutputStream out (&port);
    SerialPortInputStream in (&port);
    EXPECT_FALSE (out.write ("x", 1));
    char c;
    EXPECT_EQ (in.read (&c, 1), -1);
    EXPECT_TRUE (waitUntil ([&] { return ! out.isThreadRunning() && ! in.isThreadRunning(); }));
}

TEST (SerialPort, InputArrivesInOrderInChunksOfAtMost512)
{
    Pty pty;
    SerialPort port (pty.path, LinkSerialConfig());
    ASSERT_TRUE (port.isOpen());

    std::mutex lock;
    std::vector<uint8_t> got;
    int largest = 0;
    SerialPortInputStream in (&port);
    in.setReceiveCallback (
        [&] (const uint8_t* d, int n)
        {
            const std::lock_guard<std::mutex> guard (lock);
            got.insert (got.end(), d, d + n);
            largest = std::max (largest, n);
        });

    const auto data = pattern (20000, 3);
    size_t done = 0;
    while (done < data.size())
    {
        const auto n = ::write (pty.master, data.data() + done, std::min<size_t> (3000, data.size() - done));
        ASSERT_GT (n, 0);
        done += (size_t) n;
    }
    ASSERT_TRUE (waitUntil (
        [&]
        {
            const std::lock_guard<std::mutex> g (lock);
            return got.size() >= data.size();
        }));
    const std::lock_guard<std::mutex> guard (lock);
    EXPECT_EQ (got, data);
    EXPECT_LE (largest, 512);
    EXPECT_EQ (in.getTotalLength(), 0); // chunks go to the callback, never to the stream's buffer
}

TEST (SerialPort, OutputGoesInPiecesOfAtMost512WithNothingSentTwice)
{
    struct Case
    {
        int accept;
        std::vector<int> expectedRequests;
    };
    const std::vector<Case> cases = {
        { 512, { 512, 512, 476 } },
        { 300, { 512, 512, 512, 512, 300 } }, // partial writes: only the written bytes leave
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.accept);
        Pty pty;
        RecordingPort port (pty.path);
        port.accept = c.accept;
        SerialPortOutputStream out (&port);
        const auto data = pattern (1500, c.accept);
        ASSERT_TRUE (out.write (data.data(), data.size()));
        ASSERT_TRUE (waitUntil ([&] { return port.sentBytes().size() >= data.size() && out.pendingBytes() == 0; }));
        EXPECT_EQ (port.sentBytes(), data);
        EXPECT_EQ (port.requestSizes(), c.expectedRequests);
    }
}

TEST (SerialPort, CancelEndsBothThreadsAndTheOwnerCloses)
{
    Pty pty;
    SerialPort port (pty.path, LinkSerialConfig());
    SerialPortOutputStream out (&port);
    SerialPortInputStream in (&port);
    ASSERT_TRUE (out.isThreadRunning() && in.isThreadRunning());

    in.cancel();
    EXPECT_TRUE (in.waitForThreadToExit (2000));
    EXPECT_TRUE (out.waitForThreadToExit (2000));
    EXPECT_TRUE (port.isOpen()); // only the owner closes
    EXPECT_TRUE (port.cancelled());
    port.close();
    port.close();
}

TEST (SerialPort, UnplugIsReportedByTheReaderWhichLeavesThePortToItsOwner)
{
    Pty pty;
    SerialPort port (pty.path, LinkSerialConfig());
    auto out = std::make_unique<SerialPortOutputStream> (&port);
    auto in = std::make_unique<SerialPortInputStream> (&port);
    ::close (pty.slave); // only the port holds the slave side now
    pty.slave = -1;

    pty.closeMaster();
    ASSERT_TRUE (waitUntil ([&] { return in->hasFailed(); }));
    EXPECT_TRUE (in->waitForThreadToExit (2000));
    EXPECT_TRUE (out->waitForThreadToExit (2000));
    EXPECT_TRUE (port.isOpen());

    // The streams go (neither hangs), then the owner closes the port.
    out.reset();
    in.reset();
    port.close();
    EXPECT_FALSE (port.isOpen());
}

TEST (SerialPort, HardWriteErrorBacksOffIsReportedAndBoundsTheBuffer)
{
    Pty pty;
    RecordingPort port (pty.path);
    port.accept = -1;
    SerialPortOutputStream out (&port);
    const auto data = pattern (100, 1);
    ASSERT_TRUE (out.write (data.data(), data.size()));
    ASSERT_TRUE (waitUntil ([&] { return out.hasFailed(); }));
    EXPECT_EQ (out.failureCode(), EIO);
    EXPECT_EQ (out.pendingBytes(), 100u); // kept for a later attempt

    // A spinning writer would try thousands of times in this window; the back-off allows a few.
    const auto before = port.requestSizes().size();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const auto attempts = port.requestSizes().size() - before;
    EXPECT_LE (attempts, 300u / SerialPortOutputStream::failureBackoffMs + 3);

    // Appends stop at the cap while the line is failing.
    const std::vector<uint8_t> block (4096, 0x55);
    int refused = 0;
    for (int i = 0; i < 40; ++i)
        refused += out.write (block.data(), block.size()) ? 0 : 1;
    EXPECT_GT (refused, 0);
    EXPECT_LE (out.pendingBytes(), SerialPortOutputStream::failedBufferCap);
}

//==============================================================================
namespace
{
// A device tree with USB serial ports: each port's "device" link points into a USB device
// folder that holds "product".
struct SysTree
{
    SysTree() { mk ("class/tty"); }

    void mk (const std::string& rel) { juce::File (root + "/" + rel).createDirectory(); }

    // ttyACM: the device link is the interface folder below the USB device.
    // ttyUSB: the device link is a port folder below the interface.
    void addPort (const std::string& name, const char* product, size_t productLength)
    {
        const auto usb = "devices/usb1/" + name + "-dev";
        const bool acm = name.rfind ("ttyACM", 0) == 0;
        const auto link = acm ? usb + "/" + name + ":1.0" : usb + "/" + name + ":1.0/" + name;
        mk (link);
        if (product != nullptr)
        {
            const auto path = root + "/" + usb + "/product";
            auto* f = std::fopen (path.c_str(), "wb");
            std::fwrite (product, 1, productLength, f);
            std::fputc ('\n', f);
            std::fclose (f);
        }
        mk ("class/tty/" + name);
        const auto target = "../../../" + link;
        EXPECT_EQ (::symlink (target.c_str(), (root + "/class/tty/" + name + "/device").c_str()), 0);
    }
    void addPort (const std::string& name, const std::string& product)
    {
        addPort (name, product.c_str(), product.size());
    }

    testsupport::TempFolder folder;
    std::string root = folder.path();
};
} // namespace

TEST (SerialPortEnumerator, ListsOnlyPortsWhoseDescriptionIsExactlyTheDevice)
{
    SysTree tree;
    const std::string device = kDevicePortDescription;
    tree.addPort ("ttyACM0", device);
    tree.addPort ("ttyACM1", device + "X");                         // longer
    tree.addPort ("ttyACM2", device.substr (0, device.size() - 1)); // shorter
    tree.addPort ("ttyACM3", "QUORIN MIRRA-VEX8");                  // one character differs
    tree.addPort ("ttyACM4", "QUORIN\x01MIRRA-VEX9");               // a byte outside 0x20..0x7E
    tree.addPort ("ttyACM5", nullptr, 0);                           // no description
    tree.addPort ("ttyUSB0", device);                               // an adapter-style port
    tree.addPort ("ttyS0", device);                                 // not a USB serial port: not scanned

    testing::internal::CaptureStdout();
    const auto ports = enumerateSerialPorts (device, tree.root, "/dev", "");
    const auto printed = testing::internal::GetCapturedStdout();

    ASSERT_EQ (ports.size(), 2);
    EXPECT_EQ (ports[0].name, "ttyACM0");
    EXPECT_EQ (ports[0].path, "/dev/ttyACM0");
    EXPECT_EQ (ports[1].name, "ttyUSB0");
    EXPECT_EQ (ports[1].path, "/dev/ttyUSB0");

    // Every scanned port's name is printed, matching or not.
    for (const char* n : { "ttyACM0", "ttyACM1", "ttyACM2", "ttyACM3", "ttyACM4", "ttyACM5", "ttyUSB0" })
        EXPECT_NE (printed.find (std::string (n) + ")\n"), std::string::npos) << n;
    int lines = 0;
    for (size_t at = 0; (at = printed.find ("Smart name: ", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ (lines, 7);
    EXPECT_NE (printed.find ("Smart name: QUORIN MIRRA-VEX9X (ttyACM1)\n"), std::string::npos);
    EXPECT_NE (printed.find ("Smart name: Serial port (ttyACM5)\n"), std::string::npos) << printed;
}

// The connection thread scans every 500 ms: the scanned ports are printed when they change, not at
// every scan (a connected standalone printed its port once a second).
TEST (SerialPortEnumerator, PrintsTheScannedPortsOnlyWhenTheyChange)
{
    SysTree tree;
    const std::string device = kDevicePortDescription;
    tree.addPort ("ttyACM0", device);
    const auto scan = [&]
    {
        testing::internal::CaptureStdout();
        EXPECT_EQ (enumerateSerialPorts (device, tree.root, "/dev", "").size(), 1);
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ (scan(), "Smart name: QUORIN MIRRA-VEX9 (ttyACM0)\n");
    EXPECT_EQ (scan(), "") << "the same ports again";
    EXPECT_EQ (scan(), "");
    tree.addPort ("ttyACM1", "Another adapter");
    EXPECT_EQ (scan(), "Smart name: QUORIN MIRRA-VEX9 (ttyACM0)\nSmart name: Another adapter (ttyACM1)\n");
    EXPECT_EQ (scan(), "");
}

TEST (SerialPortEnumerator, OverrideListAddsCharacterDevicesOnly)
{
    SysTree tree;
    tree.addPort ("ttyACM0", "Something else");
    Pty pty;
    const auto plainFile = tree.root + "/not-a-device";
    juce::File (plainFile).replaceWithText ("x");

    const auto list = "relative/tty:" + plainFile + "::" + pty.path + ":/nonexistent/tty:";
    const auto scan = [&] (std::string& skipReport)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto found = enumerateSerialPorts (kDevicePortDescription, tree.root, "/dev", list);
        skipReport = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        return found;
    };
    std::string skipReport;
    const auto ports = scan (skipReport);
    ASSERT_EQ (ports.size(), 1);
    EXPECT_EQ (ports[0].path, juce::String (pty.path));
    // Every entry that names no usable port is reported with its reason, in the list's order (the
    // empty entries name nothing); the same list again reports nothing more.
    EXPECT_EQ (skipReport,
               "MIRRA_SERIAL_PORTS: skipped \"relative/tty\": not an absolute path\n"
               "MIRRA_SERIAL_PORTS: skipped \""
                   + plainFile
                   + "\": not a character device\n"
                     "MIRRA_SERIAL_PORTS: skipped \"/nonexistent/tty\": No such file or directory\n");
    scan (skipReport);
    EXPECT_EQ (skipReport, "");

    // The machine-wide form reads the environment variable.
    ::setenv (kSerialPortOverrideVariable, pty.path.c_str(), 1);
    testing::internal::CaptureStdout();
    const auto fromEnvironment = enumerateSerialPorts (kDevicePortDescription);
    testing::internal::GetCapturedStdout();
    ::unsetenv (kSerialPortOverrideVariable);
    bool found = false;
    for (auto& p : fromEnvironment)
        found = found || p.path == juce::String (pty.path);
    EXPECT_TRUE (found);
}
