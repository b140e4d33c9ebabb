#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

// What the sample task's jobs call in parts that sit above them: the device's job commands (the
// device command client), the link's control (the connection manager, the link watchdog and the
// remote file system's endpoint), the job routines that live in units the command handler does
// not include, and the desktop's screen saver. Each is a small interface with a named offline
// class, which is what runs until the composition root (WireCoreParts) installs the real part with
// InstallJobSeam, before any thread of the services runs. The offline instances live in JobSeamsState on
// ProgramObjects, so every fresh set of the program's objects starts offline. An installed object
// must outlive its installation.

namespace mirra
{

struct SmplTaskMsg;
struct PeakPair;
struct JobSession;

// The result of a job whose routine is not installed (shown as "Error.").
constexpr int kJobUnavailable = -100;
// The alert shown with it.
extern const char* const kJobUnavailableText;

// The device commands the jobs send. Each answers true when the device answered as the job needs.
class DeviceJobCommands
{
public:
    virtual ~DeviceJobCommands() = default;
    // Job announcement 251 with the job's value, and its end 252.
    virtual void jobBegin (int value) = 0;
    virtual void jobEnd() = 0;
    // The job announcement of the pattern export (251 with the default value).
    virtual void jobBeginDefault() = 0;
    // 179: resynchronise with the device's project.
    virtual bool resync() = 0;
    // 152 truncate, 170 chop, 163 normalise, 169 emphasis.
    virtual bool truncate (int pad) = 0;
    virtual bool chop (int pad, int method, int setting) = 0;
    virtual bool normalize (int pad) = 0;
    virtual bool send169 (int pad) = 0;
    // 149 move (variant 0) or exchange (variant 1) two pads, 150 copy a pad (answered with the
    // transfer flag set), 145 delete a pad (flag 1 within a range).
    virtual bool padMove (int source, int destination, int variant) = 0;
    virtual bool padCopy (int source, int destination) = 0;
    virtual bool padDelete (int pad, int flag) = 0;
    // The pattern commands 173..177 (variant 0 move, 1 exchange); the import answers 0.
    virtual bool patternMove (int source, int destination, int variant) = 0;
    virtual bool patternCopy (int source, int destination) = 0;
    virtual bool patternDelete (int index) = 0;
    virtual bool patternDeleteRange (int first, int last) = 0;
    virtual bool patternImport() = 0;
    // 164: abort the running job (answered "aborted").
    virtual bool abortJob() = 0;
    // 146: initialise a project; true when the device accepted it.
    virtual bool initProject (int project, int scope, int bank) = 0;
    // The project import's initialising command: true when answered (a refusal is an answer; a
    // missing answer is reported by the client itself, with notification 216).
    virtual bool initProjectAnswered (int code, int scope, int bank) = 0;
    virtual bool sendProjectNumber (int project) = 0;
    virtual bool send58() = 0;
    // The import: 157 announces the job, the imported pad's record, 159 reloads the pad.
    virtual bool query157() = 0;
    virtual bool sendImportedPadRecord (int pad) = 0;
    virtual bool padReload (int pad) = 0;
    // 158: refresh one pad (nothing is sent with the link down).
    virtual bool padRefresh (int pad) = 0;
    // The pattern export: 183 answers the number of pads the pattern plays (negative on failure)
    // and fills usage; 184 {u16 pattern, u16 step, u16 file index} answers the device's result.
    virtual int send183 (int pattern, std::array<uint8_t, 160>& usage) = 0;
    virtual int send184 (int pattern, int step, int fileIndex) = 0;
    // The waveform overview's run of peak pairs: the pairs that arrived, or -1.
    virtual int waveOverview (int project, int pad, int channel, int64_t firstFrame, int columns, int framesPerColumn,
                              PeakPair* destination) = 0;
};

// Offline: nothing is sent; every command answers as an unanswered one does (false, or -1).
class OfflineDeviceJobCommands : public DeviceJobCommands
{
public:
    void jobBegin (int) override {}
    void jobEnd() override {}
    void jobBeginDefault() override {}
    bool resync() override { return false; }
    bool truncate (int) override { return false; }
    bool chop (int, int, int) override { return false; }
    bool normalize (int) override { return false; }
    bool send169 (int) override { return false; }
    bool padMove (int, int, int) override { return false; }
    bool padCopy (int, int) override { return false; }
    bool padDelete (int, int) override { return false; }
    bool patternMove (int, int, int) override { return false; }
    bool patternCopy (int, int) override { return false; }
    bool patternDelete (int) override { return false; }
    bool patternDeleteRange (int, int) override { return false; }
    bool patternImport() override { return false; }
    bool abortJob() override { return false; }
    bool initProject (int, int, int) override { return false; }
    bool initProjectAnswered (int, int, int) override { return false; }
    bool sendProjectNumber (int) override { return false; }
    bool send58() override { return false; }
    bool query157() override { return false; }
    bool sendImportedPadRecord (int) override { return false; }
    bool padReload (int) override { return false; }
    bool padRefresh (int) override { return false; }
    int send183 (int, std::array<uint8_t, 160>&) override { return -1; }
    int send184 (int, int, int) override { return -1; }
    int waveOverview (int, int, int, int64_t, int, int, PeakPair*) override { return -1; }
};

// The link's control: the connection manager, the link watchdog and the remote file system's place
// on the link.
class LinkControl
{
public:
    virtual ~LinkControl() = default;
    // The device selection value of the reply store (0 none).
    virtual int deviceSelection() = 0;
    virtual void pollPatternStates() = 0;
    virtual int reconnect (int portSelection) = 0;
    virtual void checkConnection() = 0;
    virtual void setOffline() = 0;
    // The port is closed and opened again at the next reconnect.
    virtual void setReconnectFlag() = 0;
    // Sets the link watchdog's countdown.
    virtual void setWatchdogCountdown (int countdown) = 0;
    // Runs a link command of the sample task (1024 reconnect, 1027 link lost, 1033 command 58) in
    // place of the default handler's job; true when it ran.
    virtual bool runLinkCommand (const SmplTaskMsg& msg) = 0;
    // The remote file system's write lock, which the keep-alive holds for its whole exchange so
    // that a device file write and the keep-alive never interleave (re-entrant).
    virtual void lockRfsWrites() = 0;
    virtual void unlockRfsWrites() = 0;
    // Links the remote file system's endpoint into the IPC client list (when the connection manager
    // creates the port's streams; linking is idempotent).
    virtual void linkRfsEndpoint() = 0;
};

// Offline: the selection is the link flags' port selection; no link command runs; nothing is
// polled, reconnected or linked; a lock of its own stands for the remote file system's write lock.
class OfflineLinkControl : public LinkControl
{
public:
    int deviceSelection() override;
    void pollPatternStates() override {}
    int reconnect (int) override { return -1; }
    void checkConnection() override {}
    void setOffline() override {}
    void setReconnectFlag() override {}
    void setWatchdogCountdown (int) override {}
    bool runLinkCommand (const SmplTaskMsg&) override { return false; }
    void lockRfsWrites() override { writeLock.lock(); }
    void unlockRfsWrites() override { writeLock.unlock(); }
    void linkRfsEndpoint() override {}

private:
    std::recursive_mutex writeLock;
};

// The job routines of units the command handler reaches only through here: project folder
// transfers, sample and pattern imports, pad clear, initialise and tempo, the shown result codes,
// the exports and the SMF conversion. Those that work on a project take the session the job was
// asked in (model/files/job_session.h) and work in it.
class JobRoutines
{
public:
    virtual ~JobRoutines() = default;
    virtual int exportProjectFolder (const JobSession& session) = 0;
    virtual int importProjectFolder (const JobSession& session) = 0;
    virtual int remoteImportSample (const JobSession& session, int pad) = 0;
    virtual int remoteImportSamples (const JobSession& session, int firstPad) = 0;
    virtual int remoteImportPattern (const JobSession& session, int index) = 0;
    virtual int remoteImportPatterns (const JobSession& session, int firstIndex, bool& refused) = 0;
    virtual int padClear (const JobSession& session, int pad) = 0;
    virtual int padInitByScope (const JobSession& session) = 0;
    virtual int padSampleBpmRun (const JobSession& session, int pad) = 0;
    // Internal result code of a sample routine -> the code shown to the user.
    virtual int padSampleErrorToUiCode (int code) = 0;
    virtual int exportSamplesAsWav (const JobSession& session, bool all, int first, int last) = 0;
    // The pattern export (command 104: argument and value as posted, the export form): its result.
    virtual int patternExportJob (const JobSession& session, int argument, int value, int mode) = 0;
    virtual int convertSmfFolder() = 0;
};

// Offline: the sample imports import the queued files through the import pipeline, without the
// tempo detection (the first one into the pad, or each into the next pad without a sample); the
// result codes go through PadSampleErrorTable; any other job shows the alert "Not available
// offline" and returns kJobUnavailable.
class OfflineJobRoutines : public JobRoutines
{
public:
    int exportProjectFolder (const JobSession& session) override;
    int importProjectFolder (const JobSession& session) override;
    int remoteImportSample (const JobSession& session, int pad) override;
    int remoteImportSamples (const JobSession& session, int firstPad) override;
    int remoteImportPattern (const JobSession& session, int index) override;
    int remoteImportPatterns (const JobSession& session, int firstIndex, bool& refused) override;
    int padClear (const JobSession& session, int pad) override;
    int padInitByScope (const JobSession& session) override;
    int padSampleBpmRun (const JobSession& session, int pad) override;
    int padSampleErrorToUiCode (int code) override;
    int exportSamplesAsWav (const JobSession& session, bool all, int first, int last) override;
    int patternExportJob (const JobSession& session, int argument, int value, int mode) override;
    int convertSmfFolder() override;
};

// The desktop's screen saver, switched off during a project import onto the device.
class ScreenSaverSwitch
{
public:
    virtual ~ScreenSaverSwitch() = default;
    virtual void setScreenSaverEnabled (bool enabled) = 0;
};

// Offline (no interface): nothing to switch.
class NoScreenSaver : public ScreenSaverSwitch
{
public:
    void setScreenSaverEnabled (bool) override {}
};

// The installed parts; never null.
struct JobSeams
{
    DeviceJobCommands* device = nullptr;
    LinkControl* link = nullptr;
    JobRoutines* routines = nullptr;
    ScreenSaverSwitch* screenSaver = nullptr;
};

// The seams' program-wide state, owned by ProgramObjects: the offline parts and the installed set.
struct JobSeamsState
{
    JobSeamsState();

    OfflineDeviceJobCommands offlineDevice;
    OfflineLinkControl offlineLink;
    OfflineJobRoutines offlineRoutines;
    NoScreenSaver noScreenSaver;

    JobSeams installed;

    JobSeamsState (const JobSeamsState&) = delete;
    JobSeamsState& operator= (const JobSeamsState&) = delete;
};
JobSeamsState& JobSeamsObjects();

// The installed parts. Thread: any (installation happens before the threads run).
const JobSeams& Jobs();
// Installs one part; nullptr puts the offline class back. Thread: message thread, at start-up.
void InstallJobSeam (DeviceJobCommands* part);
void InstallJobSeam (LinkControl* part);
void InstallJobSeam (JobRoutines* part);
void InstallJobSeam (ScreenSaverSwitch* part);

// Internal result code of a sample routine -> the code shown to the user: 0 -> 0, -127 -> -128,
// -125, -123, -122 unchanged, -121 -> -127, -120 -> -118, -119 and -118 -> -119, -113 -> -95,
// -110 -> -94, any other -> -126.
int PadSampleErrorTable (int code);

} // namespace mirra
