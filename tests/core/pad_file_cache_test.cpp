// The per-pad cache of open sample files.
#include "support/pad_data_fixture.h"

using namespace mirra;

using namespace fixtures;

namespace
{
// A handle counts as open when it indexes the open-file table and that slot holds a nonzero
// handle. Out-of-range values, including the -1 failure result, are never open.
bool IsOpen (FileHandle h)
{
    return h >= 0 && h < kOpenFileTableSize && OpenFileTable[h].handle.load() != 0;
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

    // Releasing b frees its entry, so the next open on the same pad reuses b rather than opening a
    // new file.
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
    // This fills every cache entry of pad 31, so the next open has no free entry left and must
    // fail.
    for (int i = 0; i < kPadFileCacheEntries; ++i)
        handles.push_back (PadFileOpenCached (31));
    EXPECT_GE (*std::min_element (handles.begin(), handles.end()), 0);
    EXPECT_EQ (PadFileOpenCached (31), -1); // all 166 in use
    PadFilesCloseAll (31);

    // A failed open in a row that holds handles closes the whole row.
    const FileHandle first = PadFileOpenCached (31);
    const FileHandle second = PadFileOpenCached (31);
    // With the file gone, the next open fails, and that failure empties the row.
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

    // Connected together with remote mode makes PadCacheCloseAll leave the handles and the stream
    // of pad 32 untouched.
    GetLinkFlags().connected = 1;
    GetLinkFlags().remoteMode = 1;
    PadCacheCloseAll();
    EXPECT_TRUE (IsOpen (a));
    EXPECT_TRUE (IsOpen (b));
    EXPECT_NE (PadStreamFind (32), nullptr);

    // Clearing connected alone, with remote mode still set, is enough for the close to take
    // effect.
    GetLinkFlags().connected = 0;
    PadCacheCloseAll();
    EXPECT_FALSE (IsOpen (a));
    EXPECT_FALSE (IsOpen (b));
    EXPECT_EQ (PadStreamFind (32), nullptr);
}
