#include "model/record/pad_sample_info.h"

namespace mirra
{

std::array<PadSampleInfo, kPadCount>& PadSampleInfoTable()
{
    static std::array<PadSampleInfo, kPadCount> table {};
    return table;
}

PadSampleInfo* PadSampleInfoEntry (int pad)
{
    if (pad < 0 || pad >= kPadCount)
        return nullptr;
    return &PadSampleInfoTable()[(std::size_t) pad];
}

} // namespace mirra
