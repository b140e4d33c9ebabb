/*
 * Tests the pad sample reader CSmplBuffBpm and the buffered PadSampleWriter. The reader keeps two
 * open file records, picks one per pad, and reads 16-bit samples through byte windows of the pad
 * file, where frame f of channel c sits at byte 512 + (f × channels + c) × 2. The tests check that
 * records are taken over by open order, that a window hit answers from memory, and that a torn
 * last sample is refused. The writer gathers bytes in its data buffer and writes whole buffers
 * until Flush; on a failed write it drops its handle and zeroes the buffer.
 */
#include "sample/pads/pad_sample_buffer.h"

#include "support/file_size_limit.h"
#include "support/pad_edit_fixture.h"

using namespace mirra;
using namespace fixtures;

namespace
{
class PadSampleBufferTest : public PadEditTest
{
protected:
    void SetUp() override
    {
        PadEditTest::SetUp();
        // Points the reader at the samples folder once per test; TearDown closes its files before
        // the base fixture's teardown.
        reader.ReadFrom (SamplesFolderPath (0));
    }
    void TearDown() override
    {
        reader.CloseFiles();
        PadEditTest::TearDown();
    }
    CSmplBuffBpm reader;
};

TEST_F (PadSampleBufferTest, StereoChannelOneOfFrameZeroReadsBytes514And515)
{
    // Frame 0 of the stereo file is (0x0102, 0x0304) and frame 1 is (0x0506, 0x0708), so channel 1
    // of frame 0 is bytes 514 and 515.
    WriteSample (0, SampleFileOf (2, { 0x0102, 0x0304, 0x0506, 0x0708 }));
    WriteSample (1, SampleFileOf (1, { -2, 0x1234 }));
    int16_t v = 0;
    ASSERT_TRUE (reader.GetSample (0, 1, 0, v));
    EXPECT_EQ (v, 0x0304);
    ASSERT_TRUE (reader.GetSample (0, 0, 1, v));
    EXPECT_EQ (v, 0x0506);
    ASSERT_TRUE (reader.GetSample (1, 1, 0, v)); // mono: channel 1 is the only channel
    EXPECT_EQ (v, -2);
    ASSERT_TRUE (reader.GetSample (1, 0, 1, v));
    EXPECT_EQ (v, 0x1234);
    // The mono file holds two samples, so frame 2 is past its end.
    EXPECT_FALSE (reader.GetSample (1, 0, 2, v)); // past the end
    EXPECT_FALSE (reader.GetSample (2, 0, 0, v)); // no file
    // Pad 160 is past the last pad and is refused.
    EXPECT_FALSE (reader.GetSample (160, 0, 0, v));
}

TEST_F (PadSampleBufferTest, TwoPadsAlternatelyStayCorrectAndAThirdEvictsTheFirstOpened)
{
    // 90000 frames, sampled 997 apart, make the reads span most of each file while the two pads'
    // reads interleave.
    const auto a = Ramp (2, 90000, 3);
    const auto b = Ramp (1, 90000, 11, 5);
    WriteSample (3, SampleFileOf (2, a));
    WriteSample (4, SampleFileOf (1, b));
    WriteSample (5, SampleFileOf (1, Ramp (1, 100)));
    for (int f = 0; f < 90000; f += 997)
    {
        int16_t v = 0;
        ASSERT_TRUE (reader.GetSample (3, 1, f, v));
        ASSERT_EQ (v, a[(size_t) f * 2 + 1]) << f;
        ASSERT_TRUE (reader.GetSample (4, 0, f, v));
        ASSERT_EQ (v, b[(size_t) f]) << f;
    }
    // Pad 3 is still open, so this returns its record. Opening pad 5 then takes that same record,
    // because pad 3 was opened before pad 4, even though pad 4 was read last.
    CSmplBuffFile* first = reader.OpenPad (3);
    ASSERT_NE (reader.OpenPad (5), nullptr);
    EXPECT_EQ (first->pad, 5);
    // The other record still holds pad 4.
    EXPECT_EQ (reader.files[first == &reader.files[0] ? 1 : 0].pad, 4);
}

TEST_F (PadSampleBufferTest, EarlierWindowAnswersWithoutAFileRead)
{
    WriteSample (6, SampleFileOf (1, Ramp (1, 200000, 3)));
    CSmplBuffFile* record = reader.OpenPad (6);
    ASSERT_NE (record, nullptr);
    // Two offsets 0x20000 apart land in two different windows of the same record.
    auto* w0 = reader.WindowAt (record, 0);
    auto* w1 = reader.WindowAt (record, 0x20000);
    ASSERT_NE (w0, nullptr);
    ASSERT_NE (w1, nullptr);
    ASSERT_NE (w0, w1);
    const int16_t before = w0->sampleAt (10);
    // Changes the file under the open record; the window already loaded keeps its old bytes.
    PatchBytes (PadPath (6), 10, { 0x55, 0x66 });
    auto* again = reader.WindowAt (record, 10);
    EXPECT_EQ (again, w0);
    // The cursor is the requested offset relative to the window's start, here 10 - 0.
    EXPECT_EQ (again->cursor, 10);
    EXPECT_EQ (again->sampleAt (10), before);
}

TEST_F (PadSampleBufferTest, OddLengthFileDoesNotAnswerFromAStaleByte)
{
    // The file ends in half a sample, right after a window boundary is crossed.
    Bytes bytes = SampleFileOf (1, Ramp (1, 0x10000, 3));
    // 0x10000 mono samples end the data at byte 512 + 0x20000; the extra byte is half a sample.
    bytes.push_back (0x7F);
    WriteSample (7, bytes);
    int16_t v = 0;
    EXPECT_TRUE (reader.GetSample (7, 0, 0xFFFF, v));
    // Frame 0x10000 would need that half sample plus a byte the file lacks, so the read fails
    // rather than using a byte the window held from before.
    EXPECT_FALSE (reader.GetSample (7, 0, 0x10000, v));
}

//==============================================================================

TEST_F (PadSampleBufferTest, WriterWritesWholeBuffersAndKeepsTheRest)
{
    const std::string path = scratch.path ("out.bin");
    const Bytes payload = []
    {
        Bytes b (32769);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = (uint8_t) (i * 7);
        return b;
    }();

    // The writer gets a raw handle; it does not open the file itself.
    PadSampleWriter writer;
    writer.handle = FileOpen (path, kFileOpenWriteCreateTruncate);
    ASSERT_GE (writer.handle, 0);
    const FileHandle h = writer.handle;
    // One full buffer is written at once and nothing is held back.
    ASSERT_TRUE (writer.Put (payload.data(), 32768));
    EXPECT_EQ (writer.fill, 0);
    // One byte is held in the buffer and is not yet in the file, as the size check after FileFlush
    // shows.
    ASSERT_TRUE (writer.Put (payload.data() + 32768, 1));
    EXPECT_EQ (writer.fill, 1);
    FileFlush (h);
    EXPECT_EQ (ReadBytes (path).size(), 32768u);
    // Flush writes the held byte and then sets the handle to -1 without closing it; the test
    // closes h itself.
    ASSERT_TRUE (writer.Flush());
    EXPECT_EQ (writer.handle, -1);
    EXPECT_EQ (writer.fill, 0);
    FileClose (h);
    EXPECT_EQ (ReadBytes (path), payload);

    EXPECT_TRUE (writer.Flush()); // nothing held: nothing written
}

TEST_F (PadSampleBufferTest, FailedPutLeavesTheWriterIdleAndEmpty)
{
    const std::string path = scratch.path ("full.bin");
    PadSampleWriter writer;
    writer.handle = FileOpen (path, kFileOpenWriteCreateTruncate);
    ASSERT_GE (writer.handle, 0);
    const FileHandle h = writer.handle;
    const Bytes payload (40000, 0xAB);
    {
        testsupport::FileSizeLimit limit (1000); // a full disk
        // The limit makes the write fail: Put returns false, the handle is dropped and the whole
        // buffer is zeroed.
        EXPECT_FALSE (writer.Put (payload.data(), (int) payload.size()));
    }
    EXPECT_EQ (writer.handle, -1);
    EXPECT_EQ (writer.fill, 0);
    EXPECT_TRUE (std::all_of (std::begin (writer.data), std::end (writer.data), [] (uint8_t b) { return b == 0; }));
    FileClose (h);

    // A writer given a fill count but never a handle cannot flush and reports failure.
    PadSampleWriter noFile;
    noFile.fill = 10;
    EXPECT_FALSE (noFile.Flush());
}
} // namespace
