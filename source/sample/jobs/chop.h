#pragma once

// Auto-assign chop: up to 16 chop points (frames from the first frame of the sample data) in a
// pad's sample, by equal time division, by level (onsets from peak and energy rises in blocks of
// 3840 frames) or by transients (sharp peak rises against the previous 2400-frame window).

#include <cstdint>
#include <string>

namespace mirra
{

struct ChopRequest
{
    int32_t bank = 0;
    int32_t pad = 0;    // 0..15
    int32_t method = 0; // 0 Time Division, 1 Level, 2 Transient
    int32_t level = 0;  // 0..9: "1" (least sensitive) to "10"
    int32_t spare = 0;
    int32_t slices = 2;   // 2..16
    int32_t strength = 0; // 0 Hard, 1 Mid, 2 Soft
    int32_t points[16] {};
    // Set when the caller reached the pad through the temporary pad and resolved it itself: the
    // pad's own information gives the counts then. Otherwise they come through the temporary-pad
    // mapping, under which the real pad reads as empty in mode 2.
    bool resolvedTemporaryPad = false;
    // The samples folder the pad's file is read from: the chop's own session's (JobSession).
    std::string samplesFolder;
};

class CSmplBuffBpm;
// The chop's buffered reader (one of the program's objects).
CSmplBuffBpm& ChopReader();

extern const int32_t ChopLevelPeakRatio[10];
extern const int32_t ChopLevelSumRatio[10];
extern const int32_t ChopLevelMinPeak[10];

// Fills the request's points by its method (-1 for an empty point slot, in the order found);
// another method leaves them as they are. Always 0.
int PadSampleChop (ChopRequest& request);
int ChopByLevel (ChopRequest& request);
int ChopByTransient (ChopRequest& request);

} // namespace mirra
