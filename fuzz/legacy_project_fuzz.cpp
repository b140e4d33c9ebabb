// An older-layout project's PAD_INFO.BIN and STPINFO.BIN as any bytes: every record through the
// position and ratio arithmetic, then the whole import over a folder holding the two files (in a
// home folder of its own, since the import empties the current project's folder). Oracles besides
// the sanitizers: a time stretch is never negative and is 10000 for tempo 0; a PAD_INFO.BIN too
// short to hold every record is refused and changes nothing in the project record.
#include "model/files/folders.h"
#include "sample/jobs/legacy_project.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
uint32_t word (const uint8_t* p)
{
    return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3];
}

void check (bool ok, const char* what)
{
    if (! ok)
    {
        std::fprintf (stderr, "oracle failed: %s\n", what);
        std::abort();
    }
}

void writeFile (const std::string& path, const uint8_t* data, size_t size)
{
    if (FILE* f = std::fopen (path.c_str(), "wb"))
    {
        std::fwrite (data, 1, size, f);
        std::fclose (f);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const std::string root = []
    {
        char folder[] = "/tmp/legacy_fuzz_XXXXXX";
        const std::string made = ::mkdtemp (folder) != nullptr ? folder : "/tmp";
        ::setenv ("HOME", made.c_str(), 1);
        mirra::SetupLocalFolders();
        mirra::CurrentProjectNumber = 0;
        std::system (("mkdir -p '" + made + "/old/SMPL'").c_str());
        return made;
    }();

    for (size_t at = 0; at + 32 <= size; at += 32)
    {
        const uint8_t* r = data + at;
        mirra::LegacyPosition (word (r), r[22]);
        mirra::LegacyPosition (word (r + 4), r[22]);
        check (mirra::LegacyTimeStretch (word (r + 28), word (r + 24)) >= 0, "time stretch not negative");
        check (mirra::LegacyTimeStretch (word (r + 28), 0) == 10000, "tempo 0 stretches nothing");
    }
    const size_t padInfo = size < (size_t) mirra::kLegacyPadInfoBytes ? size : (size_t) mirra::kLegacyPadInfoBytes;
    writeFile (root + "/old/SMPL/PAD_INFO.BIN", data, padInfo);
    writeFile (root + "/old/SMPL/STPINFO.BIN", data + padInfo, size - padInfo);
    auto& record = mirra::SmplPrm();
    static mirra::PadRecord before[160];
    std::memcpy (before, record.padRecords, sizeof (before));
    const int result = mirra::ReadLegacyProjectSamples (root + "/old");
    record.stopTimer();
    if (size < (size_t) mirra::kLegacyPadInfoBytes)
    {
        check (result == mirra::kLegacyPadFileShort, "a short PAD_INFO.BIN is refused");
        check (std::memcmp (before, record.padRecords, sizeof (before)) == 0, "a refused import changes nothing");
    }
    return 0;
}
