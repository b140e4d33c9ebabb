// Size checks of the WAV and AIFF converters, a medium that fills up, and cancellation.
#include "support/converter_fixture.h"
#include "support/file_size_limit.h"
#include "support/fs_bit_conv_support.h"

using namespace mirra;

using namespace fixtures;

namespace
{
// A WAV whose data chunk claims `claimed` bytes but holds only `held`.
Bytes ClaimingWav (uint16_t channels, uint32_t rate, uint16_t bits, uint32_t claimed, size_t held)
{
    // Only `held` zero bytes follow the header, so every size check works from the claimed value
    // while the copy reads just what is there.
    return Container ("RIFF", "WAVE",
                      { { "fmt ", FmtBody (1, channels, rate, bits) }, { "data", Bytes (held, 0), claimed } }, false);
}

// FileFreeSpaceKB reports the provider's value less 1024.
void SetFreeKB (int64_t kb)
{
    freeSpaceKB = kb + 1024;
}
} // namespace

class ImportLimits : public ConverterTest
{
};

TEST_F (ImportLimits, MinimumLength)
{
    struct Case
    {
        Kind kind;
        uint16_t channels;
        uint32_t rate;
        int frames;
        int result;
    };
    // For mono WAV at 48 kHz, 999 frames (1998 bytes) are too short and 1000 frames (2000 bytes)
    // pass. 1999 frames at 96 kHz fall below 1000 frames once halved to 48 kHz.
    const Case cases[] = {
        { Kind::Wav, 1, 48000, 999, kConvTooShort },
        { Kind::Wav, 1, 48000, 1000, 2000 },
        { Kind::Wav, 2, 96000, 1999, kConvTooShort },
        { Kind::Aiff, 1, 48000, 1087, kConvTooShort }, // 2174 bytes; AIFF needs 2176
        { Kind::Aiff, 1, 48000, 1088, 2176 },
    };
    for (const auto& c : cases)
    {
        const auto samples = fsconv::Noise (c.frames, c.channels, 3);
        const Bytes file = c.kind == Kind::Wav ? Wav (c.channels, c.rate, 16, EncodePcm (samples, 16, false))
                                               : Aiff (c.channels, c.rate, 16, EncodePcm (samples, 16, true));
        const auto conv = Convert (c.kind, file);
        // Resampled output varies slightly in size, so at rates other than 48000 only success is
        // checked.
        if (c.result > 0 && c.rate != 48000)
            EXPECT_GT (conv.result, 0) << c.frames;
        else
            EXPECT_EQ (conv.result, c.result) << c.frames;
    }
}

TEST_F (ImportLimits, LengthLimit)
{
    // The checks use the header's size: the file itself holds only a little data.
    EXPECT_EQ (Convert (Kind::Wav, ClaimingWav (2, 48000, 16, 100000000, 8000)).result, 8000);
    // The length limit lies between 184510460 and 184515000 claimed bytes. An accepted file
    // returns the 8000 bytes it really holds, and 0xFFFFFFF0 is refused as too long as well.
    EXPECT_EQ (Convert (Kind::Wav, ClaimingWav (2, 48000, 16, 184510460, 8000)).result, 8000);
    EXPECT_EQ (Convert (Kind::Wav, ClaimingWav (2, 48000, 16, 184515000, 8000)).result, kConvTooLong);
    EXPECT_EQ (Convert (Kind::Wav, ClaimingWav (2, 48000, 16, 200000000, 8000)).result, kConvTooLong);
    EXPECT_EQ (Convert (Kind::Wav, ClaimingWav (2, 48000, 16, 0xFFFFFFF0u, 8000)).result, kConvTooLong);
    // 16 kHz data triple when converted: 70 MB of source is too long.
    EXPECT_EQ (Convert (Kind::Wav, ClaimingWav (2, 16000, 16, 70000000, 8000)).result, kConvTooLong);

    // Not enough space comes first.
    SetFreeKB (150000);
    EXPECT_EQ (Convert (Kind::Wav, ClaimingWav (2, 48000, 16, 100000000, 8000)).result, 8000);
    // 200000000 bytes need 195312 KB, more than the 150000 KB set, and are also over the length
    // limit, so media full here shows that the space check runs first. 100000000 bytes need 97656
    // KB and pass.
    EXPECT_EQ (Convert (Kind::Wav, ClaimingWav (2, 48000, 16, 200000000, 8000)).result, kConvMediaFull);
}

TEST_F (ImportLimits, FreeSpaceEstimateFollowsTheConvertedSize)
{
    // estimate = data as 16-bit samples x 48000 / rate; the space must be greater than estimate / 1024.
    struct Case
    {
        uint32_t rate;
        uint16_t bits;
        uint32_t claimed;
        int64_t neededKB;
    };
    const Case cases[] = {
        { 16000, 16, 1000000, 2929 }, // 3000000 bytes at 48 kHz
        { 96000, 16, 1000000, 488 },  // 500000
        { 44100, 24, 3000000, 2125 }, // 2000000 x 48000 / 44100 = 2176870
        { 48000, 8, 1000000, 1953 },  // 2000000
        { 192000, 32, 8000000, 976 }, // 1000000
    };
    // neededKB is estimate / 1024 rounded down, so exactly that much space is refused and one KB
    // more is enough. Example: 1000000 bytes at 16 kHz give an estimate of 3000000, and 3000000 /
    // 1024 = 2929.7, so 2929 fails and 2930 passes.
    for (const auto& c : cases)
    {
        const Bytes file = ClaimingWav (2, c.rate, c.bits, c.claimed, 12000);
        SetFreeKB (c.neededKB);
        EXPECT_EQ (Convert (Kind::Wav, file).result, kConvMediaFull) << c.rate << "/" << c.bits;
        SetFreeKB (c.neededKB + 1);
        EXPECT_GT (Convert (Kind::Wav, file).result, 0) << c.rate << "/" << c.bits;
    }
}

namespace
{
const Bytes& ThreeBlockWav()
{
    // 3 × 76800 stereo 16-bit frames at 48 kHz fill three output blocks of 76800 × 4 = 307200
    // bytes. The file is built once and reused by both tests.
    static const Bytes file = Wav (2, 48000, 16, EncodePcm (fsconv::Noise (3 * 76800, 2, 8), 16, false));
    return file;
}
} // namespace

TEST_F (ImportLimits, MediumThatFillsUpNeverSucceeds)
{
    const Bytes source = ThreeBlockWav();
    const std::string in = scratch.path ("source.bin");
    const std::string out = scratch.path ("target.SMP");
    WriteBytes (in, source);

    struct Case
    {
        const char* what;
        int fullAfter;
        int result;
    };
    const Case cases[] = {
        { "space runs out: media full", 1, kConvMediaFull },
        { "space left but the write fell short: error", -1, kConvError },
    };
    for (const auto& c : cases)
    {
        freeSpaceCalls = 0;
        // Sets when the simulated free-space query starts reporting a full medium: after its first
        // call, or never when -1.
        fullAfterCalls = c.fullAfter;
        const FileHandle src = FileOpen (in, kFileOpenRead);
        const FileHandle dst = FileOpen (out, kFileOpenReadWriteCreateTruncate);
        int result;
        {
            // The target may grow only to the header room plus one block plus 4096 bytes, so the
            // write of the second block falls short.
            testsupport::FileSizeLimit limit (512 + 307200 + 4096);
            result = WavToDeviceSample (src, dst, {});
        }
        FileClose (src);
        FileClose (dst);
        EXPECT_EQ (result, c.result) << c.what;
    }
}

TEST_F (ImportLimits, CancelLeavesTheBlocksWritten)
{
    const Bytes source = ThreeBlockWav();
    for (int cancelAt : { 1, 2 })
    {
        int calls = 0;
        // The callback returns true on its cancelAt-th call, and calls must then equal cancelAt,
        // so the converter asks no further after a cancel.
        const auto conv = Convert (Kind::Wav, source, [&] { return ++calls == cancelAt; });
        EXPECT_EQ (conv.result, kConvCancelled);
        EXPECT_EQ (calls, cancelAt);
        // The blocks converted before the cancel are in place behind the header's room.
        ASSERT_EQ (conv.target.size(), 512u + 307200u * (size_t) cancelAt);
        // The WAV's header length: the file size less its 921600 data bytes.
        const size_t dataStart = source.size() - 3 * 307200;
        for (size_t i = 0; i < 307200u * (size_t) cancelAt; i += 2)
        {
            ASSERT_EQ (conv.target[512 + i], source[dataStart + i + 1]);
            ASSERT_EQ (conv.target[512 + i + 1], source[dataStart + i]);
        }
    }
}
