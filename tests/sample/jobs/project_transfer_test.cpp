// Project import and export: the layouts converted both ways, the export folder's name, the room
// and size checks, the refusals, the staging folder, and a round trip through the simulated
// device's storage checked with diff -r.
#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "link/files/file_tree.h"
#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pattern_names.h"
#include "model/record/param_accessor.h"
#include "program/program_objects.h"
#include "model/record/project_record.h"
#include "sample/jobs/project_transfer.h"
#include "sample/jobs/job_seams.h"

#include "support/fake_remote_files.h"
#include "support/rfs_link_bench.h"
#include "support/scoped_home.h"
#include "support/temp_folder.h"
#include "support/free_space.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace mirra;
using testsupport::readFile;
using testsupport::writeFile;

namespace
{
// Written by RecordingFolderTree; the export test checks that the last countdown was 360 and that
// there were more than 4 calls.
std::atomic<int> lastWatchdog { 0 };
std::atomic<int> watchdogCalls { 0 };
// The program's folder operations client, with the link watchdog's countdown recorded.
class RecordingFolderTree : public ProjectFolderTree
{
public:
    void setWatchdogCountdown (int countdown) override
    {
        lastWatchdog = countdown;
        ++watchdogCalls;
    }
};
// Installed in every SetUp through InstallFileTreeClient.
RecordingFolderTree folderTree;

testsupport::FixedFreeSpace fixedFreeSpace;
// A reference to the simulated free space, so a test sets the room in KB just by assigning to
// `freeSpace`.
std::atomic<int64_t>& freeSpace = fixedFreeSpace.kb;

class ProjectTransfer : public ::testing::Test
{
protected:
    // Room is set to 1 << 30 KB, so the room check passes unless a test lowers it. The project
    // name "A/B: x " gives the export folder PROJECT_A_B_ x.
    void SetUp() override
    {
        ASSERT_TRUE (SetupLocalFolders());
        CurrentProjectNumber = 0;
        InstallFileTreeClient (&folderTree);
        freeSpace = 1 << 30;
        testsupport::SimulateFreeSpace (&fixedFreeSpace);
        ReadPatternXml(); // the project opens without pattern.xml: 160 empty entries
        setProjectName ("A/B: x ");
    }

    // Fills the fixed-size name field with spaces, then copies the name over its start without a
    // terminator, leaving the rest padded with spaces.
    static void setProjectName (const char* name)
    {
        auto& r = SmplPrm();
        std::memset (r.projectName, ' ', sizeof r.projectName);
        std::memcpy (r.projectName, name, std::strlen (name));
    }

    // The local folder of a project, as a path of the file system.
    static std::string local (int project, const std::string& relative = "")
    {
        auto f = LocalPathFile (ProjectFolderPath (project));
        return (relative.empty() ? f : f.getChildFile (relative)).getFullPathName().toStdString();
    }

    // Project 0: a parameter file, two samples, two patterns with user names and pattern.xml.
    static void makeProject()
    {
        writeFile (local (0, "PADCONF.BIN"), std::string (52000, 'P'));
        writeFile (local (0, "SMPL/BANK1-01.SMP"), std::string (3000, 'a'));
        writeFile (local (0, "SMPL/BANK2-16.SMP"), std::string (70000, 'b'));
        writeFile (local (0, "PTN/Groove.BIN"), "groove");
        writeFile (local (0, "PTN/Fill.mid"), "fill");
        ASSERT_EQ (SetPatternName ("Groove.BIN", 0), 0);
        ASSERT_EQ (SetPatternName ("Fill.mid", 5), 0);
        ASSERT_TRUE (WritePatternXml (0));
        ResetPatternList();
    }

    // Makes `folder` the only entry of the import list, added with 1.
    static void choose (const std::string& folder)
    {
        ImportFileList.Clear();
        ImportFileList.Add (juce::String::fromUTF8 (folder.c_str()), 1);
    }

    // diff -r exits with 0 only when both trees hold the same files with the same contents.
    static bool sameTrees (const std::string& a, const std::string& b)
    {
        return std::system (("diff -r '" + a + "' '" + b + "' > /dev/null 2>&1").c_str()) == 0;
    }

    // Per-test members, each built before and destroyed after its test.
    testsupport::ScopedHome home;
    testsupport::TempFolder chosen;
    ScopedProgram program;
};
} // namespace

// The export goes to QUORIN/MIRRA-VEX9/PROJECT_ plus the cleaned name. The patterns are renamed by
// slot: index 0 becomes PTN00001.BIN and index 5 becomes DCOPTN006.MID. pattern.xml itself is not
// exported.
TEST_F (ProjectTransfer, ExportRenamesThePatternsToSlotsAndImportRebuildsTheNames)
{
    makeProject();
    choose (chosen.path());
    ASSERT_EQ (ExportProjectFolder(), 0);

    const std::string exported = chosen / "QUORIN/MIRRA-VEX9/PROJECT_A_B_ x";
    EXPECT_EQ (readFile (exported + "/PADCONF.BIN"), std::string (52000, 'P'));
    EXPECT_EQ (readFile (exported + "/SMPL/BANK2-16.SMP"), std::string (70000, 'b'));
    EXPECT_EQ (readFile (exported + "/PTN/PTN00001.BIN"), "groove");
    EXPECT_EQ (readFile (exported + "/PTN/DCOPTN006.MID"), "fill");
    EXPECT_FALSE (testsupport::exists (exported + "/pattern.xml"));
    EXPECT_FALSE (testsupport::exists (exported + "/PTN/Groove.BIN"));
    EXPECT_EQ (lastWatchdog.load(), 360);
    EXPECT_GT (watchdogCalls.load(), 4);

    // Into project 1, which holds something that the import replaces (chosen: its pattern names are
    // read, and the list holds project 1's).
    CurrentProjectNumber = 1;
    ReadPatternXml();
    writeFile (local (1, "SMPL/OLD.SMP"), "old");
    choose (exported);
    ASSERT_EQ (ImportProjectFolder(), 0);
    EXPECT_TRUE (sameTrees (exported + "/SMPL", local (1, "SMPL")));
    EXPECT_EQ (readFile (local (1, "PADCONF.BIN")), std::string (52000, 'P'));
    EXPECT_EQ (GetLocalPatternName (0), "PTN00001.BIN");
    EXPECT_EQ (GetLocalPatternName (5), "DCOPTN006.MID");
    EXPECT_TRUE (testsupport::exists (local (1, "pattern.xml")));
    // Nothing of the staging is left beside the projects.
    const auto parent = juce::File (local (1)).getParentDirectory();
    // Only the folders of projects 0 and 1 remain.
    EXPECT_EQ (parent.getNumberOfChildFiles (juce::File::findDirectories), 2);

    // Exporting project 1 again gives the same tree as the first export.
    testsupport::TempFolder second;
    choose (second.path());
    ASSERT_EQ (ExportProjectFolder(), 0);
    EXPECT_TRUE (sameTrees (exported, second / "QUORIN/MIRRA-VEX9/PROJECT_A_B_ x"));
}

// Only names with the PTN prefix and .BIN extension, or the DCOPTN prefix and .MID extension, give
// slots. The extension is matched in either case, and the slot is the number minus one:
// PTN00160.BIN goes to 159 and DCOPTN003.mid to 2. PTN00000 and PTN00161 fall outside 1 to 160,
// and PTN00002.MID, XYZ00004.BIN and notes.txt match neither pattern, so all five are left out.
TEST_F (ProjectTransfer, SlotNumbersOfTheImportedPatterns)
{
    // The real free space of the volume, into a project whose folder does not exist yet.
    testsupport::SimulateFreeSpace (nullptr);
    CurrentProjectNumber = 7;
    ASSERT_FALSE (juce::File (local (7)).exists());
    const std::string src = chosen / "P";
    writeFile (src + "/PADCONF.BIN", std::string (31488, 0));
    for (const char* name : { "PTN00160.BIN", "PTN00000.BIN", "PTN00161.BIN", "DCOPTN003.mid", "DCOPTN007.MID",
                              "PTN00002.MID", "XYZ00004.BIN", "PTN00009.bin", "notes.txt" })
        writeFile (src + "/PTN/" + name, name);
    choose (src);
    ASSERT_EQ (ImportProjectFolder(), 0);
    std::map<int, std::string> used;
    for (int i = 0; i < kPatternCount; ++i)
        if (GetLocalPatternName (i).isNotEmpty())
            used[i] = GetLocalPatternName (i).toStdString();
    EXPECT_EQ (used,
               (std::map<int, std::string> {
                   { 159, "PTN00160.BIN" }, { 2, "DCOPTN003.mid" }, { 6, "DCOPTN007.MID" }, { 8, "PTN00009.bin" } }));
}

TEST_F (ProjectTransfer, ExportFolderNames)
{
    EXPECT_EQ (ExportProjectFolderName ("A/B: x "), "PROJECT_A_B_ x");
    EXPECT_EQ (ExportProjectFolderName ("  \"*,/:;<>?\\|  "), std::string ("PROJECT_  ") + std::string (11, '_'));
    EXPECT_EQ (ExportProjectFolderName ("Live Set"), "PROJECT_Live Set");

    // An existing export folder is replaced whole.
    makeProject();
    writeFile (chosen / "QUORIN/MIRRA-VEX9/PROJECT_A_B_ x/stale.txt", "stale");
    choose (chosen.path());
    ASSERT_EQ (ExportProjectFolder(), 0);
    EXPECT_FALSE (testsupport::exists (chosen / "QUORIN/MIRRA-VEX9/PROJECT_A_B_ x/stale.txt"));
    EXPECT_TRUE (testsupport::exists (chosen / "QUORIN/MIRRA-VEX9/PROJECT_A_B_ x/PADCONF.BIN"));
}

// Each case starts from a fresh state: `src` is deleted and the room reset before it is arranged.
// After the job runs, project 0 must match the copy taken before any case ran.
TEST_F (ProjectTransfer, RefusalsChangeNothing)
{
    makeProject();
    const std::string before = chosen / "before";
    ASSERT_EQ (std::system (("cp -r '" + local (0) + "' '" + before + "'").c_str()), 0);

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        bool import;
        int expected;
    };
    const std::string src = chosen / "src";
    // The checks cover four kinds of problem: a missing choice, a parameter file of the wrong size
    // (40000 bytes against 52000), too little room, and a source with neither layout. The rest are
    // folders that are the project, lie inside it, or hold it, including the path written with
    // backslashes.
    const Case cases[] = {
        { "import without a chosen folder", [] { ImportFileList.Clear(); }, true, -118 },
        { "export without a chosen folder", [] { ImportFileList.Clear(); }, false, -116 },
        { "parameter file of 40000 bytes",
          [&]
          {
              writeFile (src + "/PADCONF.BIN", std::string (40000, 0));
              choose (src);
          },
          true, -124 },
        { "source larger than the room",
          [&]
          {
              writeFile (src + "/PADCONF.BIN", std::string (52000, 0));
              writeFile (src + "/SMPL/big.SMP", std::string (300 * 1024, 0));
              choose (src);
              freeSpace = 1024 + 100; // 100 KB free beyond the reserve, the project holds 73 KB
          },
          true, -128 },
        { "neither layout",
          [&]
          {
              writeFile (src + "/SMPL/x.SMP", "x");
              choose (src);
          },
          true, -118 },
        { "the project's own folder", [&] { choose (local (0)); }, true, -118 },
        { "the project's own folder, written with backslashes", [&] { choose (ProjectFolderPath (0)); }, true, -118 },
        { "a folder inside the project", [&] { choose (local (0, "SMPL")); }, true, -118 },
        { "a folder that holds the project",
          [&] { choose (juce::File (local (0)).getParentDirectory().getFullPathName().toStdString()); }, true, -118 },
        { "an export into the project", [&] { choose (local (0, "SMPL")); }, false, -116 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::File (src).deleteRecursively();
        freeSpace = 1 << 30;
        c.arrange();
        EXPECT_EQ (c.import ? ImportProjectFolder() : ExportProjectFolder(), c.expected);
        EXPECT_TRUE (sameTrees (before, local (0)));
    }
}

// The abort flag is set before the job starts. The import gives kTreeCancelled and leaves project
// 0 as it was, and no staging folder is left beside it.
TEST_F (ProjectTransfer, AFailedImportLeavesTheProjectAsItWas)
{
    makeProject();
    const std::string before = chosen / "before";
    ASSERT_EQ (std::system (("cp -r '" + local (0) + "' '" + before + "'").c_str()), 0);
    const std::string src = chosen / "src";
    writeFile (src + "/PADCONF.BIN", std::string (52000, 'N'));
    writeFile (src + "/SMPL/BANK1-01.SMP", std::string (5000, 'n'));
    choose (src);

    GetProgressState().abortFlag = 1; // the user aborts during the copy
    EXPECT_EQ (ImportProjectFolder(), kTreeCancelled);
    EXPECT_TRUE (sameTrees (before, local (0)));
    const auto parent = juce::File (local (0)).getParentDirectory();
    EXPECT_EQ (parent.getNumberOfChildFiles (juce::File::findDirectories), 1);

    GetProgressState().abortFlag = 0;
    // A finished import replaces the project whole. BANK2-16.SMP, which the source lacks, is gone
    // afterwards rather than kept.
    EXPECT_EQ (ImportProjectFolder(), 0);
    EXPECT_EQ (readFile (local (0, "SMPL/BANK1-01.SMP")), std::string (5000, 'n'));
    EXPECT_FALSE (testsupport::exists (local (0, "SMPL/BANK2-16.SMP")));
}

// An export that does not finish (the user aborts during the copy; the disk fills up with the
// larger sample) leaves an existing export folder of that name as it was, and nothing beside it;
// the next export that finishes replaces it whole.
TEST_F (ProjectTransfer, AnExportThatDoesNotFinishLeavesTheExistingFolderAsItWas)
{
    makeProject();
    const std::string exported = chosen / "QUORIN/MIRRA-VEX9/PROJECT_A_B_ x";
    writeFile (exported + "/PADCONF.BIN", std::string (52000, 'E'));
    writeFile (exported + "/SMPL/BANK5-05.SMP", "earlier export");
    const std::string before = chosen / "before";
    ASSERT_EQ (std::system (("cp -r '" + exported + "' '" + before + "'").c_str()), 0);
    choose (chosen.path());

    struct Case
    {
        const char* name;
        // Each arrangement returns an object whose destruction undoes it. The null pointer's
        // deleter clears the abort flag, and the FileSizeLimit lifts its limit. The inner block
        // ends that life before the checks run.
        std::function<std::shared_ptr<void>()> arrange;
    };
    const Case cases[] = {
        { "aborted during the copy",
          []
          {
              GetProgressState().abortFlag = 1;
              return std::shared_ptr<void> (nullptr, [] (void*) { GetProgressState().abortFlag = 0; });
          } },
        { "a disk full after 60000 bytes", [] { return std::make_shared<testsupport::FileSizeLimit> (60000); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int result = 0;
        {
            const auto unfinished = c.arrange();
            result = ExportProjectFolder();
        }
        EXPECT_LT (result, 0);
        EXPECT_TRUE (sameTrees (before, exported)) << "the earlier export was touched";
        const auto parent = juce::File (exported).getParentDirectory();
        EXPECT_EQ (parent.getNumberOfChildFiles (juce::File::findDirectories), 1) << "something was left beside it";
    }

    // With nothing in the way, the export replaces the earlier folder whole: its own parameter
    // file comes back, and BANK5-05.SMP is removed.
    ASSERT_EQ (ExportProjectFolder(), 0);
    EXPECT_EQ (readFile (exported + "/PADCONF.BIN"), std::string (52000, 'P'));
    EXPECT_FALSE (testsupport::exists (exported + "/SMPL/BANK5-05.SMP"));
    EXPECT_EQ (readFile (exported + "/PTN/PTN00001.BIN"), "groove");
    EXPECT_EQ (juce::File (exported).getParentDirectory().getNumberOfChildFiles (juce::File::findDirectories), 1);
}

// ftruncate makes each file 3 GiB long without writing its data. Two of them give 6 << 20 KB, and
// c.bin's 2048 bytes add 2 KB. A missing folder counts as 0.
TEST_F (ProjectTransfer, FolderSizesAreSummedIn64Bits)
{
    // Two sparse files of 3 GiB each: 6 GiB in all, beyond any 32-bit byte count.
    const std::string folder = chosen / "big";
    juce::File (folder + "/sub").createDirectory();
    for (const std::string& name : { folder + "/a.bin", folder + "/sub/b.bin" })
    {
        const int fd = ::open (name.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::ftruncate (fd, (off_t) 3 << 30), 0);
        ::close (fd);
    }
    writeFile (folder + "/sub/c.bin", std::string (2048, 'c'));
    EXPECT_EQ (LocalFolderSizeKB (folder.c_str()), ((int64_t) 6 << 20) + 2);
    EXPECT_EQ (FileFolderSizeKB (folder.c_str()), ((int64_t) 6 << 20) + 2);
    EXPECT_EQ (LocalFolderSizeKB ((chosen / "missing").c_str()), 0);
}

// The real free space is used here. Project 1 on the device is the folder PROJECT_02, and
// exporting it again gives exactly one folder whose contents match the first export.
TEST_F (ProjectTransfer, ARoundTripThroughTheDevicesStorageKeepsEveryFile)
{
    testsupport::SimulateFreeSpace (nullptr);
    makeProject();
    choose (chosen.path());
    ASSERT_EQ (ExportProjectFolder(), 0);
    const std::string exported = chosen / "QUORIN/MIRRA-VEX9/PROJECT_A_B_ x";

    testsupport::RfsLinkBench link;
    ASSERT_TRUE (link.ready());
    // The device holds its project folders.
    ASSERT_TRUE (juce::File (link.local ("QUORIN/MIRRA-VEX9/PROJECT_02")).createDirectory());
    GetLinkFlags().connected = 1;
    GetLinkFlags().remoteMode = 1;
    ASSERT_TRUE (IsDeviceMode());

    // Into the device's project 1, then out of it again into another folder.
    CurrentProjectNumber = 1;
    choose (exported);
    ASSERT_EQ (ImportProjectFolder(), 0);
    EXPECT_TRUE (sameTrees (exported, link.local ("QUORIN/MIRRA-VEX9/PROJECT_02")));

    testsupport::TempFolder back;
    choose (back.path());
    ASSERT_EQ (ExportProjectFolder(), 0);
    const auto folders = juce::File (back / "QUORIN/MIRRA-VEX9").findChildFiles (juce::File::findDirectories, false);
    ASSERT_EQ (folders.size(), 1);
    EXPECT_TRUE (sameTrees (exported, folders[0].getFullPathName().toStdString()));
    GetLinkFlags().connected = 0;
}

// The device's answer to the free-space question decides the refusal: a room it leaves unanswered
// is a media error, never a full medium (the user would be told the device is full when it only
// did not answer).
TEST_F (ProjectTransfer, AnImportIntoTheDeviceIsRefusedAsFullOnlyWhenItsRoomIsKnownToBeGone)
{
    const std::string src = chosen / "P";
    writeFile (src + "/SMPL/BANK1-01.SMP", std::string (8192, 's'));
    // A room of -1 means the device gave no answer.
    const struct
    {
        int64_t freeKB; // the device's answer; -1: none
        int result;
    } cases[] = { { -1, kTreeMediaError }, { 0, kProjectImportNoRoom } };
    for (const auto& c : cases)
    {
        testsupport::FakeRemoteFiles device;
        device.freeKB = c.freeKB;
        GetLinkFlags().connected = 1;
        GetLinkFlags().remoteMode = 1;
        choose (src);
        EXPECT_EQ (ImportProjectFolder(), c.result) << c.freeKB;
        // The device must not open any file when the import is refused.
        EXPECT_EQ (device.count ("open"), 0) << "nothing is written when refused, " << c.freeKB;
        GetLinkFlags().connected = 0;
        GetLinkFlags().remoteMode = 0;
    }
}

namespace
{
// Filled by RecordInit and cleared by the test before each use.
std::vector<std::array<int, 3>> initCommands;
class RecordInit : public OfflineDeviceJobCommands
{
public:
    bool initProjectAnswered (int code, int scope, int bank) override
    {
        initCommands.push_back ({ code, scope, bank });
        return true;
    }
};
} // namespace

// The previous linkUp value is saved and 0 is stored. With the link down, the import succeeds but
// sends no command. With it up, exactly one command goes out, { 100, 0, 0 }.
TEST_F (ProjectTransfer, TheProjectInitialisingCommandGoesOutOnlyWhileTheLinkIsUp)
{
    const std::string src = chosen / "P";
    writeFile (src + "/PADCONF.BIN", std::string (52000, 0));
    RecordInit recordInit;
    InstallJobSeam (&recordInit);
    initCommands.clear();
    choose (src);
    const int previousLinkUp = GetLinkFlags().linkUp.exchange (0);
    EXPECT_EQ (ImportProjectFolder(), 0);
    EXPECT_TRUE (initCommands.empty());
    GetLinkFlags().linkUp = 1;
    EXPECT_EQ (ImportProjectFolder(), 0);
    EXPECT_EQ (initCommands, (std::vector<std::array<int, 3>> { { 100, 0, 0 } }));
    // Restores linkUp and removes the seam. The cast sets the type of the null pointer passed to
    // InstallJobSeam.
    GetLinkFlags().linkUp = previousLinkUp;
    InstallJobSeam (static_cast<DeviceJobCommands*> (nullptr));
}
