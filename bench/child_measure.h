#pragma once

// Runs a benchmark step in a child process (this program again, or a reference tool) and measures
// its wall time and peak resident size, so each figure belongs to that step alone.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace bench
{
struct Measure
{
    double seconds = 0.0;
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

} // namespace bench
