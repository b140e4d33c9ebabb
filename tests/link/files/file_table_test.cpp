// The open-file table: 3000 entries, lowest free index first, invalid handles harmless.
#include "link/files/file_facade.h"
#include "support/fake_remote_files.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace mirra;

using testsupport::FakeRemoteFiles;
using testsupport::TempFolder;

TEST (FileTable, FullTableRefusesAtOnceAndReusesTheLowestFreeIndex)
{
    FakeRemoteFiles fake;
    TempFolder tmp;
    std::vector<FileHandle> handles;
    for (int i = 0; i < kOpenFileTableSize; ++i)
    {
        handles.push_back (FileOpen ("/MIRRAREMOTE//F.BIN", 0));
        ASSERT_EQ (handles.back(), i);
    }

    // Full: nothing is opened or created, on either side.
    const auto opensBefore = fake.count ("open");
    EXPECT_EQ (FileOpen ("/MIRRAREMOTE//G.BIN", 0), -1);
    EXPECT_EQ (fake.count ("open"), opensBefore);
    EXPECT_EQ (FileOpen ((tmp / "new.bin").c_str(), kFileOpenWriteCreateTruncate), -1);
    EXPECT_FALSE (testsupport::exists (tmp / "new.bin"));

    FileClose (handles[2999]);
    FileClose (handles[17]);
    FileClose (handles[1500]);
    EXPECT_EQ (FileOpen ("/MIRRAREMOTE//F.BIN", 0), 17);
    EXPECT_EQ (FileOpen ("/MIRRAREMOTE//F.BIN", 0), 1500);
    const FileHandle local = FileOpen ((tmp / "new.bin").c_str(), kFileOpenWriteCreateTruncate);
    EXPECT_EQ (local, 2999);

    for (int i = 0; i < kOpenFileTableSize; ++i)
        FileClose (i);
    EXPECT_EQ (FileOpen ("/MIRRAREMOTE//F.BIN", 0), 0);
    FileClose (0);
}

TEST (FileTable, HandlesThatNameNoFileAreHarmless)
{
    FakeRemoteFiles fake;
    // Entry 5: a device entry whose device handle is negative as a 32-bit value.
    OpenFileTable[5].isRemote = 1;
    OpenFileTable[5].handle = 0x80000000ull + 1;

    for (const FileHandle h : { kOpenFileTableSize, -5, -1, 4 /* free */, 5 })
    {
        SCOPED_TRACE (h);
        char buffer[8] = {};
        FileStatRecord r { 0x1234, 99 };
        EXPECT_EQ (FileRead (h, buffer, 8), 0);
        EXPECT_EQ (FileWrite (h, buffer, 8), 0);
        EXPECT_EQ (FileSeek (h, 0, 0), -1);
        EXPECT_EQ (FileStatHandle (h, r), 0);
        EXPECT_EQ (r.mode, 0x1234u);
        EXPECT_EQ (r.size, 99u);
        EXPECT_EQ (FileClose (h), 0);
    }
    EXPECT_TRUE (fake.calls.empty());
    EXPECT_EQ (OpenFileTable[5].handle.load(), 0x80000001ull) << "an invalid entry is not touched";

    OpenFileTable[5].handle = 0;
    OpenFileTable[5].isRemote = 0;
}

TEST (FileTable, SecondCloseOfAHandleDoesNothing)
{
    TempFolder tmp;
    testsupport::writeFile (tmp / "a", "abc");
    const FileHandle h = FileOpen ((tmp / "a").c_str(), kFileOpenRead);
    ASSERT_GE (h, 0);
    EXPECT_EQ (FileClose (h), 0);
    EXPECT_EQ (FileClose (h), 0);
    char c;
    EXPECT_EQ (FileRead (h, &c, 1), 0);
}
