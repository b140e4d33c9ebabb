// PADCONF.BIN through the project record's loader, and through the reader of which pads it gives a
// sample (the device reload's repair reads the device's file so). Oracles: a load never changes the
// file; a refused load writes nothing; after one save of an accepted file, saving and loading again
// changes no record; the pads reader accepts exactly the files the loader accepts, reads the same
// from the file as from its bytes, and marks no pad of a file it refuses.
#include "fuzz/fuzz_support.h"
#include "model/files/project_file.h"
#include "model/record/project_record.h"
#include "sample/format/device_sample_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

using namespace mirra;
using namespace mirra::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzHome();
    // A sample on pad 0, so that its record is kept rather than reset.
    static const bool sampleMade = []
    {
        std::vector<uint8_t> sample (512 + 8000, 0);
        BuildDeviceSampleHeader (sample.data(), 2, 8000, true);
        return WriteFile (PadPath (0), sample.data(), sample.size());
    }();
    FuzzCheck (sampleMade, "pad sample written");
    PadInfoReset (0);
    PadInfoProbe (0);

    const std::string path = LocalPathFile (ProjectSettingsFilePath (0)).getFullPathName().toStdString();
    WriteFile (path, data, size);
    auto& record = SmplPrm();
    const bool loaded = record.LoadPadConf();
    const Bytes after = ReadFile (path);
    FuzzCheck (after.size() == size && (size == 0 || std::memcmp (after.data(), data, size) == 0),
               "the load never writes");
    std::array<bool, 160> fromBytes {}, fromFile {};
    const bool accepted = PadConfPadsWithSamples (std::vector<uint8_t> (data, data + size), fromBytes);
    FuzzCheck (accepted == loaded, "the pads reader accepts what the loader accepts");
    FuzzCheck (ReadPadConfPadsWithSamples (path, fromFile) == accepted && fromFile == fromBytes,
               "the file reads as its bytes");
    FuzzCheck (accepted || std::none_of (fromBytes.begin(), fromBytes.end(), [] (bool b) { return b; }),
               "a refused file marks no pad");
    std::array<int32_t, 160> endsFromBytes {}, endsFromFile {};
    FuzzCheck (PadConfDataEnds (std::vector<uint8_t> (data, data + size), endsFromBytes) == accepted,
               "the data ends reader accepts what the pads reader accepts");
    FuzzCheck (ReadPadConfDataEnds (path, endsFromFile) == accepted && endsFromFile == endsFromBytes,
               "the data ends read from the file as from its bytes");
    for (size_t pad = 0; pad < 160; ++pad)
        FuzzCheck ((endsFromBytes[pad] != 0) == fromBytes[pad], "a pad with a sample has a data end");
    if (! loaded)
        return 0;
    // The first save normalises what the loader kept as read (a changed sample's region, values
    // the setters clamp); from then on a save and a load change nothing.
    FuzzCheck (aPrmSaveV2 (record), "an accepted file saves");
    FuzzCheck (record.LoadPadConf(), "the saved file loads");
    auto saved = std::make_unique<PadRecord[]> (160);
    std::memcpy (saved.get(), record.padRecords, sizeof (record.padRecords));
    FuzzCheck (aPrmSaveV2 (record), "it saves again");
    FuzzCheck (record.LoadPadConf(), "and loads again");
    // The words the file stores (the rest of a record is written as zeros).
    for (int pad = 0; pad < 160; ++pad)
        FuzzCheck (std::memcmp (saved[pad].words, record.padRecords[pad].words, 26 * sizeof (int32_t)) == 0,
                   "records round trip");
    return 0;
}
