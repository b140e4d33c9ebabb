// MP3 sources through the conversion manager (header parse, libmad decode, rate conversion).
#include "fuzz/converters_oracle.h"
#include "sample/convert/wave_conv_mgr.h"

#include <unistd.h>

using namespace mirra;
using namespace mirra::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string& home = FuzzHome();
    const std::string in = home + "/source.mp3", out = home + "/target.SMP";
    WriteFile (in, data, size);
    // The conversion opens an existing target without truncating it; the pipeline never leaves
    // one there (the old pad file has moved to its backup), so neither does this target.
    ::unlink (out.c_str());
    const int result = WaveConvertMgr::getInstance().DoMp3Convert (out, in, 0, {});
    FuzzCheck (result > 0 || result == 0 || result == -120 || result == -128, "a known result");
    CheckConvertedSample (out, result);
    return 0;
}
