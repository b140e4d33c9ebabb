// The waveform overview of a 5-minute stereo pad (48 kHz, 16-bit, 57.6 MB) through the peak
// cache, as the sample editor's worker asks for it: one Build per display column and channel.
// Figures: the whole sample across 1000 and 4000 columns with an empty cache and again from the
// cache, and a 1:1 zoom of 4000 columns in the middle.
//
//   peak_bench [WORKDIR]
//
// The pad's samples are read through the file facade in 48000-byte windows, four per file, as the
// cached pad readers do.

#include "link/files/file_facade.h"
#include "sample/analysis/peak_cache.h"
#include "sample/format/device_sample_file.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace mirra;

namespace
{
constexpr int64_t kFrames = 5 * 60 * 48000;
constexpr int kWindowBytes = 48000;

struct Window
{
    int64_t offset = 0;
    int length = 0;
    int64_t lastUse = 0;
    std::vector<uint8_t> data = std::vector<uint8_t> (kWindowBytes);
};
FileHandle padFile = -1;
Window windows[4];
int64_t useCounter = 0;
int64_t windowFills = 0;

bool readSample (int, int channel, int64_t frame, int16_t& out)
{
    const int64_t offset = 512 + frame * 4 + (channel == 1 ? 2 : 0);
    Window* hit = nullptr;
    for (auto& w : windows)
        if (offset >= w.offset && offset + 2 <= w.offset + w.length)
            hit = &w;
    if (hit == nullptr)
    {
        hit = &windows[0];
        for (auto& w : windows)
            if (w.lastUse < hit->lastUse)
                hit = &w;
        if (FileSeek (padFile, offset, 0) != offset)
            return false;
        hit->offset = offset;
        hit->length = std::max (0, FileRead (padFile, hit->data.data(), kWindowBytes));
        ++windowFills;
        if (hit->length < 2)
            return false;
    }
    hit->lastUse = ++useCounter;
    const uint8_t* p = hit->data.data() + (offset - hit->offset);
    out = (int16_t) (uint16_t) ((p[0] << 8) | p[1]);
    return true;
}

// The overview's local reader over the windows above, sample by sample.
struct WindowReader : OverviewSampleReader
{
    bool readSample (int pad, int channel, int64_t frame, int16_t& out) override
    {
        return ::readSample (pad, channel, frame, out);
    }
};
WindowReader windowReader;

bool writePad (const std::string& path)
{
    const FileHandle h = FileOpen (path, kFileOpenReadWriteCreateTruncate);
    if (h < 0 || ! WriteDeviceSampleHeader (h, 2, (uint32_t) (kFrames * 4)))
        return false;
    FileSeek (h, 512, 0);
    std::vector<uint8_t> block (48000 * 4);
    for (int64_t second = 0; second < kFrames / 48000; ++second)
    {
        for (int i = 0; i < 48000; ++i)
        {
            const double t = (double) (second * 48000 + i) / 48000.0;
            const auto l = (int16_t) (12000.0 * std::sin (2 * M_PI * 220.0 * t) * (1.0 + 0.5 * std::sin (t)));
            const auto r = (int16_t) (9000.0 * std::sin (2 * M_PI * 331.0 * t));
            uint8_t* p = &block[(size_t) i * 4];
            p[0] = (uint8_t) ((uint16_t) l >> 8), p[1] = (uint8_t) l, p[2] = (uint8_t) ((uint16_t) r >> 8),
            p[3] = (uint8_t) r;
        }
        if (FileWrite (h, block.data(), (int) block.size()) != (int) block.size())
            return false;
    }
    FileClose (h);
    return true;
}

// Builds every column of the view for both channels; milliseconds.
double overview (int64_t first, int columns, int framesPerColumn, int& filled)
{
    filled = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int channel = 0; channel < 2; ++channel)
        for (int c = 0; c < columns; ++c)
        {
            PeakPair pair;
            if (PeakCache().Build (pair, 0, first + (int64_t) c * framesPerColumn, framesPerColumn, channel) >= 1)
                ++filled;
        }
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main (int argc, char** argv)
{
    const std::string work = argc > 1 ? argv[1] : "/tmp";
    const std::string path = work + "/peak_bench_pad.SMP";
    if (! writePad (path))
    {
        std::fprintf (stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    padFile = FileOpen (path, kFileOpenRead);
    InstallOverviewReader (&windowReader);

    std::printf ("5-minute stereo pad (%lld frames), both channels per view:\n", (long long) kFrames);
    for (int columns : { 1000, 4000 })
    {
        const int framesPerColumn = (int) (kFrames / columns);
        int filled = 0;
        PeakCache().Clear();
        windowFills = 0;
        const double cold = overview (0, columns, framesPerColumn, filled);
        const int64_t fills = windowFills;
        const double warm = overview (0, columns, framesPerColumn, filled);
        std::printf ("  whole sample, %4d columns (%5d frames each): %7.2f ms empty cache (%lld window reads), "
                     "%6.3f ms from the cache, %d/%d pairs\n",
                     columns, framesPerColumn, cold, (long long) fills, warm, filled, 2 * columns);
    }
    {
        int filled = 0;
        PeakCache().Clear();
        const double cold = overview (kFrames / 2, 4000, 1, filled);
        const double warm = overview (kFrames / 2, 4000, 1, filled);
        std::printf (
            "  1:1 zoom, 4000 columns mid-sample: %7.2f ms empty cache, %6.3f ms from the cache, %d/%d pairs\n", cold,
            warm, filled, 8000);
    }
    FileClose (padFile);
    FileRemove (path);
    return 0;
}
