#pragma once

// A fixture for the import converters: a scratch folder, a settable free space, and one call
// that converts a source file into a target file and hands back the result and the target.

#include "link/files/file_facade.h"
#include "program/program_objects.h"
#include "sample/convert/import_converters.h"
#include "support/audio_fixtures.h"
#include "support/free_space.h"

#include <gtest/gtest.h>

#include <atomic>

namespace mirra
{

namespace fixtures
{
// Free space of the simulated medium while a test runs, in KB (before the 1024 KB that
// FileFreeSpaceKB keeps back). After `fullAfterCalls` queries it reports 0.
inline std::atomic<int64_t> freeSpaceKB { 1 << 30 };
inline std::atomic<int> freeSpaceCalls { 0 };
inline std::atomic<int> fullAfterCalls { -1 };

// The simulated medium of these tests, answering from the values above.
class TestFreeSpace : public testsupport::FreeSpaceRule
{
public:
    int64_t freeSpaceKB (const char*) override
    {
        const int n = freeSpaceCalls++;
        if (fullAfterCalls >= 0 && n >= fullAfterCalls)
            return 0;
        return fixtures::freeSpaceKB;
    }
};
inline TestFreeSpace testFreeSpace;

enum class Kind
{
    Wav,
    Aiff,
    Copy
};

struct Conversion
{
    int result = 0;
    Bytes target;
};

class ConverterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        freeSpaceKB = 1 << 30;
        freeSpaceCalls = 0;
        fullAfterCalls = -1;
        testsupport::SimulateFreeSpace (&testFreeSpace);
    }

    Conversion Convert (Kind kind, const Bytes& source, const ConverterCancel& cancel = {})
    {
        const std::string in = scratch.path ("source.bin");
        const std::string out = scratch.path ("target.SMP");
        WriteBytes (in, source);
        const FileHandle src = FileOpen (in, kFileOpenRead);
        const FileHandle dst = FileOpen (out, kFileOpenReadWriteCreateTruncate);
        EXPECT_GE (src, 0);
        EXPECT_GE (dst, 0);
        Conversion c;
        switch (kind)
        {
            case Kind::Wav: c.result = WavToDeviceSample (src, dst, cancel); break;
            case Kind::Aiff: c.result = AifToDeviceSample (src, dst, cancel); break;
            case Kind::Copy: c.result = DeviceSampleCopy (src, dst, cancel); break;
        }
        FileClose (src);
        FileClose (dst);
        c.target = ReadBytes (out);
        return c;
    }

    ScratchFolder scratch;
    ScopedProgram program;
};
} // namespace fixtures

} // namespace mirra
