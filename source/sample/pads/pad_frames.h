#pragma once

// A pad file's frames (big-endian 16-bit samples, 1 or 2 channels interleaved) as the float
// channels local playback plays: each output channel takes one channel of the file, divided by
// 32767 and times its gain, exactly as the scalar rule `(float) sample / 32767.0f * gain`
// computes it. Four frames at a time where the processor has SSE2 (the same IEEE operations, so
// the same bits), the rest one by one. Thread: any (no state).

#include <cstdint>

namespace mirra
{

// frames: count frames of `channels` (1 or 2) channels. leftFrom, rightFrom: the file channel
// (0 or 1; 0 for a mono file) each output takes. left or right may be nullptr (not written).
void ConvertPadFrames (const uint8_t* frames, int channels, int64_t count, int leftFrom, int rightFrom, float leftGain,
                       float rightGain, float* left, float* right) noexcept;

} // namespace mirra
