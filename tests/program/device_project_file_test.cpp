// The device's project file and the record's content in device mode, end to end through the real
// sample task against simulated devices with storage (tests/support/sim_device.py): a device that
// reads its project's PADCONF.BIN when the program asks it to reload, and answers each pad refresh
// with the pad's record from it (--pad-records), as the device does.
//  - A save of the device's project file cut by an unplug at each of its steps: the next connect
//    (the device plugged in again) finds the project file whole under its name before the device
//    reads it, and a knob turn and a save then write the device's whole project.
//  - A save asked while the device's pad records are still arriving writes nothing and says so.
//  - A record that the first device sent, queued behind the choice of a second device, reaches
//    neither the second device's record nor its files.
//  - Sample files on the device that its project leaves empty (as a cut import into an empty pad
//    leaves one) make no pad used: a save after the next connect writes the device's pads.
//  - A reload whose pad refreshes the device answers only late is not shown as a success; the
//    late answers complete the device's project, which a knob turn and a save then write.
// Each case checks the files of both devices' storage, the devices' command logs and the results
// shown.
#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "link/files/file_lock.h"
#include "link/rfs/rfs_transport.h"
#include "model/app/notification_bus.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/files/readable_settings.h"
#include "model/record/model_seams.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "program/core_wiring.h"
#include "program/program_objects.h"
#include "sample/device/connection_manager.h"
#include "sample/device/device_client.h"
#include "sample/jobs/command_handler.h"
#include "sample/jobs/sample_task.h"
#include "support/device_bench.h"
#include "support/held_lock.h"
#include "support/pad_edit_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace mirra;
using namespace mirra::testsupport;

namespace device_project_file_test
{
constexpr const char* kProject = "QUORIN/MIRRA-VEX9/PROJECT_01";
constexpr int kDevicePads = 4; // A1..A4 hold samples on the first device
constexpr int kCode9 = 9;      // a command code without a job: a mark in the sample task's ring

// Waits for what another thread brings about; false only when it never came (a hang).
bool within60s (const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// The names in a folder of the device's storage.
std::set<std::string> namesIn (const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator (folder, ec))
        names.insert (entry.path().filename().string());
    return names;
}

// A 32-bit big-endian word of a project file (0 past its end); word w of pad p's record.
int32_t fileWord (const std::string& file, size_t offset)
{
    if (offset + 4 > file.size())
        return 0;
    const auto b = [&] (size_t i) { return (uint32_t) (uint8_t) file[offset + i]; };
    return (int32_t) ((b (0) << 24) | (b (1) << 16) | (b (2) << 8) | b (3));
}
int32_t padWord (const std::string& file, int pad, int w)
{
    return fileWord (file, 160 + (size_t) pad * 172 + (size_t) w * 4);
}
// The bytes of pad p's record, and the project words with the project name.
std::string padBytes (const std::string& file, int pad)
{
    return file.size() < 27680 ? std::string() : file.substr (160 + (size_t) pad * 172, 172);
}
std::string projectBytes (const std::string& file)
{
    return file.size() < 160 ? std::string() : file.substr (16, 144);
}

// How many pads of a project file hold a sample (a data end), and pad 0's level.
int padsWithSamples (const std::string& file)
{
    int n = 0;
    for (int pad = 0; pad < 160; ++pad)
        n += padWord (file, pad, PW_DataEnd) != 0 ? 1 : 0;
    return n;
}

// Interleaved stereo samples of their own for each pad.
std::vector<int16_t> padSamples (int seed)
{
    std::vector<int16_t> samples;
    for (int f = 0; f < 6000; ++f)
        for (int c = 0; c < 2; ++c)
            samples.push_back ((int16_t) ((f * (7 + seed) + c * 300 + seed * 977) % 16000 - 8000));
    return samples;
}

// The channel-5 command codes a simulator received since the last look.
std::vector<int> codesSent (SimDeviceProcess& device)
{
    std::vector<std::string> lines;
    EXPECT_TRUE (device.query ("cmdlog", lines));
    std::vector<int> codes;
    for (const auto& l : lines)
        if (l.rfind ("CMD ", 0) == 0 && l.size() >= 6)
            codes.push_back (std::stoi (l.substr (4, 2), nullptr, 16));
    return codes;
}

// While installed, a wait for the device's file replies lasts until a frame arrives, and ends at
// once once the port hung up (the device unplugged), as the link's watchdog would end it later.
class WaitsEndWhenUnplugged
{
public:
    WaitsEndWhenUnplugged()
    {
        GetRfsServ().SetPollStep (
            [] (CRFS& rfs)
            {
                while (rfs.RfsRingCount() == 0 && ! hungUp())
                    rfs.WaitForFrame();
            });
    }
    ~WaitsEndWhenUnplugged() { GetRfsServ().SetPollStep (nullptr); }

    static bool hungUp()
    {
        auto& link = GetDeviceLink();
        const std::lock_guard<std::recursive_mutex> guard (link.portLock);
        return link.input == nullptr || link.input->hasFailed();
    }
};

// Connected to the first device (its project 1: A1..A4), the sample task running. `replugged` is the
// first device plugged in again (the same storage, a new port); `other` is a second device with a
// project of its own (A1, A2).
class DeviceProjectBench : public TwoDevicesBench
{
protected:
    void SetUp() override
    {
        TwoDevicesBench::SetUp();
        if (HasFatalFailure())
            return;
        ::setenv (kSerialPortOverrideVariable, (sim.path() + ":" + other.path()).c_str(), 1);
        ASSERT_TRUE (SetupLocalFolders());
        WireCoreParts();
        makeDeviceProject (first / kProject, kDevicePads, 30);
        makeDeviceProject (second / kProject, 2, 50);
        CurrentProjectNumber = 0;
        ASSERT_TRUE (openLink());
        ASSERT_EQ (SmplTaskStart(), 0);
        connect();
        takeNotifications();
        codesSent (sim);
        codesSent (other);
    }

    // A project of `pads` pads (A1 up, each with a level of its own), saved by the program in the
    // local folders and copied to the device's storage with its samples.
    void makeDeviceProject (const std::string& folder, int pads, int seed)
    {
        CurrentProjectNumber = 0;
        SmplPrm().ResetProject();
        const std::string samples = fixtures::LocalPath (SamplesFolderPath (0));
        ASSERT_TRUE (juce::File (samples).createDirectory());
        for (int pad = 0; pad < pads; ++pad)
        {
            const auto bytes = fixtures::SampleFileOf (2, padSamples (seed + pad));
            fixtures::WriteBytes (samples + PadSampleFileName (pad, 0), bytes);
            writeFile (folder + "/SMPL/" + PadSampleFileName (pad, 0), std::string (bytes.begin(), bytes.end()));
            PadInfoReset (pad);
            ASSERT_TRUE (PadInfoProbe (pad)) << pad;
            const PadSampleInfo info = PadSampleInfoCopy (pad);
            SmplPrm().InitPad (pad, info.dataStart, info.dataEnd);
            const ScopedRecordLock locked (SmplPrm());
            SmplPrm().padRecords[pad][PW_Level] = seed + pad;
        }
        ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
        writeFile (folder + "/PADCONF.BIN", readFile (fixtures::LocalPath (ProjectSettingsFilePath (0))));
        for (int pad = 0; pad < pads; ++pad)
            PadInfoReset (pad);
    }

    std::string firstFolder() const { return first / kProject; }
    std::string secondFolder() const { return second / kProject; }

public:
    // Posts a mark behind everything posted so far and waits until the task ran it.
    static bool runThrough()
    {
        static int64_t marks = 0;
        const int64_t mark = ++marks;
        if (! SmplTaskPostCommand (kCode9, mark))
            return false;
        std::vector<SmplTaskMsg> seen;
        return within60s (
            [&]
            {
                for (const auto& msg : SmplTaskTakeRecorded())
                    if (msg.code == kCode9 && (int64_t) msg.argument == mark)
                        return true;
                return false;
            });
    }

protected:
    // The device answers a link check and is connected; the window then asks for the device's
    // project as it does on the connect's notification (parameter 132 with index -2), and waits
    // until the sample task ran the reload and applied the device's answers.
    void connect()
    {
        LinkCheckConnection();
        ASSERT_TRUE (IsDeviceMode());
        reload();
    }
    // The reload ends with the device's refresh event, which lets the notifications through again.
    void reload()
    {
        PrmPadSmpl().SetValue (PrmProject, DevStatusProject(), -2);
        ASSERT_TRUE (reloadEnded());
        takeNotifications(); // its end: its result and the pads shown
    }
    static bool reloadEnded()
    {
        return runThrough() && within60s ([] { return NotifySuppressFlag.load() == 0; }) && runThrough();
    }

    // The link to the device that hung up is lost (as the watchdog finds it) and given up ("None"
    // in the device list); the device is plugged in again (a new port) and connected.
    void plugInAgain()
    {
        LinkSetOffline();
        LinkReconnect (0);
        ASSERT_FALSE (IsDeviceMode());
        ::setenv (kSerialPortOverrideVariable, (replugged.path() + ":" + other.path()).c_str(), 1);
        ScanDevicePorts();
        ASSERT_EQ (LinkReconnect (1), 0);
        ASSERT_TRUE (DevicePortIsOpen());
        connect();
    }

    // A knob of A1 (its level) turned in the window: sent to the device, whose echo sets the record.
    static void turnLevel (int value)
    {
        PrmPadSmpl().SetValue (PrmSampleLevel, value, 0);
        const ScopedRecordLock locked (SmplPrm());
        EXPECT_EQ (SmplPrm().padRecords[0][PW_Level], value) << "the device's echo";
    }

    // "Save PADCONF" in the pattern information panel (on this, the message thread).
    static void savePadConf() { ExportProjectSettingsXml(); }

    // The pads of the record that play a sample (a region over a probed file).
    static int recordPadsWithSamples()
    {
        const ScopedRecordLock locked (SmplPrm());
        int n = 0;
        for (int pad = 0; pad < 160; ++pad)
            n += SmplPrm().padRecords[pad][PW_End] != 0 && PadInfoIsUsable (pad) ? 1 : 0;
        return n;
    }
};

// ---- a save cut at each of its steps ----

struct Cut
{
    const char* name;
    const char* unplugAfter; // the request code and its count from the save's start ("rfs unplugafter")
    bool newFileWhole;       // the new file takes the name (else the old one keeps or takes it back)
};

const Cut kCuts[] = {
    { "while the new file is written", "6 1", false },
    { "after the old backup was removed", "10 1", false },
    { "after the old file was renamed to the backup", "23 1", true }, // the whole new file is the newer
    { "after the new file took the name", "23 2", true },
};

class DeviceSaveCut : public DeviceProjectBench, public ::testing::WithParamInterface<Cut>
{
};

TEST_P (DeviceSaveCut, TheNextConnectPutsTheProjectFileBackBeforeTheDeviceReadsIt)
{
    const Cut& c = GetParam();
    const std::string padConf = firstFolder() + "/PADCONF.BIN";
    const std::string before = readFile (padConf);
    ASSERT_EQ (padsWithSamples (before), kDevicePads);
    ASSERT_EQ (recordPadsWithSamples(), kDevicePads);

    // A knob turn, then "Save PADCONF", which the device's unplug cuts after the step.
    turnLevel (40);
    ASSERT_TRUE (sim.command (std::string ("rfs unplugafter ") + c.unplugAfter));
    {
        const WaitsEndWhenUnplugged ending;
        savePadConf();
        ASSERT_TRUE (WaitsEndWhenUnplugged::hungUp()) << "the device was not unplugged at the step";
    }
    EXPECT_EQ (results(), std::vector<int> { kSaveFailedResult }) << "the cut save";
    codesSent (sim);

    // Plugged in again: the project file is whole under its name before the device reads it, so
    // its pad records bring its whole project back into the record.
    plugInAgain();
    EXPECT_EQ (namesIn (firstFolder()), (std::set<std::string> { "PADCONF.BIN", "SMPL" }));
    const std::string repaired = readFile (padConf);
    EXPECT_EQ (padsWithSamples (repaired), kDevicePads);
    EXPECT_EQ (padWord (repaired, 0, PW_Level), c.newFileWhole ? 40 : 30);
    if (! c.newFileWhole)
    {
        EXPECT_TRUE (repaired == before) << "the old file, byte for byte";
    }
    EXPECT_EQ (recordPadsWithSamples(), kDevicePads);
    const std::vector<int> reload = codesSent (replugged);
    ASSERT_FALSE (reload.empty());
    EXPECT_EQ (std::count (reload.begin(), reload.end(), 253), 1) << "one reload of the project";
    EXPECT_EQ (std::count (reload.begin(), reload.end(), 158), 160) << "every pad refreshed";

    // A knob turn and a save write the device's whole project.
    turnLevel (77);
    savePadConf();
    EXPECT_EQ (results(), std::vector<int> {});
    const std::string saved = readFile (padConf);
    EXPECT_EQ (padsWithSamples (saved), kDevicePads);
    EXPECT_EQ (padWord (saved, 0, PW_Level), 77);
    for (int pad = 1; pad < kDevicePads; ++pad)
    {
        EXPECT_EQ (padWord (saved, pad, PW_Level), 30 + pad) << pad;
        EXPECT_EQ (padBytes (saved, pad), padBytes (before, pad)) << pad;
    }
    EXPECT_EQ (namesIn (firstFolder()), (std::set<std::string> { "PADCONF.BIN", "SMPL" }));
    // The second device heard nothing of it.
    EXPECT_EQ (codesSent (other), std::vector<int> {});
}

INSTANTIATE_TEST_SUITE_P (Steps, DeviceSaveCut, ::testing::ValuesIn (kCuts),
                          [] (const ::testing::TestParamInfo<Cut>& info)
                          {
                              std::string name;
                              for (const char* p = info.param.name; *p != 0; ++p)
                                  name += std::isalnum ((unsigned char) *p) ? *p : '_';
                              return name;
                          });

// ---- a save while the device's pad records arrive ----

// The pad sample facts' probe of the project model, held at one pad's record until let go: the
// sample task stops applying the device's records there.
class HeldProbe : public PadInfoClient
{
public:
    // Installed from construction to destruction, which lets the probe go first and waits until the
    // sample task has left it.
    HeldProbe (int heldPad) : real (*Seams().padInfo), heldPad (heldPad) { InstallModelSeam (this); }
    ~HeldProbe() override
    {
        release();
        DeviceProjectBench::runThrough();
        InstallModelSeam (&real);
    }

    bool reprobe (int pad) override
    {
        if (pad == heldPad)
        {
            std::unique_lock<std::mutex> l (m);
            reached = true;
            cv.notify_all();
            cv.wait (l, [this] { return letGo; });
        }
        return real.reprobe (pad);
    }
    void setRegion (int pad, int start, int end, int loopTop) override { real.setRegion (pad, start, end, loopTop); }

    bool waitReached()
    {
        std::unique_lock<std::mutex> l (m);
        return cv.wait_for (l, std::chrono::seconds (60), [this] { return reached; });
    }
    void release()
    {
        const std::lock_guard<std::mutex> g (m);
        letGo = true;
        cv.notify_all();
    }

private:
    PadInfoClient& real;
    const int heldPad;
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, letGo = false;
};

using DeviceRecordWindow = DeviceProjectBench;

TEST_F (DeviceRecordWindow, ASaveBeforeTheDevicesPadRecordsAllArrivedWritesNothingAndSaysSo)
{
    const std::string padConf = firstFolder() + "/PADCONF.BIN";
    const std::string before = readFile (padConf);

    // Connected again; the device's reload answered, A1's and A2's records applied, A3's held.
    LinkReconnect (0);
    ASSERT_EQ (LinkReconnect (1), 0);
    HeldProbe held (2);
    LinkCheckConnection();
    ASSERT_TRUE (IsDeviceMode());
    PrmPadSmpl().SetValue (PrmProject, DevStatusProject(), -2);
    ASSERT_TRUE (held.waitReached());
    EXPECT_EQ (recordPadsWithSamples(), 2);

    // "Save PADCONF" and a knob turn meanwhile ("Working..." is shown, the results held back):
    // nothing written.
    savePadConf();
    turnLevel (55);
    savePadConf();
    EXPECT_TRUE (readFile (padConf) == before) << "the device's project file as it was";
    EXPECT_FALSE (juce::File (ReadableSettingsPath (0, ".txt")).exists()) << "a readable form of two pads";

    // Every record in: the reload's end shows "Media Busy Error." for the refused save, and the
    // save writes the whole project with the change.
    held.release();
    ASSERT_TRUE (reloadEnded());
    EXPECT_EQ (results(), std::vector<int> { kSaveWhileReadingResult });
    EXPECT_EQ (recordPadsWithSamples(), kDevicePads);
    savePadConf();
    EXPECT_EQ (results(), std::vector<int> {});
    const std::string saved = readFile (padConf);
    EXPECT_TRUE (juce::File (ReadableSettingsPath (0, ".txt")).exists());
    EXPECT_EQ (padsWithSamples (saved), kDevicePads);
    EXPECT_EQ (padWord (saved, 0, PW_Level), 55);
    for (int pad = 1; pad < kDevicePads; ++pad)
    {
        EXPECT_EQ (padBytes (saved, pad), padBytes (before, pad)) << pad;
    }
    EXPECT_EQ (namesIn (firstFolder()), (std::set<std::string> { "PADCONF.BIN", "SMPL" }));
}

// ---- a record of the first device behind the choice of the second ----

struct Stray
{
    const char* name;
    const char* event; // the first device's unasked event ("event ...")
};

const Stray kStrays[] = {
    { "a pad record of A6", "padrecord 5" },
    { "a pad record of A6 with its pad table", "padrecord 5 long" },
    { "a project record", "projectrecord 0" },
};

class DeviceRecordBehindAChange : public DeviceProjectBench, public ::testing::WithParamInterface<Stray>
{
};

TEST_P (DeviceRecordBehindAChange, ReachesNeitherTheSecondDevicesRecordNorItsFiles)
{
    const std::string firstBefore = readFile (firstFolder() + "/PADCONF.BIN");
    const std::string secondBefore = readFile (secondFolder() + "/PADCONF.BIN");
    PadRecord padBefore;
    uint32_t wordsBefore[28];
    {
        std::unique_ptr<WatchedRun> change;
        // The task stops at a file operation of work queued ahead; the first device's event is
        // queued behind it, and then the second device is chosen and connected.
        HeldLock files ([] { FileLock().enter(); }, [] { FileLock().leave(); });
        SmplTaskPostWork (
            []
            {
                FileStatRecord stat;
                FileStat (LocalRoot(), stat);
            });
        ASSERT_TRUE (within60s ([] { return FileLock().waiters() >= 1; }));
        ASSERT_TRUE (sim.command (std::string ("event ") + GetParam().event));
        ASSERT_TRUE (within60s ([] { return SmplTaskQueued (SmplTaskCommandRing()) >= 1; }));
        codesSent (sim);
        change = std::make_unique<WatchedRun> (
            []
            {
                LinkReconnect (2);
                LinkCheckConnection();
            });
        ASSERT_TRUE (change->ended());
        ASSERT_TRUE (IsDeviceMode());
        const ScopedRecordLock locked (SmplPrm());
        padBefore = SmplPrm().padRecords[5];
        std::memcpy (wordsBefore, SmplPrm().projectWords.words, sizeof wordsBefore);
    }
    ASSERT_TRUE (runThrough());
    {
        // The connect's empty content as it was: the first device's record went nowhere.
        const ScopedRecordLock locked (SmplPrm());
        EXPECT_EQ (std::memcmp (&SmplPrm().padRecords[5], &padBefore, sizeof padBefore), 0) << "A6";
        EXPECT_EQ (std::memcmp (SmplPrm().projectWords.words, wordsBefore, sizeof wordsBefore), 0) << "project";
    }

    // The second device's project read, then saved: its own, nothing of the first device's.
    reload();
    savePadConf();
    EXPECT_EQ (results(), std::vector<int> {});
    const std::string secondAfter = readFile (secondFolder() + "/PADCONF.BIN");
    EXPECT_EQ (padsWithSamples (secondAfter), 2);
    EXPECT_EQ (padBytes (secondAfter, 5), padBytes (secondBefore, 5)) << "A6";
    EXPECT_EQ (projectBytes (secondAfter), projectBytes (secondBefore)) << "the project words and name";
    EXPECT_TRUE (readFile (firstFolder() + "/PADCONF.BIN") == firstBefore) << "the first device's file";
    // The first device was told nothing after the change; the second device nothing of A6 but its
    // own refresh, and no record was written to it.
    for (int code : codesSent (sim))
    {
        EXPECT_TRUE (code == 157 || code == 254) << "the first device was sent command " << code;
    }
    for (int code : codesSent (other))
    {
        EXPECT_NE (code, 30) << "a pad record written to the second device";
        EXPECT_NE (code, 125) << "a project record written to the second device";
    }
}

INSTANTIATE_TEST_SUITE_P (Records, DeviceRecordBehindAChange, ::testing::ValuesIn (kStrays),
                          [] (const ::testing::TestParamInfo<Stray>& info)
                          {
                              std::string name;
                              for (const char* p = info.param.name; *p != 0; ++p)
                                  name += std::isalnum ((unsigned char) *p) ? *p : '_';
                              return name;
                          });

// ---- what a save after the device's project was read writes ----

class DeviceProjectSaveBench : public DeviceProjectBench
{
protected:
    // A knob turn of A1 (its level) and "Save PADCONF": the device's project file holds the
    // device's project as `before` had it, A1's new level apart, byte for byte.
    void turnLevelAndSave (const std::string& before, int level)
    {
        turnLevel (level);
        savePadConf();
        EXPECT_EQ (results(), std::vector<int> {});
        const std::string saved = readFile (firstFolder() + "/PADCONF.BIN");
        ASSERT_EQ (saved.size(), before.size());
        EXPECT_EQ (padsWithSamples (saved), kDevicePads);
        for (int w = 0; w < 43; ++w)
        {
            EXPECT_EQ (padWord (saved, 0, w), w == PW_Level ? level : padWord (before, 0, w)) << "A1 word " << w;
        }
        for (int pad = 1; pad < kPadCount; ++pad)
        {
            EXPECT_EQ (padBytes (saved, pad), padBytes (before, pad)) << pad;
        }
        EXPECT_EQ (namesIn (firstFolder()), (std::set<std::string> { "PADCONF.BIN", "SMPL" }));
    }
};

// ---- sample files on the device that its project leaves empty ----

struct Orphans
{
    const char* name;
    const char* cutAfter; // a save cut by an unplug after this step first ("rfs unplugafter"), or none
};

const Orphans kOrphans[] = {
    { "a reconnect", nullptr },
    { "a save cut by an unplug, then a reconnect", "6 1" },
};

class DeviceOrphanFiles : public DeviceProjectSaveBench, public ::testing::WithParamInterface<Orphans>
{
};

TEST_P (DeviceOrphanFiles, MakeNoPadUsedInTheNextSave)
{
    const std::string padConf = firstFolder() + "/PADCONF.BIN";
    const std::string before = readFile (padConf);
    ASSERT_EQ (padsWithSamples (before), kDevicePads);
    // Whole sample files of pads that the device's project leaves empty: A6, B3 and J16.
    const int orphans[] = { 5, 18, 159 };
    for (int pad : orphans)
    {
        const auto bytes = fixtures::SampleFileOf (2, padSamples (90 + pad));
        writeFile (firstFolder() + "/SMPL/" + PadSampleFileName (pad, 0), std::string (bytes.begin(), bytes.end()));
    }
    if (const char* step = GetParam().cutAfter)
    {
        turnLevel (40);
        ASSERT_TRUE (sim.command (std::string ("rfs unplugafter ") + step));
        const WaitsEndWhenUnplugged ending;
        savePadConf();
        ASSERT_TRUE (WaitsEndWhenUnplugged::hungUp()) << "the device was not unplugged at the step";
        EXPECT_EQ (results(), std::vector<int> { kSaveFailedResult }) << "the cut save";
    }

    // Connected again: the device's records name the four pads alone.
    plugInAgain();
    EXPECT_EQ (recordPadsWithSamples(), kDevicePads);
    for (int pad : orphans)
    {
        EXPECT_FALSE (PadInfoIsUsable (pad)) << pad;
    }

    // A knob turn and "Save PADCONF": the device's pads as its own project file has them, with
    // the change.
    turnLevelAndSave (before, 77);
}

INSTANTIATE_TEST_SUITE_P (Connects, DeviceOrphanFiles, ::testing::ValuesIn (kOrphans),
                          [] (const ::testing::TestParamInfo<Orphans>& info)
                          {
                              std::string name;
                              for (const char* p = info.param.name; *p != 0; ++p)
                                  name += std::isalnum ((unsigned char) *p) ? *p : '_';
                              return name;
                          });

// ---- a reload whose pad refreshes the device answers late ----

using DeviceLateRefreshes = DeviceProjectSaveBench;

TEST_F (DeviceLateRefreshes, AreNoSuccessUntilTheyComeAndThenCompleteTheProject)
{
    const std::string padConf = firstFolder() + "/PADCONF.BIN";
    const std::string before = readFile (padConf);

    // The device holds its answers to the pad refreshes back: the reload gives up at A1's.
    ASSERT_TRUE (sim.command ("hold 158"));
    PrmPadSmpl().SetValue (PrmProject, DevStatusProject(), -2);
    ASSERT_TRUE (reloadEnded());
    ASSERT_EQ (results(), std::vector<int> { kResultDeviceFailed }) << "the reload's end";
    EXPECT_FALSE (SmplPrm().Owner().owned);

    // "Save PADCONF" meanwhile writes nothing and says why.
    savePadConf();
    EXPECT_EQ (results(), std::vector<int> { kSaveWhileReadingResult });
    EXPECT_TRUE (readFile (padConf) == before);

    // The answer comes: the rest of the pads are asked, the project is the device's again.
    ASSERT_TRUE (sim.command ("hold off"));
    ASSERT_TRUE (within60s ([] { return SmplPrm().Owner().owned; }));
    ASSERT_TRUE (runThrough());
    EXPECT_EQ (results(), std::vector<int> { 0 }) << "the device's project read after all";
    EXPECT_EQ (recordPadsWithSamples(), kDevicePads);
    const std::vector<int> sent = codesSent (sim);
    EXPECT_EQ (std::count (sent.begin(), sent.end(), 158), 160) << "each pad asked once";

    // A knob turn reaches the record, and the save writes the device's whole project with it.
    turnLevelAndSave (before, 66);
}

} // namespace device_project_file_test
