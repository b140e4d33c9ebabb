// Writes and reads 10 MB through the remote file system to the simulated device over a
// pseudo-terminal, and reports the throughput and the protocol's efficiency: the file's bytes over
// all bytes on the line (IPC headers, frame headers, requests, status frames and busy frames).
//
//   rfs_bench [MEGABYTES]
//
// The real line runs at 921600 baud (92160 bytes a second): the software must not be its
// bottleneck, so the goal is ten times that on the pseudo-terminal and 95 % payload on the line.

#include "link/files/file_facade.h"

#include "support/rfs_link_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace mirra;

namespace
{
struct LineCount
{
    long long lineIn = 0, lineOut = 0;
};

LineCount lineCount (testsupport::RfsLinkBench& link)
{
    LineCount c;
    const std::string r = link.report ("stats");
    const auto in = r.find ("line_in="), out = r.find ("line_out=");
    if (in != std::string::npos && out != std::string::npos)
    {
        c.lineIn = std::atoll (r.c_str() + in + 8);
        c.lineOut = std::atoll (r.c_str() + out + 9);
    }
    return c;
}

double seconds (std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - since).count();
}
} // namespace

int main (int argc, char** argv)
{
    const int megabytes = argc > 1 ? std::atoi (argv[1]) : 10;
    const int size = megabytes * 1024 * 1024;
    std::vector<char> data ((size_t) size), back ((size_t) size);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char) (i * 31 + i / 4093);

    testsupport::RfsLinkBench link;
    if (! link.ready())
    {
        std::fprintf (stderr, "the simulated device did not start\n");
        return 1;
    }
    const std::string path = testsupport::RfsLinkBench::remote ("bench.bin");
    const double lineRate = 921600.0 / 10.0; // bytes a second: 8 data bits, start and stop bit

    // Written in pieces of 0x80000, as FileCopy writes.
    const LineCount before = lineCount (link);
    auto t0 = std::chrono::steady_clock::now();
    FileHandle h = FileOpen (path, kFileOpenWriteCreateTruncate);
    int written = 0;
    for (int at = 0; h >= 0 && at < size; at += 0x80000)
        written += FileWrite (h, data.data() + at, std::min (0x80000, size - at));
    FileClose (h);
    const double writeSeconds = seconds (t0);
    const LineCount afterWrite = lineCount (link);

    t0 = std::chrono::steady_clock::now();
    h = FileOpen (path, kFileOpenRead);
    int read = 0;
    for (int at = 0; h >= 0 && at < size; at += 0x80000)
        read += FileRead (h, back.data() + at, std::min (0x80000, size - at));
    FileClose (h);
    const double readSeconds = seconds (t0);
    const LineCount afterRead = lineCount (link);

    if (written != size || read != size || back != data)
    {
        std::fprintf (stderr, "transfer failed: wrote %d, read %d of %d\n", written, read, size);
        return 1;
    }
    const double wLine = (double) (afterWrite.lineIn - before.lineIn + afterWrite.lineOut - before.lineOut);
    const double rLine = (double) (afterRead.lineIn - afterWrite.lineIn + afterRead.lineOut - afterWrite.lineOut);
    const double mb = size / 1048576.0;
    std::printf ("remote file system, %d MB through the simulated device (pseudo-terminal)\n", megabytes);
    std::printf ("  write: %.2f s, %.2f MB/s = %.1f x the 921600-baud line; payload %.2f %% of %.0f line bytes\n",
                 writeSeconds, mb / writeSeconds, size / writeSeconds / lineRate, 100.0 * size / wLine, wLine);
    std::printf ("  read:  %.2f s, %.2f MB/s = %.1f x the 921600-baud line; payload %.2f %% of %.0f line bytes\n",
                 readSeconds, mb / readSeconds, size / readSeconds / lineRate, 100.0 * size / rLine, rLine);
    return 0;
}
