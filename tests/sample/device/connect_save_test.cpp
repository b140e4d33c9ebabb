// A connect or a project switch while work on the record runs: the save clock against the
// connect's pad reset (whichever of the two takes the project file's save lock first, a change of
// the local project made before the connect ends up in the local project file, and nothing that the
// connect emptied is saved, neither to the local project file nor to the device's); a truncate that
// ends after the connect; a save between a project switch and its reload; a device pad record whose
// file is probed while another thread needs the record. A change that a connect or a switch cannot
// save (a read-only project folder, a full disk) is shown and kept until it is saved; a save of the
// device's project file that the device stops answering in the middle leaves its file whole.
#include "link/device/link_flags.h"
#include "link/rfs/remote_files.h"
#include "link/rfs/rfs_transport.h"
#include "model/files/folders.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "program/core_wiring.h"
#include "sample/jobs/normalize_truncate.h"
#include "sample/jobs/sample_task.h"
#include "support/device_bench.h"
#include "support/file_size_limit.h"
#include "support/held_lock.h"
#include "support/message_pump.h"
#include "support/pad_edit_fixture.h"
#include "support/read_only_folder.h"
#include "support/scoped_home.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace mirra;
using namespace mirra::fixtures;
using namespace mirra::testsupport;

namespace
{
// The pad records of a project file (after the header, the project words and the name).
Bytes padRecordsOf (const Bytes& file)
{
    constexpr size_t kRecords = 16 + 28 * 4 + 32;
    return file.size() < kRecords + kPadConfRecordBytes
        ? Bytes {}
        : Bytes (file.begin() + kRecords, file.begin() + kRecords + kPadConfRecordBytes);
}
} // namespace

namespace
{
class ConnectAndSave : public StoredDeviceBench
{
protected:
    void SetUp() override
    {
        StoredDeviceBench::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE (juce::File (storage / "QUORIN/MIRRA-VEX9/PROJECT_01").createDirectory());
        // Four local pads with their own settings, saved: the local project file as it stands.
        auto& prm = PrmPadSmpl();
        for (int pad = 0; pad < 4; ++pad)
        {
            std::vector<int16_t> samples (2 * 6000);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = (int16_t) ((int) i * (pad + 3) % 20000 - 10000);
            WriteBytes (PadPath (pad), SampleFileOf (2, samples));
            PadInfoReset (pad);
            ASSERT_TRUE (PadInfoProbe (pad));
            const PadSampleInfo& info = *PadSampleInfoEntry (pad);
            SmplPrm().InitPad (pad, info.dataStart, info.dataEnd);
            ASSERT_TRUE (prm.SetValue (PrmSampleStart, 1000 + pad, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLevel, 90 + pad, pad));
        }
        SmplTaskDrain(); // the changes the device command client queued for the sample task
        ASSERT_EQ (SmplPrm().GetParam (PrmSampleLevel, 3), 93);
        ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
        localFile = LocalPath (ProjectSettingsFilePath (0));
        saved = ReadBytes (localFile);
        ASSERT_EQ (saved.size(), (size_t) kPadConfSize);
        // The port is open and the link up, but no check has been answered: local mode.
        ASSERT_TRUE (openLink());
        ASSERT_FALSE (IsDeviceMode());
    }

    void TearDown() override
    {
        SmplPrm().stopTimer();
        DeviceBench::TearDown();
        SetRemoteFiles (nullptr);
        GetRfsServ().deviceWriteFile = -1;
        GetRfsServ().StopWorker();
    }

    // A change, and the save clock's ticks up to the one that runs its countdown out. (A project
    // setting: the pads' sample information went with the port's opening.)
    void changeAndTickToTheLastTick()
    {
        ASSERT_TRUE (PrmPadSmpl().SetValue (PrmBankVolumeA, 30, -1));
        SmplTaskDrain();
        ASSERT_EQ (SmplPrm().saveCountdown, 5);
        for (int tick = 0; tick < 5; ++tick)
            SmplPrm().timerCallback();
        ASSERT_EQ (SmplPrm().saveCountdown, 0);
    }

    // What the device's project folder holds as a project file (empty: none).
    Bytes deviceFile() const
    {
        const juce::File f (storage / "QUORIN/MIRRA-VEX9/PROJECT_01/PADCONF.BIN");
        return f.existsAsFile() ? ReadBytes (f.getFullPathName().toStdString()) : Bytes {};
    }

    // The connect emptied the pads, saved none of them anywhere, and the change made before it
    // (bank A's volume) reached the local project file with every pad record as it was.
    void expectTheLocalChangeSavedAndNoEmptiedPads()
    {
        ASSERT_TRUE (IsDeviceMode());
        EXPECT_EQ (SmplPrm().GetParam (PrmSampleStatus, 0), 0) << "the connect empties the pads";
        EXPECT_TRUE (deviceFile().empty()) << "the emptied pads were saved to the device";
        const Bytes now = ReadBytes (localFile);
        ASSERT_EQ (now.size(), saved.size());
        EXPECT_FALSE (now == saved) << "the change made before the connect was never saved";
        EXPECT_TRUE (padRecordsOf (now) == padRecordsOf (saved)) << "a local pad record changed";
    }

    std::string localFile;
    Bytes saved;
};

// The tick decides to save and waits for the save lock, and so does the first link check's
// connect; the lock is let go once both wait.
TEST_F (ConnectAndSave, ACountdownRunningOutAsTheDeviceConnects)
{
    changeAndTickToTheLastTick();
    auto& record = SmplPrm();
    HeldLock saveLock ([] { ProjectFilesObjects().saveLock.lock(); }, [] { ProjectFilesObjects().saveLock.unlock(); });
    std::atomic<bool> connecting { false };
    std::thread connection (
        [&]
        {
            // Once the tick has run the countdown out (decided under the record lock).
            for (;;)
            {
                {
                    const ScopedRecordLock lock (record);
                    if (record.saveCountdown < 0)
                        break;
                }
                std::this_thread::yield();
            }
            connecting = true;
            LinkCheckConnection();
        });
    std::thread tick ([&] { record.timerCallback(); }); // the last tick: it saves, or finds nothing to save
    while (! connecting.load())
        std::this_thread::yield();
    saveLock.release();
    tick.join();
    connection.join();
    expectTheLocalChangeSavedAndNoEmptiedPads();
}

// The check answered before the countdown runs out: the connect saves the change itself, and the
// countdown is gone with the local pads.
TEST_F (ConnectAndSave, AConnectSavesAPendingChangeAndEndsItsCountdown)
{
    changeAndTickToTheLastTick();
    LinkCheckConnection();
    for (int tick = 0; tick < 10; ++tick)
        SmplPrm().timerCallback();
    EXPECT_EQ (SmplPrm().saveCountdown, -1);
    expectTheLocalChangeSavedAndNoEmptiedPads();
}
} // namespace

// The port's opening reset the pads' sample information; a save of a change made before the first
// check is answered keeps every pad's record (its data end included), so the next read of the
// project keeps each pad's region.
TEST_F (ConnectAndSave, ASaveWhileThePortOpensKeepsEveryPadsRegion)
{
    changeAndTickToTheLastTick();
    SmplPrm().timerCallback(); // local mode: the change is saved
    const Bytes now = ReadBytes (localFile);
    ASSERT_EQ (now.size(), saved.size());
    EXPECT_FALSE (now == saved) << "the bank volume was saved";
    EXPECT_TRUE (padRecordsOf (now) == padRecordsOf (saved)) << "a pad record changed";

    LinkReconnect (0); // the connect is given up: the local project is read again
    PadDataReloadFromDevice();
    for (int pad = 0; pad < 4; ++pad)
    {
        SCOPED_TRACE (pad);
        EXPECT_EQ (PrmPadSmpl().GetValue (PrmSampleStart, pad), 1000 + pad);
        EXPECT_EQ (PrmPadSmpl().GetValue (PrmSampleLevel, pad), 90 + pad);
    }
}

// After a disconnect the record holds the device's pads until the local project is read again:
// no save writes them into the local project's file.
TEST_F (ConnectAndSave, TheDevicesPadsNeverGoIntoTheLocalProjectFile)
{
    LinkCheckConnection();
    ASSERT_TRUE (IsDeviceMode());
    LinkReconnect (0);
    ASSERT_FALSE (IsDeviceMode());
    EXPECT_FALSE (aPrmSaveV2 (SmplPrm()));
    EXPECT_TRUE (ReadBytes (localFile) == saved) << "the device's pads were saved locally";

    PadDataReloadFromDevice(); // the local project again: its saves go to its file
    EXPECT_EQ (PrmPadSmpl().GetValue (PrmSampleLevel, 3), 93);
    EXPECT_TRUE (aPrmSaveV2 (SmplPrm()));
    EXPECT_TRUE (padRecordsOf (ReadBytes (localFile)) == padRecordsOf (saved));
}

// Saves that are not the clock's (a job's last save, the save before a project switch) between the
// connect and the read of the device's project: the emptied pads belong to no file and go nowhere.
TEST_F (ConnectAndSave, NoSaveWritesTheEmptiedPadsBeforeTheDevicesProjectIsRead)
{
    LinkCheckConnection();
    ASSERT_TRUE (IsDeviceMode());
    EXPECT_FALSE (aPrmSaveV2 (SmplPrm()));
    EXPECT_TRUE (deviceFile().empty()) << "the emptied pads were saved to the device";
    EXPECT_TRUE (ReadBytes (localFile) == saved) << "the emptied pads were saved locally";
}

// A truncate of pad 1 runs as the device connects: the job takes what it works from as it starts
// (the pad's facts, the paths of that moment), the connect resets the pads, and the job then cuts
// the file and comes to move the pad's offsets in the record, which holds the device's content by
// now. It ends done: the file keeps the cut, and the pad's record in the local project's file takes
// it (its End and data end at the cut's end); nothing else reaches a project file, none of the
// emptied pads.
TEST_F (ConnectAndSave, ATruncateThatEndsAfterTheConnectCutsTheRecordInItsOwnProjectOnly)
{
    const std::string padFile = LocalPath (PadSampleFilePath (1, 0, 0));
    PadRefresh (1); // probed again after the port's opening reset it
    ASSERT_TRUE (PadInfoIsUsable (1));
    ASSERT_TRUE (PrmPadSmpl().SetValue (PrmSampleEnd, 2 * 2 * 4000 + 512, 1)); // a region to keep
    SmplTaskDrain();
    ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
    saved = ReadBytes (localFile);

    const TruncateStart start = TruncateBegin (JobSession::Now().renewed(), 1);
    LinkCheckConnection();
    ASSERT_TRUE (IsDeviceMode());
    EXPECT_EQ (PadSampleTruncate (start), 0);

    EXPECT_TRUE (deviceFile().empty()) << "the emptied pads were saved to the device";
    // The file holds the region the record gave (Start to End); in the record Start moves to the
    // data's start, End and the loop start back by the cut, the data end to the new End.
    constexpr size_t kPad1 = 160 + 172;
    const auto word = [] (const Bytes& file, size_t w)
    {
        int32_t v = 0;
        for (size_t i = 0; i < 4; ++i)
            v = (int32_t) (((uint32_t) v << 8) | file[kPad1 + 4 * w + i]);
        return v;
    };
    const int32_t from = word (saved, PW_Start), end = word (saved, PW_End), cut = from - 512;
    EXPECT_EQ (std::filesystem::file_size (padFile), (uintmax_t) (512 + end - from)) << "the file keeps the cut";
    Bytes expected = saved;
    const auto put = [&expected] (size_t w, int32_t v)
    {
        for (size_t i = 0; i < 4; ++i)
            expected[kPad1 + 4 * w + i] = (uint8_t) ((uint32_t) v >> (24 - 8 * i));
    };
    put (PW_DataEnd, end - cut);
    put (PW_Start, 512);
    put (PW_End, end - cut);
    put (PW_LoopTop, std::clamp (word (saved, PW_LoopTop) - cut, 512, end - cut));
    EXPECT_TRUE (ReadBytes (localFile) == expected) << "the local project file holds more than the cut's record";
}

// The user chooses project 2 while project 1 is loaded; a job ends and saves before the reload of
// the new project runs (the reload is queued for the sample task, which this test drains later).
// The save goes to project 1's file, project 2's file stays as it was, and the reload reads it.
TEST_F (ConnectAndSave, ASaveBetweenAProjectSwitchAndItsReloadStaysInTheProjectBefore)
{
    PadDataReloadFromDevice(); // project 1 read from its file: the record holds its content
    ASSERT_EQ (SmplPrm().GetParam (PrmSampleLevel, 3), 93);
    const std::string otherFile = LocalPath (ProjectSettingsFilePath (1));
    ASSERT_TRUE (juce::File (LocalPath (ProjectFolderPath (1))).createDirectory());
    Bytes other = saved;
    other[16 + 3] = 0x40; // project 2's own tempo (the low byte of the first project word)
    WriteBytes (otherFile, other);

    ASSERT_TRUE (PrmPadSmpl().SetValue (PrmProject, 1, -1));
    ASSERT_EQ (CurrentProjectNumber.load(), 1);
    SmplPrm().SetParam (PrmSampleLevel, 50, 3); // a job's change, and its last save
    EXPECT_TRUE (aPrmSaveV2 (SmplPrm()));
    EXPECT_TRUE (ReadBytes (otherFile) == other) << "project 1's record went into project 2's file";
    EXPECT_FALSE (ReadBytes (localFile) == saved) << "the job's change did not reach project 1's file";

    SmplTaskDrain(); // the reload of project 2
    EXPECT_EQ (SmplPrm().projectWords[0] & 0xFFu, 0x40u);
    EXPECT_TRUE (ReadBytes (otherFile) == other);
}

namespace
{
// The pad probe as installed, watched: while it runs, another thread asks for the record lock.
class ProbeWatchingTheRecordLock : public PadInfoClient
{
public:
    explicit ProbeWatchingTheRecordLock (PadInfoClient& probe) : real (probe) {}
    bool reprobe (int pad) override
    {
        std::thread other (
            [this]
            {
                if (SmplPrm().Lock().try_lock())
                    SmplPrm().Lock().unlock();
                else
                    lockHeldDuringAProbe = true;
            });
        other.join();
        return real.reprobe (pad);
    }
    void setRegion (int pad, int start, int end, int loopTop) override { real.setRegion (pad, start, end, loopTop); }

    PadInfoClient& real;
    bool lockHeldDuringAProbe = false;
};
} // namespace

// A pad record from the device probes the pad's file again (over the link, whose replies the event
// thread delivers; that thread takes the record lock for the device's own changes): the record
// lock is free while the file is read, and the record is stored afterwards.
TEST_F (ConnectAndSave, APadRecordProbesItsFileWithoutTheRecordLock)
{
    PadRefresh (2); // probed again after the port's opening reset it
    PadInfoClient& installed = *Seams().padInfo;
    ProbeWatchingTheRecordLock watching (installed);
    InstallModelSeam (&watching);
    uint8_t record[CSmplPrm::kDevicePadRecordLongBytes] {};
    const PadSampleInfo info = PadSampleInfoCopy (2);
    const auto put = [&record] (int word, int32_t v) { std::memcpy (record + 4 * word, &v, 4); };
    put (PW_Start, info.dataStart);
    put (PW_End, info.dataEnd);
    put (PW_Level, 77);
    SmplPrm().ApplyPadRecord (record, 2);
    InstallModelSeam (&installed);
    EXPECT_FALSE (watching.lockHeldDuringAProbe) << "the record lock was held across the pad's file read";
    EXPECT_EQ (SmplPrm().GetParam (PrmSampleLevel, 2), 77);
}

namespace
{
// Where a save cannot write: the project folder made read-only, or a disk that is full once a file
// passes 20000 bytes (the project file is 52000). Each holds for as long as its guard lives.
struct UnwritableMedium
{
    const char* name;
    std::function<std::shared_ptr<void>()> make;
};

std::vector<UnwritableMedium> unwritableMedia()
{
    return {
        { "a read-only project folder",
          [] { return std::make_shared<ScopedReadOnlyFolder> (LocalPath (ProjectFolderPath (0))); } },
        { "a full disk", [] { return std::make_shared<FileSizeLimit> (20000); } },
    };
}

class UnsavableChange : public ConnectAndSave
{
protected:
    // Bank A's volume changed in the local project, not saved yet.
    void changeVolume (int volume)
    {
        ASSERT_TRUE (PrmPadSmpl().SetValue (PrmBankVolumeA, volume, -1));
        SmplTaskDrain();
        ASSERT_EQ (SmplPrm().unsaved, 1);
    }

    int volume() { return PrmPadSmpl().GetValue (PrmBankVolumeA, -1); }

    // The save clock's ticks until its countdown has run out (and its save ran).
    static void tickTheSaveClockOut()
    {
        for (int tick = 0; tick < 7; ++tick)
            SmplPrm().timerCallback();
    }

    // The results shown since the last call.
    std::vector<int> resultsShown()
    {
        std::vector<int> results;
        for (const auto& [id, value] : takeNotifications())
            if (id == NOTIFY_RESULT)
                results.push_back (value);
        return results;
    }
};
} // namespace

// A change of the local project, then the device connects while the change cannot be saved: the
// user is told ("Write Error.") and the change is kept. After the disconnect the local project
// holds it again, unsaved, and the save clock writes it once the medium takes it.
TEST_F (UnsavableChange, AChangeAConnectCannotSaveIsShownAndComesBackAfterTheDisconnect)
{
    int changed = 40;
    for (const auto& medium : unwritableMedia())
    {
        SCOPED_TRACE (medium.name);
        PadDataReloadFromDevice(); // the local project read: its content is its file's
        changeVolume (++changed);
        takeNotifications();
        {
            const auto unwritable = medium.make();
            LinkCheckConnection();
        }
        ASSERT_TRUE (IsDeviceMode());
        EXPECT_EQ (resultsShown(), std::vector<int> { kSaveFailedResult });
        EXPECT_TRUE (ReadBytes (localFile) == saved) << "the local project file changed";
        EXPECT_TRUE (deviceFile().empty()) << "the local change went to the device";
        EXPECT_TRUE (ProjectChangeHeld (0));
        // The end of the connect's reload shows the failure in place of its success, once.
        EXPECT_EQ (TakeUnreportedSaveFailure(), kSaveFailedResult);
        EXPECT_EQ (TakeUnreportedSaveFailure(), 0);

        LinkReconnect (0);
        ASSERT_FALSE (IsDeviceMode());
        PadDataReloadFromDevice(); // the local project again, as after every disconnect
        EXPECT_EQ (volume(), changed) << "the change was lost";
        EXPECT_EQ (SmplPrm().unsaved, 1);
        EXPECT_FALSE (ProjectChangeHeld (0));
        tickTheSaveClockOut();
        EXPECT_EQ (SmplPrm().unsaved, 0);
        const Bytes now = ReadBytes (localFile);
        EXPECT_FALSE (now == saved) << "the change never reached its file";
        EXPECT_TRUE (padRecordsOf (now) == padRecordsOf (saved)) << "a local pad record changed";
        PadDataReloadFromDevice();
        EXPECT_EQ (volume(), changed);
        saved = now;
        ASSERT_TRUE (openLink());
    }
}

// The same through a project switch: the save before the switch and the reload's own save of the
// change both fail; the switch shows "Write Error." as its result (never success), the other
// project is read, and choosing the first project again brings the change back, unsaved.
TEST_F (UnsavableChange, AChangeASwitchCannotSaveIsShownAndComesBackWithItsProject)
{
    ASSERT_TRUE (juce::File (LocalPath (ProjectFolderPath (1))).createDirectory());
    Bytes other = saved;
    other[16 + 3] = 0x40; // project 2's own tempo
    WriteBytes (LocalPath (ProjectSettingsFilePath (1)), other);
    auto& accessor = PrmPadSmpl();
    int changed = 40;
    for (const auto& medium : unwritableMedia())
    {
        SCOPED_TRACE (medium.name);
        PadDataReloadFromDevice();
        changeVolume (++changed);
        takeNotifications();
        {
            const auto unwritable = medium.make();
            ASSERT_TRUE (accessor.SetValue (PrmProject, 1, -1));
            SmplTaskDrain(); // the switch's reload
        }
        const std::vector<int> results = resultsShown();
        ASSERT_FALSE (results.empty());
        EXPECT_EQ (results.back(), kSaveFailedResult) << "the switch's result hides the failed save";
        EXPECT_EQ (std::count (results.begin(), results.end(), 0), 0) << "success was shown";
        EXPECT_EQ (SmplPrm().projectWords[0] & 0xFFu, 0x40u) << "project 2 was not read";
        EXPECT_TRUE (ReadBytes (localFile) == saved) << "project 1's file changed";
        EXPECT_TRUE (ProjectChangeHeld (0));

        ASSERT_TRUE (accessor.SetValue (PrmProject, 0, -1));
        SmplTaskDrain();
        EXPECT_EQ (volume(), changed) << "the change was lost";
        EXPECT_EQ (SmplPrm().unsaved, 1);
        tickTheSaveClockOut();
        EXPECT_EQ (SmplPrm().unsaved, 0);
        EXPECT_FALSE (ReadBytes (localFile) == saved) << "the change never reached its file";
        saved = ReadBytes (localFile);
        EXPECT_TRUE (ReadBytes (LocalPath (ProjectSettingsFilePath (1))) == other) << "project 2's file changed";
    }
}

// A save clock's save that fails is shown once, and retried quietly until it succeeds.
TEST_F (UnsavableChange, AFailedSaveOfTheClockIsShownOnce)
{
    PadDataReloadFromDevice();
    changeVolume (50);
    takeNotifications();
    {
        FileSizeLimit full (20000);
        for (int round = 0; round < 3; ++round)
            tickTheSaveClockOut();
        EXPECT_EQ (SmplPrm().unsaved, 1);
    }
    EXPECT_EQ (resultsShown(), std::vector<int> { kSaveFailedResult });
    tickTheSaveClockOut();
    EXPECT_EQ (SmplPrm().unsaved, 0);
    EXPECT_TRUE (resultsShown().empty());
    EXPECT_FALSE (ReadBytes (localFile) == saved);
}

namespace
{
// The device connected, with its project 1 read (so the record's content is the device's).
class DeviceProjectSave : public ConnectAndSave
{
protected:
    void SetUp() override
    {
        ConnectAndSave::SetUp();
        if (HasFatalFailure())
            return;
        LinkCheckConnection();
        ASSERT_TRUE (IsDeviceMode());
        PadDataReloadFromDevice();
        SmplTaskDrain(); // the device's answers, then their end
        const CSmplPrm::ContentOwner owner = SmplPrm().Owner();
        ASSERT_TRUE (owner.owned && owner.remote && owner.project == 0);
    }

    void TearDown() override
    {
        GetRfsServ().SetPollStep (nullptr);
        ConnectAndSave::TearDown();
    }

    std::vector<std::string> deviceProjectFolder() const
    {
        std::vector<std::string> names;
        for (const auto& f :
             juce::File (storage / "QUORIN/MIRRA-VEX9/PROJECT_01").findChildFiles (juce::File::findFiles, false, "*"))
            names.push_back (f.getFileName().toStdString());
        std::sort (names.begin(), names.end());
        return names;
    }

    int unanswered()
    {
        std::vector<std::string> lines;
        if (! sim.query ("rfs unanswered", lines) || lines.size() != 1)
            return -1;
        return juce::String (lines[0]).fromFirstOccurrenceOf (" ", false, false).getIntValue();
    }
};
} // namespace

// The device stops answering in the middle of a save of its project file (after the header and two
// of the project words): the device's PADCONF.BIN is the one saved before, whole. Once the device
// answers again the next save replaces it whole and leaves nothing else in the folder.
TEST_F (DeviceProjectSave, ASaveThatTheDeviceStopsAnsweringLeavesItsFileWhole)
{
    SmplPrm().SetParam (PrmProjectTempo, 12000, 0);
    ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
    const Bytes before = deviceFile();
    ASSERT_EQ (before.size(), (size_t) kPadConfSize);
    EXPECT_EQ (deviceProjectFolder(), std::vector<std::string> { "PADCONF.BIN" });

    SmplPrm().SetParam (PrmProjectTempo, 13000, 0);
    // A wait for the device's answer lasts until a frame arrives; once the device has stopped, the
    // waits end at once (no budget is waited out in the test).
    std::atomic<bool> deviceStopped { false };
    GetRfsServ().SetPollStep (
        [&deviceStopped] (CRFS& rfs)
        {
            while (rfs.RfsRingCount() == 0 && ! deviceStopped.load())
                rfs.WaitForFrame();
        });
    ASSERT_TRUE (sim.command ("rfs stopafter 3"));
    std::atomic<int> saved { -1 };
    std::thread save ([&saved] { saved = aPrmSaveV2 (SmplPrm()) ? 1 : 0; });
    const bool stopped = pumpUntil ([this] { return unanswered() >= 1; }, 60000); // a hang guard
    deviceStopped = true;
    save.join();
    GetRfsServ().SetPollStep (nullptr);
    ASSERT_TRUE (stopped);
    // The requests the save sent after the device stopped have all reached it (and gone unanswered)
    // once a link check sent after them is answered, so none of them is served once it answers again.
    ASSERT_EQ (DevCmdCheckLink(), 1);
    EXPECT_EQ (saved.load(), 0);
    EXPECT_TRUE (deviceFile() == before) << "the device's project file was cut short: " << deviceFile().size()
                                         << " bytes";

    ASSERT_TRUE (sim.command ("rfs stopafter off"));
    EXPECT_TRUE (aPrmSaveV2 (SmplPrm()));
    const Bytes after = deviceFile();
    ASSERT_EQ (after.size(), (size_t) kPadConfSize);
    EXPECT_FALSE (after == before);
    EXPECT_EQ (after[16 + 2], 13000 >> 8);
    EXPECT_EQ (after[16 + 3], 13000 & 0xFF);
    EXPECT_EQ (deviceProjectFolder(), std::vector<std::string> { "PADCONF.BIN" });
}

// A save that the device stopped answering between its two renames left the project's file under
// the backup name (and the new one whole under the temporary name). A save that finds it so (the
// content was not read from a missing file's project: nothing put it right yet) gives the old file
// its name again, writes nothing over it and fails; the next reload of the device's project clears
// what is left, and a save then replaces the file as always, leaving only PADCONF.BIN.
TEST_F (DeviceProjectSave, ASaveNeverWritesOverAFileLeftUnderTheBackupName)
{
    SmplPrm().SetParam (PrmProjectTempo, 12000, 0);
    ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
    const Bytes before = deviceFile();
    const juce::File folder (storage / "QUORIN/MIRRA-VEX9/PROJECT_01");
    ASSERT_TRUE (folder.getChildFile ("PADCONF.BIN").moveFileTo (folder.getChildFile (kPadConfBackupName)));
    ASSERT_TRUE (folder.getChildFile (kPadConfBackupName).copyFileTo (folder.getChildFile (kPadConfTempName)));

    SmplPrm().SetParam (PrmProjectTempo, 13000, 0);
    EXPECT_FALSE (aPrmSaveV2 (SmplPrm()));
    EXPECT_TRUE (deviceFile() == before);
    EXPECT_EQ (deviceProjectFolder(), (std::vector<std::string> { kPadConfTempName, "PADCONF.BIN" }));

    PadDataReloadFromDevice();
    SmplTaskDrain();
    EXPECT_EQ (deviceProjectFolder(), std::vector<std::string> { "PADCONF.BIN" });
    SmplPrm().SetParam (PrmProjectTempo, 13000, 0);
    EXPECT_TRUE (aPrmSaveV2 (SmplPrm()));
    const Bytes after = deviceFile();
    ASSERT_EQ (after.size(), (size_t) kPadConfSize);
    EXPECT_EQ (after[16 + 2], 13000 >> 8);
    EXPECT_EQ (after[16 + 3], 13000 & 0xFF);
    EXPECT_EQ (deviceProjectFolder(), std::vector<std::string> { "PADCONF.BIN" });
}
