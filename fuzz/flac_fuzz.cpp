// FLAC sources through the decode into the temporary WAV file. Oracle: a refusal leaves no file;
// an accepted file is a 16-bit WAV whose sizes agree with the file and which the WAV converter
// then takes whole.
#include "fuzz/converters_oracle.h"
#include "sample/jobs/import_pipeline.h"

#include <cstring>

using namespace mirra;
using namespace mirra::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string& home = FuzzHome();
    const std::string in = home + "/source.flac", temp = home + "/temp.wav";
    WriteFile (in, data, size);
    const int result = FlacDecodeToTempWav (juce::String (in), juce::File (temp), {});
    if (result != kImportOk)
    {
        FuzzCheck (! Exists (temp), "a refusal leaves no temporary file");
        return 0;
    }
    const Bytes wav = ReadFile (temp);
    FuzzCheck (wav.size() >= 44 && std::memcmp (wav.data(), "RIFF", 4) == 0, "a WAV file");
    const uint32_t dataBytes =
        (uint32_t) wav[40] | (uint32_t) wav[41] << 8 | (uint32_t) wav[42] << 16 | (uint32_t) wav[43] << 24;
    FuzzCheck (wav.size() == 44u + dataBytes, "data size agrees with the file");
    FuzzConverter (wav.data(), wav.size(), &WavToDeviceSample);
    return 0;
}
