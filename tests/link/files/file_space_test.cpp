// Free space thresholds, the 64-bit count and folder sizes.
#include "link/files/file_facade.h"
#include "link/files/file_tree.h"
#include "link/kernel/task_kernel.h"
#include "program/program_objects.h"
#include "support/fake_remote_files.h"
#include "support/temp_folder.h"
#include "support/free_space.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>

using namespace mirra;

namespace
{
testsupport::FixedFreeSpace fixedSpace (0);
std::atomic<int64_t>& fixedKB = fixedSpace.kb;

// Every local folder counts 77 KB.
class FolderOf77KB : public OfflineFileTree
{
public:
    int64_t localFolderSizeKB (const char*) override { return 77; }
};
} // namespace

TEST (FileSpace, ThresholdsAroundOneMegabyte)
{
    // Each answer through both sides: the device's (FakeRemoteFiles) and the local volume's (the
    // simulated medium, in KB blocks). Only the device answers a negative size (its time-out).
    ScopedProgram program;
    testsupport::FakeRemoteFiles device;
    testsupport::SimulateFreeSpace (&fixedSpace);
    // The room if known: -1 for an unanswered question (never a full medium), else without the
    // 32-bit saturation.
    const struct
    {
        int64_t freeKB;
        int check;
        int32_t freeLess1024;
        int64_t ifKnown;
    } cases[] = {
        { -1, kTreeMediaError, 0, -1 }, // device time-out
        { 0, kTreeMediaFull, 0, 0 },
        { 1023, kTreeMediaFull, 0, 0 },
        { 1024, 0, 0, 0 },
        { 1025, 0, 1, 1 },
        { 5000, 0, 3976, 3976 },
        { (int64_t) INT32_MAX + 5000, 0, INT32_MAX - 1024, (int64_t) INT32_MAX + 3976 }, // more than 2 TiB free
        { (int64_t) 1 << 40, 0, INT32_MAX - 1024, ((int64_t) 1 << 40) - 1024 },
    };
    for (const auto& c : cases)
        for (const char* path : { "/MIRRAREMOTE//QUORIN", "/any" })
        {
            if (c.freeKB < 0 && ! IsRemotePath (path))
                continue;
            SCOPED_TRACE (std::string (path) + " " + std::to_string (c.freeKB));
            device.freeKB = c.freeKB;
            fixedKB = c.freeKB;
            EXPECT_EQ (FileCheckFreeSpace (path, 0), c.check);
            EXPECT_EQ (FileCheckFreeSpace (path, 0x100), c.check) << "only the low byte asks for the wait";
            EXPECT_EQ (FileFreeSpaceKB (path), c.freeLess1024);
            EXPECT_EQ (FileFreeSpaceKBIfKnown (path), c.ifKnown);
        }
}

TEST (FileSpace, TheDelayWaitsASecond)
{
    ScopedProgram program;
    testsupport::SimulateFreeSpace (&fixedSpace);
    fixedKB = 4096;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ (FileCheckFreeSpace ("/any", 1), 0);
    EXPECT_GE (std::chrono::steady_clock::now() - t0, std::chrono::milliseconds (990));
}

TEST (FileSpace, TheDelayIsTheKernelsDelay)
{
    // The wait goes through the kernel's clock, so a virtual clock runs it without sleeping.
    ScopedProgram program;
    testsupport::SimulateFreeSpace (&fixedSpace);
    fixedKB = 4096;
    VirtualTaskClock clock (5000);
    TaskSetClock (&clock);
    EXPECT_EQ (FileCheckFreeSpace ("/any", 1), 0);
    EXPECT_EQ (clock.nowMilliseconds(), 6000u);
    EXPECT_EQ (FileCheckFreeSpace ("/any", 0x100), 0);
    EXPECT_EQ (clock.nowMilliseconds(), 6000u) << "no wait without the low byte";
    TaskSetClock (nullptr); // the clock slot is not the program's: it outlives this clock
}

TEST (FileSpace, LocalFreeSpaceAgreesWithDf)
{
    testsupport::TempFolder tmp;
    const std::string cmd = "df -k --output=avail '" + tmp.path() + "' | tail -1";
    FILE* p = ::popen (cmd.c_str(), "r");
    ASSERT_NE (p, nullptr);
    long long dfKB = -1;
    ASSERT_EQ (std::fscanf (p, "%lld", &dfKB), 1);
    ::pclose (p);
    // Other processes write meanwhile: agree within 1 GB.
    EXPECT_NEAR ((double) FreeSpaceKB (tmp.path().c_str()), (double) dfKB, 1024.0 * 1024);
    const double expected32 = dfKB > INT32_MAX ? (double) INT32_MAX - 1024 : (double) dfKB - 1024;
    EXPECT_NEAR ((double) FileFreeSpaceKB (tmp.path().c_str()), expected32, 1024.0 * 1024);
}

TEST (FileSpace, FolderSizeGoesToTheSideOfThePath)
{
    ScopedProgram program;
    testsupport::FakeRemoteFiles fake;
    EXPECT_EQ (FileFolderSizeKB ("/MIRRAREMOTE//QUORIN"), -1) << "the fake's device half answers the default";
    EXPECT_EQ (FileFolderSizeKB ("/tmp"), 0) << "no local folder sum installed";
    FolderOf77KB folders;
    InstallFileTreeClient (&folders);
    EXPECT_EQ (FileFolderSizeKB ("/tmp"), 77);
    InstallFileTreeClient (nullptr);
}
