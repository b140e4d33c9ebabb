// The product's send and receive tasks against the simulated device on a pseudo-terminal:
// frames both ways, a megabyte in each direction, answers in odd chunks, malformed frames, and
// an unplug.
#include "link/ipc/ipc_route.h"
#include "link/ipc/ipc_tasks.h"
#include "link/port/serial_port.h"
#include "program/program_objects.h"

#include "support/sim_device_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

using namespace mirra;

namespace
{
using Bytes = std::vector<uint8_t>;

struct Received
{
    uint8_t type, src, dst, chan;
    Bytes payload;
};

// Records every dispatched message.
class RecordingClient : public CPRMHClient
{
public:
    void OnIpcMessage (const IpcMsg& m) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        got.push_back (
            { m.type(), m.source(), m.destination(), m.channel(), Bytes (m.GetData(), m.GetData() + m.GetLength()) });
        changed.notify_all();
    }

    bool waitFor (size_t count, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> lk (lock);
        return changed.wait_for (lk, std::chrono::milliseconds (timeoutMs), [&] { return got.size() >= count; });
    }

    std::vector<Received> take()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::exchange (got, {});
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Received> got;
};

// The link as the connection manager will set it up: port, output stream, input stream with
// the IPC receive callback, the tasks started.
class LinkBench
{
public:
    explicit LinkBench (const std::vector<std::string>& simSwitches = {}) : sim (simSwitches)
    {
        if (! sim.started())
            return;
        // Found as the device's port through the override list, as a real device is through
        // its description.
        const auto ports = enumerateSerialPorts (kDevicePortDescription, "/nonexistent", "/dev", sim.path());
        if (ports.size() != 1)
            return;
        port = std::make_unique<SerialPort> (ports[0].path, LinkSerialConfig());
        out = std::make_unique<SerialPortOutputStream> (port.get());
        in = std::make_unique<SerialPortInputStream> (port.get());
        in->setReceiveCallback ([] (const uint8_t* d, int n) { IpcRxCallback (d, n); });
        SetSystemSerialOutput (out.get());
        IpcListenerAdd (client);
        IpcOutStart();
        IpcInStart();
        IpcInputOpen();
    }

    ~LinkBench()
    {
        // The connection manager's order: streams first, then the port, then the tasks.
        SetSystemSerialOutput (nullptr);
        out.reset();
        in.reset();
        if (port != nullptr)
            port->close();
        IpcInStop();
        IpcOutStop();
    }

    bool ready() const { return port != nullptr && port->isOpen(); }

    // Posts from a thread of its own, as the sample task does (the test thread owns the side
    // ring, which holds 256).
    static void postAll (const std::vector<IpcMsg>& messages)
    {
        std::thread producer (
            [&]
            {
                for (auto& m : messages)
                    IpcPostToDevice (m);
            });
        producer.join();
    }

    // First: fresh program objects (an empty client list, an idle reassembler) for each bench,
    // destroyed after everything else.
    ScopedProgram program;
    SimDeviceProcess sim;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<SerialPortOutputStream> out;
    std::unique_ptr<SerialPortInputStream> in;
    RecordingClient client;
};

IpcMsg message (uint8_t chan, const Bytes& payload)
{
    IpcMsg m;
    m.InitShort();
    m.channel() = chan;
    m.source() = 0x60;
    m.SetData (payload.data(), (uint32_t) payload.size());
    return m;
}

Bytes filled (size_t n, int seed)
{
    Bytes b (n);
    for (size_t i = 0; i < n; ++i)
        b[i] = (uint8_t) ((size_t) seed * 13 + i * 7 + i / 251);
    return b;
}
} // namespace

TEST (SerialLink, FramesGoBothWaysThroughTheSimulatedDevice)
{
    LinkBench link ({ "--chunks", "odd" }); // the device answers in chunks of 1, 3, 5, ... bytes
    ASSERT_TRUE (link.ready());

    std::vector<Bytes> payloads = {
        {}, { 1 }, filled (7, 1), filled (8, 2), filled (100, 3), filled (20500, 4), filled (3, 5)
    };
    std::vector<IpcMsg> messages;
    for (size_t i = 0; i < payloads.size(); ++i)
        messages.push_back (message ((uint8_t) (3 + i % 2), payloads[i])); // channels without a device handler echo
    LinkBench::postAll (messages);

    ASSERT_TRUE (link.client.waitFor (payloads.size()));
    const auto got = link.client.take();
    ASSERT_EQ (got.size(), payloads.size());
    for (size_t i = 0; i < payloads.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (got[i].type, payloads[i].size() > 7 ? 0x13 : 0x12);
        EXPECT_EQ (got[i].src, 0xE0);
        EXPECT_EQ (got[i].dst, 0x60);
        EXPECT_EQ (got[i].chan, 3 + i % 2);
        EXPECT_EQ (got[i].payload, payloads[i]);
    }
}

TEST (SerialLink, AMegabyteEachWayArrivesWholeAndInOrder)
{
    LinkBench link;
    ASSERT_TRUE (link.ready());

    // Application to device and back: 128 long frames of 8 KB.
    std::vector<IpcMsg> messages;
    for (int i = 0; i < 128; ++i)
        messages.push_back (message (6, filled (8192, i)));
    LinkBench::postAll (messages);
    ASSERT_TRUE (link.client.waitFor (128, 60000));
    auto got = link.client.take();
    ASSERT_EQ (got.size(), 128u);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (got[(size_t) i].payload, filled (8192, i)) << i;

    // Device to application: 64 frames of 16 KB made by the simulator.
    ASSERT_TRUE (link.sim.command ("burst 64 16384 9"));
    ASSERT_TRUE (link.client.waitFor (64, 60000));
    got = link.client.take();
    ASSERT_EQ (got.size(), 64u);
    for (size_t i = 0; i < 64; ++i)
    {
        Bytes expected (16384);
        for (size_t j = 0; j < expected.size(); ++j)
            expected[j] = (uint8_t) ((9 + 7 * i + j) & 0xFF);
        ASSERT_EQ (got[i].payload, expected) << i;
        ASSERT_EQ (got[i].chan, 6);
    }
}

TEST (SerialLink, MalformedFramesFromTheDeviceAreDroppedAndTheLinkRecovers)
{
    LinkBench link;
    ASSERT_TRUE (link.ready());
    const auto baseline = LiveBlockCount();

    for (const char* kind : { "oversize", "wrap", "shortlen", "badtype" })
    {
        SCOPED_TRACE (kind);
        ASSERT_TRUE (link.sim.command (std::string ("malformed ") + kind));
        // A good frame may share a chunk with the damage and go with it; one of a few tries
        // arrives once the parser is back at a frame boundary.
        bool recovered = false;
        for (int attempt = 0; attempt < 20 && ! recovered; ++attempt)
        {
            ASSERT_TRUE (link.sim.command ("frame 12 e0 60 05 0102"));
            recovered = link.client.waitFor (1, 250);
        }
        EXPECT_TRUE (recovered);
        for (auto& r : link.client.take())
            EXPECT_EQ (r.payload, (Bytes { 1, 2 }));
    }
    EXPECT_LE (LiveBlockCount(), baseline + 1); // at most a partial frame's block in flight
}

TEST (SerialLink, SilentDeviceAnswersNothingAndUnplugIsAnError)
{
    LinkBench link ({ "--silent" });
    ASSERT_TRUE (link.ready());
    LinkBench::postAll ({ message (5, { 1, 2, 3 }) });
    EXPECT_FALSE (link.client.waitFor (1, 300));

    ASSERT_TRUE (link.sim.command ("unplug"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! link.in->hasFailed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE (link.in->hasFailed());
    EXPECT_TRUE (link.in->waitForThreadToExit (2000));
    EXPECT_TRUE (link.out->waitForThreadToExit (2000));
    EXPECT_TRUE (link.port->isOpen()); // the owner closes it, in the bench's destructor
}
