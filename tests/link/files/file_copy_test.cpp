// FileCopy: whole copies of any size, the free-space refusal, failures leave no partial file.
#include "link/files/file_facade.h"
#include "program/program_objects.h"
#include "support/fake_remote_files.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"
#include "support/free_space.h"

#include <gtest/gtest.h>

using namespace mirra;

using testsupport::FakeRemoteFiles;
using testsupport::ScopedFreeSpace;
using testsupport::TempFolder;

namespace
{
std::string pattern (size_t n)
{
    std::string s (n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char) ((i * 131 + i / 7) & 0xFF);
    return s;
}
} // namespace

TEST (FileCopy, CopiesFilesOfEverySizeAroundThePieceSize)
{
    TempFolder tmp;
    for (const size_t size : { (size_t) 0, (size_t) 1, (size_t) 0x80000, (size_t) 0x80001, (size_t) 0x180003 })
    {
        SCOPED_TRACE (size);
        const std::string data = pattern (size);
        testsupport::writeFile (tmp / "src", data);
        testsupport::writeFile (tmp / "dst", "previous contents that are longer than some sources");
        EXPECT_EQ (FileCopy ((tmp / "src").c_str(), (tmp / "dst").c_str()), 1);
        EXPECT_EQ (testsupport::readFile (tmp / "dst"), data);
    }
}

TEST (FileCopy, RefusesWhenTheSizeInKBIsNotBelowTheFreeKB)
{
    ScopedProgram program;
    TempFolder tmp;
    testsupport::writeFile (tmp / "src", pattern (10 * 1024 + 5)); // 10 KB
    testsupport::writeFile (tmp / "dst", "keep me");
    {
        ScopedFreeSpace space (10);
        EXPECT_EQ (FileCopy ((tmp / "src").c_str(), (tmp / "dst").c_str()), -1);
        EXPECT_EQ (testsupport::readFile (tmp / "dst"), "keep me");
    }
    {
        // A failed space query must not read as unlimited space.
        ScopedFreeSpace space (-1);
        EXPECT_EQ (FileCopy ((tmp / "src").c_str(), (tmp / "dst").c_str()), -1);
        EXPECT_EQ (testsupport::readFile (tmp / "dst"), "keep me");
    }
    {
        ScopedFreeSpace space (11);
        EXPECT_EQ (FileCopy ((tmp / "src").c_str(), (tmp / "dst").c_str()), 1);
    }
}

TEST (FileCopy, MissingSourceOrUnwritableDestinationFails)
{
    TempFolder tmp;
    testsupport::writeFile (tmp / "src", "abc");
    EXPECT_EQ (FileCopy ((tmp / "missing").c_str(), (tmp / "dst").c_str()), -1);
    EXPECT_FALSE (testsupport::exists (tmp / "dst"));
    EXPECT_EQ (FileCopy ((tmp / "src").c_str(), (tmp / "no/such/folder/dst").c_str()), -1);
}

TEST (FileCopy, AReadErrorFailsAndRemovesThePartialDestination)
{
    ScopedProgram program;
    FakeRemoteFiles fake;
    TempFolder tmp;
    fake.readScript = { 0x80000, -1 }; // a full piece, then the device errs
    EXPECT_EQ (FileCopy ("/MIRRAREMOTE//SRC.SMP", (tmp / "dst").c_str()), -1);
    EXPECT_FALSE (testsupport::exists (tmp / "dst"));
    EXPECT_EQ (fake.count ("read"), 2);

    // A local read error too (nothing is mapped at offset 0 of this process's memory file).
    ScopedFreeSpace space (1000);
    EXPECT_EQ (FileCopy ("/proc/self/mem", (tmp / "dst").c_str()), -1);
    EXPECT_FALSE (testsupport::exists (tmp / "dst"));
}

TEST (FileCopy, AShortWriteFailsAndRemovesTheDestination)
{
    FakeRemoteFiles fake;
    TempFolder tmp;
    testsupport::writeFile (tmp / "src", pattern (3000));
    fake.freeKB = 1000;
    fake.writeResult = 100;
    EXPECT_EQ (FileCopy ((tmp / "src").c_str(), "/MIRRAREMOTE//DST.SMP"), -1);
    ASSERT_FALSE (fake.calls.empty());
    EXPECT_EQ (fake.calls.back().op, "remove");
    EXPECT_EQ (fake.calls.back().path, "/MIRRAREMOTE//DST.SMP");
}

TEST (FileCopy, CopyOfAWholePieceReadsUntilTheEnd)
{
    FakeRemoteFiles fake;
    TempFolder tmp;
    fake.readScript = { 0x80000, 0 };
    EXPECT_EQ (FileCopy ("/MIRRAREMOTE//SRC.SMP", (tmp / "dst").c_str()), 1);
    EXPECT_EQ (fake.count ("read"), 2) << "the second read finds the end";
    EXPECT_EQ (testsupport::readFile (tmp / "dst"), std::string (0x80000, 'd'));
}

TEST (FileCopy, ATailThatCannotBeWrittenAtTheEndFailsTheCopy)
{
    ScopedProgram program;
    // The last bytes of a copy sit in the stream's buffer until the file is closed; when the disk
    // has no room for them then, the copy is short and must not report success.
    TempFolder tmp;
    testsupport::writeFile (tmp / "src", pattern (10000));
    ScopedFreeSpace space (1000);
    int result = 0;
    {
        testsupport::FileSizeLimit limit (9000);
        result = FileCopy ((tmp / "src").c_str(), (tmp / "dst").c_str());
    }
    EXPECT_EQ (result, -1);
    EXPECT_FALSE (testsupport::exists (tmp / "dst")) << "a partly written destination is removed";
}
