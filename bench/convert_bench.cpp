// The import conversion against reference tools on the same inputs, in one invocation:
//
//   convert_bench WORKDIR SECONDS [ROUNDS]
//
// WORKDIR holds the inputs bench/run.sh makes (SECONDS long each, and one-minute copies named
// *_short.*): s44.wav (44.1 kHz stereo 16-bit), s96.wav (96 kHz stereo 24-bit), m22.wav
// (22.05 kHz mono 16-bit), p48.wav (48 kHz stereo 16-bit) and in.mp3 (192 kbit/s, 44.1 kHz
// stereo). Each step runs in a child process (this program again with --convert or --import, or
// the tool), ours and the tool alternately ROUNDS times each (default 5); the ratios printed are
// the medians of the pairs' ratios, tool time / our time, so above 1 means ours is faster.

#include "child_measure.h"
#include "link/files/file_facade.h"
#include "model/files/folders.h"
#include "model/record/param_accessor.h"
#include "sample/convert/import_converters.h"
#include "sample/jobs/import_pipeline.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace mirra;

namespace
{
int ConvertOnce (const char* in, const char* out)
{
    // The free-space check queries the local root under the home folder of the moment.
    SetupLocalFolders();
    const FileHandle src = FileOpen (in, kFileOpenRead);
    const FileHandle dst = FileOpen (out, kFileOpenReadWriteCreateTruncate);
    if (src < 0 || dst < 0)
        return 2;
    const int result = WavToDeviceSample (src, dst, {});
    FileClose (src);
    FileClose (dst);
    if (result <= 0)
    {
        std::fprintf (stderr, "conversion failed: %d\n", result);
        return 1;
    }
    return 0;
}

int ImportOnce (const char* in)
{
    SetupLocalFolders();
    CurrentProjectNumber = 0;
    const int result = ImportFileToPad (in, 0, {});
    if (result != 0)
    {
        std::fprintf (stderr, "import failed: %d\n", result);
        return 1;
    }
    return 0;
}

struct Case
{
    const char* name;
    std::vector<std::string> ours;
    std::vector<std::string> peer;
    const char* peerName;
    double goal;            // least acceptable ratio (tool time / our time); 0: at most `ceiling` slower
    double ceiling;         // largest acceptable our time / tool time, when goal is 0
    std::string shortInput; // the one-minute input, for the memory check
};

double LoadAverage()
{
    double load[1] = { 0.0 };
    return getloadavg (load, 1) == 1 ? load[0] : -1.0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 4 && std::strcmp (argv[1], "--convert") == 0)
        return ConvertOnce (argv[2], argv[3]);
    if (argc == 3 && std::strcmp (argv[1], "--import") == 0)
        return ImportOnce (argv[2]);

    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s WORKDIR SECONDS [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string work = argv[1];
    const double seconds = std::atof (argv[2]);
    const int rounds = argc >= 4 ? std::max (1, std::atoi (argv[3])) : 5;
    setenv ("HOME", work.c_str(), 1);

    char self[4096] = {};
    if (readlink ("/proc/self/exe", self, sizeof (self) - 1) <= 0)
        return 2;
    const std::string out = work + "/out.SMP";
    const std::string soxOut = work + "/sox_out.wav";
    auto convert = [&] (const char* in) {
        return std::vector<std::string> { self, "--convert", work + "/" + in, out };
    };
    auto sox = [&] (const char* in)
    { return std::vector<std::string> { "sox", work + "/" + in, "-r", "48000", "-b", "16", soxOut }; };

    const std::vector<Case> cases {
        { "44.1 kHz stereo 16-bit", convert ("s44.wav"), sox ("s44.wav"), "sox", 4.0, 0.0, "s44_short.wav" },
        { "96 kHz stereo 24-bit", convert ("s96.wav"), sox ("s96.wav"), "sox", 2.5, 0.0, "s96_short.wav" },
        { "22.05 kHz mono 16-bit", convert ("m22.wav"), sox ("m22.wav"), "sox", 2.5, 0.0, "m22_short.wav" },
        { "48 kHz stereo 16-bit pass",
          convert ("p48.wav"),
          { "dd", "if=" + work + "/p48.wav", "of=" + work + "/dd_out.raw", "bs=307200", "status=none" },
          "dd copy",
          0.0,
          2.0,
          "p48_short.wav" },
        { "MP3 import (whole job)",
          { self, "--import", work + "/in.mp3" },
          { "madplay", "-q", "-o", "raw:/dev/null", work + "/in.mp3" },
          "madplay dec",
          0.0,
          1.05,
          "" },
        { "MP3 import (whole job)",
          { self, "--import", work + "/in.mp3" },
          sox ("in.mp3"),
          "sox",
          2.5,
          0.0,
          "short.mp3" },
    };

    std::printf ("%u cores, load average %.2f at the start; %.0f s inputs, %d rounds per pair\n",
                 std::thread::hardware_concurrency(), LoadAverage(), seconds, rounds);
    std::printf ("%-26s %-11s %9s %9s %9s %8s %8s %9s %s\n", "input", "against", "ours ms/s", "ours s", "tool s",
                 "wall x", "CPU x", "goal", "met");
    bool failed = false;
    for (const Case& c : cases)
    {
        const bench::Paired p = bench::RunPaired (c.ours, c.peer, rounds);
        if (p.status != 0)
        {
            std::printf ("%-26s %-11s failed (%s)\n", c.name, c.peerName, p.status == 1 ? "ours" : "tool");
            failed = true;
            continue;
        }
        char goal[32];
        bool met;
        if (c.goal > 0.0)
        {
            std::snprintf (goal, sizeof (goal), ">= %.2f", c.goal);
            met = p.wallRatio >= c.goal;
        }
        else
        {
            std::snprintf (goal, sizeof (goal), ">= %.2f", 1.0 / c.ceiling);
            met = p.wallRatio >= 1.0 / c.ceiling;
        }
        std::printf ("%-26s %-11s %9.3f %9.3f %9.3f %8.2f %8.2f %9s %s\n", c.name, c.peerName,
                     1000.0 * p.oursCpu / seconds, p.oursWall, p.peerWall, p.wallRatio, p.cpuRatio, goal,
                     met ? "yes" : "NO");
    }
    std::printf ("(ms/s: our CPU time per second of audio; x: tool time / our time, median of the pairs)\n");

    // Memory stays flat in the input's length: peak resident size for one minute and the full length.
    std::printf ("\npeak RSS KB, 1 min input / %.0f s input:\n", seconds);
    for (const Case& c : cases)
    {
        if (c.shortInput.empty())
            continue;
        std::vector<std::string> shortArgs = c.ours;
        shortArgs[2] = work + "/" + c.shortInput;
        const bench::Measure a = bench::Best (shortArgs, 1);
        const bench::Measure b = bench::Best (c.ours, 1);
        std::printf ("  %-26s %8ld / %8ld\n", c.name, a.peakKB, b.peakKB);
    }
    std::printf ("load average %.2f at the end\n", LoadAverage());
    return failed ? 1 : 0;
}
