#pragma once

// Shared set-up of the fuzz targets: a private home folder with the local project folders of
// project 0 (made once per process and removed when the process ends), plenty of free space, and
// small file helpers. A target that finds its oracle broken calls FuzzCheck, which aborts so
// libFuzzer keeps the input.

#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/param_accessor.h"
#include "support/free_space.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace mirra::fuzz
{
using Bytes = std::vector<uint8_t>;

inline void FuzzCheck (bool ok, const char* what)
{
    if (! ok)
    {
        std::fprintf (stderr, "oracle failed: %s\n", what);
        std::abort();
    }
}

// Removes the folder once this process has ended, however it ends: libFuzzer leaves through _Exit
// after a crash, a time-out, an interrupt or its memory limit, where no exit handler runs, and a
// campaign with -jobs starts a process (and makes a folder) per job. A shell in a session of its
// own (a Ctrl+C to the campaign does not reach it) reads a pipe whose only writing end this process
// holds; the pipe is closed on exec, so no program the target starts keeps it open. When this
// process ends, the read sees the end of the pipe and the shell removes the folder.
inline void RemoveWhenThisProcessEnds (const std::string& dir)
{
    int ends[2];
    if (pipe2 (ends, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, ends[0], 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);
    std::string script = "cat > /dev/null; exec rm -rf -- \"$0\"";
    std::string shell = "sh", option = "-c", folder = dir;
    char* arguments[] = { shell.data(), option.data(), script.data(), folder.data(), nullptr };
    pid_t watcher = 0;
    const int spawned = posix_spawn (&watcher, "/bin/sh", &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    close (ends[0]);
    if (spawned != 0)
        close (ends[1]); // no watcher: the folder stays
    // Otherwise ends[1] stays open, unused, until this process ends.
}

// Once per process: HOME in a fresh folder (removed when the process ends), the local folders,
// project 0, offline.
inline const std::string& FuzzHome()
{
    static const std::string home = []
    {
        char pattern[] = "/tmp/mirra_fuzz_XXXXXX";
        const char* dir = mkdtemp (pattern);
        FuzzCheck (dir != nullptr, "temporary home");
        RemoveWhenThisProcessEnds (dir);
        ::setenv ("HOME", dir, 1);
        GetLinkFlags().connected = 0;
        SetupLocalFolders();
        CurrentProjectNumber = 0;
        juce::File (LocalPathFile (SamplesFolderPath (0))).createDirectory();
        // A roomy medium (2^30 KB), so that no input is refused for the disk the fuzzer runs on.
        testsupport::InstallPlentyOfFreeSpace();
        InstallPadSampleDataSeams();
        return std::string (dir);
    }();
    return home;
}

inline bool WriteFile (const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (data), (std::streamsize) size);
    return (bool) out;
}

inline Bytes ReadFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return Bytes (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

inline bool Exists (const std::string& path)
{
    return access (path.c_str(), F_OK) == 0;
}

// The local path of a pad's sample file in project 0.
inline std::string PadPath (int pad)
{
    return LocalPathFile (PadSampleFilePath (pad, 0, 0)).getFullPathName().toStdString();
}
} // namespace mirra::fuzz
