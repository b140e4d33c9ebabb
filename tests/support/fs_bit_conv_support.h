#pragma once

// Helpers shared by the rate converter tests: a collecting sink, signal makers and the
// measurement of a tone in the output.

#include "sample/convert/fs_bit_conv.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace mirra
{

namespace fsconv
{
// Collects every output frame as host-order samples (left, right, left, ...).
struct Collect : CFsBitConv
{
    std::vector<int16_t> out;
    int64_t stopAfter = -1; // frames to accept before the sink refuses

    bool Write (const uint8_t* frame, uint8_t channels) override
    {
        if (stopAfter >= 0 && (int64_t) (out.size() / channels) >= stopAfter)
            return false;
        for (int c = 0; c < channels; ++c)
            out.push_back ((int16_t) (uint16_t) ((frame[2 * c] << 8) | frame[2 * c + 1]));
        return true;
    }
};

inline std::unique_ptr<Collect> MakeConverter (int channels, int bits, uint32_t rate)
{
    auto c = std::make_unique<Collect>();
    c->Init (channels, bits, rate);
    return c;
}

// Encodes host samples (16-bit range, one per channel per frame) into the converter's input
// layout at the given width: big-endian (or little-endian), 8-bit unsigned. Wider samples get
// extra low bytes.
inline std::vector<uint8_t> Encode (const std::vector<int32_t>& samples, int bits, bool littleEndian = false)
{
    std::vector<uint8_t> bytes;
    bytes.reserve (samples.size() * (size_t) (bits / 8));
    for (int32_t s : samples)
    {
        if (bits == 8)
        {
            bytes.push_back ((uint8_t) ((s >> 8) + 128));
            continue;
        }
        bytes.push_back ((uint8_t) ((uint32_t) s >> 8));
        bytes.push_back ((uint8_t) s);
        for (int extra = 2; extra < bits / 8; ++extra)
            bytes.push_back ((uint8_t) (0x5A + extra)); // low bytes that must not matter
        if (littleEndian)
            std::reverse (bytes.end() - bits / 8, bytes.end());
    }
    return bytes;
}

// A sine of `freq` Hz at `amplitude` (fraction of full scale) on every channel.
inline std::vector<int32_t> Tone (double freq, double rate, int frames, int channels, double amplitude)
{
    std::vector<int32_t> s;
    s.reserve ((size_t) frames * (size_t) channels);
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < frames; ++i)
    {
        const int32_t v = (int32_t) std::lround (amplitude * 32767.0 * std::sin (2.0 * pi * freq * i / rate));
        for (int c = 0; c < channels; ++c)
            s.push_back (v);
    }
    return s;
}

inline std::vector<int32_t> Noise (int frames, int channels, uint32_t seed)
{
    std::vector<int32_t> s;
    s.reserve ((size_t) frames * (size_t) channels);
    for (int i = 0; i < frames * channels; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        s.push_back ((int32_t) (int16_t) (seed >> 16));
    }
    return s;
}

// Least-squares fit of a sine of known frequency (plus offset) to one channel of the output,
// over frames [from, from + count). Returns the fitted amplitude and the rms of what is left.
struct ToneFit
{
    double amplitude = 0.0;
    double residualRms = 0.0;
};

inline ToneFit FitTone (const std::vector<int16_t>& out, int channels, int channel, double freq, double rate,
                        size_t from, size_t count)
{
    const double pi = 3.14159265358979323846;
    // Normal equations for a*cos + b*sin + c.
    double m[3][3] = {}, v[3] = {};
    for (size_t i = from; i < from + count; ++i)
    {
        const double t = 2.0 * pi * freq * (double) i / rate;
        const double basis[3] = { std::cos (t), std::sin (t), 1.0 };
        const double y = out[i * (size_t) channels + (size_t) channel];
        for (int r = 0; r < 3; ++r)
        {
            v[r] += basis[r] * y;
            for (int c = 0; c < 3; ++c)
                m[r][c] += basis[r] * basis[c];
        }
    }
    // Solve the 3x3 system by Gaussian elimination.
    for (int col = 0; col < 3; ++col)
        for (int r = col + 1; r < 3; ++r)
        {
            const double f = m[r][col] / m[col][col];
            for (int c = col; c < 3; ++c)
                m[r][c] -= f * m[col][c];
            v[r] -= f * v[col];
        }
    double x[3];
    for (int r = 2; r >= 0; --r)
    {
        double s = v[r];
        for (int c = r + 1; c < 3; ++c)
            s -= m[r][c] * x[c];
        x[r] = s / m[r][r];
    }

    double residual = 0.0;
    for (size_t i = from; i < from + count; ++i)
    {
        const double t = 2.0 * pi * freq * (double) i / rate;
        const double fit = x[0] * std::cos (t) + x[1] * std::sin (t) + x[2];
        const double e = out[i * (size_t) channels + (size_t) channel] - fit;
        residual += e * e;
    }
    return { std::hypot (x[0], x[1]), std::sqrt (residual / (double) count) };
}

// Frequency from the positive-going zero crossings (linearly interpolated) of one channel.
inline double MeasureFrequency (const std::vector<int16_t>& out, int channels, int channel, double rate, size_t from)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < out.size() / (size_t) channels; ++i)
    {
        const double a = out[(i - 1) * (size_t) channels + (size_t) channel];
        const double b = out[i * (size_t) channels + (size_t) channel];
        if (a < 0.0 && b >= 0.0)
        {
            const double t = (double) (i - 1) + a / (a - b);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}
} // namespace fsconv

} // namespace mirra
