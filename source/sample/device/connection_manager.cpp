#include "sample/device/connection_manager.h"
#include "sample/jobs/app_event_posts.h"

#include "link/device/link_flags.h"
#include "link/device/reply_store.h"
#include "link/ipc/ipc_route.h"
#include "link/ipc/ipc_tasks.h"
#include "link/kernel/task_kernel.h"
#include "link/kernel/thread_name.h"
#include "model/app/notification_bus.h"
#include "model/app/server_app.h"
#include "model/files/pad_sample_data.h"
#include "model/files/pattern_names.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/device/device_client.h"
#include "sample/device/reply_handlers.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/job_seams.h"
#include "sample/jobs/sample_task.h"

namespace mirra
{

namespace
{

LinkFlags& flags()
{
    return GetLinkFlags();
}

// Resets the sample information of all 160 pads, under the record's lock (the caller may hold it).
void resetPadInfo()
{
    auto& record = SmplPrm();
    const ScopedRecordLock locked (record);
    for (int pad = 0; pad < 160; ++pad)
        PadInfoReset (pad);
    record.sampleInfoResetByLink = true;
}

// Resets the sample information of all 160 pads and, outside device mode, has the sample task
// close and forget every cached pad file after its current job.
void resetPadData()
{
    resetPadInfo();
    PadCacheCloseAll();
}

// Under the port lock: creates both streams on the open port and connects the receive path.
void createStreams (DeviceLink& link)
{
    link.output = std::make_unique<SerialPortOutputStream> (link.port.get());
    link.input = std::make_unique<SerialPortInputStream> (link.port.get());
    IpcInResetConv(); // a new connection starts at a frame boundary
    Jobs().link->linkRfsEndpoint();
    link.input->setReceiveCallback ([] (const uint8_t* data, int count) { IpcRxCallback (data, count); });
    SetSystemSerialOutput (link.output.get());
}

// Whether the port object is the one listed at position `selection` (1 the first).
bool openPortIsSelected (int selection)
{
    auto& link = GetDeviceLink();
    const std::lock_guard<std::recursive_mutex> guard (link.portLock);
    const std::lock_guard<std::mutex> listGuard (link.portListLock);
    return link.port != nullptr && selection <= link.devicePortPaths.size()
        && link.port->getPath() == link.devicePortPaths[selection - 1];
}

// LinkSetMode with the knowledge whether a port was selected before the caller changed it.
int setMode (int c, int r, bool portWasSelected)
{
    auto& f = flags();
    if (f.connected.load() == 1 && f.remoteMode.load() == 0 && r == 1 && c == 0)
        return 0;
    int result = 0;
    if (c != f.connected.load() || (c == 0 && (f.portSelection.load() > 0 || portWasSelected)))
    {
        resetPadData();
        f.connected = c;
        if (c == 0 && r == 1)
        {
            NotifyListeners (NOTIFY_CONNECTION_STATE, 0, 0.0f);
            NotifyListeners (NOTIFY_CLOSE_DIALOG, 0, 0.0f);
            DevCmdQuery157(); // sent only while the link is up
            if (f.reopenNeeded.load() == 1)
                CloseDevicePort();
            if (f.portSelection.load() > 0 || portWasSelected)
            {
                f.portSelection = 0;
                NotifyListeners (NOTIFY_CONNECTION_MODE, 0, 0.0f);
            }
        }
        NotifyListeners (NOTIFY_PROJECT_CHANGED, c, 0.0f);
        result = 1;
    }
    f.remoteMode = r;
    return result;
}
} // namespace

//==============================================================================
ThreadConnection::ThreadConnection() : juce::Thread ("Thread Connection") {}

ThreadConnection::~ThreadConnection()
{
    StopThreadWithoutKill (*this, 4500);
}

void ThreadConnection::run()
{
    NameThreadForOs (getThreadName());
    while (! threadShouldExit())
    {
        if (countdown < 1)
        {
            LinkCheckConnection();
            countdown = 1;
        }
        --countdown;
        wait (GetDeviceLink().checkPeriodMs.load());
    }
}

ThreadConnectionDesence::ThreadConnectionDesence() : juce::Thread ("Thread Connection Desence") {}

ThreadConnectionDesence::~ThreadConnectionDesence()
{
    StopThreadWithoutKill (*this, 4500);
}

void ThreadConnectionDesence::run()
{
    NameThreadForOs (getThreadName());
    while (! threadShouldExit())
    {
        LinkWatchdogStep();
        wait (GetDeviceLink().watchdogStepMs.load());
    }
}

//==============================================================================
DeviceLink::DeviceLink() = default;

DeviceLink::~DeviceLink()
{
    {
        const std::lock_guard<std::mutex> guard (threadLock);
        connectionThread.reset();
        watchdogThread.reset();
    }
    const std::lock_guard<std::recursive_mutex> guard (portLock);
    if (port != nullptr)
    {
        SetSystemSerialOutput (nullptr);
        port->cancel();
        output.reset();
        input.reset();
        port->close();
        port.reset();
    }
}

void CreateConnectionThreads()
{
    auto& link = GetDeviceLink();
    const std::lock_guard<std::mutex> guard (link.threadLock);
    if (link.connectionThread == nullptr)
        link.connectionThread = std::make_unique<ThreadConnection>();
    if (link.watchdogThread == nullptr)
        link.watchdogThread = std::make_unique<ThreadConnectionDesence>();
    // Started whenever it is not running, so a lost link is noticed after every new start.
    if (! link.watchdogThread->isThreadRunning())
        link.watchdogThread->startThread (TaskPriorityToJuce (1));
}

void StartConnectionThread()
{
    auto& link = GetDeviceLink();
    const std::lock_guard<std::mutex> guard (link.threadLock);
    if (link.connectionThread != nullptr && ! link.connectionThread->isThreadRunning())
        link.connectionThread->startThread (TaskPriorityToJuce (5));
}

void StopConnectionThreads()
{
    auto& link = GetDeviceLink();
    const std::lock_guard<std::mutex> guard (link.threadLock);
    for (juce::Thread* t : { (juce::Thread*) link.connectionThread.get(), (juce::Thread*) link.watchdogThread.get() })
    {
        if (t == nullptr)
            continue;
        StopThreadWithoutKill (*t, 2000);
    }
    // Gone with their stop, so the next start-up creates and starts them afresh.
    link.connectionThread.reset();
    link.watchdogThread.reset();
}

void LinkWatchdogStep()
{
    auto& link = GetDeviceLink();
    const uint32_t generation = flags().portGeneration.load(); // the port whose silence is counted
    auto& countdown = flags().watchdogCountdown;
    int current = countdown.load();
    while (current > 0 && ! countdown.compare_exchange_weak (current, current - 1))
    {
    }
    if (current != 1)
        return; // not running, or not just run out
    const std::lock_guard<std::recursive_mutex> guard (link.linkLock);
    if (generation != flags().portGeneration.load())
        return; // a reconnect opened another port meanwhile; its silence is counted afresh
    flags().reopenNeeded = 1;
    CloseDevicePort();
    if (flags().linkUp.load() == 1)
        SmplTaskPostCommand (SMPLTASK_CMD_LINK_OFFLINE, 0, generation);
}

//==============================================================================
void ScanDevicePorts()
{
    const auto ports = enumerateSerialPorts (kDevicePortDescription);
    juce::StringArray names, paths;
    for (auto& p : ports)
    {
        names.add (p.name);
        paths.add (p.path);
    }
    auto& link = GetDeviceLink();
    bool changed = false;
    {
        const std::lock_guard<std::mutex> guard (link.portListLock);
        if (names != link.devicePortNames || flags().rescanForced.load() != 0)
        {
            link.devicePortNames = names;
            link.devicePortPaths = paths;
            changed = true;
        }
    }
    if (changed)
    {
        flags().reopenNeeded = 1;
        NotifyListeners (NOTIFY_PORTS_CHANGED, 0, 0.0f);
    }
    flags().rescanForced = 0;
}

juce::StringArray DevicePortNames()
{
    auto& link = GetDeviceLink();
    const std::lock_guard<std::mutex> guard (link.portListLock);
    return link.devicePortNames;
}

namespace
{
std::atomic<PortOpenPause> portOpenPause { nullptr };
} // namespace

void SetPortOpenPause (PortOpenPause pause)
{
    portOpenPause = pause;
}

bool OpenDevicePort()
{
    auto& link = GetDeviceLink();
    const std::lock_guard<std::recursive_mutex> guard (link.portLock);
    if (link.port != nullptr)
    {
        if (! link.port->isOpen())
            return false;
        if (link.output == nullptr)
            createStreams (link);
        return true;
    }
    // The port chosen in the device list (selection k: the k-th listed port); without a choice, or
    // with one past the end of the list, the first port, and the selection says so.
    int selection = flags().portSelection.load();
    juce::String path;
    {
        const std::lock_guard<std::mutex> listGuard (link.portListLock);
        if (selection < 1 || selection > link.devicePortPaths.size())
            selection = 1;
        if (! link.devicePortPaths.isEmpty())
            path = link.devicePortPaths[selection - 1];
    }
    flags().portSelection = selection;
    link.port =
        path.isEmpty() ? std::make_unique<SerialPort>() : std::make_unique<SerialPort> (path, LinkSerialConfig());
    // The watchdog counts the silence of the port it was raised on: what was left of the previous
    // port's countdown must not close this one before its device has said anything (a reconnect
    // right after a lost link was dropped again by the old countdown).
    flags().watchdogCountdown = 0;
    if (const PortOpenPause pause = portOpenPause.load())
        pause();
    // An unopened port object is kept.
    const bool opened = link.port->isOpen();
    if (opened)
        createStreams (link);
    // The new generation counts only once the port's output takes what is sent: a link check that
    // reads it sends its poll to this port. Counted before, a check running beside the reconnect
    // could send into no output, judge the new device silent and take the link down.
    ++flags().portGeneration;
    return opened;
}

void CloseDevicePort()
{
    auto& link = GetDeviceLink();
    const std::lock_guard<std::recursive_mutex> guard (link.portLock);
    if (link.port == nullptr)
        return;
    SetSystemSerialOutput (nullptr); // the send task's writes stop here, before the stream goes
    link.port->cancel();
    link.output.reset();
    link.input.reset();
    link.port->close();
    link.port.reset();
}

bool DevicePortIsOpen()
{
    auto& link = GetDeviceLink();
    const std::lock_guard<std::recursive_mutex> guard (link.portLock);
    return link.port != nullptr && link.port->isOpen();
}

//==============================================================================
void LinkCheckConnection()
{
    ScanDevicePorts();
    auto& f = flags();
    if (f.portSelection.load() == 0 || f.linkUp.load() != 1)
        return; // no check sent: nothing to judge
    const uint32_t askedOn = flags().portGeneration.load();
    if (DevCmdCheckLink() == 1)
    {
        const bool connecting = f.connected.load() != 1;
        // An answer of a port that another device's has replaced since connects nothing: the next
        // check asks the new one. (Read after the flag: a reconnect to another device clears the
        // flag only once the new port's generation counts.)
        if (connecting && askedOn != f.portGeneration.load())
            return;
        if (connecting)
        {
            // What a sample import that the device cut off left on it comes right before the device
            // is asked to reload its project.
            ImportRepairCutDeviceImports();
            // Until the device reports its pads, the record still holds the local project's: shown
            // as the device's they would be wrong (an empty device showed the local samples), so
            // the pads start empty and the device's pad records fill them. Under one hold of the
            // record lock a change of the local project not saved yet is copied, the pads' sample
            // information and records are reset, the content belongs to no file until the device's
            // project is read, and the mode becomes the device's; the local change is then written
            // to the local project's file. So the emptied pads are never saved anywhere, and no
            // local change is lost.
            // The local pad files are closed (by the sample task, which owns them) once the lock is
            // left: nothing is handed to another thread while the record is held.
            const bool localFilesOpen = ! IsDeviceMode();
            ReplaceRecordContent (SmplPrm(),
                                  [&f]
                                  {
                                      resetPadInfo();
                                      for (int pad = 0; pad < 160; ++pad)
                                          SmplPrm().ResetPad (pad);
                                      f.connected = 1;
                                      f.remoteMode = 1;
                                  });
            if (localFilesOpen)
                PadFilesReleaseAll();
            NotifyListeners (NOTIFY_PROJECT_CHANGED, 1, 0.0f);
        }
        f.remoteMode = 1;
        if (connecting)
        {
            auto& accessor = PrmPadSmpl();
            accessor.SetValue (PrmProject, DevStatusProject(), -1);
            accessor.SetValue (PrmCurrentSample, DevStatusBank() * 16 + DevStatusPad(), -1);
            NotifyListeners (NOTIFY_PARAM_CHANGED, 132, 0.0f);
            NotifyListeners (NOTIFY_PARAM_CHANGED, 0, 0.0f);
            NotifyListeners (NOTIFY_PARAM_CHANGED, 1, 0.0f);
        }
        return;
    }
    // Unanswered: the link is taken down, unless a reconnect opened another port meanwhile (the
    // next check judges that one). Judged and done under the link lock: a reconnect that ran between
    // the close and the flag for a reopen would find no reopen flagged and raise the link on the
    // closed port, which the next check would take down again.
    const std::lock_guard<std::recursive_mutex> guard (GetDeviceLink().linkLock);
    if (f.linkUp.load() == 1 && askedOn == flags().portGeneration.load())
    {
        LinkSetOffline();
        CloseDevicePort();
        f.reopenNeeded = 1;
    }
}

int LinkSetMode (int connected, int remote)
{
    return setMode (connected, remote, false);
}

namespace
{
// Another device was chosen in the list while one is connected: a whole change of session. The
// connected device's project leaves the record as a connect's reset takes the local one's (a
// pending local change is saved first; the device kept every change made on it), and the content
// belongs to no file, so nothing of it is saved anywhere, the new device's file least of all. Not
// under the link lock: the pending change's save may write a file.
bool leaveDeviceForAnother (int n)
{
    auto& f = flags();
    if (n <= 0 || n == f.portSelection.load() || ! IsDeviceMode() || openPortIsSelected (n))
        return false;
    ReplaceRecordContent (SmplPrm(),
                          []
                          {
                              resetPadInfo();
                              for (int pad = 0; pad < 160; ++pad)
                                  SmplPrm().ResetPad (pad);
                          });
    return true;
}
} // namespace

int LinkReconnect (int n)
{
    auto& f = flags();
    const bool anotherDevice = leaveDeviceForAnother (n);
    // Whole: no takedown of the previous port lands in the middle of it.
    const std::lock_guard<std::recursive_mutex> guard (GetDeviceLink().linkLock);
    // A negative selection ("nothing chosen") selects no port.
    if (n < 0)
        return 0;
    if (n == f.portSelection.load() && ((n == 0 && ! IsDeviceMode()) || (n > 0 && IsDeviceMode())))
        return 0;
    const bool portWasSelected = f.portSelection.load() > 0;
    f.portSelection = n;
    resetPadData();
    if (IsDeviceMode() && f.linkUp.load() == 1)
        DevCmdQuery157();
    int result = 0;
    if (n == 0)
    {
        f.linkUp = 0;
        result = setMode (0, 1, portWasSelected);
    }
    // Reopened also when the open port is not the chosen one: another device was picked in the list.
    if (f.reopenNeeded.load() != 0 || (n > 0 && ! openPortIsSelected (n)))
    {
        CloseDevicePort();
        OpenDevicePort();
        f.reopenNeeded = 0;
    }
    // The new device is not connected until it answers a link check, which then connects it as
    // any device is connected: its reload asked for and its project read before anything is saved
    // to it. Set after the new port's generation: a check that finds the flag clear and still its
    // own port's generation asked the new device (LinkCheckConnection reads them in that order).
    if (anotherDevice)
        f.connected = 0;
    if (n != 0)
        f.linkUp = 1;
    return result;
}

void LinkSetOffline()
{
    flags().linkUp = 0;
    if (IsDeviceMode())
    {
        NotifyListeners (NOTIFY_CONNECTION_LOST, 0, 0.0f);
        return;
    }
    NotifyListeners (NOTIFY_CONNECTION_LOST, 1, 0.0f);
    PrmPadSmpl().SetValue (PrmProject, 0, -2);
}

int LinkSelectedDevice (int value)
{
    if (! IsDeviceMode())
        return 0;
    return DevSelectedDeviceRaw (value);
}

void LinkApplyProjectState()
{
    PrmPadSmpl().SetValue (PrmProject, DevStatusProject(), -1);
    {
        auto& record = SmplPrm();
        const ScopedRecordLock recordLock (record);
        record.currentBank = DevStatusBank();
        record.currentPad = DevStatusPad();
        record.PublishPlayback (-1); // the current bank and pad for local playback
    }
    NotifyListeners (NOTIFY_PARAM_CHANGED, 132, 0.0f);
    NotifyListeners (NOTIFY_PARAM_CHANGED, 0, 0.0f);
    NotifyListeners (NOTIFY_PARAM_CHANGED, 1, 0.0f);
}

uint32_t LinkDevicePlayPosition()
{
    return Replies().playPosition.load();
}

//==============================================================================
void DevCmdQuery132Notify()
{
    if (DevCmdQuery132())
        NotifyListeners (NOTIFY_SHOW_PROGRESS, 0, 0.0f);
}

bool PollPatternStates()
{
    if (! IsDeviceMode())
        return true;
    // Into the states the pattern list, the accessor and the jobs read. Once device mode ended (a
    // disconnect, the program's end) the rest is neither asked nor paced: unanswered, as its
    // commands would leave it.
    for (int i = 0; i < kPatternCount; ++i)
    {
        if (! IsDeviceMode())
        {
            PatternSlotStates[i] = -1;
            continue;
        }
        PatternSlotStates[i] = DevCmdPatternState (i);
        TaskDelay (5);
    }
    return true;
}

bool PollPadStates()
{
    return PollPatternStates();
}

void PostAppEvent1024 (int value)
{
    PostReconnect (value);
}

bool RunLinkCommand (const SmplTaskMsg& msg)
{
    if (msg.kind != smplKindCommand)
        return false;
    switch (msg.code)
    {
        case SMPLTASK_CMD_RECONNECT: LinkReconnect ((int) msg.value); return true;
        case SMPLTASK_CMD_LINK_OFFLINE:
        {
            // The watchdog names the port it closed: a loss of a port that a reconnect has since
            // replaced is not the new link's (0: whatever port is open).
            const std::lock_guard<std::recursive_mutex> guard (GetDeviceLink().linkLock);
            if (msg.value == 0 || (uint32_t) msg.value == flags().portGeneration.load())
                LinkSetOffline();
            return true;
        }
        case SMPLTASK_CMD_DEV_REQUEST_58: DevCmdSend58(); return true;
        default: return false;
    }
}

void PostAppEvent1026()
{
    SmplTaskPostCommand (SMPLTASK_CMD_RECONNECT_FLAGGED);
}

//==============================================================================
void ServerApp::CreateConnectionThreads()
{
    mirra::CreateConnectionThreads();
}

void ServerApp::StopConnectionThreads()
{
    mirra::StopConnectionThreads();
}

} // namespace mirra
