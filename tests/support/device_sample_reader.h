#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace mirra
{

namespace testsupport
{
// A device sample file read straight from its layout (independent of the program's reader):
// "KXWV", length = data bytes + 504, rate 48000, channels 1 or 2, 16 bits (all big-endian 32-bit),
// MD5 of bytes 4..19 at 32..47, big-endian 16-bit samples from offset 512.
struct ReferenceDeviceSample
{
    bool valid = false;
    uint32_t length = 0;
    uint32_t channels = 0;
    uint32_t dataBytes = 0;
    std::vector<int> samples; // interleaved
};
ReferenceDeviceSample readReferenceDeviceSample (const juce::File& file);

// Interleaved samples of a raw signed 16-bit little-endian file (sox -t raw, mpg123 -s).
std::vector<int> readRawS16LE (const juce::File& file);

// Compares two interleaved signals of the same channel count: the lag (in frames, within
// +-maxLag, refined to eighths of a frame) that best aligns b to a, and the RMS difference
// relative to a's RMS over the overlap.
struct SignalMatch
{
    int lag = 0;
    double fractionalLag = 0;
    double relativeRms = 1.0;
    int maxAbsDiff = 0;
    size_t overlapFrames = 0;
};
SignalMatch compareSignals (const std::vector<int>& a, const std::vector<int>& b, int channels, int maxLag);
} // namespace testsupport

} // namespace mirra
