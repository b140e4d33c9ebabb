#include "support/device_sample_reader.h"

#include "support/tool_fixtures.h"

#include <cmath>
#include <cstring>

namespace testsupport
{
namespace
{
uint32_t be32 (const uint8_t* p)
{
    return uint32_t (p[0]) << 24 | uint32_t (p[1]) << 16 | uint32_t (p[2]) << 8 | p[3];
}
} // namespace

ReferenceDeviceSample readReferenceDeviceSample (const juce::File& file)
{
    ReferenceDeviceSample r;
    const auto b = readBytes (file);
    if (b.size() < 512 || std::memcmp (b.data(), "KXWV", 4) != 0)
        return r;
    r.length = be32 (&b[4]);
    r.channels = be32 (&b[12]);
    if (be32 (&b[8]) != 48000 || (r.channels != 1 && r.channels != 2) || be32 (&b[16]) != 16)
        return r;
    // The digest, by md5sum.
    TempFolder tmp ("md5");
    const auto fields = tmp / "fields.bin";
    if (! writeBytes (fields, std::vector<uint8_t> (b.begin() + 4, b.begin() + 20)))
        return r;
    const auto sum = toolOutput ("md5sum " + shellQuote (fields.getFullPathName())).substring (0, 32);
    juce::String stored;
    for (int i = 32; i < 48; ++i)
        stored << juce::String::toHexString (b[size_t (i)]).paddedLeft ('0', 2);
    if (sum != stored)
        return r;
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
    std::vector<int> s (b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t (uint16_t (b[2 * i] | b[2 * i + 1] << 8));
    return s;
}

SignalMatch compareSignals (const std::vector<int>& a, const std::vector<int>& b, int channels, int maxLag)
{
    SignalMatch best;
    const long framesA = long (a.size()) / channels, framesB = long (b.size()) / channels;
    double bestErr = -1;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        // a[i] against b[i + lag]
        const long from = std::max (0L, long (-lag)), to = std::min (framesA, framesB - lag);
        if (to - from < 1)
            continue;
        double err = 0, ref = 0;
        int maxDiff = 0;
        for (long i = from; i < to; ++i)
            for (int c = 0; c < channels; ++c)
            {
                const int x = a[size_t (i * channels + c)], y = b[size_t ((i + lag) * channels + c)];
                err += double (x - y) * (x - y);
                ref += double (x) * x;
                maxDiff = std::max (maxDiff, std::abs (x - y));
            }
        const double rel = ref > 0 ? std::sqrt (err / ref) : (err > 0 ? 1.0 : 0.0);
        if (bestErr < 0 || rel < bestErr)
        {
            bestErr = rel;
            best = { lag, rel, maxDiff, size_t (to - from) };
        }
    }
    return best;
}
} // namespace testsupport
