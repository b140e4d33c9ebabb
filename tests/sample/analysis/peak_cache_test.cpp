// Waveform overview and peak cache: pairs against a direct computation over an in-memory pad,
// the 128-frame read limit, block filling and eviction, the guards, device mode and clearing
// while a build runs.
#include "link/device/link_flags.h"
#include "model/record/param_accessor.h"
#include "sample/analysis/peak_cache.h"
#include "sample/jobs/job_seams.h"
#include "program/program_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace mirra;

namespace
{
// Pads held in memory: interleaved frames of one or two channels.
struct MemoryPad
{
    int channels = 0;
    std::vector<int16_t> samples;
    int64_t frames() const { return channels == 0 ? 0 : (int64_t) samples.size() / channels; }
};
MemoryPad pads[160];
std::atomic<int64_t> reads { 0 };
void (*onRead)() = nullptr;

bool readMemorySample (int pad, int channel, int64_t frame, int16_t& out)
{
    if (onRead != nullptr)
        onRead();
    if (pad < 0 || pad >= 160 || frame < 0 || frame >= pads[pad].frames())
        return false;
    ++reads;
    const auto& p = pads[pad];
    out = p.samples[(size_t) (frame * p.channels + (p.channels == 2 ? channel : 0))];
    return true;
}

// The overview's local reader over the pads in memory (sample by sample).
struct MemoryPadReader : OverviewSampleReader
{
    bool readSample (int pad, int channel, int64_t frame, int16_t& out) override
    {
        return readMemorySample (pad, channel, frame, out);
    }
};

MemoryPad makePad (int channels, int64_t frames, uint32_t seed = 1)
{
    MemoryPad p;
    p.channels = channels;
    p.samples.resize ((size_t) (frames * channels));
    for (auto& s : p.samples)
    {
        seed = seed * 1664525u + 1013904223u;
        s = (int16_t) (seed >> 16);
    }
    return p;
}

// The pair of one column computed straight from the samples.
PeakPair direct (const MemoryPad& p, int channel, int64_t first, int framesPerColumn)
{
    PeakPair pair;
    for (int64_t f = first; f < first + std::min (framesPerColumn, 128); ++f)
    {
        const int16_t s = p.samples[(size_t) (f * p.channels + (p.channels == 2 ? channel : 0))];
        pair.min = std::min (pair.min, s);
        pair.max = std::max (pair.max, s);
    }
    return pair;
}

struct PeakTest : ::testing::Test
{
    MemoryPadReader memoryReader; // outlives the program it is installed in
    ScopedProgram program;        // fresh link flags for each test

    void SetUp() override
    {
        for (auto& p : pads)
            p = MemoryPad {};
        reads = 0;
        onRead = nullptr;
        InstallOverviewReader (&memoryReader);
    }
    void TearDown() override { onRead = nullptr; }
};
} // namespace

TEST_F (PeakTest, OverviewMatchesADirectComputation)
{
    pads[3] = makePad (2, 10000, 7);
    pads[4] = makePad (1, 10000, 9);
    for (int framesPerColumn : { 1, 7, 100, 128, 129, 1000 })
        for (int pad : { 3, 4 })
            for (int channel : { 0, 1 })
            {
                SCOPED_TRACE (testing::Message() << framesPerColumn << " pad " << pad << " ch " << channel);
                const int whole = (int) ((10000 - 128) / framesPerColumn) + 1; // columns whose read part fits
                const int asked = std::min (whole, 300);
                std::vector<PeakPair> got ((size_t) asked);
                ASSERT_EQ (ComputeWaveOverview (pad, channel, got.data(), 0, asked, framesPerColumn), asked);
                for (int c = 0; c < asked; ++c)
                    ASSERT_EQ (got[(size_t) c],
                               direct (pads[pad], channel, (int64_t) c * framesPerColumn, framesPerColumn))
                        << "column " << c;
            }
    // A mono pad serves channel 1 from its only channel.
    PeakPair a[10], b[10];
    ComputeWaveOverview (4, 0, a, 0, 10, 50);
    ComputeWaveOverview (4, 1, b, 0, 10, 50);
    EXPECT_TRUE (std::equal (a, a + 10, b));
    const auto last = LastWaveOverviewRequest();
    EXPECT_EQ (last.pad, 4);
    EXPECT_EQ (last.channel, 1);
    EXPECT_EQ (last.columns, 10);
    EXPECT_EQ (last.framesPerColumn, 50);
}

TEST_F (PeakTest, WideColumnsReadOnlyTheirFirst128Frames)
{
    pads[0] = makePad (1, 5000);
    // The frames past 128 of each column hold the extremes; they must not show.
    for (int c = 0; c < 5; ++c)
        for (int i = 128; i < 1000; ++i)
            pads[0].samples[(size_t) (c * 1000 + i)] = (int16_t) (i % 2 ? 32767 : -32768);
    PeakPair got[5];
    ASSERT_EQ (ComputeWaveOverview (0, 0, got, 0, 5, 1000), 5);
    EXPECT_EQ (reads.load(), 5 * 128);
    for (int c = 0; c < 5; ++c)
    {
        EXPECT_EQ (got[c], direct (pads[0], 0, c * 1000, 128));
        EXPECT_NE (got[c].max, 32767);
    }
}

TEST_F (PeakTest, EndsOfTheSampleAndFramesPerColumnZero)
{
    pads[1] = makePad (2, 50);
    PeakPair got[8];
    // No frames per column: empty pairs, every column counted, nothing read.
    ASSERT_EQ (ComputeWaveOverview (1, 0, got, 0, 8, 0), 8);
    for (auto& p : got)
        EXPECT_EQ (PackPeak (p), 0x80007FFFu);
    EXPECT_EQ (reads.load(), 0);

    EXPECT_EQ (ComputeWaveOverview (1, 0, got, 0, 8, 10), 5);   // stops at the end
    EXPECT_EQ (ComputeWaveOverview (1, 0, got, 45, 8, 10), -1); // no whole column
    EXPECT_EQ (ComputeWaveOverview (2, 0, got, 0, 8, 10), -1);  // no sample
}

TEST_F (PeakTest, BuildFillsBlocksThirtyTwoColumnsAtATime)
{
    pads[5] = makePad (2, 200000, 3);
    CHMISmplCache cache;
    PeakPair pair;
    ASSERT_EQ (cache.Build (pair, 5, 0, 100, 1), 32);
    EXPECT_EQ (pair, direct (pads[5], 1, 0, 100));
    const auto readsAfterFirst = reads.load();

    // Column 31 of block 0 is answered from the cache.
    ASSERT_EQ (cache.Build (pair, 5, 3100, 100, 1), 1);
    EXPECT_EQ (pair, direct (pads[5], 1, 3100, 100));
    // A frame inside a column finds that column.
    ASSERT_EQ (cache.Build (pair, 5, 3150, 100, 1), 1);
    EXPECT_EQ (pair, direct (pads[5], 1, 3100, 100));
    EXPECT_EQ (reads.load(), readsAfterFirst);
    // Other channel, other zoom: other blocks.
    EXPECT_EQ (cache.Build (pair, 5, 3100, 100, 0), 32);
    EXPECT_EQ (cache.Build (pair, 5, 3100, 50, 1), 32);
    EXPECT_EQ (cache.BlockCount(), 3);

    // Near the end of a block: columns 500..511 are kept, the 20 of the next block dropped.
    ASSERT_EQ (cache.Build (pair, 5, 500, 1, 0), 32);
    ASSERT_EQ (cache.Build (pair, 5, 511, 1, 0), 1);
    EXPECT_EQ (pair, direct (pads[5], 0, 511, 1));
    EXPECT_EQ (cache.Build (pair, 5, 512, 1, 0), 32);
    EXPECT_EQ (cache.Build (pair, 5, 499, 1, 0), 32); // before the filled run: not filled yet
}

TEST_F (PeakTest, AOneColumnBuildReadsThatColumnAloneAndKeepsWhatTheBlockHeld)
{
    pads[5] = makePad (2, 200000, 3);
    CHMISmplCache cache;
    PeakPair pair;
    // A run of columns 10..41 first, then column 45 alone: it reads one column's frames only.
    ASSERT_EQ (cache.Build (pair, 5, 1000, 100, 0), 32);
    const auto readsOfARun = reads.load();
    ASSERT_EQ (cache.Build (pair, 5, 4500, 100, 0, 1), 1);
    EXPECT_EQ (pair, direct (pads[5], 0, 4500, 100));
    const auto readsOfOne = reads.load() - readsOfARun;
    EXPECT_GT (readsOfOne, 0);
    EXPECT_LT (readsOfOne * 8, readsOfARun);

    // Its neighbour was not read ahead; the run before it and the column itself stay cached.
    EXPECT_EQ (cache.Build (pair, 5, 4600, 100, 0), 32);
    for (const int column : { 10, 41, 45 })
    {
        ASSERT_EQ (cache.Build (pair, 5, column * 100, 100, 0), 1) << column;
        EXPECT_EQ (pair, direct (pads[5], 0, column * 100, 100)) << column;
    }
    // Out-of-range counts of columns are taken as one and as a whole run.
    EXPECT_EQ (cache.Build (pair, 5, 20000, 100, 0, 0), 1);
    EXPECT_EQ (cache.Build (pair, 5, 30000, 100, 0, 1000), 32);
}

TEST_F (PeakTest, ShortSampleLeavesTheRestOfItsBlockEmptyAndAnswersZeroPastItsEnd)
{
    pads[6] = makePad (1, 50);
    CHMISmplCache cache;
    PeakPair pair;
    ASSERT_EQ (cache.Build (pair, 6, 0, 10, 0), 5);
    for (int c = 0; c < 5; ++c)
    {
        ASSERT_EQ (cache.Build (pair, 6, c * 10, 10, 0), 1);
        EXPECT_EQ (pair, direct (pads[6], 0, c * 10, 10));
    }
    EXPECT_EQ (cache.Build (pair, 6, 50, 10, 0), 0);
    EXPECT_EQ (cache.Build (pair, 6, 1000000, 10, 0), 0);
    // Guards: no frames per column (a division by zero otherwise), a negative frame, no sample.
    EXPECT_EQ (cache.Build (pair, 6, 0, 0, 0), -1);
    EXPECT_EQ (cache.Build (pair, 6, 0, -5, 0), -1);
    EXPECT_EQ (cache.Build (pair, 6, -10, 10, 0), -1);
    EXPECT_EQ (cache.Build (pair, 7, 0, 10, 0), -1);
}

TEST_F (PeakTest, LeastRecentlyUsedBlockGoesFirst)
{
    pads[8] = makePad (1, 513 * 512 + 64);
    CHMISmplCache cache;
    PeakPair pair;
    for (int b = 0; b < 512; ++b)
        ASSERT_EQ (cache.Build (pair, 8, b * 512, 1, 0), 32);
    EXPECT_EQ (cache.BlockCount(), 512);
    ASSERT_EQ (cache.Build (pair, 8, 0, 1, 0), 1); // block 0 used again
    ASSERT_EQ (cache.Build (pair, 8, 512 * 512, 1, 0), 32);
    EXPECT_EQ (cache.BlockCount(), 512);

    const auto before = reads.load();
    EXPECT_EQ (cache.Build (pair, 8, 0, 1, 0), 1);
    EXPECT_EQ (reads.load(), before);
    EXPECT_EQ (cache.Build (pair, 8, 512, 1, 0), 32); // block 1 was dropped
    cache.Clear();
    EXPECT_EQ (cache.BlockCount(), 0);
}

TEST_F (PeakTest, ReadOverviewForms)
{
    pads[9] = makePad (2, 20000);
    CHMISmplCache cache;
    PeakPair one, run[4];
    ASSERT_EQ (cache.ReadOverview (&one, 99, 9, 1000, 100, 1), 1);
    EXPECT_EQ (one, direct (pads[9], 1, 1000, 100));
    ASSERT_EQ (cache.ReadOverview (&one, 0, 9, 1000, 2000, 1), 1);
    EXPECT_EQ (LastWaveOverviewRequest().framesPerColumn, 500); // a quarter from 512 on
    ASSERT_EQ (cache.ReadOverviewAt (run, 0, 9, 400, 30, 0, 4), 4);
    EXPECT_EQ (run[3], direct (pads[9], 0, 400 + 90, 30));
}

namespace
{
struct DeviceCall
{
    int project, pad, channel;
    int64_t first;
    int columns, framesPerColumn;
};
std::vector<DeviceCall> deviceCalls;
int deviceAnswer = 0;

int fakeDevice (int project, int pad, int channel, int64_t first, int columns, int framesPerColumn, PeakPair* out)
{
    deviceCalls.push_back ({ project, pad, channel, first, columns, framesPerColumn });
    for (int i = 0; i < std::max (deviceAnswer, 0); ++i)
        out[i] = { (int16_t) -i, (int16_t) i };
    return deviceAnswer;
}
} // namespace

TEST_F (PeakTest, DeviceModeAsksTheDevice)
{
    static class : public OfflineDeviceJobCommands
    {
    public:
        int waveOverview (int project, int pad, int channel, int64_t first, int columns, int framesPerColumn,
                          PeakPair* out) override
        {
            return fakeDevice (project, pad, channel, first, columns, framesPerColumn, out);
        }
    } device;
    InstallJobSeam (&device);
    GetLinkFlags().connected = 1;
    GetLinkFlags().remoteMode = 1;
    const int project = CurrentProjectNumber.exchange (4);
    deviceCalls.clear();

    PeakPair out[32];
    deviceAnswer = 20;
    EXPECT_EQ (ComputeWaveOverview (12, 1, out, 777, 32, 64), 20);
    ASSERT_EQ (deviceCalls.size(), 1u);
    EXPECT_EQ (deviceCalls[0].project, 4);
    EXPECT_EQ (deviceCalls[0].pad, 12);
    EXPECT_EQ (deviceCalls[0].channel, 1);
    EXPECT_EQ (deviceCalls[0].first, 777);
    EXPECT_EQ (deviceCalls[0].framesPerColumn, 64);

    CHMISmplCache cache;
    PeakPair pair;
    EXPECT_EQ (cache.Build (pair, 12, 0, 64, 1), 20);
    EXPECT_EQ (cache.Build (pair, 12, 19 * 64, 64, 1), 1);
    EXPECT_EQ (pair, (PeakPair { -19, 19 }));
    EXPECT_EQ (cache.Build (pair, 12, 20 * 64, 64, 1), 20); // not sent yet: asked again
    // A caller that wants one column: the device is still asked for 32 (each request is a round trip).
    deviceCalls.clear();
    EXPECT_EQ (cache.Build (pair, 12, 64 * 512 * 2, 64, 1, 1), 20);
    ASSERT_EQ (deviceCalls.size(), 1u);
    EXPECT_EQ (deviceCalls[0].columns, 32);
    deviceAnswer = -1;
    EXPECT_EQ (cache.Build (pair, 12, 64 * 512, 64, 1), -1);
    EXPECT_EQ (reads.load(), 0);
    CurrentProjectNumber = project;
}

TEST_F (PeakTest, ClearDuringABuildStoresNothing)
{
    pads[10] = makePad (1, 10000);
    onRead = []
    {
        onRead = nullptr;
        PeakCache().Clear(); // the editor's sample changed while the worker read
    };
    PeakPair pair;
    EXPECT_EQ (PeakCache().Build (pair, 10, 0, 10, 0), 32);
    EXPECT_EQ (pair, direct (pads[10], 0, 0, 10));
    EXPECT_EQ (PeakCache().BlockCount(), 0);
    EXPECT_EQ (PeakCache().Build (pair, 10, 0, 10, 0), 32);
    EXPECT_EQ (PeakCache().BlockCount(), 1);
}

TEST_F (PeakTest, ClearingFromAnotherThreadWhileBuilding)
{
    pads[11] = makePad (2, 600000);
    std::atomic<bool> stop { false };
    std::thread clearer (
        [&]
        {
            while (! stop)
            {
                PeakCache().Clear();
                std::this_thread::yield();
            }
        });
    PeakPair pair;
    int wrong = 0;
    for (int64_t frame = 0; frame < 600000 - 200; frame += 99) // column starts: 99 = 33 columns of 3
    {
        const int channel = (int) (frame & 1);
        if (PeakCache().Build (pair, 11, frame, 3, channel) < 1 || ! (pair == direct (pads[11], channel, frame, 3)))
            ++wrong;
    }
    stop = true;
    clearer.join();
    EXPECT_EQ (wrong, 0);
}
