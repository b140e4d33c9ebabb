#pragma once

// Lists the USB serial ports of the machine (ttyACM*, ttyUSB*) from the kernel's device tree,
// each with the product description that its USB device reports, plus the ports named in an
// environment variable (a colon-separated list of device paths, for example a pseudo-terminal
// that stands in for the device).

#include <string>
#include <vector>

namespace mirra
{

struct EnumeratedPort
{
    std::string name;        // "ttyACM0"; for a listed override, the path without "/dev/"
    std::string path;        // "/dev/ttyACM0"
    std::string description; // the product string reported on the bus; empty when none
    bool fromOverride = false;
};

// The environment variable that names extra ports.
constexpr const char* kSerialPortOverrideVariable = "MIRRA_SERIAL_PORTS";

// An entry of the override list that names no usable port, and why: "not an absolute path",
// "not a character device", or the system's reason why it cannot be looked at ("No such file or
// directory"). Empty entries (two colons in a row, a colon at the end) name nothing and are passed
// over without one.
struct SkippedOverride
{
    std::string entry;
    std::string reason;
};

// Scans <sysRoot>/class/tty for ttyACM* and ttyUSB* (sorted by name), finding each port's USB
// device by walking up from its "device" link to the first folder that holds "product". Then
// appends the character devices named in `overrideList` that were not already listed; the other
// entries go to `skipped`, when given.
std::vector<EnumeratedPort> EnumerateUsbSerialPorts (const std::string& sysRoot, const std::string& devRoot,
                                                     const std::string& overrideList,
                                                     std::vector<SkippedOverride>* skipped = nullptr);

// The same on the running machine: /sys, /dev and the environment variable.
std::vector<EnumeratedPort> EnumerateUsbSerialPorts();

} // namespace mirra
