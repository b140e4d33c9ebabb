#include "model/record/pad_sample_info.h"

namespace mirra
{

PadSampleInfo* PadSampleInfoEntry (int pad)
{
    if (pad < 0 || pad >= kPadCount)
        return nullptr;
    return &PadSampleInfoTable()[(std::size_t) pad];
}

} // namespace mirra
