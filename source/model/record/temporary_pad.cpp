/*
 * Maps pad indexes through the temporary pad state, reading its mode and real pad once per call,
 * for reads (TemporaryPadMap) and for writes (TemporaryPadMapWrite).
 */
#include "model/record/temporary_pad.h"

namespace mirra
{

namespace
{
constexpr int kTemporaryPadIndex = 160; // the pad index the temporary pad stands behind
} // namespace

int TemporaryPadMap (int pad)
{
    const int mode = TemporaryPad().mode.load();
    const int realPad = TemporaryPad().realPad.load();
    if (pad == kTemporaryPadIndex)
        return mode != 0 ? realPad : pad;
    // Example: with mode 2 and real pad 5, a read of 160 gives 5 and a read of 5 gives 160.
    if (mode == 2 && pad == realPad)
        return kTemporaryPadIndex;
    return pad;
}

bool TemporaryPadMapWrite (int& pad)
{
    const int mode = TemporaryPad().mode.load();
    const int realPad = TemporaryPad().realPad.load();
    if (pad == kTemporaryPadIndex)
    {
        if (mode != 0)
            pad = realPad;
        return true;
    }
    return ! (mode == 2 && pad == realPad);
}

} // namespace mirra
