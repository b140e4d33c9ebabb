#pragma once

// Runs a benchmark step in a child process (this program again, or a reference tool) and measures
// its wall time, CPU time and peak resident size, so each figure belongs to that step alone.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace bench
{
struct Measure
{
    double seconds = 0.0;    // wall time
    double cpuSeconds = 0.0; // user + system time of the child
    long peakKB = 0;
    int status = -1;
};

inline Measure RunChild (const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    Measure m;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return m;
    int status = 0;
    rusage usage {};
    wait4 (pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    m.cpuSeconds = (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1e-6
        + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1e-6;
    m.peakKB = usage.ru_maxrss;
    m.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return m;
}

inline Measure Best (const std::vector<std::string>& args, int runs)
{
    Measure best;
    for (int i = 0; i < runs; ++i)
    {
        const Measure m = RunChild (args);
        if (m.status != 0)
            return m;
        if (i == 0 || m.seconds < best.seconds)
            best = m;
    }
    return best;
}

inline double Median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Runs `ours` and `peer` alternately, `rounds` times each, and keeps the ratios of each pair
// (peer time / our time: above 1 means ours is faster), so a change in the machine's load
// touches both sides of a pair alike.
struct Paired
{
    int status = 0;
    double wallRatio = 0.0; // median of the pairs' wall-time ratios
    double cpuRatio = 0.0;  // median of the pairs' CPU-time ratios
    double oursWall = 0.0;  // medians of each side
    double oursCpu = 0.0;
    double peerWall = 0.0;
    double peerCpu = 0.0;
    long oursPeakKB = 0;
    long peerPeakKB = 0;
};

inline Paired RunPaired (const std::vector<std::string>& ours, const std::vector<std::string>& peer, int rounds)
{
    Paired p;
    std::vector<double> wall, cpu, ow, oc, pw, pc;
    for (int i = 0; i < rounds; ++i)
    {
        // Alternate which side goes first as well.
        Measure a, b;
        if (i % 2 == 0)
        {
            a = RunChild (ours);
            b = RunChild (peer);
        }
        else
        {
            b = RunChild (peer);
            a = RunChild (ours);
        }
        if (a.status != 0 || b.status != 0)
        {
            p.status = a.status != 0 ? 1 : 2;
            return p;
        }
        wall.push_back (b.seconds / a.seconds);
        cpu.push_back (b.cpuSeconds / std::max (a.cpuSeconds, 1e-6));
        ow.push_back (a.seconds);
        oc.push_back (a.cpuSeconds);
        pw.push_back (b.seconds);
        pc.push_back (b.cpuSeconds);
        p.oursPeakKB = std::max (p.oursPeakKB, a.peakKB);
        p.peerPeakKB = std::max (p.peerPeakKB, b.peakKB);
    }
    p.wallRatio = Median (wall);
    p.cpuRatio = Median (cpu);
    p.oursWall = Median (ow);
    p.oursCpu = Median (oc);
    p.peerWall = Median (pw);
    p.peerCpu = Median (pc);
    return p;
}

} // namespace bench
