#pragma once

// Shared set-up of the fuzz targets: a private home folder with the local project folders of
// project 0 (made once per process), plenty of free space, and small file helpers. A target that
// finds its oracle broken calls FuzzCheck, which aborts so libFuzzer keeps the input.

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
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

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

// Once per process: HOME in a fresh folder, the local folders, project 0, offline.
inline const std::string& FuzzHome()
{
    static const std::string home = []
    {
        char pattern[] = "/tmp/mirra_fuzz_XXXXXX";
        const char* dir = mkdtemp (pattern);
        FuzzCheck (dir != nullptr, "temporary home");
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
