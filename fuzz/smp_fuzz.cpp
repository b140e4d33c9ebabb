// Device sample files: the header parser and the pad probe. Oracles: a header that parses is
// rebuilt from its fields to the same fields; a pad that probes usable plays a region of whole
// frames inside the data the file holds, and the path probe agrees.
#include "fuzz/fuzz_support.h"
#include "model/record/pad_sample_info.h"
#include "sample/format/device_sample_file.h"

using namespace mirra;
using namespace mirra::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzHome();
    if (size >= (size_t) DeviceSampleHeader::kSize)
    {
        DeviceSampleHeader header;
        if (ParseDeviceSampleHeader (data, header))
        {
            uint8_t rebuilt[DeviceSampleHeader::kSize];
            BuildDeviceSampleHeader (rebuilt, (int) header.channels, header.DataBytes(), false);
            DeviceSampleHeader again;
            FuzzCheck (ParseDeviceSampleHeader (rebuilt, again), "rebuilt header parses");
            FuzzCheck (again.length == header.length && again.channels == header.channels, "header round trip");
        }
    }

    const std::string path = PadPath (0);
    WriteFile (path, data, size);
    PadInfoReset (0);
    PadFilesCloseAll (0);
    const bool usable = PadInfoProbe (0);
    const PadSampleInfo* info = PadSampleInfoEntry (0);
    if (usable)
    {
        const int64_t frame = 2 * (int64_t) info->channels;
        FuzzCheck (info->start >= 512 && info->start < info->end && info->end <= info->dataEnd,
                   "region inside the data");
        FuzzCheck ((int64_t) info->dataEnd <= (int64_t) size, "data inside the file");
        FuzzCheck ((info->end - info->start) % frame == 0, "whole frames");
        FuzzCheck (info->end - info->start >= 1000 * frame, "at least 1000 frames");
        FuzzCheck (ProbeSampleFile (path) != SampleFileState::Unusable, "path probe agrees");
    }
    else
    {
        FuzzCheck (! PadInfoIsUsable (0), "refused probe leaves no region");
    }
    PadInfoReset (0);
    return 0;
}
