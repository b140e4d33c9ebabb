// Times the local pad sample jobs on one minute of stereo audio (48 kHz, 16 bits) in a scratch
// project: normalise, pre-emphasis in place, truncate, and the level and transient chop analyses.
//
//   pad_jobs_bench WORKDIR
//
// Each figure is the best of three runs, in seconds per minute of audio.

#include "link/device/link_flags.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/format/device_sample_file.h"
#include "sample/jobs/chop.h"
#include "sample/jobs/emphasis.h"
#include "sample/jobs/normalize_truncate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace mirra;

namespace
{
constexpr int kPad = 5;
constexpr int kFrames = 48000 * 60;

std::string LocalPath (std::string path)
{
    std::replace (path.begin(), path.end(), '\\', '/');
    return path;
}

// Writes the pad's file (a tone under noise, with a burst every half second unless `plain`) and
// sets the pad up over all of it.
void GivePadWith (bool plain)
{
    std::vector<uint8_t> bytes (512, 0);
    BuildDeviceSampleHeader (bytes.data(), 2, (uint32_t) kFrames * 4, true);
    uint32_t r = 1;
    for (int f = 0; f < kFrames; ++f)
        for (int c = 0; c < 2; ++c)
        {
            r = r * 1664525u + 1013904223u;
            const double burst = ! plain && (f % 24000) < 3000 ? 9000.0 * std::exp (-(f % 24000) / 900.0) : 0.0;
            const int v =
                (int) (burst * std::sin (f * 0.05 + c) + 2000 * std::sin (f * 0.01) + ((int) (r >> 24) - 128) * 3);
            bytes.push_back ((uint8_t) ((uint16_t) v >> 8));
            bytes.push_back ((uint8_t) v);
        }
    std::ofstream (LocalPath (PadSampleFilePath (kPad, 0, 0)), std::ios::binary)
        .write ((const char*) bytes.data(), (std::streamsize) bytes.size());
    PadInfoReset (kPad);
    PadInfoProbe (kPad);
    const PadSampleInfo& info = *PadSampleInfoEntry (kPad);
    SmplPrm().InitPad (kPad, info.dataStart, info.dataEnd);
}

void GivePad()
{
    GivePadWith (false);
}
// Without onsets the chop analyses run to the end instead of stopping at their last point slot.
void GivePadPlain()
{
    GivePadWith (true);
}

double Best (const std::function<void()>& prepare, const std::function<int()>& run, const char* name)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
    {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        const int result = run();
        const double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        if (result < 0)
            std::fprintf (stderr, "%s failed: %d\n", name, result);
        best = std::min (best, s);
    }
    std::printf ("%-24s %8.3f s per minute of stereo audio\n", name, best);
    return best;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: pad_jobs_bench WORKDIR\n");
        return 2;
    }
    setenv ("HOME", argv[1], 1);
    GetLinkFlags().connected = 0;
    CurrentProjectNumber = 0;
    SetupLocalFolders();
    juce::File (LocalPath (SamplesFolderPath (0))).createDirectory();

    Best (
        GivePad, [] { return PadSampleNormalize (kPad); }, "normalise");
    Best (
        GivePad,
        [] {
            return PadPreEmphasisInPlace ({ kPad / 16, kPad % 16, 0, 1, {} });
        },
        "pre-emphasis in place");
    Best (
        []
        {
            GivePad();
            SmplPrm().padRecords[kPad][PW_Start] = 512 + 4 * 48000;
            PadRefresh (kPad);
        },
        [] { return PadSampleTruncate (kPad); }, "truncate (1 s cut)");
    ChopRequest level;
    level.bank = kPad / 16;
    level.pad = kPad % 16;
    level.method = 1;
    level.level = 5;
    level.samplesFolder = SamplesFolderPath (0);
    Best (
        GivePadPlain, [&level] { return PadSampleChop (level); }, "chop by level");
    ChopRequest transient = level;
    transient.method = 2;
    transient.strength = 2; // "Soft": a steady tone gives no further detections
    Best (
        GivePadPlain, [&transient] { return PadSampleChop (transient); }, "chop by transient");
    return 0;
}
