#pragma once

#include "model/record/temporary_pad.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace mirra
{

// The marker operations on the current pad's table (chop points in frames, ascending, -1 empty, a
// non-empty list starts at 0, neighbours at least 1000 frames apart) and the temporary pad that
// stands behind pad index 160. The marker operations act on current bank x 16 + current pad; the
// current pad 16 (the temporary pad) goes through the temporary-pad mapping, so while that state is
// reset it names no table: it reads -1 and writes nothing. In device mode every marker write is a
// device command (parameter 141 + n) and the local table changes only when the device reports the
// value back.
//
// Thread: any. The tables and pad records are read and written under the record lock: a read
// takes the current pad and its words in one hold (PadSlotInsert and PadSlotRemove read all 16
// markers so), a local write takes it for the word, and a device command is sent without it.

// Resets the temporary pad's state (temporary_pad.h); local playback then reads every pad again.
void TemporaryPadReset();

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
