#pragma once

// The connection manager: the device's serial port with its two streams, the list of the
// device's ports, the link flags (link/device/link_flags.h) and two threads. "Thread Connection"
// scans the ports and checks the link every 500 ms (command 254); "Thread Connection Desence" is
// the link watchdog: a countdown stepped every 100 ms that every received message raises to at
// least 36 (360 during long jobs); at zero the port is closed and a reconnect is flagged.
//
// The port objects are opened, closed and used under one port lock: the watchdog, the connection
// thread and the sample task may all close the port.

#include "link/port/serial_port.h"
#include "sample/jobs/sample_task.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace mirra
{

class ThreadConnection : public juce::Thread
{
public:
    ThreadConnection();
    // Exit request, wait up to 2500 ms, stop with a time-out of 2000 ms.
    ~ThreadConnection() override;
    void run() override;

    int countdown = 0; // only this thread uses it
};

class ThreadConnectionDesence : public juce::Thread
{
public:
    ThreadConnectionDesence();
    ~ThreadConnectionDesence() override;
    void run() override;
};

// The connection manager's objects, owned by ProgramObjects.
struct DeviceLink
{
    DeviceLink();
    // Stops both threads and closes the port.
    ~DeviceLink();
    DeviceLink (const DeviceLink&) = delete;
    DeviceLink& operator= (const DeviceLink&) = delete;

    std::recursive_mutex portLock;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<SerialPortOutputStream> output;
    std::unique_ptr<SerialPortInputStream> input;
    // (The count of the ports opened is the link flags' portGeneration.)
    // Held by a reconnect for its whole run and by each takedown of the link (the check's, the
    // watchdog's, the sample task's loss) from judging the port to flagging its reopen, so the two
    // never interleave. Taken before the port lock.
    std::recursive_mutex linkLock;

    mutable std::mutex portListLock;
    juce::StringArray devicePortNames;
    juce::StringArray devicePortPaths;

    std::mutex threadLock;
    std::unique_ptr<ThreadConnection> connectionThread;
    std::unique_ptr<ThreadConnectionDesence> watchdogThread;

    // The periods of the two threads (tests shorten them).
    std::atomic<int> checkPeriodMs { 500 };
    std::atomic<int> watchdogStepMs { 100 };
};
DeviceLink& GetDeviceLink();

// ---- threads ----
// Creates "Thread Connection" (not started) and "Thread Connection Desence", each only when it does
// not exist yet, and starts the watchdog at priority 1 whenever it is not running.
void CreateConnectionThreads();
// Starts "Thread Connection" at priority 5 (the start-up step, after the IPC tasks).
void StartConnectionThread();
// For "Thread Connection", then the watchdog: exit request, wait up to 1000 ms, stop; then both
// are deleted.
void StopConnectionThreads();
// One step of the watchdog: the countdown goes down by one; when it reaches 0 the port is closed,
// a reopen is flagged and, while the link is up, {130, 1027} is posted to the sample task with the
// port's generation as its value.
void LinkWatchdogStep();

// ---- port ----
void ScanDevicePorts();
bool OpenDevicePort();
void CloseDevicePort();
// Tests: called by OpenDevicePort between the making of the new port and its streams, on the
// opening thread with the port lock held (nullptr: nothing). Thread: any.
using PortOpenPause = void (*)();
void SetPortOpenPause (PortOpenPause pause);
bool DevicePortIsOpen();
juce::StringArray DevicePortNames();

// ---- link ----
void LinkCheckConnection();
int LinkSetMode (int connected, int remote);
int LinkReconnect (int selection);
void LinkSetOffline();
// Outside device mode 0; otherwise value < 0 gives the stored device selection, any other value
// is stored (notifying 218 when it differs) and returned.
int LinkSelectedDevice (int value);
void LinkApplyProjectState();
// The position the device's last status reported (frames at 48000 Hz).
uint32_t LinkDevicePlayPosition();

// ---- requests ----
// The project-save request (command 132); notification 215 with 0 when answered.
void DevCmdQuery132Notify();
// In device mode: asks for the state of each of the 160 pattern slots (-1 when unanswered).
bool PollPatternStates();
// The same poll under the name the interface uses.
bool PollPadStates();
void PostAppEvent1024 (int value);
// Runs a link command of the sample task: 1024 LinkReconnect (value), 1027 LinkSetOffline (only
// while the port of the generation in its value, when not 0, is still the current one), 1033
// DevCmdSend58. False for any other command. Runs on the sample task.
bool RunLinkCommand (const SmplTaskMsg& msg);
void PostAppEvent1026();

} // namespace mirra
