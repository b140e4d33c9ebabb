// The pattern export job: SMF outside device mode, MULTIPAD and BOUNCE rendered by a stand-in for
// the device that writes a small WAV into the handle it is given, as the device does through its
// remote-file-system writes.
#include "sample/jobs/pattern_export.h"

#include "link/device/link_flags.h"
#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "sample/device/reply_handlers.h"
#include "sample/jobs/job_seams.h"
#include "sample/jobs/sample_wav_export.h"
#include "support/job_session_now.h"
#include "support/pad_edit_fixture.h"
#include "support/tool_fixtures.h"

#include <gtest/gtest.h>

using namespace mirra;
using namespace fixtures;

namespace
{
// One command the export sent to the fake device: 183 or 184, the pattern, and for 184 the step
// and file handle.
struct Call
{
    int command, pattern, step, fileIndex;
};
// Settings and call log of the fake device; SetUp replaces it with a fresh default.
struct FakeDevice
{
    std::vector<Call> calls;
    // The usage map handed back by command 183, one byte per pad.
    std::array<uint8_t, 160> usage {};
    // The value command 183 returns when it does not fail.
    int usageCount = 0;
    // Makes command 183 return -1 without filling the map.
    bool fail183 = false;
    int failStep = -1;    // a step answered with 1002
    int abortAtStep = -1; // the progress abort flag is raised when this step is rendered
};
FakeDevice& Device()
{
    static FakeDevice d;
    return d;
}

// Records the query and, unless set to fail, copies the configured usage map into the caller's
// array and returns the configured count.
int Fake183 (int pattern, std::array<uint8_t, 160>& usage)
{
    Device().calls.push_back ({ 183, pattern, 0, 0 });
    if (Device().fail183)
        return -1;
    usage = Device().usage;
    return Device().usageCount;
}

int Fake184 (int pattern, int step, int fileIndex)
{
    Device().calls.push_back ({ 184, pattern, step, fileIndex });
    // The abort flag is raised before the step's result is decided, so the step itself still
    // writes its file and succeeds.
    if (step == Device().abortAtStep)
        GetProgressState().abortFlag = 1;
    if (step == Device().failStep)
        return kExportStepFailed;
    // Only pad steps (below 160) and the bounce step get audio; other steps such as 1000 and 1001
    // just answer 0.
    if (step < 160 || step == kExportStepBounce)
    {
        // 100 stereo frames of the step's number.
        WriteWavHeader (fileIndex, 2, 400);
        std::vector<uint8_t> data (400, (uint8_t) step);
        FileWrite (fileIndex, data.data(), 400);
    }
    return 0;
}

// The fake device behind the export's commands 183 and 184.
class FakeExportDevice : public OfflineDeviceJobCommands
{
public:
    int send183 (int pattern, std::array<uint8_t, 160>& usage) override { return Fake183 (pattern, usage); }
    int send184 (int pattern, int step, int fileIndex) override { return Fake184 (pattern, step, fileIndex); }
};
FakeExportDevice fakeExportDevice;

class PatternExportTest : public PadEditTest
{
protected:
    void SetUp() override
    {
        PadEditTest::SetUp();
        Device() = FakeDevice {};
        InstallJobSeam (&fakeExportDevice);
        GetProgressState().abortFlag = 0;
        // The abort flag and the export list start empty in each test.
        ExportListClearLast (0);
    }
    void TearDown() override
    {
        // Leaves device mode and lowers the abort flag, which some tests raise through the fake.
        GetLinkFlags().connected = 0;
        GetProgressState().abortFlag = 0;
        PadEditTest::TearDown();
    }
    // Device mode, and the device's report of its current project's name (event 53).
    static void DeviceMode()
    {
        GetLinkFlags().connected = 1, GetLinkFlags().remoteMode = 1;
        // The project name My Song becomes the prefix of each exported WAV name.
        ReplyParser().OnProjectName (CurrentProjectNumber.load(), "My Song");
    }
    static void Name (int pad, const char* name)
    {
        // Marks the pad as holding data in both the record table and the info table, and writes
        // its name space-padded to kSampleNameBytes.
        SmplPrm().padRecords[pad][PW_DataEnd] = 10000;
        PadSampleInfoEntry (pad)->dataEnd = 10000;
        CopyNameField (SmplPrm().sampleNames[pad], kSampleNameBytes, name, kSampleNameBytes, ' ');
    }
    // Command 183 is logged as -183 so it cannot be mistaken for a step: pad steps are 0 to 159
    // and the others 1000 and up.
    static std::vector<int> Steps()
    {
        std::vector<int> s;
        for (const auto& c : Device().calls)
            s.push_back (c.command == 183 ? -183 : c.step);
        return s;
    }
    static juce::File ExportFolder() { return juce::File (LocalPath (ExportSamplesFolder())); }
};

TEST_F (PatternExportTest, MultipadRendersEveryPadThePatternPlays)
{
    DeviceMode();
    // Pattern 17 is bank B index 2, hence the B-2 in every name. The trailing spaces of Kick are
    // dropped, and Snare/../x becomes Snare_.._x.
    Name (3, "Kick  ");
    Name (20, "Snare/../x");
    Device().usage[3] = Device().usage[20] = 1;
    Device().usageCount = 2;
    ASSERT_TRUE (ExportFolder().createDirectory());
    // An old file under the kick's export name is replaced, not kept beside the new one: the
    // folder ends with exactly two files.
    ASSERT_TRUE (ExportFolder().getChildFile ("My Song_B-2_Kick.WAV").replaceWithText ("old"));

    EXPECT_EQ (PatternExportJob (testsupport::SessionNow(), 17, -1, 1), 0);
    // The query comes first, then one step per used pad in rising order, between steps 1000 and
    // 1001.
    EXPECT_EQ (Steps(), (std::vector<int> { -183, 1000, 3, 20, 1001 }));
    const juce::File kick = ExportFolder().getChildFile ("My Song_B-2_Kick.WAV");
    const juce::File snare = ExportFolder().getChildFile ("My Song_B-2_Snare_.._x.WAV");
    ASSERT_TRUE (kick.existsAsFile());
    ASSERT_TRUE (snare.existsAsFile());
    // soxi counts 100 samples in the kick file, matching the fake's data.
    EXPECT_EQ (testsupport::toolOutput ("soxi -s " + testsupport::shellQuote (kick.getFullPathName())).trim(), "100");
    EXPECT_EQ (ExportListCount(), 2);
    juce::String caption;
    progressGetCaption (caption);
    EXPECT_EQ (caption, "PTN:B2 MUltiPAD:2/2 My Song_B-2_Snare_.._x.WAV");
    EXPECT_EQ (ExportFolder().findChildFiles (juce::File::findFiles, true, "*").size(), 2);
}

TEST_F (PatternExportTest, EveryBegunPatternIsEndedAfterFailuresAndAbort)
{
    DeviceMode();
    Name (5, "Hat");
    Device().usage[5] = 1;
    Device().usageCount = 1;

    Device().failStep = 5; // the render fails: the file goes, the pattern is ended, the range stops
    EXPECT_EQ (PatternExportJob (testsupport::SessionNow(), 0, 2, 1), -126);
    // Only pattern 0 of the range 0..2 is queried, since the failure stops the range, and neither
    // a file nor an export-list entry is left.
    EXPECT_EQ (Steps(), (std::vector<int> { -183, 1000, 5, 1001 }));
    EXPECT_EQ (ExportFolder().findChildFiles (juce::File::findFiles, true, "*").size(), 0);
    EXPECT_EQ (ExportListCount(), 0);

    Device() = FakeDevice {};
    Device().usage[5] = 1;
    Device().usageCount = 1;
    // An abort raised at step 1000 skips pad 5 but still sends 1001, and the job reports -117.
    Device().abortAtStep = 1000;
    EXPECT_EQ (PatternExportJob (testsupport::SessionNow(), 0, -1, 1), -117);
    EXPECT_EQ (Steps(), (std::vector<int> { -183, 1000, 1001 }));

    GetProgressState().abortFlag = 0;
    // In mode 2, no usage query is sent, and an abort during 1000 again ends the pattern with
    // 1001.
    Device() = FakeDevice {};
    Device().abortAtStep = 1000;
    EXPECT_EQ (PatternExportJob (testsupport::SessionNow(), 4, -1, 2), -117);
    EXPECT_EQ (Steps(), (std::vector<int> { 1000, 1001 }));
}

TEST_F (PatternExportTest, AFailedUsageQueryEndsTheJob)
{
    DeviceMode();
    // Pad 9 was in the previous pattern's map: a failed query must not export it again.
    PatternUsageMap()[9] = 1;
    Name (9, "Old");
    Device().fail183 = true;
    EXPECT_EQ (PatternExportJob (testsupport::SessionNow(), 1, 3, 1), -126);
    EXPECT_EQ (Steps(), (std::vector<int> { -183 }));
    // The failed query leaves the usage map cleared, so pad 9 is not exported, and the range 1..3
    // stops after its first pattern.
    EXPECT_EQ (PatternUsageMap()[9], 0);
    EXPECT_EQ (ExportFolder().findChildFiles (juce::File::findFiles, true, "*").size(), 0);
}

TEST_F (PatternExportTest, PatternWithoutPadsAndBounceRanges)
{
    DeviceMode();
    EXPECT_EQ (PatternExportJob (testsupport::SessionNow(), 7, -1, 1), 0); // no pad: begun, ended, no file
    EXPECT_EQ (Steps(), (std::vector<int> { -183, 1000, 1001 }));
    EXPECT_EQ (ExportListCount(), 0);

    Device() = FakeDevice {};
    EXPECT_EQ (PatternExportJob (testsupport::SessionNow(), 17, 16, 2), 0); // downwards range: 16 then 17
    // Each pattern of the bounce range takes three calls (1000, 1003, 1001) and yields one BOUNCE
    // file named after its pattern, with 16 as B-1 and 17 as B-2.
    ASSERT_EQ (Device().calls.size(), 6u);
    EXPECT_EQ (Device().calls[0].pattern, 16);
    EXPECT_EQ (Device().calls[3].pattern, 17);
    EXPECT_EQ (Steps(), (std::vector<int> { 1000, 1003, 1001, 1000, 1003, 1001 }));
    for (const char* name : { "My Song_B-1_BOUNCE.WAV", "My Song_B-2_BOUNCE.WAV" })
        EXPECT_TRUE (ExportFolder().getChildFile (name).existsAsFile()) << name;
    EXPECT_EQ (ExportListCount(), 2);

    Device() = FakeDevice {};
    EXPECT_EQ (PatternExportJob (testsupport::SessionNow(), 1, -1, 3), 0); // mode above 2: nothing at all
    EXPECT_TRUE (Device().calls.empty());
}

TEST_F (PatternExportTest, OutsideDeviceModeTheWavModesExportMidiFiles)
{
    ASSERT_TRUE (LocalPathFile (PatternsFolderPath (0)).createDirectory());
    const Bytes pattern { 0, 47, 0, 0, 100, 0, 10, 0, 0, 0x8C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    WriteBytes (LocalPath (PatternFilePath (2, 0)), pattern);
    // Without device mode, modes 0, 1 and 2 all write the pattern's MIDI file and set the export
    // folder choice to the last SMF, and the fake device is never called.
    for (int mode : { 0, 1, 2 })
    {
        EXPECT_EQ (PatternExportJob (testsupport::SessionNow(), 2, -1, mode), 0) << mode;
        EXPECT_TRUE (juce::File (LocalPath (ExportPatternFilePath (2, false))).existsAsFile());
        EXPECT_EQ (GetExportListings().ExportFolderChoice, EXPORT_CHOICE_LAST_SMF);
    }
    EXPECT_TRUE (Device().calls.empty());
    // Pattern 3 has no file in the patterns folder, so its export fails with -116.
    EXPECT_EQ (PatternExportJob (testsupport::SessionNow(), 3, -1, 0), -116);
}

TEST (PatternExportNames, ComponentsAreMadeSafe)
{
    EXPECT_EQ (SafeNameComponent ("a/b\\c:d*e?f\"g<h>i|j"), "a_b_c_d_e_f_g_h_i_j");
    // A component that is only .. becomes __, while .. inside a longer name is left as it is.
    EXPECT_EQ (SafeNameComponent (".."), "__");
    EXPECT_EQ (SafeNameComponent ("x..y"), "x..y");
    EXPECT_EQ (SafeNameComponent (std::string ("a\x01") + "b"), "a_b");
}
} // namespace
