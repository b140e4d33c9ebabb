#pragma once

// Runs the simulated device (tests/support/sim_device.py) as a child process and talks to its
// control lines. The child is ended (stdin closed, then its process id signalled) on destruction.

#include <string>
#include <vector>

namespace mirra
{

class SimDeviceProcess
{
public:
    // Starts the simulator with the given switches and waits for its pseudo-terminal path.
    explicit SimDeviceProcess (const std::vector<std::string>& switches = {});
    ~SimDeviceProcess();
    SimDeviceProcess (const SimDeviceProcess&) = delete;
    SimDeviceProcess& operator= (const SimDeviceProcess&) = delete;

    bool started() const { return ! ptyPath.empty(); }
    const std::string& path() const { return ptyPath; }

    // Sends one control line and waits for its "OK" (true) within the time-out.
    bool command (const std::string& line, int timeoutMs = 10000);
    // Sends one control line and collects the lines it prints before its "OK".
    bool query (const std::string& line, std::vector<std::string>& output, int timeoutMs = 10000);
    // The next output line, or false after the time-out.
    bool readLine (std::string& line, int timeoutMs);

    // Runs tests/support/ipc_frames.py with a mode and input lines; returns its output lines.
    static std::vector<std::string> runCodec (const std::string& mode, const std::vector<std::string>& lines);
    static std::string scriptPath (const char* name);

private:
    int pid = -1;
    int toChild = -1;
    int fromChild = -1;
    std::string buffered;
    std::string ptyPath;
};

} // namespace mirra
