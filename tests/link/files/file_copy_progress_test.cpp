// FileCopyWithProgress: each outcome gives its code, and a failed copy leaves no destination.
#include "link/files/file_tree.h"
#include "support/fake_remote_files.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace mirra;

using testsupport::FakeRemoteFiles;
using testsupport::TempFolder;
using testsupport::writeFile;

// The source is 0x50000 + 10 bytes, so the copy moves one full piece of 0x50000 bytes and then a
// 10-byte tail. The expected advances, { 0x50000, 10 }, are the byte counts of each piece,
// reported in order after that piece is copied.
TEST (FileCopyProgress, CopiesAndReportsEachPiece)
{
    TempFolder tmp;
    std::string data (0x50000 + 10, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char) (i * 7);
    writeFile (tmp / "src", data);
    std::vector<uint32_t> advances;
    // A cancel callback that always returns false lets the copy run to its end, and 0 is the
    // success code.
    EXPECT_EQ (FileCopyWithProgress ((tmp / "src").c_str(), (tmp / "dst").c_str(),
                                     [&] (uint32_t n) { advances.push_back (n); }, [] { return false; }),
               0);
    EXPECT_EQ (testsupport::readFile (tmp / "dst"), data);
    EXPECT_EQ (advances, (std::vector<uint32_t> { 0x50000, 10 }));

    // No callbacks at all.
    EXPECT_EQ (FileCopyWithProgress ((tmp / "src").c_str(), (tmp / "dst2").c_str(), nullptr, nullptr), 0);
    // Passing nullptr for both callbacks must still copy every byte.
    EXPECT_EQ (testsupport::readFile (tmp / "dst2"), data);
}

// The cancel check runs after a piece has been copied and reported. That is why advances holds
// only the first 0x50000 even though the callback says cancel at once. The copy then returns
// kTreeCancelled and deletes what it had written.
TEST (FileCopyProgress, CancelAfterTheFirstPieceRemovesTheDestination)
{
    TempFolder tmp;
    writeFile (tmp / "src", std::string (0x50000 + 10, 'x'));
    std::vector<uint32_t> advances;
    EXPECT_EQ (FileCopyWithProgress ((tmp / "src").c_str(), (tmp / "dst").c_str(),
                                     [&] (uint32_t n) { advances.push_back (n); }, [] { return true; }),
               kTreeCancelled);
    EXPECT_FALSE (testsupport::exists (tmp / "dst"));
    EXPECT_EQ (advances, (std::vector<uint32_t> { 0x50000 }));
}

// An empty source still produces one advance of 1024 and one cancel check, so a caller's progress
// moves even when there are no bytes to copy.
TEST (FileCopyProgress, EmptyFileAdvancesBy1024AndMayStillBeCancelled)
{
    TempFolder tmp;
    writeFile (tmp / "src", "");
    std::vector<uint32_t> advances;
    EXPECT_EQ (FileCopyWithProgress ((tmp / "src").c_str(), (tmp / "dst").c_str(),
                                     [&] (uint32_t n) { advances.push_back (n); }, [] { return false; }),
               0);
    EXPECT_EQ (advances, (std::vector<uint32_t> { 1024 }));
    // The successful empty copy leaves an empty file, not a missing one.
    EXPECT_TRUE (juce::File (tmp / "dst").existsAsFile());

    // Here dst already exists from the copy above. Cancelling the empty copy removes it.
    EXPECT_EQ (FileCopyWithProgress ((tmp / "src").c_str(), (tmp / "dst").c_str(), nullptr, [] { return true; }),
               kTreeCancelled);
    EXPECT_FALSE (testsupport::exists (tmp / "dst"));
}

// A missing source fails with kTreeSourceError before any destination is created. A destination
// inside a folder that does not exist fails with kTreeDestinationError.
TEST (FileCopyProgress, OpenFailures)
{
    TempFolder tmp;
    writeFile (tmp / "src", "abc");
    EXPECT_EQ (FileCopyWithProgress ((tmp / "missing").c_str(), (tmp / "dst").c_str(), nullptr, nullptr),
               kTreeSourceError);
    EXPECT_FALSE (testsupport::exists (tmp / "dst"));
    EXPECT_EQ (FileCopyWithProgress ((tmp / "src").c_str(), (tmp / "no/folder/dst").c_str(), nullptr, nullptr),
               kTreeDestinationError);
}

// Paths that begin with the device prefix are served by FakeRemoteFiles. readScript gives the
// results of successive reads: a full piece, then -1, is kTreeReadError. A writeResult of 100 for
// 5000 bytes is kTreeShortWrite, and -1 is kTreeDestinationError.
TEST (FileCopyProgress, ReadAndWriteFailuresThroughTheDeviceHalf)
{
    TempFolder tmp;
    writeFile (tmp / "src", std::string (5000, 'x'));
    const struct
    {
        const char* name;
        bool deviceSource;
        std::vector<int> reads;
        int writeResult;
        int expected;
    } cases[] = {
        { "read error", true, { 0x50000, -1 }, 0, kTreeReadError },
        { "short write", false, {}, 100, kTreeShortWrite },
        { "write error", false, {}, -1, kTreeDestinationError },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeRemoteFiles fake;
        fake.readScript = c.reads;
        fake.writeResult = c.writeResult;
        const std::string src = c.deviceSource ? "/MIRRAREMOTE//SRC" : tmp / "src";
        const std::string dst = c.deviceSource ? tmp / "dst" : "/MIRRAREMOTE//DST";
        EXPECT_EQ (FileCopyWithProgress (src.c_str(), dst.c_str(), nullptr, nullptr), c.expected);
        // A failed local destination must be gone. A failed device destination must end with a
        // remove call for its own path.
        if (c.deviceSource)
            EXPECT_FALSE (testsupport::exists (dst));
        else
            EXPECT_EQ (fake.calls.back().op + " " + fake.calls.back().path, "remove /MIRRAREMOTE//DST");
    }
}

TEST (FileCopyProgress, ATailThatCannotBeWrittenAtTheEndIsAWriteError)
{
    // The last bytes sit in the stream's buffer until the close; a full disk at that moment leaves
    // a short copy, which must be reported and removed.
    TempFolder tmp;
    writeFile (tmp / "src", std::string (10000, 'x'));
    int result = 0;
    {
        // The limit lives only for the copy, so the existence check below runs without it.
        testsupport::FileSizeLimit limit (9000);
        result = FileCopyWithProgress ((tmp / "src").c_str(), (tmp / "dst").c_str(), nullptr, nullptr);
    }
    EXPECT_EQ (result, kTreeDestinationError);
    EXPECT_FALSE (testsupport::exists (tmp / "dst"));
}

TEST (FileCopyProgress, ALocalReadErrorIsAReadError)
{
    // Reading this process's memory file at offset 0 fails (nothing is mapped there): the copy
    // must report the read error and leave no destination, not an empty copy as a success.
    TempFolder tmp;
    // The file opens but cannot be read, so the result must be kTreeReadError and not
    // kTreeSourceError.
    EXPECT_EQ (FileCopyWithProgress ("/proc/self/mem", (tmp / "dst").c_str(), nullptr, nullptr), kTreeReadError);
    EXPECT_FALSE (testsupport::exists (tmp / "dst"));
}
