#pragma once

// A local project for the pad sample readers and the sample jobs: the pad data fixture's scratch
// project 0, plus pads given device sample files built from chosen 16-bit samples, probed and set
// up as a fresh import would leave them.

#include "support/pad_data_fixture.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <vector>

namespace mirra
{

namespace fixtures
{
// Device sample file bytes for interleaved 16-bit samples.
inline Bytes SampleFileOf (int channels, const std::vector<int16_t>& samples)
{
    Bytes file (512, 0);
    BuildDeviceSampleHeader (file.data(), channels, (uint32_t) (samples.size() * 2), true);
    for (int16_t s : samples)
        PutBe (file, (uint16_t) s, 2);
    return file;
}

// The interleaved samples behind the header of a device sample file on disk.
inline std::vector<int16_t> SamplesOfFile (const std::string& path)
{
    const Bytes b = ReadBytes (path);
    std::vector<int16_t> out;
    for (size_t i = 512; i + 1 < b.size(); i += 2)
        out.push_back ((int16_t) (uint16_t) ((b[i] << 8) | b[i + 1]));
    return out;
}

// Writes (through `write`) a stereo pad file of `frames` frames whose samples differ per pad and
// channel, probes it and gives the pad a fresh record over all of its data.
inline void GiveDistinctStereoPad (int pad, int frames, const std::function<void (int, const Bytes&)>& write)
{
    std::vector<int16_t> samples;
    samples.reserve ((size_t) frames * 2);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            samples.push_back ((int16_t) ((f * (5 + pad) + c * 700 + pad * 911) % 24000 - 12000));
    write (pad, SampleFileOf (2, samples));
    PadInfoReset (pad);
    ASSERT_TRUE (PadInfoProbe (pad)) << pad;
    const PadSampleInfo& info = *PadSampleInfoEntry (pad);
    SmplPrm().InitPad (pad, info.dataStart, info.dataEnd);
}

// Overwrites bytes of a file in place (the file keeps its length).
inline void PatchBytes (const std::string& path, size_t offset, const Bytes& bytes)
{
    std::fstream f (path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp ((std::streamoff) offset);
    f.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
}

class PadEditTest : public PadDataTest
{
protected:
    // Writes the pad's file, probes it and gives the pad a fresh record over all of its data.
    void GivePad (int pad, int channels, const std::vector<int16_t>& samples)
    {
        WriteSample (pad, SampleFileOf (channels, samples));
        PadInfoReset (pad);
        ASSERT_TRUE (PadInfoProbe (pad)) << "pad " << pad;
        const PadSampleInfo& info = *PadSampleInfoEntry (pad);
        SmplPrm().InitPad (pad, info.dataStart, info.dataEnd);
    }

    // `frames` frames per channel of a ramp that differs per channel and pad.
    static std::vector<int16_t> Ramp (int channels, int frames, int step = 7, int offset = 0)
    {
        std::vector<int16_t> s;
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                s.push_back ((int16_t) ((f * step + offset + c * 1000) % 30000 - 15000));
        return s;
    }
};
} // namespace fixtures

} // namespace mirra
