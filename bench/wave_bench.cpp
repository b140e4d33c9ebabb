// The sample editor's waveform on a long stereo pad (48 kHz, 16-bit, in the project's SMPL folder,
// read through the cached pad readers and the peak cache as in the program), at the real width of
// 441 pixels, for each zoom from fit down to one frame per pixel:
//   first picture  the zoom change until the worker's first slice is merged, plus one paint;
//   complete peaks the zoom change until the build is done;
//   one paint      the item painted once into an image with complete peaks.
// Beside them, a plain sequential read of the pad's file with a minimum and maximum per channel.
// Goals: first picture within 25 ms, a paint within 16.7 ms, complete peaks at any zoom within
// three times the plain read.
//
//   wave_bench [MINUTES...]     (default: 5 and 10; uses a temporary HOME)

#include "frame_timing.h"
#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "program/core_wiring.h"
#include "program/program_objects.h"
#include "sample/format/device_sample_file.h"
#include "ui/look/look_and_feel.h"
#include "ui/wave/wave_edit_item.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

using namespace mirra;

namespace
{
constexpr int kPad = 0;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

std::string localPath (std::string path)
{
    std::replace (path.begin(), path.end(), '\\', '/');
    return path;
}

// Writes the pad's sample file in one-second blocks (header, then big-endian frames) and sets the
// pad up over all of it.
void writePad (int64_t frames)
{
    const std::string path = localPath (PadSampleFilePath (kPad, 0, 0));
    std::ofstream out (path, std::ios::binary);
    uint8_t header[512] = {};
    BuildDeviceSampleHeader (header, 2, (uint32_t) (frames * 4), true);
    out.write ((const char*) header, sizeof (header));
    std::vector<uint8_t> block (48000 * 4);
    for (int64_t first = 0; first < frames; first += 48000)
    {
        const int n = (int) std::min<int64_t> (48000, frames - first);
        for (int i = 0; i < n; ++i)
        {
            const double t = (double) (first + i) / 48000.0;
            const auto l = (int16_t) (12000.0 * std::sin (2 * M_PI * 220.0 * t) * (1.0 + 0.5 * std::sin (t)));
            const auto r = (int16_t) (9000.0 * std::sin (2 * M_PI * 331.0 * t));
            uint8_t* p = &block[(size_t) i * 4];
            p[0] = (uint8_t) ((uint16_t) l >> 8), p[1] = (uint8_t) l, p[2] = (uint8_t) ((uint16_t) r >> 8),
            p[3] = (uint8_t) r;
        }
        out.write ((const char*) block.data(), n * 4);
    }
    out.close();
    PadInfoReset (kPad);
    PadInfoProbe (kPad);
    const PadSampleInfo& info = *PadSampleInfoEntry (kPad);
    SmplPrm().InitPad (kPad, info.dataStart, info.dataEnd);
}

// The whole file read in 1 MB blocks, the minimum and maximum of each channel kept.
double plainRead (int64_t& checksum)
{
    const auto start = nowMs();
    const FileHandle h = FileOpen (localPath (PadSampleFilePath (kPad, 0, 0)), kFileOpenRead);
    std::vector<uint8_t> buffer (1 << 20);
    int lo[2] = { 32767, 32767 }, hi[2] = { -32768, -32768 };
    FileSeek (h, 512, 0);
    for (;;)
    {
        const int n = FileRead (h, buffer.data(), (int) buffer.size());
        if (n <= 0)
            break;
        for (int i = 0; i + 1 < n; i += 2)
        {
            const auto v = (int16_t) (uint16_t) ((buffer[(size_t) i] << 8) | buffer[(size_t) i + 1]);
            const int c = (i >> 1) & 1;
            lo[c] = std::min<int> (lo[c], v);
            hi[c] = std::max<int> (hi[c], v);
        }
    }
    FileClose (h);
    checksum = lo[0] + hi[0] + lo[1] + hi[1];
    return nowMs() - start;
}

// The item as the program builds it, with the time its worker spends in the peak cache counted.
class TimedItem : public CHMIItemSmplEdit
{
public:
    TimedItem() : CHMIItemSmplEdit ("EDIT") {}
    ~TimedItem() override { stopWorker(); }
    int FetchPeaks (int& min, int& max, int position, int count, int channel) override
    {
        const auto t0 = nowMs();
        const int n = CHMIItemSmplEdit::FetchPeaks (min, max, position, count, channel);
        fetchUs += (int64_t) ((nowMs() - t0) * 1000.0);
        ++fetches;
        return n;
    }
    std::atomic<int64_t> fetchUs { 0 };
    std::atomic<int64_t> fetches { 0 };
};

bool waitFor (const std::function<bool()>& condition)
{
    const auto end = nowMs() + 600000.0;
    while (! condition())
    {
        if (nowMs() > end)
            return false;
        juce::Thread::sleep (0);
    }
    return true;
}

void runFor (int minutes, CustomLookAndFeel& look)
{
    const int64_t frames = (int64_t) minutes * 60 * 48000;
    writePad (frames);
    PrmPadSmpl().SetValue (PrmBank, 0, -1);
    PrmPadSmpl().SetValue (PrmPad, 0, -1);

    TimedItem item;
    item.setLookAndFeel (&look);
    item.setBounds (0, 0, 441, 370);
    item.handleNotification (NOTIFY_PARAM_CHANGED, PrmPad); // the show sequence, as on a pad selection
    const int fit = FitFramesPerPixel ((int) std::min<int64_t> (frames, INT32_MAX), 441);

    std::printf ("\n%d-minute stereo pad (%lld frames, %.1f MB), item 441 x 370\n", minutes, (long long) frames,
                 (double) frames * 4 / 1e6);
    std::printf ("  %-18s %14s %15s %10s %22s\n", "frames per pixel", "first picture", "complete peaks", "one paint",
                 "in the cache (fetches)");
    double worstComplete = 0, worstFirst = 0, worstPaint = 0;
    for (int f = fit; f >= 1; f /= 2)
    {
        // The zoom change as the parameter's notification delivers it: refresh, recentre, rebuild.
        item.notified = false;
        item.fetchUs = 0;
        item.fetches = 0;
        const auto t0 = nowMs();
        PrmPadSmpl().SetValue (PrmZoomHorz, f, -1);
        item.handleNotification (NOTIFY_PARAM_CHANGED, PrmZoomHorz);
        // The new build's first slice: announced, or (a short view) done, with the worker's
        // snapshot of F taken at its reset (the done flag of the build before does not count).
        if (! waitFor (
                [&item, f]
                { return item.snapshotFramesPerPixel.load() == f && (item.notified.load() || item.isBuildDone()); }))
            std::printf ("  no first slice\n");
        juce::Image first = item.createComponentSnapshot (item.getLocalBounds(), true, 1.0f);
        const double firstPicture = nowMs() - t0;
        if (! waitFor (
                [&item, f]
                {
                    return item.snapshotFramesPerPixel.load() == f && item.isBuildDone() && ! item.worker().isPending()
                        && ! item.worker().isBusy();
                }))
            std::printf ("  build not done\n");
        const double complete = nowMs() - t0;
        const double paint =
            bench::medianMs (9, [&item] { item.createComponentSnapshot (item.getLocalBounds(), true, 1.0f); });
        worstComplete = std::max (worstComplete, complete);
        worstFirst = std::max (worstFirst, firstPicture);
        worstPaint = std::max (worstPaint, paint);
        std::printf ("  %-18d %11.2f ms %12.2f ms %7.2f ms %11.2f ms (%7lld)\n", f, firstPicture, complete, paint,
                     (double) item.fetchUs.load() / 1000.0, (long long) item.fetches.load());
    }
    item.setLookAndFeel (nullptr);

    int64_t checksum = 0;
    plainRead (checksum); // the file in the page cache, as the peaks found it
    const double plain = bench::medianMs (3, [&checksum] { plainRead (checksum); });
    std::printf ("  plain sequential read with min/max: %.2f ms\n", plain);
    std::printf ("  worst: first picture %.2f ms (goal 25), paint %.2f ms (goal 16.7), complete peaks %.2f ms = "
                 "%.2f x the plain read (goal 3)\n",
                 worstFirst, worstPaint, worstComplete, worstComplete / plain);
}
} // namespace

int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("wave_bench");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI gui;
    Program();
    WireCoreParts();
    GetLinkFlags().connected = 0;
    CurrentProjectNumber = 0;
    SetupLocalFolders();
    juce::File (localPath (SamplesFolderPath (0))).createDirectory();

    CustomLookAndFeel look;
    look.applyScheme (0);
    std::vector<int> lengths;
    for (int i = 1; i < argc; ++i)
        lengths.push_back (std::max (1, std::atoi (argv[i])));
    if (lengths.empty())
        lengths = { 5, 10 };
    for (int minutes : lengths)
        runFor (minutes, look);
    home.deleteRecursively();
    return 0;
}
