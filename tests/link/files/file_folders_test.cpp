// Stat, folder creation and removal, and listings through the facade on local folders.
#include "link/files/file_facade.h"
#include "support/fake_remote_files.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

using namespace mirra;

using testsupport::TempFolder;

TEST (FileFolders, StatReportsFoldersFilesAndMissingPaths)
{
    TempFolder tmp;
    testsupport::writeFile (tmp / "f.bin", std::string (1234, 'x'));

    FileStatRecord r { 1, 1 };
    EXPECT_EQ (FileStat (tmp.path(), r), 1);
    EXPECT_EQ (r.mode, kFileModeFolder);
    EXPECT_EQ (r.size, 0u);

    EXPECT_EQ (FileStat (tmp / "f.bin", r), 1);
    EXPECT_EQ (r.mode, 0u);
    EXPECT_EQ (r.size, 1234u);

    FileStatRecord untouched { 0x77, 55 };
    EXPECT_EQ (FileStat (tmp / "missing", untouched), 0);
    EXPECT_EQ (untouched.mode, 0x77u);
    EXPECT_EQ (untouched.size, 55u);

    // Mixed separators reach the same folder.
    const std::string mixed = tmp.path() + "\\";
    EXPECT_EQ (FileStat (mixed, r), 1);
    EXPECT_EQ (r.mode, kFileModeFolder);
}

TEST (FileFolders, MakeDirTreeCreatesTheMissingLevels)
{
    TempFolder tmp;
    ASSERT_TRUE (juce::File (tmp / "a").createDirectory());
    EXPECT_EQ (FileMakeDirTree (tmp / "a/b/c"), 1);
    EXPECT_TRUE (juce::File (tmp / "a/b/c").isDirectory());

    // Backslashes and a trailing separator, as the path builders write them.
    EXPECT_EQ (FileMakeDirTree (tmp.path() + "/QUORIN\\MIRRA-VEX9_LOCAL\\PROJECT_01/SMPL\\"), 1);
    EXPECT_TRUE (juce::File (tmp / "QUORIN/MIRRA-VEX9_LOCAL/PROJECT_01/SMPL").isDirectory());

    EXPECT_EQ (FileMakeDirTree (tmp / "a/b/c"), 1) << "an existing folder";
    testsupport::writeFile (tmp / "file", "x");
    EXPECT_EQ (FileMakeDirTree (tmp / "file/sub"), 0) << "a file in the way";
    EXPECT_EQ (FileMakeDirTree ("relative-without-separator"), 0);
}

TEST (FileFolders, MakeDirTreeOfADevicePathNeverTouchesTheLocalDisk)
{
    // A device that lists no folder (a link that stopped answering): walking up the device path
    // must end at the remote prefix, not go on into the local folders "/MIRRAREMOTE/" and
    // "/MIRRAREMOTE" and create them on the local disk.
    testsupport::FakeRemoteFiles fake;
    ::rmdir ("/MIRRAREMOTE"); // an empty one left by an earlier run, if there is one
    EXPECT_EQ (FileMakeDirTree ("/MIRRAREMOTE///QUORIN\\MIRRA-VEX9\\PROJECT_01/SMPL\\"), 0);
    EXPECT_FALSE (juce::File ("/MIRRAREMOTE").exists());
    EXPECT_EQ (fake.count ("mkdir"), 0) << "no folder is made below a parent that does not exist";
    for (const auto& c : fake.calls)
        EXPECT_TRUE (IsRemotePath (c.path)) << c.op << " " << c.path;
}

TEST (FileFolders, MakeDirAndRemoveDir)
{
    TempFolder tmp;
    EXPECT_EQ (FileMakeDir ((tmp / "d").c_str()), 1);
    EXPECT_EQ (FileMakeDir ((tmp / "d").c_str()), 1) << "already there";
    EXPECT_EQ (FileMakeDir ((tmp / "x/y").c_str()), -1) << "no parent";

    EXPECT_EQ (FileRemoveDir ((tmp / "missing").c_str()), 0);
    testsupport::writeFile (tmp / "d/f", "x");
    EXPECT_EQ (FileRemoveDir ((tmp / "d").c_str()), -1) << "not empty";
    juce::File (tmp / "d/f").deleteFile();
    EXPECT_EQ (FileRemoveDir ((tmp / "d").c_str()), 0);
    EXPECT_FALSE (juce::File (tmp / "d").exists());
}

TEST (FileFolders, ListingsYieldDotEntriesAndEveryName)
{
    TempFolder tmp;
    testsupport::writeFile (tmp / "one", "1");
    testsupport::writeFile (tmp / ".hidden", "2");
    juce::File (tmp / "sub").createDirectory();

    DirStream* d = DirOpen (tmp.path().c_str());
    ASSERT_NE (d, nullptr);
    std::set<std::string> names;
    while (const char* n = DirRead (d))
        names.insert (n);
    EXPECT_EQ (DirRead (d), nullptr) << "stays at the end";
    DirClose (d);
    EXPECT_EQ (names, (std::set<std::string> { ".", "..", "one", ".hidden", "sub" }));

    EXPECT_EQ (DirOpen ((tmp / "one").c_str()), nullptr) << "a file does not list";
    EXPECT_EQ (DirOpen ((tmp / "missing").c_str()), nullptr);
    EXPECT_TRUE (FolderExists (tmp / "sub"));
    EXPECT_FALSE (FolderExists (tmp / "one"));
}

TEST (FileFolders, RecreateEmptiesAnExistingFile)
{
    TempFolder tmp;
    testsupport::writeFile (tmp / "f", "old contents");
    const FileHandle h = FileRecreate ((tmp / "f").c_str());
    ASSERT_GE (h, 0);
    EXPECT_EQ (FileWrite (h, "new", 3), 3);
    FileClose (h);
    EXPECT_EQ (testsupport::readFile (tmp / "f"), "new");
}
