// Imports of hostile or damaged sources, and imports that meet a full medium: each refusal comes
// promptly, reports the right code and leaves the pad's old sample as it was.
#include "model/files/project_file.h"
#include "model/record/name_fields.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "sample/convert/wave_conv_mgr.h"
#include "sample/format/device_sample_file.h"
#include "support/file_size_limit.h"
#include "support/import_fixture.h"

#include <chrono>
#include <cstring>

using namespace mirra;

using namespace testsupport;

namespace
{
// Free space that is plentiful for the first query and gone afterwards: the size checks before a
// conversion pass, and a write that then fails finds the medium full.
int freeSpaceQueries = 0;
RuledFreeSpace fullAfterFirstQuery ([] (const char*) -> int64_t
                                    { return ++freeSpaceQueries == 1 ? int64_t (1) << 30 : 0; });

class ImportHardening : public ImportFixture
{
};

// An MPEG-1 Layer III stream at 48 kHz, 32 kbit/s, stereo: a first frame whose Xing header claims
// `claimedFrames`, then `frames` frames of silence (all-zero side information and data).
std::vector<uint8_t> SilentMp3 (uint32_t claimedFrames, int frames)
{
    constexpr int frameBytes = 96; // 144 x 32000 / 48000
    const uint8_t header[4] = { 0xFF, 0xFB, 0x14, 0x00 };
    std::vector<uint8_t> file ((size_t) (frames + 1) * frameBytes, 0);
    for (int f = 0; f <= frames; ++f)
        std::memcpy (file.data() + (size_t) f * frameBytes, header, 4);
    uint8_t* xing = file.data() + 4 + 32;
    std::memcpy (xing, "Xing", 4);
    xing[7] = 1; // frames field present
    xing[8] = (uint8_t) (claimedFrames >> 24);
    xing[9] = (uint8_t) (claimedFrames >> 16);
    xing[10] = (uint8_t) (claimedFrames >> 8);
    xing[11] = (uint8_t) claimedFrames;
    return file;
}
} // namespace

TEST_F (ImportHardening, AFlacThatClaimsAnEnormousLengthIsRefusedAtOnce)
{
    ASSERT_EQ (import (source ("w48.wav"), 10), 0);
    const auto old = readBytes (padFile (10));

    const auto started = std::chrono::steady_clock::now();
    const int result = import (regressionInput ("flac", "flac-claims-2e36-samples.flac").getFullPathName(), 10);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ (result, kImportTooLong);
    EXPECT_LT (seconds, 5.0) << "the claimed length is checked before anything is written";
    EXPECT_FALSE (tempWav().exists());
    EXPECT_FALSE (backupFile (10).exists());
    EXPECT_EQ (readBytes (padFile (10)), old);
    EXPECT_TRUE (PadInfoIsUsable (10));
}

TEST_F (ImportHardening, FlacIsDecodedToItsRealEnd)
{
    // A good FLAC still imports, its length taken from the decoded data.
    ASSERT_EQ (import (source ("t24.flac"), 11), 0);
    // One second at 44100 Hz becomes about 48000 stereo frames.
    EXPECT_NEAR (SmplPrm().padRecords[11][PW_End] - 512, 48000 * 4, 400);
    EXPECT_FALSE (tempWav().exists());
    // Cancelled while decoding: nothing is left and the code is the pipeline's media error.
    EXPECT_EQ (ImportFileToPad (source ("t24.flac"), 12, [] { return true; }), kImportMediaError);
    EXPECT_FALSE (padFile (12).exists());
    EXPECT_FALSE (tempWav().exists());
}

TEST_F (ImportHardening, ASampleFileWithoutAWholeFrameIsNotUsableAndKeepsTheOldSample)
{
    ASSERT_EQ (import (source ("w48.wav"), 20), 0);
    const auto old = readBytes (padFile (20));
    const auto oldRecord = SmplPrm().padRecords[20];

    const int result = import (regressionInput ("smp", "smp-no-frame-probes-usable.SMP").getFullPathName(), 20);
    EXPECT_TRUE (result == kImportMediaError || result == kImportTooShort) << result;
    EXPECT_EQ (readBytes (padFile (20)), old);
    EXPECT_FALSE (backupFile (20).exists());
    EXPECT_EQ (std::memcmp (&SmplPrm().padRecords[20], &oldRecord, sizeof (oldRecord)), 0);
    EXPECT_TRUE (PadInfoIsUsable (20));

    // Into an empty pad the file is not usable either.
    EXPECT_LT (import (regressionInput ("smp", "smp-no-frame-probes-usable.SMP").getFullPathName(), 21), 0);
    EXPECT_FALSE (PadInfoIsUsable (21));
}

TEST_F (ImportHardening, APartialFrameAtTheEndIsLeftOutOfThePad)
{
    // 2401 data bytes of mono: the pad ends behind the 1200th frame, inside the data.
    ASSERT_EQ (import (regressionInput ("smp", "smp-partial-frame.SMP").getFullPathName(), 22), 0);
    const auto& record = SmplPrm().padRecords[22];
    EXPECT_EQ (record[PW_End], 512 + 2400);
    EXPECT_EQ (record[PW_DataEnd], 512 + 2400);
    EXPECT_LE (PadSampleInfoEntry (22)->end, PadSampleInfoEntry (22)->dataEnd);
    EXPECT_EQ ((PadSampleInfoEntry (22)->end - 512) % 2, 0);
}

TEST_F (ImportHardening, AnMp3IsCutAtTheLengthLimitWhateverItsHeaderClaims)
{
    // 41000 frames of 1152 stereo samples decode to 189 MB, above the 180187 KB limit; the Xing
    // header claims one frame, so the estimate before the decode finds nothing wrong.
    const auto file = home.dir().getChildFile ("claims-one-frame.mp3");
    ASSERT_TRUE (writeBytes (file, SilentMp3 (1, 41000)));
    ASSERT_EQ (import (source ("w48.wav"), 30), 0);
    const auto old = readBytes (padFile (30));

    const auto target = home.dir().getChildFile ("direct.SMP").getFullPathName().toStdString();
    EXPECT_EQ (WaveConvertMgr::getInstance().DoMp3Convert (target, file.getFullPathName().toStdString(), 0, {}), -120);

    EXPECT_EQ (import (file.getFullPathName(), 30), kImportMediaError);
    EXPECT_EQ (readBytes (padFile (30)), old);
    EXPECT_FALSE (backupFile (30).exists());

    // The same stream with its true frame count is refused before decoding.
    ASSERT_TRUE (writeBytes (file, SilentMp3 (41000, 50)));
    EXPECT_EQ (WaveConvertMgr::getInstance().DoMp3Convert (target, file.getFullPathName().toStdString(), 0, {}), -120);
}

TEST_F (ImportHardening, AMediumThatFillsDuringTheWriteIsMediaFullForEveryKind)
{
    // A device sample file to copy, made before the medium is limited.
    ASSERT_EQ (import (source ("w48.wav"), 41), 0);
    const auto smp = home.dir().getChildFile ("copy.SMP");
    ASSERT_TRUE (padFile (41).copyFileTo (smp));
    ASSERT_EQ (import (source ("a44.aif"), 40), 0);
    const auto old = readBytes (padFile (40));

    for (const juce::String& path :
         { source ("w48.wav"), source ("a44.aif"), smp.getFullPathName(), source ("m48.mp3"), source ("t24.flac") })
    {
        freeSpaceQueries = 0;
        SimulateFreeSpace (&fullAfterFirstQuery);
        int result;
        {
            FileSizeLimit limit (64 * 1024);
            result = import (path, 40);
        }
        InstallPlentyOfFreeSpace();
        EXPECT_EQ (result, kImportMediaFull) << path;
        EXPECT_EQ (readBytes (padFile (40)), old) << path;
        EXPECT_FALSE (backupFile (40).exists()) << path;
        EXPECT_FALSE (tempWav().exists()) << path;
        EXPECT_TRUE (PadInfoIsUsable (40)) << path;
    }
}

TEST_F (ImportHardening, AProjectFileThatCannotBeSavedFailsTheImportAndStaysUnsaved)
{
    InstallProjectFileSeams(); // the countdown saves through the project file writer
    ASSERT_EQ (import (source ("w48.wav"), 50), 0);
    ASSERT_EQ (SmplPrm().unsaved, 0);

    // The new sample fills the medium (the medium reads full once the record names it), and the
    // project file cannot replace the old one (a folder stands where it was): the save fails at
    // its replace, on a full medium.
    const juce::File conf = LocalPathFile (ProjectSettingsFilePath (0));
    ASSERT_TRUE (conf.deleteFile());
    ASSERT_TRUE (conf.createDirectory());
    // The rule runs inside the C library's call, under the program's file lock, so it reads the
    // name field without the record's lock (the import runs on this thread; nothing else writes).
    RuledFreeSpace fullOnceTheRecordNamesIt (
        [] (const char*) -> int64_t
        { return NameFieldText (SmplPrm().sampleNames[50], kSampleNameBytes) == "m32" ? 0 : int64_t (1) << 30; });
    SimulateFreeSpace (&fullOnceTheRecordNamesIt);
    EXPECT_EQ (import (source ("m32.mp3"), 50), kImportMediaFull);
    InstallPlentyOfFreeSpace();
    ASSERT_TRUE (conf.deleteRecursively());

    // The record still holds the change and the countdown will save it.
    auto& record = SmplPrm();
    EXPECT_EQ (record.unsaved, 1);
    EXPECT_GE (record.saveCountdown, 0);
    EXPECT_EQ (record.SampleName (50), "m32");
    for (int i = 0; i < 10 && record.unsaved == 1; ++i)
        record.timerCallback();
    EXPECT_EQ (record.unsaved, 0);

    // What was saved is what a restart reads.
    record.ResetProject();
    ASSERT_TRUE (record.LoadPadConf());
    EXPECT_EQ (record.SampleName (50), "m32");
}
