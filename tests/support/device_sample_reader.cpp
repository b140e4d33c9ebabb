/*
 * Reads device sample files and raw 16-bit files into interleaved integer samples, and scores how
 * closely two such signals agree. readReferenceDeviceSample checks the header fields, then the
 * digest (computed by the md5sum tool in a scratch folder), then the length against the file size,
 * returning an invalid record at the first mismatch. compareSignals tries whole-frame lags through
 * matchAt, then eighths of a frame around the best, with matchAt reading b between frames through
 * sampleAt.
 */
#include "support/device_sample_reader.h"

#include "support/tool_fixtures.h"

#include <cmath>
#include <cstring>

namespace mirra
{

namespace testsupport
{
namespace
{
uint32_t be32 (const uint8_t* p)
{
    // Big-endian: bytes 00 00 01 F8 give 504.
    return uint32_t (p[0]) << 24 | uint32_t (p[1]) << 16 | uint32_t (p[2]) << 8 | p[3];
}
} // namespace

ReferenceDeviceSample readReferenceDeviceSample (const juce::File& file)
{
    ReferenceDeviceSample r;
    const auto b = readBytes (file);
    // A file shorter than the 512-byte header or without the tag gives valid == false; later
    // failures also return r with whatever fields were already read.
    if (b.size() < 512 || std::memcmp (b.data(), "KXWV", 4) != 0)
        return r;
    r.length = be32 (&b[4]);
    r.channels = be32 (&b[12]);
    if (be32 (&b[8]) != 48000 || (r.channels != 1 && r.channels != 2) || be32 (&b[16]) != 16)
        return r;
    // The digest, by md5sum.
    ScratchDir tmp ("md5");
    const auto fields = tmp / "fields.bin";
    if (! writeBytes (fields, std::vector<uint8_t> (b.begin() + 4, b.begin() + 20)))
        return r;
    // md5sum prints the digest as 32 lowercase hex characters, which are matched against the 16
    // stored bytes rendered the same way.
    const auto sum = toolOutput ("md5sum " + shellQuote (fields.getFullPathName())).substring (0, 32);
    juce::String stored;
    for (int i = 32; i < 48; ++i)
        stored << juce::String::toHexString (b[size_t (i)]).paddedLeft ('0', 2);
    if (sum != stored)
        return r;
    // The length field counts everything after its own 8 bytes: a 612-byte file needs length 604,
    // giving 100 data bytes and 50 samples; with an odd byte count the last byte is dropped.
    if (r.length < 504 || size_t (r.length) + 8 != b.size())
        return r;
    r.dataBytes = r.length - 504;
    r.samples.resize (r.dataBytes / 2);
    for (size_t i = 0; i < r.samples.size(); ++i)
        r.samples[i] = int16_t (uint16_t (b[512 + 2 * i] << 8 | b[513 + 2 * i]));
    r.valid = true;
    return r;
}

std::vector<int> readRawS16LE (const juce::File& file)
{
    const auto b = readBytes (file);
    // An odd trailing byte is ignored.
    std::vector<int> s (b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t (uint16_t (b[2 * i] | b[2 * i + 1] << 8));
    return s;
}

namespace
{
// b at frame position t (fractional) of channel c, by Catmull-Rom interpolation; 0 outside.
double sampleAt (const std::vector<int>& b, long frames, int channels, int c, double t)
{
    const long i = long (std::floor (t));
    const double f = t - double (i);
    auto at = [&] (long k) { return k < 0 || k >= frames ? 0.0 : double (b[size_t (k * channels + c)]); };
    const double p0 = at (i - 1), p1 = at (i), p2 = at (i + 1), p3 = at (i + 2);
    return 0.5
        * (2 * p1 + (-p0 + p2) * f + (2 * p0 - 5 * p1 + 4 * p2 - p3) * f * f
           + (-p0 + 3 * p1 - 3 * p2 + p3) * f * f * f);
}

SignalMatch matchAt (const std::vector<int>& a, const std::vector<int>& b, int channels, double lag)
{
    const long framesA = long (a.size()) / channels, framesB = long (b.size()) / channels;
    // Only frames whose four interpolation taps around i + lag fall inside b are compared: with
    // 100 frames in each signal and lag -1.5, from = 4 and to = 98.
    const long from = std::max (2L, long (std::ceil (-lag)) + 2),
               to = std::min (framesA, long (std::floor (double (framesB) - lag)) - 3);
    SignalMatch m;
    m.lag = int (std::lround (lag));
    m.fractionalLag = lag;
    if (to - from < 1)
        return m;
    double err = 0, ref = 0;
    for (long i = from; i < to; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const double x = a[size_t (i * channels + c)];
            const double y = sampleAt (b, framesB, channels, c, double (i) + lag);
            err += (x - y) * (x - y);
            ref += x * x;
            m.maxAbsDiff = std::max (m.maxAbsDiff, int (std::lround (std::abs (x - y))));
        }
    // When a is silent, the score is 1 if b differs anywhere and 0 otherwise.
    m.relativeRms = ref > 0 ? std::sqrt (err / ref) : (err > 0 ? 1.0 : 0.0);
    m.overlapFrames = size_t (to - from);
    return m;
}
} // namespace

SignalMatch compareSignals (const std::vector<int>& a, const std::vector<int>& b, int channels, int maxLag)
{
    // Whole frames first, then eighths of a frame around the best one: two resamplers with
    // different filters may place their output half a frame apart.
    SignalMatch best;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        const auto m = matchAt (a, b, channels, lag);
        // If no lag overlaps, best keeps its defaults (no overlap, relativeRms 1, fractionalLag
        // 0), and the refinement then centres on 0.
        if (m.overlapFrames > 0 && (best.overlapFrames == 0 || m.relativeRms < best.relativeRms))
            best = m;
    }
    const double centre = best.fractionalLag;
    for (int k = -8; k <= 8; ++k)
    {
        const auto m = matchAt (a, b, channels, centre + k / 8.0);
        // Only a strictly lower score replaces best, so on a tie the whole-frame lag is kept.
        if (m.overlapFrames > 0 && m.relativeRms < best.relativeRms)
            best = m;
    }
    return best;
}

} // namespace testsupport

} // namespace mirra
