#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace mirra
{

// The marker operations on the current pad's table (chop points in frames, ascending, -1 empty, a
// non-empty list starts at 0, neighbours at least 1000 frames apart) and the temporary pad that
// stands behind pad index 160. The marker operations act on current bank x 16 + current pad; the
// current pad 16 (the temporary pad) goes through the temporary-pad mapping, so while that state is
// reset it names no table: it reads -1 and writes nothing. In device mode every marker write is a device command (parameter 141 + n) and the local
// table changes only when the device reports the value back.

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
void TemporaryPadReset();

// Mapping of a pad index for reads: 160 -> the real pad when the mode is not 0; the real pad itself
// -> 160 in mode 2; anything else unchanged.
int TemporaryPadMap (int pad);
// Mapping for writes: false when the write is ignored (the real pad in mode 2); pad 160 becomes the
// real pad when the mode is not 0 (it stays 160 in mode 0, which no table holds).
bool TemporaryPadMapWrite (int& pad);

int32_t PadSlotGet (int n);
void PadSlotSet (int n, int32_t value);
void PadSlotSetAt (int bank, int pad, int n, int32_t value);
void PadSlotsReset (int pad);
void PadSlotsClearCurrent();
int PadSlotsCount();
// Returns the new marker's position, 0 (marker 0 set or already there), -1 (full, or before the
// previous marker) or -2 (closer than 1000 frames to a neighbour).
int PadSlotInsert (int32_t frame);
// Removes marker n and closes the gap (word 15 becomes -1); n outside 0..15 rewrites the list
// unchanged. Returns 1.
int PadSlotRemove (int n);

bool PadResolveIndex (int pad);
bool PadStatusInBank (int position);
int32_t PrmGetParamMapped (int id, int pad);
int32_t PrmGetParamInBank (int id, int position);
juce::String PadNameOrEmpty (int pad);

} // namespace mirra
