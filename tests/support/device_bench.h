#pragma once

// The device link as the program sets it up, against the simulated device on a pseudo-terminal:
// the simulator is found through the port enumerator's override list, the reply parser is the
// receive path's sink, the IPC tasks run, and the connection manager opens the port. Built on
// the model fixture (fresh program objects, a recording listener).

#include "link/device/link_flags.h"
#include "link/ipc/ipc_route.h"
#include "link/ipc/ipc_tasks.h"
#include "link/kernel/task_kernel.h"
#include "link/rfs/rfs_transport.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/sample_task.h"
#include "sample/analysis/peak_cache.h"
#include "sample/device/connection_manager.h"
#include "sample/device/device_client.h"
#include "sample/device/reply_handlers.h"
#include "model/files/folders.h"
#include "model/record/accessor_values.h"
#include "program/core_wiring.h"
#include "support/model_fixture.h"
#include "support/pad_data_fixture.h"
#include "support/scoped_home.h"
#include "support/sim_device_process.h"
#include "support/temp_folder.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace mirra
{
namespace testsupport
{

class DeviceBench : public ModelFixture
{
protected:
    DeviceBench() = default;
    // The simulator started with these switches (for example "--rfs-root" and its folder).
    explicit DeviceBench (const std::vector<std::string>& switches) : sim (switches) {}

    // The result codes shown (notified) since the last call.
    std::vector<int> results()
    {
        std::vector<int> out;
        for (auto& n : takeNotifications())
            if (n.first == NOTIFY_RESULT)
                out.push_back (n.second);
        return out;
    }

    void SetUp() override
    {
        ModelFixture::SetUp();
        ASSERT_TRUE (sim.started());
        ::setenv (kSerialPortOverrideVariable, sim.path().c_str(), 1);
        InstallReplyParser();
        InstallModelSeam (&Program().deviceCommandClient);
        InstallJobSeam (&Program().deviceJobCommands);
        IpcOutStart();
        IpcInStart();
        IpcInputOpen();
    }

    void TearDown() override
    {
        // The clock slot is not the program's (a fresh program keeps it): the real clock again,
        // also after a test that ended before it put it back.
        TaskSetClock (nullptr);
        StopConnectionThreads();
        CloseDevicePort();
        IpcInStop();
        IpcOutStop();
        ::unsetenv (kSerialPortOverrideVariable);
        ModelFixture::TearDown();
    }

    // The port opened as a connect request opens it: scan, then select the first device port.
    bool openLink()
    {
        ScanDevicePorts();
        LinkReconnect (1);
        return DevicePortIsOpen() && GetLinkFlags().linkUp.load() == 1;
    }

    static void setLinkUp (bool up) { GetLinkFlags().linkUp = up ? 1 : 0; }

    // The channel-5 payloads the simulator received since the last call, as hex; waits up to
    // timeoutMs for at least `atLeast` of them.
    std::vector<std::string> sentPayloads (size_t atLeast = 0, int timeoutMs = 5000)
    {
        std::vector<std::string> all;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            std::vector<std::string> lines;
            if (! sim.query ("cmdlog", lines))
                return all;
            for (auto& l : lines)
                if (l.rfind ("CMD ", 0) == 0)
                    all.push_back (l.substr (4));
            if (all.size() >= atLeast || std::chrono::steady_clock::now() > until)
                return all;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    SimDeviceProcess sim;
};

// The device's file system in a temporary folder, HOME in a fresh one: a base of the fixture
// below, so that both are made before the simulator that serves the folder.
struct DeviceStorage
{
    TempFolder storage;
    ScopedHome home;
};

// Two devices' file systems in temporary folders, HOME in a fresh one: a base of the fixture below,
// so that they are made before the simulators that serve them.
struct TwoDeviceStorages
{
    TempFolder first, second;
    ScopedHome home;
};

// The device bench with three simulators that send pad records and answer the reload: `sim` serves
// `first`, `replugged` is that device plugged in again (the same storage, another terminal) and
// `other` a second device that serves `second`. The sample task, every task and the port end
// before the simulators go.
class TwoDevicesBench : protected TwoDeviceStorages, public DeviceBench
{
protected:
    TwoDevicesBench()
        : DeviceBench (servingSwitches (first)), replugged (servingSwitches (first)), other (servingSwitches (second))
    {
    }

    void SetUp() override
    {
        DeviceBench::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE (replugged.started());
        ASSERT_TRUE (other.started());
    }

    void TearDown() override
    {
        GetRfsServ().SetPollStep (nullptr);
        SmplTaskSetFlag (smplFlagStop);
        TaskKillAll();
        CloseDevicePort(); // before the simulators' terminals go
        DeviceBench::TearDown();
        GetRfsServ().StopWorker();
    }

    static std::vector<std::string> servingSwitches (const TempFolder& storage)
    {
        return { "--rfs-root", storage.path(), "--pad-records", "--answer-reload" };
    }

    SimDeviceProcess replugged, other;
};

// The device bench with the device's files in DeviceStorage: the local folders made, the core
// parts wired, project 0 current with its samples folder, the port not yet opened.
class StoredDeviceBench : protected DeviceStorage, public DeviceBench
{
protected:
    StoredDeviceBench() : DeviceBench ({ "--rfs-root", storage.path() }) {}

    void SetUp() override
    {
        DeviceBench::SetUp();
        ASSERT_TRUE (SetupLocalFolders());
        WireCoreParts();
        CurrentProjectNumber = 0;
        ASSERT_TRUE (juce::File (fixtures::LocalPath (SamplesFolderPath (0))).createDirectory());
    }
};

} // namespace testsupport
} // namespace mirra
