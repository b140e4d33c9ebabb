#pragma once

// Synthetic beat tracks for the tempo tests and the tempo benchmark: kick-like bursts (a decaying
// 60 Hz sine, low enough to pass the detector's onset filter) at a fixed tempo, at 48000 Hz.

#include <cmath>
#include <cstdint>
#include <vector>

namespace mirra
{

namespace fixtures
{
inline std::vector<float> KickTrack (double bpm, double seconds, double level = 0.8)
{
    const int rate = 48000;
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    const double period = rate * 60.0 / bpm;
    const int burst = rate / 5; // 200 ms
    for (double at = 0.0; at < (double) out.size(); at += period)
    {
        const size_t begin = (size_t) std::lround (at);
        for (int i = 0; i < burst && begin + (size_t) i < out.size(); ++i)
        {
            const double t = i / (double) rate;
            out[begin + (size_t) i] += (float) (level * std::sin (2.0 * M_PI * 60.0 * t) * std::exp (-t * 25.0));
        }
    }
    return out;
}

inline std::vector<int16_t> KickTrack16 (double bpm, double seconds, int channels)
{
    const std::vector<float> mono = KickTrack (bpm, seconds);
    std::vector<int16_t> out;
    out.reserve (mono.size() * (size_t) channels);
    for (float v : mono)
        for (int c = 0; c < channels; ++c)
            out.push_back ((int16_t) std::lround (v * 32767.0f));
    return out;
}
} // namespace fixtures

} // namespace mirra
