// The whole import of one file into a pad that holds a sample (the first input byte picks the
// file's kind). Oracles: a refused import leaves the old sample byte for byte, no backup and no
// temporary file; an accepted one leaves a usable pad whose region lies on whole frames inside
// the data.
#include "fuzz/fuzz_support.h"
#include "model/record/pad_sample_info.h"
#include "model/record/project_record.h"
#include "sample/format/device_sample_file.h"
#include "sample/jobs/import_pipeline.h"

using namespace mirra;
using namespace mirra::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string& home = FuzzHome();
    if (size < 1)
        return 0;
    constexpr int pad = 7;
    static const char* const extensions[] = { ".wav", ".aif", ".mp3", ".flac", ".SMP" };
    const std::string source = home + "/source" + extensions[data[0] % 5];

    // The old sample, in place before every input.
    std::vector<uint8_t> old (512 + 8000);
    for (size_t i = 512; i < old.size(); ++i)
        old[i] = (uint8_t) (i * 7);
    BuildDeviceSampleHeader (old.data(), 2, 8000, true);
    WriteFile (PadPath (pad), old.data(), old.size());
    PadInfoReset (pad);

    WriteFile (source, data + 1, size - 1);
    const int result = ImportFileToPad (juce::String (source), pad, {});
    const std::string backup = PadSampleBackupPath (PadPath (pad));
    FuzzCheck (! Exists (backup), "no backup left");
    FuzzCheck (! Exists (LocalPathFile (LocalRoot() + "/temp.wav").getFullPathName().toStdString()),
               "no temporary file left");
    if (result < 0)
    {
        FuzzCheck (ReadFile (PadPath (pad)) == old, "a refused import keeps the old sample");
    }
    else
    {
        FuzzCheck (result == 0, "success is 0");
        const auto* info = PadSampleInfoEntry (pad);
        FuzzCheck (PadInfoIsUsable (pad), "the new sample is usable");
        const auto& record = SmplPrm().padRecords[pad];
        FuzzCheck (record[PW_End] <= info->dataEnd && (record[PW_End] - 512) % (2 * info->channels) == 0,
                   "end on whole frames");
    }
    ::unlink (source.c_str());
    return 0;
}
