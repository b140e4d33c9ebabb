// The remote file system through the file facade, over the serial link, against the simulated
// device serving a temporary folder: a megabyte each way, folders and listings, space queries,
// busy, slow, silent and malformed answers, and the device's own writes into an application file.
#include "link/files/file_facade.h"
#include "link/files/file_tree.h"
#include "link/rfs/rfs_operations.h"

#include "support/rfs_link_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

using namespace mirra;
using testsupport::RfsLinkBench;

namespace
{
std::string pattern (size_t n, int seed)
{
    std::string b (n, '\0');
    for (size_t j = 0; j < n; ++j)
        b[j] = (char) (uint8_t) ((size_t) seed + 31 * j + j / 256);
    return b;
}

std::set<std::string> listing (const std::string& path)
{
    std::set<std::string> names;
    DirStream* d = DirOpen (path.c_str());
    if (d == nullptr)
        return { "<none>" };
    while (const char* n = DirRead (d))
        names.insert (n);
    DirClose (d);
    return names;
}

// Collects the simulator's record of the answers to its own requests until a status came:
// "busy=N status=r:s,...".
std::string answersToDevice (RfsLinkBench& link)
{
    int busy = 0;
    std::string statuses;
    for (int i = 0; i < 3000 && statuses.empty(); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        const std::string r = link.report ("replies"); // "RFSREPLIES busy=N status=..."
        const auto b = r.find ("busy="), s = r.find (" status=");
        if (b == std::string::npos || s == std::string::npos)
            continue;
        busy += std::stoi (r.substr (b + 5, s - b - 5));
        statuses = r.substr (s + 8);
    }
    return "busy=" + std::to_string (busy) + " status=" + statuses;
}
} // namespace

TEST (RfsSimDevice, AMegabyteWrittenAndReadBackIsIdentical)
{
    RfsLinkBench link ({ "--chunks", "odd" }); // the device answers in chunks of 1, 3, 5, ... bytes
    ASSERT_TRUE (link.ready());
    const std::string data = pattern (1000003, 7); // not a multiple of 0x55000
    const std::string path = RfsLinkBench::remote ("big.bin");

    FileHandle h = FileOpen (path, kFileOpenWriteCreateTruncate);
    ASSERT_GE (h, 0);
    EXPECT_EQ (FileWrite (h, data.data(), (int) data.size()), (int) data.size());
    FileStatRecord st;
    FileStatHandle (h, st);
    EXPECT_EQ (st.size, data.size());
    FileClose (h);
    EXPECT_TRUE (testsupport::readFile (link.local ("big.bin")) == data);

    h = FileOpen (path, kFileOpenRead);
    ASSERT_GE (h, 0);
    std::string back (data.size() + 100, '\0');
    EXPECT_EQ (FileRead (h, back.data(), (int) back.size()), (int) data.size());
    back.resize (data.size());
    EXPECT_TRUE (back == data);
    // Seek and read inside the file.
    EXPECT_EQ (FileSeek (h, -100, 2), (int64_t) data.size() - 100);
    char tail[100];
    EXPECT_EQ (FileRead (h, tail, 100), 100);
    EXPECT_EQ (std::string (tail, 100), data.substr (data.size() - 100));
    EXPECT_EQ (FileSeek (h, 10, 1), 0);
    FileClose (h);

    // FileCopy from the device to the disk and back.
    const std::string copy = link.reports / "copy.bin";
    EXPECT_EQ (FileCopy (path.c_str(), copy.c_str()), 1);
    EXPECT_TRUE (testsupport::readFile (copy) == data);
    EXPECT_EQ (FileCopy (copy.c_str(), RfsLinkBench::remote ("again.bin").c_str()), 1);
    EXPECT_TRUE (testsupport::readFile (link.local ("again.bin")) == data);
}

TEST (RfsSimDevice, FoldersListingsRenameRemoveAndSpace)
{
    RfsLinkBench link;
    ASSERT_TRUE (link.ready());
    // The device's storage holds its maker and product folders.
    ASSERT_TRUE (juce::File (link.local ("QUORIN/MIRRA-VEX9")).createDirectory());
    const std::string project = RfsLinkBench::remote ("QUORIN\\MIRRA-VEX9\\PROJECT_01");
    EXPECT_EQ (FileMakeDir (project.c_str()), 1);
    EXPECT_EQ (FileMakeDir (project.c_str()), 1); // already there
    EXPECT_EQ (FileMakeDirTree ((project + "/SMPL/deeper").c_str()), 1);
    EXPECT_EQ (FileRemoveDir ((project + "/SMPL/deeper").c_str()), 0);
    EXPECT_TRUE (juce::File (link.local ("QUORIN/MIRRA-VEX9/PROJECT_01/SMPL")).isDirectory());

    for (const char* name : { "a.bin", "b.bin" })
    {
        FileHandle h = FileOpen (project + "/SMPL/" + name, kFileOpenWriteCreateTruncate);
        ASSERT_GE (h, 0);
        EXPECT_EQ (FileWrite (h, "0123456789", 10), 10);
        FileClose (h);
    }
    EXPECT_EQ (listing (project), (std::set<std::string> { "SMPL" }));
    EXPECT_EQ (listing (project + "/SMPL"), (std::set<std::string> { "a.bin", "b.bin" }));
    EXPECT_EQ (listing (project + "/missing"), (std::set<std::string> { "<none>" }));
    EXPECT_FALSE (FolderExists (project + "/SMPL/a.bin")); // a file opens no listing

    FileStatRecord st;
    EXPECT_EQ (FileStat (project + "/SMPL", st), 1);
    EXPECT_EQ (st.mode, kFileModeFolder);
    EXPECT_EQ (FileStat (project + "/SMPL/a.bin", st), 1);
    EXPECT_EQ (st.mode, 0u);
    EXPECT_EQ (st.size, 10u);
    FileStatRecord untouched { 7, 7 };
    EXPECT_EQ (FileStat (project + "/SMPL/none.bin", untouched), 0);
    EXPECT_EQ (untouched.size, 7u);

    EXPECT_EQ (FileRename (project + "/SMPL/a.bin", project + "/SMPL/c.bin"), 0);
    EXPECT_NE (FileRename (project + "/SMPL/b.bin", project + "/SMPL/c.bin"), 0); // onto an existing file
    EXPECT_EQ (FileRemove (project + "/SMPL/b.bin"), 0);
    EXPECT_EQ (listing (project + "/SMPL"), (std::set<std::string> { "c.bin" }));

    ASSERT_TRUE (link.sim.command ("rfs free 5000"));
    EXPECT_EQ (FreeSpaceKB (project.c_str()), 5000);
    EXPECT_EQ (FileFreeSpaceKB (project.c_str()), 5000 - 1024);
    testsupport::writeFile (link.local ("QUORIN/MIRRA-VEX9/PROJECT_01/SMPL/big.bin"), std::string (300 * 1024, 'x'));
    EXPECT_EQ (FileFolderSizeKB (project.c_str()), 300);

    EXPECT_EQ (FileRemoveTree (project.c_str()), 0);
    EXPECT_EQ (listing (project), (std::set<std::string> {}));
    EXPECT_EQ (FileRemoveDir (project.c_str()), 0);
    EXPECT_FALSE (FolderExists (project));
}

TEST (RfsSimDevice, BusySlowAndShortAnswers)
{
    RfsLinkBench link;
    ASSERT_TRUE (link.ready());
    ASSERT_TRUE (link.sim.command ("rfs busy 2"));
    ASSERT_TRUE (link.sim.command ("rfs slow 30"));
    const std::string data = pattern (50000, 1);
    FileHandle h = FileOpen (RfsLinkBench::remote ("slow.bin"), kFileOpenReadWriteCreateTruncate);
    ASSERT_GE (h, 0);
    EXPECT_EQ (FileWrite (h, data.data(), (int) data.size()), (int) data.size());
    EXPECT_EQ (FileSeek (h, 0, 0), 0);
    std::string back (data.size(), '\0');
    EXPECT_EQ (FileRead (h, back.data(), (int) back.size()), (int) data.size());
    EXPECT_TRUE (back == data);

    // Short answers: the transfer stops where the device stopped, with what it moved.
    ASSERT_TRUE (link.sim.command ("rfs busy 0"));
    ASSERT_TRUE (link.sim.command ("rfs shortread 1000"));
    EXPECT_EQ (FileSeek (h, 0, 0), 0);
    std::fill (back.begin(), back.end(), '\0');
    EXPECT_EQ (FileRead (h, back.data(), (int) back.size()), 1000);
    EXPECT_TRUE (back.substr (0, 1000) == data.substr (0, 1000));
    EXPECT_EQ (back[1000], '\0');
    ASSERT_TRUE (link.sim.command ("rfs accept 100"));
    EXPECT_EQ (FileSeek (h, 0, 0), 0);
    EXPECT_EQ (FileWrite (h, pattern (30000, 9).data(), 30000), 100);
    FileClose (h);
    const std::string stored = testsupport::readFile (link.local ("slow.bin"));
    EXPECT_TRUE (stored.substr (0, 100) == pattern (100, 9));
    EXPECT_TRUE (stored.substr (100) == data.substr (100));
}

TEST (RfsSimDevice, SilentAndMalformedAnswersFailCleanly)
{
    RfsLinkBench link;
    ASSERT_TRUE (link.ready());
    testsupport::writeFile (link.local ("f.bin"), pattern (1000, 2));
    FileHandle h = FileOpen (RfsLinkBench::remote ("f.bin"), kFileOpenRead);
    ASSERT_GE (h, 0);
    char buf[2000];

    // A chunk longer than its frame, and more bytes than were asked for: -1 at once.
    ASSERT_TRUE (link.sim.command ("rfs malformed bigchunk"));
    EXPECT_EQ (FileRead (h, buf, 100), -1);
    ASSERT_TRUE (link.sim.command ("rfs malformed overread"));
    EXPECT_EQ (FileRead (h, buf, 100), -1);

    // A frame longer than a ring slot is dropped; the right answer behind it still counts.
    ASSERT_TRUE (link.sim.command ("rfs malformed oversize"));
    EXPECT_EQ (FileSeek (h, 0, 0), 0);

    // A status frame of the wrong length is no answer: the wait runs out.
    ASSERT_TRUE (link.sim.command ("rfs malformed shortstatus"));
    EXPECT_EQ (FileSeek (h, 5, 0), -1);
    EXPECT_EQ (GetRfsServ().result.load(), -1);
    EXPECT_EQ (GetRfsServ().secondValue.load(), -7);

    // A silent device: every operation ends in the time-out outcome.
    ASSERT_TRUE (link.sim.command ("rfs mute on"));
    FileStatRecord st;
    EXPECT_EQ (FileStat (RfsLinkBench::remote ("f.bin"), st), 0);
    EXPECT_EQ (GetRfsServ().result.load(), -1);
    EXPECT_EQ (GetRfsServ().secondValue.load(), -7);
    EXPECT_FALSE (FolderExists (RfsLinkBench::remote (""))); // a time-out is no listing

    // The device answers again.
    ASSERT_TRUE (link.sim.command ("rfs mute off"));
    EXPECT_EQ (FileSeek (h, 0, 0), 0);
    EXPECT_EQ (FileRead (h, buf, 2000), 1000);
    FileClose (h);
}

TEST (RfsSimDevice, TheDevicesOwnWriteAndSeekLandInTheNamedFile)
{
    RfsLinkBench link;
    ASSERT_TRUE (link.ready());
    const std::string path = link.reports / "bounce.bin";
    FileHandle h = FileOpen (path.c_str(), kFileOpenReadWriteCreateTruncate);
    ASSERT_GE (h, 0);
    GetRfsServ().deviceWriteFile = h;

    ASSERT_TRUE (link.sim.command ("rfs devwrite " + std::to_string (FileHandleIndex (h)) + " 50000 5 20000"));
    // The answers go back through the send task; wait for them (not for a time).
    EXPECT_EQ (answersToDevice (link), "busy=3 status=50000:-1");
    FileFlush (h);
    EXPECT_TRUE (testsupport::readFile (path) == pattern (50000, 5));

    ASSERT_TRUE (link.sim.command ("rfs devseek " + std::to_string (FileHandleIndex (h)) + " 100 0"));
    EXPECT_EQ (answersToDevice (link), "busy=1 status=100:-1");
    EXPECT_EQ (FileSeek (h, 0, 1), 100); // the device moved the application's position
    FileClose (h);
}

TEST (RfsSimDevice, ADeviceWriteDoesNotHoldUpARequestOfAThreadThatHoldsTheFileLock)
{
    RfsLinkBench link;
    ASSERT_TRUE (link.ready());
    testsupport::writeFile (link.local ("f.bin"), "0123456789");
    const std::string path = link.reports / "bounce.bin";
    FileHandle h = FileOpen (path.c_str(), kFileOpenReadWriteCreateTruncate);
    ASSERT_GE (h, 0);
    GetRfsServ().deviceWriteFile = h;
    {
        // This thread holds the file lock across the device's write and its own request: the
        // answer to the request still arrives (the write waits for the lock off the receive task).
        FileLockLevel level;
        ASSERT_TRUE (link.sim.command ("rfs devwrite " + std::to_string (FileHandleIndex (h)) + " 300 1 300"));
        FileStatRecord st;
        EXPECT_EQ (FileStat (RfsLinkBench::remote ("f.bin"), st), 1);
        EXPECT_EQ (st.size, 10u);
    }
    EXPECT_EQ (answersToDevice (link), "busy=1 status=300:-1");
    FileFlush (h);
    EXPECT_TRUE (testsupport::readFile (path) == pattern (300, 1));
    FileClose (h);
}
