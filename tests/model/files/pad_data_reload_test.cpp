// Reloading and resetting all pad sample data.
#include "model/record/model_seams.h"
#include "model/record/pad_tables.h"
#include "model/files/project_file.h"
#include "support/message_pump.h"
#include "support/pad_data_fixture.h"
#include "support/recording_listener.h"

#include <vector>

using namespace mirra;

using namespace fixtures;

namespace
{
std::vector<int> refreshedPads;
// Starts at -2 so the later check for 4 passes only if the reload called refreshProject.
int refreshedProject = -2;
int readersClosed = 0;

// A device whose refreshes are recorded (the other commands as offline).
class RefreshRecordingDevice : public OfflineDeviceCommandClient
{
public:
    bool refreshProject (int project) override
    {
        refreshedProject = project;
        return false; // a device that does not answer still gets the pad requests
    }
    // Pads 0 to 2 answer true and pad 3 false, so a reload that stops at the first failure records
    // exactly 0, 1, 2 and 3.
    bool refreshPad (int pad) override
    {
        refreshedPads.push_back (pad);
        return pad < 3;
    }
};

// Counts closeCachedReaders calls; the reset test zeroes the counter first and expects exactly one
// call.
class CountingPadReaders : public PadReadersClient
{
public:
    void closeCachedReaders() override { ++readersClosed; }
};
} // namespace

using PadDataReloadTest = PadDataTest;

TEST_F (PadDataReloadTest, OfflineProbesLoadsAndNotifies)
{
    WriteSample (0, SampleBytes (1, 4000));
    WriteSample (5, SampleBytes (2, 9000));
    // A mono file of 1000 data bytes holds 500 frames, below the 1000 frames the probe tests
    // require, so pad 7 gets no usable entry and no slot.
    WriteSample (7, SampleBytes (1, 1000)); // too short
    // The region runs from the 512-byte header to 512 + 4000 = 4512, the whole data; the save
    // writes the project file the reload reads.
    SmplPrm().InitPad (0, 512, 4512);
    SmplPrm().InitPad (5, 512, 9512);
    ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
    // Opened before the reload so the test can check that the reload closed it.
    const FileHandle before = PadFileOpenCached (0);

    testsupport::RecordingListener listener;
    AddListener (&listener);
    PadDataReloadFromDevice();
    // Lets the posted notifications arrive before the listener is removed, so received holds all
    // of them.
    testsupport::pumpMessages (50);
    RemoveListener (&listener);

    EXPECT_EQ (FileHandleIndex (before), -1); // the old rows were closed
    EXPECT_TRUE (PadInfoIsUsable (0));
    EXPECT_TRUE (PadInfoIsUsable (5));
    EXPECT_FALSE (PadInfoIsUsable (7));
    EXPECT_FALSE (PadInfoIsUsable (1));
    for (int pad : { 0, 5 })
    {
        const PadStreamSlot* slot = PadStreamFind (pad);
        ASSERT_NE (slot, nullptr) << pad;
        EXPECT_EQ (slot->primed, 0) << pad;
        EXPECT_EQ (PadSampleInfoEntry (pad)->changed, 0) << pad;
    }
    EXPECT_EQ (PadStreamFind (7), nullptr);

    // Exactly three: one parameter change carrying 1, then two look changes, in that order.
    ASSERT_EQ (listener.received.size(), 3u);
    EXPECT_EQ (listener.received[0].id, NOTIFY_PARAM_CHANGED);
    EXPECT_EQ (listener.received[0].intValue, 1);
    EXPECT_EQ (listener.received[1].id, NOTIFY_LOOK_CHANGED);
    EXPECT_EQ (listener.received[2].id, NOTIFY_LOOK_CHANGED);
}

TEST_F (PadDataReloadTest, AReloadForgetsTheSlotsOfTheFilesBefore)
{
    // A reload follows new files (another project, or files changed by a job): a slot primed from
    // the old file must not stay primed, and a pad without a usable sample must not keep a slot
    // (holding one counts as holding a sample).
    WriteSample (0, SampleBytes (1, 4000));
    WriteSample (5, SampleBytes (1, 9000));
    SmplPrm().InitPad (0, 512, 4512);
    SmplPrm().InitPad (5, 512, 9512);
    ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
    PadDataReloadFromDevice();
    for (int pad : { 0, 5 })
    {
        // Priming both slots sets the state the next reload must clear.
        PadStreamPrime (PadStreamFind (pad));
        ASSERT_EQ (PadStreamFind (pad)->primed, 1) << pad;
    }

    // Pad 0 gets a different 6000-byte file and pad 5 loses its file, so the second reload sees
    // new files for both.
    WriteSample (0, SampleBytes (1, 6000, -1, 99));
    juce::File (PadPath (5)).deleteFile();
    PadDataReloadFromDevice();

    EXPECT_FALSE (PadInfoIsUsable (5));
    EXPECT_EQ (PadStreamFind (5), nullptr);
    ASSERT_TRUE (PadInfoIsUsable (0));
    ASSERT_NE (PadStreamFind (0), nullptr);
    EXPECT_EQ (PadStreamFind (0)->primed, 0) << "the old file's head is not the new file's";
}

TEST_F (PadDataReloadTest, WithoutAProjectFileNoPadIsUsable)
{
    WriteSample (0, SampleBytes (1, 4000));
    // With the project settings file gone the sample on disk is not enough, and pad 0 stays
    // unusable.
    juce::File (LocalPath (ProjectSettingsFilePath (0))).deleteFile();
    PadDataReloadFromDevice();
    EXPECT_FALSE (PadInfoIsUsable (0));
}

TEST_F (PadDataReloadTest, DeviceModeAsksTheDevice)
{
    WriteSample (2, SampleBytes (1, 4000));
    // Probed and opened beforehand, so the checks below show that a device-mode reload dropped
    // both.
    ASSERT_TRUE (PadInfoProbe (2));
    const FileHandle open = PadFileOpenCached (2);

    RefreshRecordingDevice device;
    InstallModelSeam (&device);
    refreshedPads.clear();
    CurrentProjectNumber = 4;
    GetLinkFlags().connected = 1;
    // Device mode needs connected and remoteMode both set; clearing connected alone takes it away
    // again.
    GetLinkFlags().remoteMode = 1;
    PadDataReloadFromDevice();
    GetLinkFlags().connected = 0;
    // Restoring the flag and the seam keeps later tests offline.
    InstallModelSeam ((DeviceCommandClient*) nullptr);

    EXPECT_EQ (refreshedProject, 4);
    EXPECT_EQ (refreshedPads, (std::vector<int> { 0, 1, 2, 3 })); // up to the first failure
    // In device mode the local file alone does not make pad 2 usable after the reload.
    EXPECT_FALSE (PadInfoIsUsable (2));
    EXPECT_EQ (FileHandleIndex (open), -1);
}

TEST_F (PadDataReloadTest, ResetAllClearsEverything)
{
    WriteSample (3, SampleBytes (2, 8000));
    PadRefresh (3);
    // Word 2 of the record is the region's end (8512); the reset must zero it.
    SmplPrm().InitPad (3, 512, 8512);
    PadStreamFindOrAlloc (3);
    // A temporary pad pointing at pad 3 in mode 1, which the reset must return to -1 and 0.
    TemporaryPad().realPad = 3;
    TemporaryPad().mode = 1;
    CountingPadReaders readers;
    InstallModelSeam (&readers);
    readersClosed = 0;

    PadDataResetAll();
    InstallModelSeam ((PadReadersClient*) nullptr);
    EXPECT_FALSE (PadInfoIsUsable (3));
    EXPECT_EQ (PadStreamFind (3), nullptr);
    EXPECT_EQ (SmplPrm().padRecords[3][2], 0);
    EXPECT_EQ (TemporaryPad().realPad.load(), -1);
    EXPECT_EQ (TemporaryPad().mode.load(), 0);
    EXPECT_EQ (readersClosed, 1);
}
