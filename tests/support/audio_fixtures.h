#pragma once

#include "support/unique_temp_folder.h"

// Fixtures of the sample tests, all made in the test: a scratch folder, WAV/AIFF/device sample
// files built byte by byte (so malformed variants are easy), and a runner for the independent
// command-line readers (sox, soxi, python3).

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mirra
{

namespace fixtures
{
using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it. HOME is
// pointed at it, so nothing a test does can reach the real home folder.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        folder = testsupport::makeUniqueTempFolder ("mirra-samples-test");
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    std::string path (const std::string& name) const
    {
        return folder.getChildFile (name).getFullPathName().toStdString();
    }
    const juce::File& dir() const { return folder; }

private:
    juce::File folder;
};

inline Bytes ReadBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return Bytes (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

inline void WriteBytes (const std::string& path, const Bytes& bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
}

inline void PutLe (Bytes& b, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back ((uint8_t) (v >> (8 * i)));
}

inline void PutBe (Bytes& b, uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back ((uint8_t) (v >> (8 * i)));
}

inline uint32_t GetBe32 (const uint8_t* p)
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | p[3];
}

// One chunk of a RIFF or FORM file. `size` overrides the stored size; `pad` adds the pad byte
// behind an odd body.
struct Chunk
{
    std::string id;
    Bytes body;
    int64_t size = -1;
    bool pad = true;
};

// "RIFF" size "WAVE" (little-endian sizes) or "FORM" size "AIFF"/"AIFC" (big-endian sizes).
inline Bytes Container (const char* outer, const char* form, const std::vector<Chunk>& chunks, bool bigEndian,
                        int64_t containerSize = -1)
{
    Bytes b (outer, outer + 4);
    PutLe (b, 0, 4);
    b.insert (b.end(), form, form + 4);
    for (const auto& c : chunks)
    {
        b.insert (b.end(), c.id.begin(), c.id.end());
        const uint32_t size = c.size >= 0 ? (uint32_t) c.size : (uint32_t) c.body.size();
        bigEndian ? PutBe (b, size, 4) : PutLe (b, size, 4);
        b.insert (b.end(), c.body.begin(), c.body.end());
        if (c.pad && (c.body.size() & 1))
            b.push_back (0);
    }
    const uint32_t size = containerSize >= 0 ? (uint32_t) containerSize : (uint32_t) (b.size() - 8);
    for (int i = 0; i < 4; ++i)
        b[4 + (size_t) i] = (uint8_t) (bigEndian ? size >> (8 * (3 - i)) : size >> (8 * i));
    return b;
}

// Full-precision samples of `bits` bits: a sine of `freq` at `amplitude` of full scale, the same
// on every channel unless `channels` is 2 and `rightSilent` is set.
inline std::vector<int32_t> ToneSamples (int bits, double freq, uint32_t rate, int frames, int channels,
                                         double amplitude, bool rightSilent = false)
{
    const double full = std::ldexp (1.0, bits - 1) - 1.0;
    std::vector<int32_t> s;
    for (int i = 0; i < frames; ++i)
    {
        const double v = amplitude * full * std::sin (2.0 * 3.14159265358979323846 * freq * i / rate);
        for (int c = 0; c < channels; ++c)
            s.push_back (c == 1 && rightSilent ? 0 : (int32_t) std::lround (v));
    }
    return s;
}

// PCM bytes as WAV stores them (little-endian, 8-bit unsigned) or AIFF (big-endian, 8-bit signed).
inline Bytes EncodePcm (const std::vector<int32_t>& samples, int bits, bool aiff)
{
    Bytes b;
    for (int32_t v : samples)
    {
        if (bits == 8)
            b.push_back (aiff ? (uint8_t) (int8_t) v : (uint8_t) (v + 128));
        else
            aiff ? PutBe (b, (uint32_t) v, bits / 8) : PutLe (b, (uint32_t) v, bits / 8);
    }
    return b;
}

inline Bytes FmtBody (uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    Bytes b;
    PutLe (b, tag, 2);
    PutLe (b, channels, 2);
    PutLe (b, rate, 4);
    PutLe (b, rate * channels * (bits / 8u), 4);
    PutLe (b, (uint32_t) (channels * (bits / 8)), 2);
    PutLe (b, bits, 2);
    return b;
}

inline Bytes Wav (uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data, uint16_t tag = 1)
{
    return Container ("RIFF", "WAVE", { { "fmt ", FmtBody (tag, channels, rate, bits) }, { "data", data } }, false);
}

// The 80-bit extended form of an integer rate.
inline Bytes Extended80 (uint32_t rate)
{
    Bytes b;
    int exponent = 16383 + 31;
    uint64_t mantissa = rate;
    while (mantissa != 0 && ! (mantissa & 0x80000000u))
    {
        mantissa <<= 1;
        --exponent;
    }
    PutBe (b, rate == 0 ? 0 : (uint32_t) exponent, 2);
    PutBe (b, (uint32_t) mantissa, 4);
    PutBe (b, 0, 4);
    return b;
}

inline Bytes CommBody (uint16_t channels, uint32_t frames, uint16_t bits, uint32_t rate)
{
    Bytes b;
    PutBe (b, channels, 2);
    PutBe (b, frames, 4);
    PutBe (b, bits, 2);
    const Bytes ext = Extended80 (rate);
    b.insert (b.end(), ext.begin(), ext.end());
    return b;
}

inline Bytes SsndBody (const Bytes& data, uint32_t offset = 0)
{
    Bytes b;
    PutBe (b, offset, 4);
    PutBe (b, 0, 4);
    b.insert (b.end(), offset, 0xEE);
    b.insert (b.end(), data.begin(), data.end());
    return b;
}

inline Bytes Aiff (uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data)
{
    const uint32_t frames = (uint32_t) (data.size() / (size_t) (channels * (bits / 8)));
    return Container ("FORM", "AIFF",
                      { { "COMM", CommBody (channels, frames, bits, rate) }, { "SSND", SsndBody (data) } }, true);
}

// Runs a shell command; its standard output, and its exit status in `status`.
inline std::string RunCommand (const std::string& command, int* status = nullptr)
{
    std::string out;
    if (FILE* p = popen (command.c_str(), "r"))
    {
        char buf[4096];
        size_t n;
        while ((n = fread (buf, 1, sizeof (buf), p)) > 0)
            out.append (buf, n);
        const int rc = pclose (p);
        if (status != nullptr)
            *status = rc;
    }
    return out;
}

// The samples of a device sample file's data (host order), from byte 512 on.
inline std::vector<int16_t> DeviceSampleData (const Bytes& file)
{
    std::vector<int16_t> s;
    for (size_t i = 512; i + 1 < file.size(); i += 2)
        s.push_back ((int16_t) (uint16_t) ((file[i] << 8) | file[i + 1]));
    return s;
}
} // namespace fixtures

} // namespace mirra
