// FileLock: re-entrant for its owner, exclusive across threads, released on every way out.
#include "link/files/file_facade.h"
#include "support/fake_remote_files.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace mirra;

using namespace std::chrono_literals;
using testsupport::TempFolder;

namespace
{
// True when another thread can take and leave the lock within a generous time.
bool otherThreadCanLock()
{
    // Taking the level on a separate thread means it has to compete with any level the calling
    // thread still holds. Waiting at most 20 s turns a lock left held into a false result instead
    // of an endless wait.
    auto f = std::async (std::launch::async,
                         []
                         {
                             // The level is taken when constructed and left when the lambda
                             // returns. So true comes back only once no other thread holds the
                             // lock.
                             FileLockLevel level;
                             return true;
                         });
    // get() is called only after wait_for reports ready, so it returns the lambda's value without
    // blocking.
    return f.wait_for (20s) == std::future_status::ready && f.get();
}
} // namespace

TEST (FileLock, OwnerNestsAndOtherThreadsWaitUntilTheLastLevelIsLeft)
{
    TempFolder tmp;
    testsupport::writeFile (tmp / "a", "abcdef");
    const FileHandle h = FileOpen ((tmp / "a").c_str(), kFileOpenRead);
    ASSERT_GE (h, 0);

    std::atomic<bool> readDone { false };
    std::thread reader;
    {
        // Every FileLock() call reaches the same per-thread count, as nesting() shows: two enters
        // here give 2.
        FileLock().enter();
        FileLock().enter();
        EXPECT_TRUE (FileLock().heldByCaller());
        EXPECT_EQ (FileLock().nesting(), 2);

        // A composite operation nests inside the held levels.
        FileStatRecord r;
        // FileStat takes its own level inside the two held here and gives it back, so the count
        // returns to 2 afterwards.
        EXPECT_EQ (FileStat (tmp.path(), r), 1);
        EXPECT_EQ (FileLock().nesting(), 2);

        // The reader's FileRead must wait for the lock this thread holds, so readDone stays false
        // until both levels are left.
        reader = std::thread (
            [&]
            {
                char buffer[6];
                EXPECT_EQ (FileRead (h, buffer, 6), 6);
                readDone = true;
            });
        // The 100 ms pauses give a wrongly unblocked reader time to finish and set readDone. They
        // cannot prove that it waits.
        std::this_thread::sleep_for (100ms);
        EXPECT_FALSE (readDone.load());
        FileLock().leave();
        std::this_thread::sleep_for (100ms);
        EXPECT_FALSE (readDone.load()) << "one level is still held";
        FileLock().leave();
    }
    // The join comes after the last leave. Joining while a level is held would wait forever on a
    // reader that waits for the lock.
    reader.join();
    EXPECT_TRUE (readDone.load());
    EXPECT_FALSE (FileLock().heldByCaller());
    FileClose (h);
}

TEST (FileLock, AnExceptionLeavesTheLevel)
{
    // The throw unwinds the level's scope, and that alone must release the lock.
    EXPECT_THROW (
        {
            FileLockLevel level;
            throw std::runtime_error ("inside a file operation");
        },
        std::runtime_error);
    EXPECT_FALSE (FileLock().heldByCaller());
    EXPECT_TRUE (otherThreadCanLock());

    // The same through a device operation that throws inside the facade.
    testsupport::FakeRemoteFiles fake;
    // The fake's read throws from inside FileRead, so the facade's own level is unwound by the
    // exception. otherThreadCanLock then shows that it was left.
    fake.throwOnRead = true;
    const FileHandle h = FileOpen ("/MIRRAREMOTE//A.BIN", 0);
    ASSERT_GE (h, 0);
    char c;
    EXPECT_THROW (FileRead (h, &c, 1), std::runtime_error);
    EXPECT_TRUE (otherThreadCanLock());
    FileClose (h);
}

TEST (FileLock, ConcurrentWritersThroughTheFacadeDoNotInterleaveAppends)
{
    TempFolder tmp;
    const std::string path = tmp / "log";
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back (
            [&, t]
            {
                for (int i = 0; i < kLines; ++i)
                {
                    // Each line opens, writes and closes the file again, so every append runs
                    // through the facade's lock.
                    const FileHandle h = FileOpen (path.c_str(), kFileOpenAppendCreate);
                    ASSERT_GE (h, 0);
                    const std::string line = std::string (16, (char) ('a' + t)) + "\n";
                    EXPECT_EQ (FileWrite (h, line.data(), (int) line.size()), (int) line.size());
                    FileClose (h);
                }
            });
    for (auto& t : threads)
        t.join();
    const std::string all = testsupport::readFile (path);
    // Each line is 16 letters plus a newline, 17 bytes: 4 threads × 200 lines × 17 = 13600 bytes.
    ASSERT_EQ (all.size(), (size_t) kThreads * kLines * 17);
    // Stepping by 17 lands on every line start. A line of 16 equal letters shows that no other
    // thread's write was cut into it.
    for (size_t i = 0; i < all.size(); i += 17)
        EXPECT_EQ (all.substr (i, 16), std::string (16, all[i]));
}
