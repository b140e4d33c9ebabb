// A connect or a project switch while work on the record runs: the save clock against the
// connect's pad reset (whichever of the two takes the project file's save lock first, a change of
// the local project made before the connect ends up in the local project file, and nothing that the
// connect emptied is saved, neither to the local project file nor to the device's); a truncate that
// ends after the connect; a save between a project switch and its reload; a device pad record whose
// file is probed while another thread needs the record.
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
#include "support/held_lock.h"
#include "support/pad_edit_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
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
// the file and comes to move the pad's offsets in the record. It ends with its result, the file
// keeps the cut, and nothing it changed reaches a project file.
TEST_F (ConnectAndSave, ATruncateThatEndsAfterTheConnectCrashesNothingAndSavesNothing)
{
    const std::string padFile = LocalPath (PadSampleFilePath (1, 0, 0));
    PadRefresh (1); // probed again after the port's opening reset it
    ASSERT_TRUE (PadInfoIsUsable (1));
    ASSERT_TRUE (PrmPadSmpl().SetValue (PrmSampleEnd, 2 * 2 * 4000 + 512, 1)); // a region to keep
    SmplTaskDrain();
    ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
    saved = ReadBytes (localFile);
    const auto before = std::filesystem::file_size (padFile);

    const TruncateStart start = TruncateBegin (JobSession::Now().renewed(), 1);
    LinkCheckConnection();
    ASSERT_TRUE (IsDeviceMode());
    EXPECT_EQ (PadSampleTruncate (start), CSmplPrm::kJobRecordReplaced);

    EXPECT_LT (std::filesystem::file_size (padFile), before) << "the file keeps the cut";
    EXPECT_TRUE (deviceFile().empty()) << "the emptied pads were saved to the device";
    EXPECT_TRUE (ReadBytes (localFile) == saved) << "the local project file changed";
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
