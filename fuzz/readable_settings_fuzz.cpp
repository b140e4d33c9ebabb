// A readable project settings text file as any bytes, read into the project record offline.
#include "model/files/readable_settings.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/readable_settings_fuzz_" + std::to_string (::getpid()) + ".txt";
    FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite (data, 1, size, f);
    std::fclose (f);

    auto& record = mirra::SmplPrm();
    record.stopTimer();
    record.ResetProject();
    mirra::LoadProjectSettingsTxt (path);
    record.stopTimer();
    return 0;
}
