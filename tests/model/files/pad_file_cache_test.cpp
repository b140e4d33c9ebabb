// The per-pad cache of open sample files.
#include "support/pad_data_fixture.h"

#include <filesystem>

using namespace mirra;

using namespace fixtures;

namespace
{
bool IsOpen (FileHandle h)
{
    return FileHandleIndex (h) >= 0;
}
} // namespace

class PadFileCacheTest : public PadDataTest
{
};

TEST_F (PadFileCacheTest, ReleasedHandlesAreHandedOutAgain)
{
    WriteSample (30, SampleBytes (1, 4000));
    const FileHandle a = PadFileOpenCached (30);
    const FileHandle b = PadFileOpenCached (30);
    const FileHandle c = PadFileOpenCached (30);
    ASSERT_GE (a, 0);
    EXPECT_NE (a, b);
    EXPECT_NE (b, c);
    EXPECT_NE (a, c);

    PadFileRelease (30, b);
    EXPECT_EQ (PadFileOpenCached (30), b);
    // Entry 0 is handed out only when it is opened.
    PadFileRelease (30, a);
    EXPECT_NE (PadFileOpenCached (30), a);

    PadFilesCloseAll (30);
    EXPECT_FALSE (IsOpen (a));
    EXPECT_FALSE (IsOpen (b));
    EXPECT_FALSE (IsOpen (c));
}

TEST_F (PadFileCacheTest, RowLimitAndFailedOpens)
{
    EXPECT_EQ (PadFileOpenCached (31), -1); // no file

    WriteSample (31, SampleBytes (1, 4000));
    std::vector<FileHandle> handles;
    for (int i = 0; i < kPadFileCacheEntries; ++i)
        handles.push_back (PadFileOpenCached (31));
    EXPECT_GE (*std::min_element (handles.begin(), handles.end()), 0);
    EXPECT_EQ (PadFileOpenCached (31), -1); // all 166 in use
    PadFilesCloseAll (31);

    // A failed open in a row that holds handles closes the whole row.
    const FileHandle first = PadFileOpenCached (31);
    const FileHandle second = PadFileOpenCached (31);
    juce::File (PadPath (31)).deleteFile();
    EXPECT_EQ (PadFileOpenCached (31), -1);
    EXPECT_FALSE (IsOpen (first));
    EXPECT_FALSE (IsOpen (second));
}

TEST_F (PadFileCacheTest, CloseAllOnlyOutsideDeviceMode)
{
    WriteSample (32, SampleBytes (2, 8000));
    WriteSample (33, SampleBytes (2, 8000));
    const FileHandle a = PadFileOpenCached (32);
    const FileHandle b = PadFileOpenCached (33);
    PadStreamFindOrAlloc (32);

    GetLinkFlags().connected = 1;
    GetLinkFlags().remoteMode = 1;
    PadCacheCloseAll();
    EXPECT_TRUE (IsOpen (a));
    EXPECT_TRUE (IsOpen (b));
    EXPECT_NE (PadStreamFind (32), nullptr);

    GetLinkFlags().connected = 0;
    PadCacheCloseAll();
    EXPECT_FALSE (IsOpen (a));
    EXPECT_FALSE (IsOpen (b));
    EXPECT_EQ (PadStreamFind (32), nullptr);
}

namespace
{
int OpenDescriptorCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
        ++n;
    return n;
}

bool CacheAndSlotsEmpty()
{
    for (const auto& row : PadFileCacheObject().rows)
        for (const auto& entry : row)
            if (entry.inUse != 0 || entry.handle != -1)
                return false;
    for (const auto& slot : PadStreamSlots().slots)
        if (slot.inUse != 0 || slot.primed != 0 || slot.pad != -1)
            return false;
    return true;
}
} // namespace

// The program's objects are rebuilt with files still cached and a slot primed: the local files
// are closed once (none leaks, and the next program's files are not touched), and the new
// cache and slot table start empty.
TEST_F (PadFileCacheTest, ANewProgramClosesTheCachedFilesAndStartsEmpty)
{
    ASSERT_TRUE (CacheAndSlotsEmpty());
    const int descriptorsBefore = OpenDescriptorCount();

    WriteSample (40, SampleBytes (2, 8000));
    WriteSample (41, SampleBytes (1, 4000));
    ASSERT_TRUE (PadInfoProbe (40));
    PadStreamPrime (PadStreamFindOrAlloc (40));
    ASSERT_NE (PadStreamFind (40), nullptr);
    ASSERT_EQ (PadStreamFind (40)->primed, 1);
    ASSERT_GE (PadFileOpenCached (40), 0);
    ASSERT_GE (PadFileOpenCached (41), 0);
    ASSERT_GE (PadFileOpenCached (41), 0);
    ASSERT_GE (OpenDescriptorCount(), descriptorsBefore + 3);

    {
        ScopedProgram fresh;
        EXPECT_TRUE (CacheAndSlotsEmpty());
        EXPECT_EQ (PadStreamFind (40), nullptr);
        EXPECT_EQ (OpenDescriptorCount(), descriptorsBefore);

        // The new program's files and slot go in turn when it is rebuilt.
        const FileHandle h = PadFileOpenCached (41);
        ASSERT_GE (h, 0);
        PadStreamPrime (PadStreamFindOrAlloc (41));
        EXPECT_FALSE (CacheAndSlotsEmpty());
    }
    EXPECT_TRUE (CacheAndSlotsEmpty());
    EXPECT_EQ (OpenDescriptorCount(), descriptorsBefore);
}
