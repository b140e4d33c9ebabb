#pragma once

#include <cstdint>

namespace mirra
{

// The pitch a pad's time stretch stands for, shown as the sample editor's two derived knobs
// (accessor ids 165 semitones, 166 cents). The accessor keeps the values it last showed; the
// project record reports each time-stretch change here and never reads the accessor itself.

// Thread: any (pure functions).
int32_t PrmRatioToSemitones (int32_t ratio);
int32_t PrmRatioToCents (int32_t ratio);

// Raises notification 10 with 166, then with 165, for each derived value that the accessor's
// cache no longer matches for a time stretch of `ratio` (per cent x 100). Defined with the
// accessor. Thread: any writer of the record (under the record lock).
void DerivedPitchCompare (int32_t ratio);

} // namespace mirra
