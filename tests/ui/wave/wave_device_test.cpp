// The waveform of a pad in device mode: the worker's own fetches through the peak cache and the
// device command client, against the simulated device. What the device was asked comes from the
// simulator's command log. Also run under ThreadSanitizer.
#include "support/device_bench.h"
#include "ui/wave/wave_peaks.h"

#include <gtest/gtest.h>

using namespace mirra;
using namespace mirra::testsupport;

namespace
{
class WaveFromDevice : public DeviceBench
{
protected:
    void SetUp() override
    {
        DeviceBench::SetUp();
        ASSERT_TRUE (openLink());
        setDeviceMode (true);
        sentPayloads(); // forget anything sent while opening
    }

    // The overview requests (command 156) sent since the last call: the number of columns each
    // one asked for, from its payload (code, u8 project, u16 pad, u8 channel, u32 first frame,
    // u32 columns, u32 frames per column; little-endian).
    std::vector<uint32_t> overviewColumns()
    {
        std::vector<uint32_t> columns;
        for (const auto& p : sentPayloads())
        {
            if (p.size() != 17 * 2 || p.compare (0, 2, "9c") != 0)
            {
                ADD_FAILURE() << "not an overview request: " << p;
                continue;
            }
            uint32_t n = 0;
            for (int i = 3; i >= 0; --i)
                n = (n << 8) | (uint32_t) std::stoul (p.substr ((size_t) (9 + i) * 2, 2), nullptr, 16);
            columns.push_back (n);
        }
        return columns;
    }
};
} // namespace

// A wide zoom reads each column in sweeps of 256 frames: here 32 of them. In device mode every
// request asks for 32 columns, the first sweep's too, and each answer holds the parts of its column
// that the next sweeps ask for: the whole build costs one request per column.
TEST_F (WaveFromDevice, EveryOverviewRequestAsksThirtyTwoColumns)
{
    WavePeakBuild build (WavePeakBuild::WorkerStart::manual);
    build.clock = [] { return 0u; }; // no slice budget
    build.announce = [] {};
    build.padKey = 3;
    build.framesPerPixel = kWaveFetchStep * 32;
    build.shownForWorker = true;
    build.worker().setOwner (&build);
    build.worker().requestReset();
    for (int passes = 0; build.worker().isPending() && passes < 100; ++passes)
        build.worker().ProcessWaveChange();
    EXPECT_TRUE (build.isBuildDone());

    const auto asked = overviewColumns();
    EXPECT_EQ (asked.size(), (size_t) kWaveColumns);
    EXPECT_EQ (std::count (asked.begin(), asked.end(), 32u), (long) asked.size());
    EXPECT_EQ (build.displayPeak (0, kWaveColumns - 1), MakePeakWord (-131, 131)); // the device's 32 pairs
}
