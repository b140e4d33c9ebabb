// Converts a WAV file into a device sample file with the import converter and compares speed
// and peak memory with sox doing the same rate conversion in the same invocation.
//
//   convert_bench IN.wav WORKDIR [SHORT.wav]
//
// Each conversion runs in a child process (this program again with --convert, or sox), so the
// peak resident size reported is that conversion's own. Timings are the best of three runs.

#include "link/files/file_facade.h"
#include "model/files/folders.h"
#include "sample/convert/import_converters.h"
#include "child_measure.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace mirra;

using bench::Best;
using bench::Measure;

namespace
{
// The audio length of a 16-bit WAV from its size on disk (the header is small beside it).
double WavSeconds (const std::string& path, int rate, int channels)
{
    FileStatRecord st;
    if (FileStat (path.c_str(), st) != 1)
        return 0.0;
    return (double) (st.size - 44) / (rate * channels * 2.0);
}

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
} // namespace

int main (int argc, char** argv)
{
    if (argc == 4 && std::strcmp (argv[1], "--convert") == 0)
        return ConvertOnce (argv[2], argv[3]);

    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s IN.wav WORKDIR [SHORT.wav]\n", argv[0]);
        return 2;
    }
    const std::string in = argv[1];
    const std::string work = argv[2];
    setenv ("HOME", work.c_str(), 1);

    const double seconds = WavSeconds (in, 44100, 2);
    const std::string self = "/proc/self/exe";
    char selfPath[4096] = {};
    if (readlink (self.c_str(), selfPath, sizeof (selfPath) - 1) <= 0)
        return 2;

    const Measure ours = Best ({ selfPath, "--convert", in, work + "/out.SMP" }, 3);
    const Measure sox = Best ({ "sox", in, "-r", "48000", "-b", "16", work + "/out.wav" }, 3);
    if (ours.status != 0 || sox.status != 0)
    {
        std::fprintf (stderr, "a conversion failed (ours %d, sox %d)\n", ours.status, sox.status);
        return 1;
    }

    const double oursRtf = seconds / ours.seconds;
    const double soxRtf = seconds / sox.seconds;
    std::printf ("input: %s, %.1f s of 44.1 kHz stereo 16-bit audio\n", in.c_str(), seconds);
    std::printf ("%-28s %10s %14s %14s\n", "", "wall s", "realtime x", "peak RSS KB");
    std::printf ("%-28s %10.3f %14.1f %14ld\n", "WavToDeviceSample", ours.seconds, oursRtf, ours.peakKB);
    std::printf ("%-28s %10.3f %14.1f %14ld\n", "sox -r 48000 -b 16", sox.seconds, soxRtf, sox.peakKB);
    std::printf ("speed ratio (ours / sox): %.2f\n", oursRtf / soxRtf);

    if (argc >= 4)
    {
        const Measure shortRun = Best ({ selfPath, "--convert", argv[3], work + "/short.SMP" }, 3);
        std::printf ("peak RSS KB, %.0f s input: %ld; %.0f s input: %ld\n", WavSeconds (argv[3], 44100, 2),
                     shortRun.peakKB, seconds, ours.peakKB);
    }
    return 0;
}
