// A readable project settings text file as any bytes, read into the project record offline.
// Oracles besides the sanitizers: a refused file changes nothing in the record; an accepted one
// keeps the project's name.
#include "model/files/readable_settings.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Built once per process and named with the process id, so that fuzzing processes run side by
    // side each write their own file.
    static const std::string path = "/tmp/readable_settings_fuzz_" + std::to_string (::getpid()) + ".txt";
    FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite (data, 1, size, f);
    std::fclose (f);

    auto& record = mirra::SmplPrm();
    record.stopTimer();
    record.ResetProject();
    // Static, so the copy of 160 pad records is not rebuilt on the stack on each run; the copy
    // assumes the record holds at least 160.
    static mirra::PadRecord before[160];
    std::memcpy (before, record.padRecords, sizeof (before));
    const mirra::ProjectWords projectBefore = record.projectWords;
    // A known 12-character name plus its terminator (13 bytes) gives the oracles a fixed name. The
    // copy below takes the whole field, so a change even after the terminator counts as a change.
    std::memcpy (record.projectName, "FUZZ PROJECT", 13);
    char nameBefore[sizeof (record.projectName)];
    std::memcpy (nameBefore, record.projectName, sizeof (nameBefore));

    const bool read = mirra::LoadProjectSettingsTxt (path);
    record.stopTimer();
    // A refused file must leave the pads, the project words and the name field exactly as they
    // were, byte for byte.
    if (! read)
    {
        if (std::memcmp (before, record.padRecords, sizeof (before)) != 0
            || std::memcmp (&projectBefore, &record.projectWords, sizeof (projectBefore)) != 0
            || std::memcmp (nameBefore, record.projectName, sizeof (nameBefore)) != 0)
        {
            std::fprintf (stderr, "oracle failed: a refused file changed the record\n");
            std::abort();
        }
        return 0;
    }
    // An accepted file may change pads and project words, but never any byte of the name field.
    if (std::memcmp (nameBefore, record.projectName, sizeof (nameBefore)) != 0)
    {
        std::fprintf (stderr, "oracle failed: an accepted file changed the project name\n");
        std::abort();
    }
    return 0;
}
