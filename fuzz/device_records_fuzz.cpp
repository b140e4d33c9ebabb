// Pad and project records as the device sends them. Oracles: applying a record is deterministic
// (twice gives the same state) and the sample name stays a terminated text.
#include "fuzz/fuzz_support.h"
#include "model/record/project_record.h"

#include <cstring>
#include <memory>

using namespace mirra;
using namespace mirra::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzHome();
    if (size < (size_t) CSmplPrm::kDevicePadRecordLongBytes + 1)
        return 0;
    const int pad = data[0] % 160;
    const uint8_t* record = data + 1;
    auto& prm = SmplPrm();
    prm.ResetProject();

    auto apply = [&]
    {
        prm.ApplyPadRecord (record, pad);
        if (size >= 1 + (size_t) CSmplPrm::kDevicePadRecordLongBytes + 112)
            prm.ApplyProjectRecord (record + CSmplPrm::kDevicePadRecordLongBytes, 0);
    };
    apply();
    auto first = std::make_unique<PadRecord> (prm.padRecords[pad]);
    char firstName[sizeof (prm.sampleNames[pad])];
    std::memcpy (firstName, prm.sampleNames[pad], sizeof (firstName));
    apply();
    FuzzCheck (std::memcmp (first.get(), &prm.padRecords[pad], sizeof (PadRecord)) == 0, "same record twice");
    FuzzCheck (std::memcmp (firstName, prm.sampleNames[pad], sizeof (firstName)) == 0, "same name twice");
    FuzzCheck (std::memchr (prm.sampleNames[pad], 0, sizeof (firstName)) != nullptr, "name terminated");
    return 0;
}
