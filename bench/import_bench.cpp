// Imports an MP3 file into a pad (the whole ImportFileToPad: header parse, libmad decode, rate
// conversion to 48 kHz, device sample file, backup, probe, project save) and compares its time
// with libmad alone decoding the same file (madplay -o raw:/dev/null) in the same invocation.
//
//   import_bench IN.mp3 SECONDS WORKDIR [SHORT.mp3 SHORT_SECONDS]
//
// Each step runs in a child process (this program again with --import, or madplay), so the peak
// resident size reported is that step's own. Timings are the best of three runs.

#include "child_measure.h"
#include "model/files/folders.h"
#include "model/record/param_accessor.h"
#include "sample/jobs/import_pipeline.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace mirra;

using bench::Best;
using bench::Measure;

namespace
{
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

// Seconds of audio of an MP3, as mpg123 would tell; taken from the caller.
double ArgSeconds (const char* text)
{
    return std::atof (text);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--import") == 0)
        return ImportOnce (argv[2]);

    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s IN.mp3 SECONDS WORKDIR [SHORT.mp3 SHORT_SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string in = argv[1];
    const double seconds = ArgSeconds (argv[2]);
    const std::string work = argv[3];
    setenv ("HOME", work.c_str(), 1);

    char selfPath[4096] = {};
    if (readlink ("/proc/self/exe", selfPath, sizeof (selfPath) - 1) <= 0)
        return 2;

    const Measure ours = Best ({ selfPath, "--import", in }, 3);
    const Measure mad = Best ({ "madplay", "-q", "-o", "raw:/dev/null", in }, 3);
    if (ours.status != 0 || mad.status != 0)
    {
        std::fprintf (stderr, "a step failed (import %d, madplay %d)\n", ours.status, mad.status);
        return 1;
    }

    std::printf ("input: %s, %.1f s of 44.1 kHz stereo MP3\n", in.c_str(), seconds);
    std::printf ("%-32s %10s %14s %14s\n", "", "wall s", "realtime x", "peak RSS KB");
    std::printf ("%-32s %10.3f %14.1f %14ld\n", "ImportFileToPad (MP3 -> pad)", ours.seconds, seconds / ours.seconds,
                 ours.peakKB);
    std::printf ("%-32s %10.3f %14.1f %14ld\n", "madplay -o raw:/dev/null", mad.seconds, seconds / mad.seconds,
                 mad.peakKB);
    std::printf ("time ratio (import / libmad decode): %.2f (goal: at most 1.5)\n", ours.seconds / mad.seconds);

    if (argc >= 6)
    {
        const Measure shortRun = Best ({ selfPath, "--import", argv[4] }, 3);
        std::printf ("peak RSS KB of the import, %.0f s input: %ld; %.0f s input: %ld\n", ArgSeconds (argv[5]),
                     shortRun.peakKB, seconds, ours.peakKB);
    }
    return 0;
}
