// Which side serves a path or handle, and what the device half is given.
#include "link/files/file_facade.h"
#include "link/device/link_flags.h"
#include "support/fake_remote_files.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace mirra;

using testsupport::FakeRemoteFiles;
using testsupport::TempFolder;

// A path is a device path only when it starts with the exact, case-sensitive prefix
// "/MIRRAREMOTE//". The prefix later in the path, without its leading slash, with one slash, in
// lower case, or an empty string all stay local. Each case goes through both the C-string and the
// std::string overload.
TEST (FileFacadeRouting, OnlyALeadingPrefixIsADevicePath)
{
    const struct
    {
        const char* path;
        bool remote;
    } cases[] = {
        { "/MIRRAREMOTE//PADCONF.BIN", true },
        { "/MIRRAREMOTE///QUORIN\\MIRRA-VEX9\\PROJECT_01/SMPL\\", true },
        { "C:\\data/MIRRAREMOTE//PADCONF.BIN", false },
        { "MIRRAREMOTE//PADCONF.BIN", false },
        { "/MIRRAREMOTE/PADCONF.BIN", false },
        { "/mirraremote//PADCONF.BIN", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (IsRemotePath (c.path), c.remote) << c.path;
        EXPECT_EQ (IsRemotePath (std::string (c.path)), c.remote) << c.path;
    }
}

TEST (FileFacadeRouting, DeviceOpenSendsFlagsUnchangedAndStoresHandlePlusOne)
{
    FakeRemoteFiles fake;
    // With the device returning handle 0, the table entry must store 1. After the close, a stored
    // 0 goes with the handle no longer mapping to any entry.
    fake.nextHandle = 0;
    const FileHandle h = FileOpen ("/MIRRAREMOTE//A.BIN", 3);
    ASSERT_GE (h, 0);
    ASSERT_EQ (fake.calls.size(), 1u);
    EXPECT_EQ (fake.calls[0].op, "open");
    EXPECT_EQ (fake.calls[0].path, "/MIRRAREMOTE//A.BIN");
    // The open flags, 3 here, reach the device unchanged.
    EXPECT_EQ (fake.calls[0].arg, 3);
    const int entry = FileHandleIndex (h);
    ASSERT_GE (entry, 0);
    EXPECT_EQ (OpenFileTable[entry].handle.load(), 1u);
    EXPECT_EQ (OpenFileTable[entry].isRemote.load(), 1);

    char buffer[4];
    // A zero count returns 0 without a device call, checked just below.
    EXPECT_EQ (FileRead (h, buffer, 0), 0);
    EXPECT_EQ (FileWrite (h, buffer, 0), 0);
    EXPECT_EQ (fake.count ("read") + fake.count ("write"), 0) << "a zero count sends nothing";

    EXPECT_EQ (FileClose (h), 0);
    ASSERT_EQ (fake.calls.back().op, "close");
    // Stored value 1 minus 1 gives device handle 0 in the close call.
    EXPECT_EQ (fake.calls.back().arg, 0) << "the device handle is the stored value minus 1";
    EXPECT_EQ (OpenFileTable[entry].handle.load(), 0u);
    EXPECT_EQ (FileHandleIndex (h), -1);
}

TEST (FileFacadeRouting, DeviceOpenFailsWithoutSendingWhileTheLinkIsDown)
{
    FakeRemoteFiles fake;
    // With linkUp at 0 the open fails locally, and no call reaches the fake.
    GetLinkFlags().linkUp = 0;
    EXPECT_EQ (FileOpen ("/MIRRAREMOTE//A.BIN", 0), -1);
    EXPECT_TRUE (fake.calls.empty());
}

TEST (FileFacadeRouting, DeviceOpenFailureLeavesTheEntryFree)
{
    FakeRemoteFiles fake;
    // A device open result of -2 maps to -1. The next successful open must land in entry 0, which
    // shows the failed open took no entry.
    fake.openResult = -2;
    EXPECT_EQ (FileOpen ("/MIRRAREMOTE//A.BIN", 0), -1);
    fake.openResult = 0;
    const FileHandle h = FileOpen ("/MIRRAREMOTE//A.BIN", 0);
    ASSERT_GE (h, 0);
    EXPECT_EQ (FileHandleIndex (h), 0) << "the failed open took no entry (the table is empty between tests)";
    EXPECT_EQ (OpenFileTable[0].handle.load(), 1u);
    FileClose (h);
}

TEST (FileFacadeRouting, PrefixInsideALocalPathStaysLocal)
{
    FakeRemoteFiles fake;
    TempFolder tmp;
    const std::string path = tmp.path() + "/MIRRAREMOTE//X.BIN";
    // Creating the MIRRAREMOTE folder under the temp folder lets the local open succeed. The file
    // is written on disk, and the fake records nothing.
    ASSERT_TRUE (juce::File (tmp / "MIRRAREMOTE").createDirectory());
    const FileHandle h = FileOpen (path, kFileOpenWriteCreateTruncate);
    ASSERT_GE (h, 0);
    EXPECT_EQ (FileWrite (h, "abc", 3), 3);
    FileClose (h);
    EXPECT_TRUE (fake.calls.empty());
    EXPECT_EQ (testsupport::readFile (tmp / "MIRRAREMOTE/X.BIN"), "abc");
}

TEST (FileFacadeRouting, OverLongDevicePathsAreRefusedBeforeSending)
{
    FakeRemoteFiles fake;
    // The prefix plus kRemoteMaxPathLength characters is already too long, so FileOpen returns -1
    // before sending.
    const std::string longName = std::string (kRemotePrefix) + std::string (kRemoteMaxPathLength, 'a');
    EXPECT_EQ (FileOpen (longName.c_str(), 0), -1);

    // A rename field holds 199 characters: a longer path would be cut and rename another file.
    const std::string fits = std::string (kRemotePrefix) + std::string (199 - kRemotePrefixLength, 'b');
    // fits is exactly 199 characters, the prefix plus 199 minus kRemotePrefixLength; tooLong is
    // 200. Either name being too long refuses the rename, while two names that fit send exactly
    // one rename.
    const std::string tooLong = fits + "c";
    EXPECT_EQ (FileRename (tooLong.c_str(), fits.c_str()), -1);
    EXPECT_EQ (FileRename (fits.c_str(), tooLong.c_str()), -1);
    EXPECT_TRUE (fake.calls.empty());

    EXPECT_EQ (FileRename (fits.c_str(), fits.c_str()), 0);
    EXPECT_EQ (fake.count ("rename"), 1);
}

TEST (FileFacadeRouting, RenameAcrossSidesIsRefused)
{
    FakeRemoteFiles fake;
    TempFolder tmp;
    testsupport::writeFile (tmp / "a", "x");
    // A rename between a local path and a device path returns -1 in either direction, sends
    // nothing, and leaves the local source in place.
    EXPECT_EQ (FileRename ((tmp / "a").c_str(), "/MIRRAREMOTE//a"), -1);
    EXPECT_EQ (FileRename ("/MIRRAREMOTE//a", (tmp / "b").c_str()), -1);
    EXPECT_TRUE (fake.calls.empty());
    EXPECT_TRUE (testsupport::exists (tmp / "a"));
}

// No FakeRemoteFiles is in scope, so the default device half answers. With the link marked up,
// open, remove, make-dir and free-space give -1 and DirOpen gives nullptr. FileStat,
// FileMakeDirTree and FileRemoveDir return 0, and FileStat leaves the record's 7 and 9 as they
// were. linkUp is saved first and restored at the end.
TEST (FileFacadeRouting, DefaultDeviceHalfFailsCleanly)
{
    const int previous = GetLinkFlags().linkUp.load();
    GetLinkFlags().linkUp = 1;
    FileStatRecord r { 7, 9 };
    EXPECT_EQ (FileOpen ("/MIRRAREMOTE//A.BIN", 0), -1);
    EXPECT_EQ (DirOpen ("/MIRRAREMOTE//"), nullptr);
    EXPECT_EQ (FileStat ("/MIRRAREMOTE//A.BIN", r), 0);
    EXPECT_EQ (r.mode, 7u);
    EXPECT_EQ (r.size, 9u);
    EXPECT_EQ (FileRemove ("/MIRRAREMOTE//A.BIN"), -1);
    EXPECT_EQ (FileMakeDir ("/MIRRAREMOTE//X"), -1);
    EXPECT_EQ (FileMakeDirTree ("/MIRRAREMOTE//X/Y"), 0);
    EXPECT_EQ (FileRemoveDir ("/MIRRAREMOTE//X"), 0);
    EXPECT_EQ (FreeSpaceKB ("/MIRRAREMOTE//"), -1);
    GetLinkFlags().linkUp = previous;
}
