#pragma once

// The remote file system on the real link: the simulated device on a pseudo-terminal serving a
// temporary folder as its storage, the serial port, the IPC send and receive tasks, the endpoint
// linked in and the facade's device half installed, with the link-up flag set. The bench opens
// fresh program objects of its own unless a fixture's are open already; at the end it stops the
// tasks and takes the facade's device half and the link-up flag back, so a test that holds the
// program goes on offline.

#include "link/device/link_flags.h"
#include "link/ipc/ipc_route.h"
#include "link/ipc/ipc_tasks.h"
#include "link/port/serial_port.h"
#include "link/rfs/rfs_operations.h"
#include "program/program_objects.h"

#include "support/sim_device_process.h"
#include "support/temp_folder.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirra
{
namespace testsupport
{

class RfsLinkBench
{
public:
    explicit RfsLinkBench (std::vector<std::string> switches = {})
        : sim (
            [&]
            {
                switches.push_back ("--rfs-root");
                switches.push_back (storage.path());
                return switches;
            }())
    {
        if (! sim.started())
            return;
        const auto ports = enumerateSerialPorts (kDevicePortDescription, "/nonexistent", "/dev", sim.path());
        if (ports.size() != 1)
            return;
        port = std::make_unique<SerialPort> (ports[0].path, LinkSerialConfig());
        out = std::make_unique<SerialPortOutputStream> (port.get());
        in = std::make_unique<SerialPortInputStream> (port.get());
        in->setReceiveCallback ([] (const uint8_t* d, int n) { IpcRxCallback (d, n); });
        SetSystemSerialOutput (out.get());
        IpcOutStart();
        IpcInStart();
        IpcInputOpen();
        previousLinkUp = GetLinkFlags().linkUp.exchange (1);
        RfsAttachToLink();
    }

    ~RfsLinkBench()
    {
        SetRemoteFiles (nullptr);
        GetRfsServ().deviceWriteFile = -1;
        SetSystemSerialOutput (nullptr);
        out.reset();
        in.reset();
        if (port != nullptr)
            port->close();
        IpcInStop();
        IpcOutStop();
        GetRfsServ().StopWorker();
        GetLinkFlags().linkUp = previousLinkUp;
    }

    bool ready() const { return port != nullptr && port->isOpen(); }

    // The device path of a name in its storage, and the same file in the storage folder.
    static std::string remote (const std::string& name) { return std::string (kRemotePrefix) + name; }
    std::string local (const std::string& name) const { return storage / name; }

    // A report line of the simulator ("rfs replies", "rfs stats"), read from the file it writes.
    std::string report (const std::string& what)
    {
        const std::string file = reports / what;
        if (! sim.command ("rfs " + what + " " + file))
            return {};
        auto text = readFile (file);
        while (! text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    // First: built before and destroyed after everything else.
    struct OwnProgram
    {
        OwnProgram()
        {
            if (! ScopedProgram::anyOpen())
                program.emplace();
        }
        std::optional<ScopedProgram> program;
    } ownProgram;
    TempFolder storage;
    TempFolder reports;
    SimDeviceProcess sim;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<SerialPortOutputStream> out;
    std::unique_ptr<SerialPortInputStream> in;
    int previousLinkUp = 0;
};

} // namespace testsupport
} // namespace mirra
