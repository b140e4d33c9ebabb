#pragma once

// The oracle of the converters: an accepted source gives a device sample file whose header
// reads back with the data count the converter reported, and which holds exactly that data.

#include "fuzz/fuzz_support.h"
#include "sample/convert/import_converters.h"
#include "sample/format/device_sample_file.h"

namespace mirra::fuzz
{
inline void CheckConvertedSample (const std::string& path, int result)
{
    if (result <= 0)
        return;
    const FileHandle h = FileOpen (path, kFileOpenRead);
    FuzzCheck (h >= 0, "converted file opens");
    DeviceSampleHeader header;
    FileStatRecord stat;
    const bool read = ReadDeviceSampleHeader (h, header) && FileStatHandle (h, stat) == 0;
    FileClose (h);
    FuzzCheck (read, "converted header reads back");
    FuzzCheck (header.DataBytes() == (uint32_t) result, "header data count equals the result");
    FuzzCheck (stat.size == 512u + (uint64_t) result, "file holds exactly the data counted");
}

// Runs one converter of open files over the input and checks what it wrote.
inline void FuzzConverter (const uint8_t* data, size_t size,
                           int (*convert) (FileHandle, FileHandle, const ConverterCancel&))
{
    const std::string& home = FuzzHome();
    const std::string in = home + "/source.bin", out = home + "/target.SMP";
    WriteFile (in, data, size);
    const FileHandle src = FileOpen (in, kFileOpenRead);
    const FileHandle dst = FileOpen (out, kFileOpenReadWriteCreateTruncate);
    FuzzCheck (src >= 0 && dst >= 0, "files open");
    const int result = convert (src, dst, {});
    FileClose (src);
    FileClose (dst);
    CheckConvertedSample (out, result);
}
} // namespace mirra::fuzz
