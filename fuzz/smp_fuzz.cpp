// Device sample files: the header parser, the pad probe and the cut-import repair's look at a file.
// Oracles: a header that parses is rebuilt from its fields to the same fields; a pad that probes
// usable plays a region of whole frames inside the data the file holds, and the path probe agrees;
// the repair calls a file unfinished exactly when its first 512 bytes are zero, and otherwise finds
// the parser's header and the probe's state.
#include "fuzz/fuzz_support.h"
#include "model/files/pad_sample_data.h"
#include "model/record/pad_sample_info.h"
#include "sample/format/device_sample_file.h"

#include <algorithm>
#include <cstdint>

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

    // The repair's look at the same file: unfinished exactly when its first 512 bytes (all of a
    // shorter file) are zero; a header it finds is the parser's, and its sample state the probe's.
    const StoredFile stored = InspectStoredFile (path);
    const size_t head = std::min<size_t> (size, (size_t) DeviceSampleHeader::kSize);
    const bool zeros = std::all_of (data, data + head, [] (uint8_t b) { return b == 0; });
    FuzzCheck (stored.kind == (zeros ? StoredFileKind::Unfinished : StoredFileKind::Written), "unfinished by zeros");
    FuzzCheck (stored.size == size, "the file's size");
    DeviceSampleHeader parsed;
    const bool parses = size >= (size_t) DeviceSampleHeader::kSize && ParseDeviceSampleHeader (data, parsed)
        && parsed.DataEnd() <= INT32_MAX;
    FuzzCheck (stored.hasHeader == (parses && ! zeros), "the header is the parser's");
    FuzzCheck (! stored.hasHeader || stored.state == ProbeSampleFile (path), "the state is the probe's");
    FuzzCheck (! stored.hasHeader
                   || (stored.usableDataEnd >= 512 && stored.usableDataEnd <= std::max<int64_t> (512, (int64_t) size)),
               "the usable data end lies in the file");
    return 0;
}
