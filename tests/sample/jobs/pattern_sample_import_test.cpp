// Pattern and sample import jobs on a small local project, and the device-mode names against a
// recording stand-in for the device's file system.
#include "sample/jobs/pattern_sample_import.h"

#include "link/kernel/task_kernel.h"
#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "model/files/pattern_names.h"
#include "model/record/model_seams.h"
#include "sample/jobs/job_seams.h"
#include "sample/jobs/sample_task.h"
#include "support/fake_remote_files.h"
#include "support/pad_edit_fixture.h"
#include "support/free_space.h"
#include "support/job_session_now.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

using namespace mirra;
using namespace fixtures;

namespace
{
// Fixture for project 0's pattern jobs: SetUp creates the pattern folder `ptn` and a scratch
// `drops` folder that source files are written into. It also loads the empty pattern name list and
// installs `clock` as the task clock. Tests fill `ImportFileList` through `Queue`, run a job, and
// then check both the name list and the files in `ptn`.
class ImportJobsTest : public PadEditTest
{
protected:
    // Order matters here: the base fixture runs first, so the project folders exist before
    // `PatternsFolderPath (0)` is created. The pattern folder must exist before any import writes
    // a file into it.
    void SetUp() override
    {
        PadEditTest::SetUp();
        TaskSetClock (&clock);
        ptn = LocalPathFile (PatternsFolderPath (0));
        ASSERT_TRUE (ptn.createDirectory());
        ReadPatternXml(); // the project opens without pattern.xml: 160 empty entries
        drops = scratch.dir().getChildFile ("drops");
        ASSERT_TRUE (drops.createDirectory());
        PrmPadSmpl().SetValue (PrmAutoDetectBpm, 0, -1); // no tempo detection but where a test asks
        InstallPatternNameSeams();
    }
    void TearDown() override
    {
        TaskSetClock (nullptr); // the clock slot is not the program's, and the clock goes first
        PadEditTest::TearDown();
    }
    // Writes `content` as text under `drops` and returns the file. EXPECT_TRUE is used rather than
    // ASSERT_TRUE because gtest's ASSERT macros only work in functions that return void.
    juce::File Drop (const juce::String& name, const juce::String& content)
    {
        const juce::File f = drops.getChildFile (name);
        EXPECT_TRUE (f.replaceWithText (content));
        return f;
    }
    // Replaces the whole import list, so files from an earlier `Queue` call in the same test are
    // never imported again. Each file is added with 0 as the second argument, while the
    // folder-choosing helpers of the other tests add folders with 1.
    void Queue (const std::vector<juce::File>& files)
    {
        ImportFileList.Clear();
        for (const auto& f : files)
            ImportFileList.Add (f.getFullPathName(), 0);
    }
    // Every index except the listed ones holds a pattern.
    void UseAllBut (std::initializer_list<int> free)
    {
        // Walks every index from 0 to kPatternCount - 1. For each one not in `free`, it writes a
        // one-character file `U<i>.BIN` and registers that name, so `UseAllBut ({ 158, 159 })`
        // leaves exactly those two indexes without a pattern. ASSERT works here because the
        // function returns void.
        for (int i = 0; i < kPatternCount; ++i)
            if (std::find (free.begin(), free.end(), i) == free.end())
            {
                const juce::String name = "U" + juce::String (i) + ".BIN";
                ASSERT_TRUE (ptn.getChildFile (name).replaceWithText ("u"));
                ASSERT_EQ (SetPatternName (name, i), 0);
            }
    }
    // Reads the name registered for `index` from a snapshot of the pattern name list.
    juce::String Slot (int index) const { return PatternNameListSnapshot()[index]; }
    // Content of the file in `ptn` named by that index's entry, which shows which dropped file
    // ended up at the index.
    juce::String SlotContent (int index) const { return ptn.getChildFile (Slot (index)).loadFileAsString(); }

    // Installed through TaskSetClock in SetUp and removed in TearDown before the base fixture
    // goes.
    VirtualTaskClock clock;
    juce::File ptn, drops;
};

// Only 158 and 159 are free. a goes to 158, b goes to 159, and c finds no free index after 159, so
// c is refused. The job still returns 0, but `refused` is set and c.bin is never written.
TEST_F (ImportJobsTest, MultiplePatternsFillFreeIndexesAndSearchAgainFromZero)
{
    UseAllBut ({ 158, 159 });
    Queue ({ Drop ("a.bin", "A"), Drop ("b.bin", "B"), Drop ("c.bin", "C") });
    bool refused = false;
    EXPECT_EQ (RemoteImportPatterns (testsupport::SessionNow(), 158, refused), 0);
    EXPECT_TRUE (refused);
    EXPECT_EQ (Slot (158), "a.bin");
    EXPECT_EQ (Slot (159), "b.bin");
    EXPECT_FALSE (ptn.getChildFile ("c.bin").exists());

    // Second round with 3, 158 and 159 free. a goes to 158 and b to 159, and c is refused. After
    // that refusal the search for d starts again from 0 and finds 3, so d lands there.
    ResetPatternList();
    UseAllBut ({ 3, 158, 159 });
    Queue ({ Drop ("a.bin", "A"), Drop ("b.bin", "B"), Drop ("c.bin", "C"), Drop ("d.bin", "D") });
    refused = false;
    EXPECT_EQ (RemoteImportPatterns (testsupport::SessionNow(), 158, refused), 0);
    EXPECT_TRUE (refused);
    EXPECT_EQ (Slot (3), "d.bin");
    EXPECT_EQ (SlotContent (3), "D");

    // A queue whose only file has an unaccepted extension makes the whole job return -1, unlike
    // the refusals above, where the job still returned 0.
    Queue ({ Drop ("x.txt", "X") });
    refused = false;
    EXPECT_EQ (RemoteImportPatterns (testsupport::SessionNow(), 0, refused), -1);
}

// Local imports keep the source file's name. A second file with the same name at another index
// gets " (2)" before the extension, and index 5's file stays untouched. Each import also writes
// pattern.xml into the project folder.
TEST_F (ImportJobsTest, LocalImportsKeepTheNameAndNeverShareAFile)
{
    Queue ({ Drop ("Groove.mid", "first") });
    EXPECT_EQ (RemoteImportPattern (testsupport::SessionNow(), 5), 0);
    EXPECT_EQ (Slot (5), "Groove.mid");
    EXPECT_EQ (SlotContent (5), "first");
    EXPECT_TRUE (LocalPathFile (ProjectFolderPath (0)).getChildFile ("pattern.xml").existsAsFile());

    Queue ({ Drop ("Groove.mid", "second") });
    EXPECT_EQ (RemoteImportPattern (testsupport::SessionNow(), 6), 0);
    EXPECT_EQ (Slot (6), "Groove (2).mid");
    EXPECT_EQ (SlotContent (5), "first");
    EXPECT_EQ (SlotContent (6), "second");

    // The same index again replaces its own file.
    Queue ({ Drop ("Groove.mid", "third") });
    EXPECT_EQ (RemoteImportPattern (testsupport::SessionNow(), 5), 0);
    EXPECT_EQ (Slot (5), "Groove.mid");
    EXPECT_EQ (SlotContent (5), "third");

    // A format-1 file is copied as it is locally.
    juce::MidiFile f;
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::noteOn (1, 60, (uint8_t) 1));
    f.addTrack (seq);
    f.addTrack (seq);
    const juce::File one = drops.getChildFile ("One.MID");
    {
        juce::FileOutputStream out (one);
        // Format 1 with two tracks. Locally the file is copied byte for byte, which the size
        // comparison checks. In device mode the same kind of file gives -125
        // (DeviceModeNamesTheSlotFiles).
        f.writeTo (out, 1);
    }
    Queue ({ one });
    EXPECT_EQ (RemoteImportPattern (testsupport::SessionNow(), 7), 0);
    EXPECT_EQ (ptn.getChildFile ("One.MID").getSize(), one.getSize());
}

TEST_F (ImportJobsTest, AFailedImportKeepsTheOldPattern)
{
    Queue ({ Drop ("keep.bin", "old") });
    ASSERT_EQ (RemoteImportPattern (testsupport::SessionNow(), 9), 0);

    Queue ({ Drop ("new.txt", "x") });
    EXPECT_EQ (RemoteImportPattern (testsupport::SessionNow(), 9), -116);
    Queue ({ drops.getChildFile ("gone.bin") });
    EXPECT_EQ (RemoteImportPattern (testsupport::SessionNow(), 9), -126);
    EXPECT_EQ (Slot (9), "keep.bin");
    EXPECT_EQ (SlotContent (9), "old");
    EXPECT_EQ (ptn.findChildFiles (juce::File::findFiles, false, "*.TMP").size(), 0);

    // A full project volume is told apart from other failures.
    static testsupport::FixedFreeSpace full (0);
    testsupport::SimulateFreeSpace (&full);
    Queue ({ Drop ("big.bin", "y") });
    EXPECT_EQ (RemoteImportPattern (testsupport::SessionNow(), 9), -128);
    EXPECT_EQ (SlotContent (9), "old");
}

// With `connected` and `remoteMode` both set, imports go through the device's file system.
// `device` records each call it receives, and its free room of 1 << 20 KB (1,048,576 KB) is more
// than these files need.
TEST_F (ImportJobsTest, DeviceModeNamesTheSlotFiles)
{
    testsupport::FakeRemoteFiles device;
    device.freeKB = 1 << 20;
    GetLinkFlags().connected = 1;
    GetLinkFlags().remoteMode = 1;

    juce::MidiFile f;
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::noteOn (1, 60, (uint8_t) 1));
    f.addTrack (seq);
    const juce::File groove = drops.getChildFile ("Groove.mid");
    {
        juce::FileOutputStream out (groove);
        f.writeTo (out, 0);
    }
    EXPECT_EQ (ImportPatternFileToSlot (testsupport::SessionNow(), groove.getFullPathName(), 5), 0);
    EXPECT_EQ (ImportPatternFileToSlot (testsupport::SessionNow(), Drop ("a.bin", "A").getFullPathName(), 0), 0);
    // Keeps only the part of each rename call's path after its last slash or backslash.
    std::vector<std::string> renames;
    for (const auto& c : device.calls)
        if (c.op == "rename")
            renames.push_back (c.path.substr (c.path.find_last_of ("\\/") + 1));
    // Slot files are named from index + 1: index 5 with a .mid file gives DCOPTN006.MID, and index
    // 0 with a .bin file gives PTN00001.BIN. The order follows the order of the two calls.
    EXPECT_EQ (renames, (std::vector<std::string> { "DCOPTN006.MID", "PTN00001.BIN" }));

    const juce::File two = drops.getChildFile ("Two.mid");
    // `f` now holds two tracks and is written as format 1. In device mode that is refused with
    // -125, while an unaccepted .txt gives -116, the same code as locally.
    f.addTrack (seq);
    {
        juce::FileOutputStream out (two);
        f.writeTo (out, 1);
    }
    EXPECT_EQ (ImportPatternFileToSlot (testsupport::SessionNow(), two.getFullPathName(), 6), -125);
    EXPECT_EQ (ImportPatternFileToSlot (testsupport::SessionNow(), Drop ("a.txt", "x").getFullPathName(), 6), -116);
}

// On the device the free slots are the states it last reported, which the import does not change:
// a file placed earlier in the same job still counts as taken when a later search (from 0, after a
// refused file) passes that slot again.
TEST_F (ImportJobsTest, OnTheDeviceASlotFilledByTheJobIsNotFilledAgain)
{
    testsupport::FakeRemoteFiles device;
    device.freeKB = 1 << 20;
    GetLinkFlags().connected = 1;
    GetLinkFlags().remoteMode = 1;
    // Only 2 and 5 are reported free. The states are global, so the loop at the end puts every
    // state back to 0 so that later tests do not inherit them.
    for (int i = 0; i < kPatternCount; ++i)
        PatternSlotStates[i] = i == 2 || i == 5 ? 0 : 1;
    Queue ({ Drop ("a.bin", "A"), Drop ("b.bin", "B"), Drop ("c.bin", "C"), Drop ("d.bin", "D") });
    bool refused = false;
    EXPECT_EQ (RemoteImportPatterns (testsupport::SessionNow(), 5, refused), 0);
    EXPECT_TRUE (refused);
    std::vector<std::string> renames;
    for (const auto& c : device.calls)
        if (c.op == "rename")
            renames.push_back (c.path.substr (c.path.find_last_of ("\\/") + 1));
    // a into 5; b finds nothing after 5 and is refused; c goes to 2; d finds 5 taken: refused.
    EXPECT_EQ (renames, (std::vector<std::string> { "PTN00006.BIN", "PTN00003.BIN" }));
    for (int i = 0; i < kPatternCount; ++i)
        PatternSlotStates[i] = 0;
}

// Adds `Sample`, which writes a sample file whose ramp depends on `seed`. Files with different
// seeds hold different samples, so a test can tell which file reached which pad.
class SampleImportJobsTest : public ImportJobsTest
{
protected:
    juce::File Sample (const juce::String& name, int seed)
    {
        const juce::File f = drops.getChildFile (name);
        WriteBytes (f.getFullPathName().toStdString(), SampleFileOf (1, Ramp (1, 3000, 5, seed)));
        return f;
    }
};

TEST_F (SampleImportJobsTest, MultipleSamplesGoToTheNextFreePads)
{
    for (int pad : { 10, 11, 13 })
        GivePad (pad, 1, Ramp (1, 2000));
    Queue ({ Sample ("one.SMP", 1), Sample ("two.SMP", 2) });
    EXPECT_EQ (RemoteImportSamples (testsupport::SessionNow(), 10), 0);
    EXPECT_EQ (SamplesOfFile (PadPath (12)), Ramp (1, 3000, 5, 1));
    EXPECT_EQ (SamplesOfFile (PadPath (14)), Ramp (1, 3000, 5, 2));
    EXPECT_EQ (SamplesOfFile (PadPath (13)), Ramp (1, 2000));

    // With every pad from 150 to 159 taken, a start at 150 finds nothing, and so does a start at
    // 160, which is past the last pad. Both give kNoEmptyPad.
    for (int pad = 150; pad < 160; ++pad)
        GivePad (pad, 1, Ramp (1, 2000));
    EXPECT_EQ (RemoteImportSamples (testsupport::SessionNow(), 150), kNoEmptyPad);
    EXPECT_EQ (RemoteImportSamples (testsupport::SessionNow(), 160), kNoEmptyPad);
}

// A single import replaces an occupied pad rather than looking for a free one, as the
// multiple-sample job does.
TEST_F (SampleImportJobsTest, ASingleImportReplacesThePadAndCanDetectItsTempo)
{
    GivePad (4, 1, Ramp (1, 2000));
    Queue ({ Sample ("new.SMP", 9) });
    EXPECT_EQ (RemoteImportSample (testsupport::SessionNow(), 4), 0);
    EXPECT_EQ (SamplesOfFile (PadPath (4)), Ramp (1, 3000, 5, 9));

    // Command 158 refreshes the pad on the device.
    static class : public OfflineDeviceJobCommands
    {
    public:
        bool padRefresh (int pad) override
        {
            refreshed = pad;
            return true;
        }
        int refreshed = -1;
    } device;
    // The static object outlives this test body, so the seam installed here never points at a
    // destroyed object.
    InstallJobSeam (&device);
    // Turning tempo detection on makes the import go through the detection step, whose caption is
    // left in the progress state for progressGetCaption to read afterwards.
    PrmPadSmpl().SetValue (PrmAutoDetectBpm, 1, -1);
    Queue ({ Sample ("again.SMP", 3) });
    EXPECT_EQ (RemoteImportSample (testsupport::SessionNow(), 4), 0);
    EXPECT_EQ (device.refreshed, 4);
    juce::String caption;
    progressGetCaption (caption);
    EXPECT_EQ (caption, "Detecting BPM");
}

// The queue count is taken before the two posts. The difference of 4 is two entries per request: a
// no-op, then the command.
TEST_F (ImportJobsTest, RequestsPostANopThenTheCommand)
{
    SmplTaskTakeRecorded();
    const int before = SmplTaskQueued (SmplTaskCommandRing());
    PostImportPatternRequest (12);
    PostImportPatternsRequest (30);
    EXPECT_EQ (SmplTaskQueued (SmplTaskCommandRing()) - before, 4);
}
} // namespace
