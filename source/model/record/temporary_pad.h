#pragma once

#include <atomic>

namespace mirra
{

// The state behind pad index 160: the real pad (-1 none) and the mode (0, 1 or 2). Thread: any:
// the interface maps pads through it while it paints, the sample task's jobs reset it.
struct TemporaryPadState
{
    std::atomic<int> realPad { -1 };
    std::atomic<int> mode { 0 };

    void set (int pad, int newMode)
    {
        realPad = pad;
        mode = newMode;
    }
};
TemporaryPadState& TemporaryPad();

// Mapping of a pad index for reads: 160 -> the real pad when the mode is not 0; the real pad itself
// -> 160 in mode 2; anything else unchanged.
int TemporaryPadMap (int pad);
// Mapping for writes: false when the write is ignored (the real pad in mode 2); pad 160 becomes the
// real pad when the mode is not 0 (it stays 160 in mode 0, which no table holds).
bool TemporaryPadMapWrite (int& pad);

} // namespace mirra
