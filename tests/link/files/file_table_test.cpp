// The open-file table: 3000 entries, lowest free index first, invalid handles harmless.
#include "link/files/file_facade.h"
#include "program/program_objects.h"
#include "support/fake_remote_files.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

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
        ASSERT_EQ (FileHandleIndex (handles.back()), i);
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
    handles[17] = FileOpen ("/MIRRAREMOTE//F.BIN", 0);
    EXPECT_EQ (FileHandleIndex (handles[17]), 17);
    handles[1500] = FileOpen ("/MIRRAREMOTE//F.BIN", 0);
    EXPECT_EQ (FileHandleIndex (handles[1500]), 1500);
    handles[2999] = FileOpen ((tmp / "new.bin").c_str(), kFileOpenWriteCreateTruncate);
    EXPECT_EQ (FileHandleIndex (handles[2999]), 2999);

    for (const FileHandle h : handles)
        FileClose (h);
    const FileHandle first = FileOpen ("/MIRRAREMOTE//F.BIN", 0);
    EXPECT_EQ (FileHandleIndex (first), 0);
    FileClose (first);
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

// A handle names one opening of a file: once it is closed, its number never reaches the file that
// the next opening puts in the same entry of the table.
TEST (FileTable, AClosedHandleNeverReachesTheFileThatReusesItsEntry)
{
    TempFolder tmp;
    testsupport::writeFile (tmp / "first", "first");
    testsupport::writeFile (tmp / "second", "SECOND");
    const FileHandle stale = FileOpen ((tmp / "first").c_str(), kFileOpenRead);
    const int entry = FileHandleIndex (stale);
    ASSERT_GE (entry, 0);
    FileClose (stale);
    const FileHandle reopened = FileOpen ((tmp / "second").c_str(), kFileOpenReadWrite);
    ASSERT_GE (reopened, 0);
    EXPECT_EQ (FileHandleIndex (reopened), entry) << "the lowest free entry is reused";
    EXPECT_NE (reopened, stale);

    char buffer[8] = {};
    FileStatRecord record { 0x1234, 99 };
    EXPECT_EQ (FileRead (stale, buffer, 6), 0);
    EXPECT_EQ (FileWrite (stale, "x", 1), 0);
    EXPECT_EQ (FileSeek (stale, 2, 0), -1);
    EXPECT_EQ (FileStatHandle (stale, record), 0);
    EXPECT_EQ (record.size, 99u);
    EXPECT_EQ (FileFlush (stale), -1);
    EXPECT_EQ (FileClose (stale), 0);
    // The new opening is untouched by all of that.
    EXPECT_EQ (FileRead (reopened, buffer, 6), 6);
    EXPECT_EQ (std::string (buffer, 6), "SECOND");
    FileClose (reopened);
    EXPECT_EQ (testsupport::readFile (tmp / "second"), "SECOND");
}

// However often an entry is reopened, a handle kept from one of its openings never names the file
// that a later opening puts in the entry: the generations a handle can carry run out before they
// would come round again, and the entry whose last one closes is retired. The tests set an entry's
// generation while it is free, as that many closes would have.
TEST (FileTable, AKeptHandleNeverNamesALaterFileHoweverOftenItsEntryWasReopened)
{
    constexpr uint32_t last = kFileHandleGenerations - 1;
    struct Case
    {
        const char* what;
        uint32_t keptGeneration; // the entry's generation when the kept handle was opened
        int64_t reopenedFrom;    // then the entry is opened and closed once more from this one (-1: not)
        int reopenedEntry;       // where the next file lands
    };
    const Case cases[] = {
        { "the first opening kept, the entry reopened up to its last generation", 0, last, 1 },
        { "a middle opening kept, the entry reopened up to its last generation", 12345, last, 1 },
        { "the opening of the last generation kept", last, -1, 1 },
        { "the opening before the last generation kept", last - 1, -1, 0 },
        { "the first opening kept, the entry reopened short of its last generation", 0, last - 2, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ScopedProgram program; // a fresh table, so no retired entry outlives the case
        TempFolder tmp;
        testsupport::writeFile (tmp / "first", "first");
        testsupport::writeFile (tmp / "second", "SECOND");

        OpenFileTable[0].generation = c.keptGeneration;
        const FileHandle kept = FileOpen ((tmp / "first").c_str(), kFileOpenRead);
        ASSERT_EQ (FileHandleIndex (kept), 0);
        FileClose (kept);
        if (c.reopenedFrom >= 0)
        {
            OpenFileTable[0].generation = (uint32_t) c.reopenedFrom;
            const FileHandle between = FileOpen ((tmp / "first").c_str(), kFileOpenRead);
            ASSERT_EQ (FileHandleIndex (between), 0);
            FileClose (between);
        }

        const FileHandle reopened = FileOpen ((tmp / "second").c_str(), kFileOpenRead);
        ASSERT_GE (reopened, 0);
        EXPECT_EQ (FileHandleIndex (reopened), c.reopenedEntry);
        EXPECT_NE (reopened, kept);
        char buffer[8] = {};
        EXPECT_EQ (FileHandleIndex (kept), -1);
        EXPECT_EQ (FileRead (kept, buffer, 6), 0);
        EXPECT_EQ (FileSeek (kept, 1, 0), -1);
        EXPECT_EQ (FileClose (kept), 0);
        EXPECT_EQ (FileRead (reopened, buffer, 6), 6) << "the kept handle's close left the new file open";
        EXPECT_EQ (std::string (buffer, 6), "SECOND");
        FileClose (reopened);
        if (c.reopenedEntry != 0)
        {
            // The retired entry stays out of use: the next file too goes past it.
            const FileHandle next = FileOpen ((tmp / "first").c_str(), kFileOpenRead);
            EXPECT_EQ (FileHandleIndex (next), 1);
            FileClose (next);
        }
    }
}

// A reader that is waiting for the file lock while another thread closes its handle (and opens
// another file) gets an error, never the closed stream or the next file's bytes.
TEST (FileTable, AReadWaitingForTheFileLockFailsWhenItsHandleIsClosedMeanwhile)
{
    TempFolder tmp;
    testsupport::writeFile (tmp / "old", std::string (4096, 'o'));
    testsupport::writeFile (tmp / "new", std::string (4096, 'n'));
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        const FileHandle h = FileOpen ((tmp / "old").c_str(), kFileOpenRead);
        ASSERT_GE (h, 0);
        std::atomic<bool> started { false };
        int got = -1;
        FILE* other = nullptr;
        std::thread reader;
        {
            const FileLockLevel held; // the reader waits behind this
            reader = std::thread (
                [&]
                {
                    char buffer[4096];
                    started = true;
                    got = FileRead (h, buffer, (int) sizeof (buffer));
                });
            while (! started)
                std::this_thread::yield();
            // Time for the reader to reach the lock; the outcome must not depend on whether it did.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            FileClose (h);
            // The closed stream's memory goes to the next stream opened (outside the facade: its
            // table lock comes before the file lock).
            other = std::fopen ((tmp / "new").c_str(), "rb");
        }
        reader.join();
        EXPECT_EQ (got, 0);
        ASSERT_NE (other, nullptr);
        std::fclose (other);
    }
}
