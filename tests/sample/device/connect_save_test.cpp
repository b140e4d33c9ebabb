// The record's save clock against the connect's pad reset: a countdown that runs out while the
// first link check is answered saves nothing that the connect has emptied, neither to the local
// project file nor to the device's. The interleaving is forced with the project file's save lock:
// held by the test while the clock's tick decides to save, it keeps the save waiting until the
// connect has run.
#include "link/device/link_flags.h"
#include "link/rfs/remote_files.h"
#include "link/rfs/rfs_transport.h"
#include "model/files/folders.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "program/core_wiring.h"
#include "sample/jobs/sample_task.h"
#include "support/device_bench.h"
#include "support/held_lock.h"
#include "support/pad_edit_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace mirra;
using namespace mirra::fixtures;
using namespace mirra::testsupport;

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

    void expectNoSaveOfTheEmptiedPads()
    {
        ASSERT_TRUE (IsDeviceMode());
        EXPECT_EQ (SmplPrm().GetParam (PrmSampleStatus, 0), 0) << "the connect empties the pads";
        EXPECT_TRUE (deviceFile().empty()) << "the emptied pads were saved to the device";
        EXPECT_TRUE (ReadBytes (localFile) == saved) << "the local project file was written again";
    }

    std::string localFile;
    Bytes saved;
};

// The tick decides to save; before the save takes the record, the first link check is answered.
TEST_F (ConnectAndSave, ACountdownRunningOutAsTheDeviceConnectsSavesNothingItEmptied)
{
    changeAndTickToTheLastTick();
    auto& record = SmplPrm();
    HeldLock saveLock ([] { ProjectFilesObjects().saveLock.lock(); }, [] { ProjectFilesObjects().saveLock.unlock(); });
    std::thread connection (
        [&]
        {
            // Once the tick has run the countdown out (decided under the record lock), the save
            // waits for the save lock; the connection thread's check is answered meanwhile.
            for (;;)
            {
                {
                    const ScopedRecordLock lock (record);
                    if (record.saveCountdown < 0)
                        break;
                }
                std::this_thread::yield();
            }
            LinkCheckConnection();
            saveLock.release();
        });
    record.timerCallback(); // the last tick: it saves, or decides that nothing is to be saved
    connection.join();
    expectNoSaveOfTheEmptiedPads();
}

// The check answered before the countdown runs out: the countdown is gone with the local pads.
TEST_F (ConnectAndSave, AConnectEndsAPendingCountdown)
{
    changeAndTickToTheLastTick();
    LinkCheckConnection();
    for (int tick = 0; tick < 10; ++tick)
        SmplPrm().timerCallback();
    EXPECT_EQ (SmplPrm().saveCountdown, -1);
    expectNoSaveOfTheEmptiedPads();
}
} // namespace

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
