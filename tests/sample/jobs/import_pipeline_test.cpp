// ImportFileToPad offline: every accepted kind, the extension rules, the backup that keeps the old
// sample on every failure, the sample name and the pad set-up.
#include "link/files/file_facade.h"
#include "link/device/link_flags.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/model_seams.h"
#include "model/files/pad_sample_data.h"
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/format/device_sample_file.h"
#include "sample/jobs/import_pipeline.h"
#include "support/device_sample_reader.h"
#include "support/tool_fixtures.h"
#include "program/program_objects.h"
#include "support/free_space.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mirra;

using testsupport::readBytes;
using testsupport::runTool;
using testsupport::shellQuote;

namespace
{

class ImportPipeline : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        fixtures = new testsupport::ScratchDir ("import_fixtures");
        const auto dir = shellQuote (fixtures->dir().getFullPathName());
        for (const char* line :
             { "sox -n -r 48000 -b 16 -c 2 w48.wav synth 1 sine 500 sine 700 vol 0.6",
               "sox -n -r 48000 -b 16 -c 1 mono96k.wav synth 48000s sine 440 vol 0.5",
               "sox -r 44100 -n -b 16 -c 1 short.wav synth 919s sine 440 vol 0.5",
               "sox -n -r 8000 -b 16 -c 1 w8k.wav synth 1 sine 440",
               "sox -n -r 44100 -b 24 -c 2 a44.aif synth 1 sine 330 sine 550 vol 0.5",
               "sox -n -r 44100 -b 16 -c 2 x.aifc synth 0.5 sine 330",
               "sox -n -r 48000 -b 16 -c 2 m48.wav synth 2 sine 1000 sine 1500 vol 0.7 && lame --quiet -b 192 m48.wav "
               "m48.mp3",
               "lame --quiet --resample 22.05 -b 64 m48.wav m22.mp3",
               "sox -n -r 44100 -b 24 -c 2 t24.flac synth 1 sine 1000 vol 0.5",
               "sox -n -r 48000 -b 16 -c 1 t16.flac synth 1 sine 800 vol 0.5", "cp w48.wav w48.m4a", ": > empty.wav" })
            ASSERT_EQ (runTool ("cd " + dir + " && " + line), 0) << line;
    }
    static void TearDownTestSuite()
    {
        delete fixtures;
        fixtures = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE (SetupLocalFolders());
        CurrentProjectNumber = 0;
        testsupport::InstallPlentyOfFreeSpace();
        InstallPadSampleDataSeams();
    }
    void TearDown() override
    {
        PadDataResetAll(); // the pads' files and stream slots
    }

    static juce::String fixture (const char* name) { return fixtures->dir().getChildFile (name).getFullPathName(); }
    static juce::File padFile (int pad) { return LocalPathFile (PadSampleFilePath (pad, 0, 0)); }
    static juce::File backupFile (int pad) { return padFile (pad).withFileExtension ("TMP"); }
    // A copy of a fixture under another name.
    juce::String copyAs (const char* name, const juce::String& newName)
    {
        const auto f = work.dir().getChildFile (newName);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE (juce::File (fixture (name)).copyFileTo (f));
        return f.getFullPathName();
    }
    static int import (const juce::String& path, int pad) { return ImportFileToPad (path, pad, {}); }

    static testsupport::ScratchDir* fixtures;
    testsupport::ScopedHome home;
    testsupport::ScratchDir work { "import_work" };
    ScopedProgram program; // fresh record, seams, temporary pad and current project for each test
};
testsupport::ScratchDir* ImportPipeline::fixtures = nullptr;
} // namespace

TEST (ImportKinds, ExtensionTable)
{
    const struct
    {
        const char* path;
        ImportKind kind;
    } cases[] = {
        { "/a/b.SMP", IMPORT_KIND_SMP },      { "/a/b.WAV", IMPORT_KIND_WAV },
        { "/a/b.wave", IMPORT_KIND_WAV },     { "/a/b.Wav", IMPORT_KIND_WAV },
        { "/a/b.aif", IMPORT_KIND_AIF },      { "/a/b.AIFF", IMPORT_KIND_AIF },
        { "/a/b.aifc", IMPORT_KIND_AIF },     { "/a/b.mp3", IMPORT_KIND_MP3 },
        { "/a/b.mp4", IMPORT_KIND_NONE },     { "/a/b.flac", IMPORT_KIND_FLAC },
        { "/a/b.m4a", IMPORT_KIND_M4A },      { "/a/b.ogg", IMPORT_KIND_NONE },
        { "/a/noext", IMPORT_KIND_NONE },     { "/a/dir.wav/file", IMPORT_KIND_NONE },
        { "C:\\x.wav\\y", IMPORT_KIND_NONE }, { "/a/b.", IMPORT_KIND_NONE },
        { "/a/.wav", IMPORT_KIND_WAV },       { "/a/b.tar.mp3", IMPORT_KIND_MP3 },
        { "/a/b.wa", IMPORT_KIND_NONE },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ImportKindFromPath (c.path), c.kind) << c.path;
}

TEST (ImportKinds, SampleNameIsAtMost23BytesZeroFilled)
{
    char name[24];
    ImportSampleName ("/x/123456789012345678901234567890.wav", name);
    EXPECT_EQ (std::string (name, 24), std::string ("12345678901234567890123") + '\0');
    ImportSampleName ("/x/kick5.wav", name);
    EXPECT_EQ (std::string (name, 24), std::string ("kick5") + std::string (19, '\0'));
    ImportSampleName ("/x.y/noext", name);
    EXPECT_EQ (std::string (name), "noext");
    // 22 ASCII bytes and a two-byte character: the character does not fit and is left out whole.
    ImportSampleName (juce::String::fromUTF8 ("/x/1234567890123456789012\xc3\xa9.wav"), name);
    EXPECT_EQ (std::string (name), "1234567890123456789012");
}

TEST_F (ImportPipeline, EveryKindImportsAndSetsUpThePad)
{
    const struct
    {
        juce::String path;
        int pad;
        uint32_t channels;
    } cases[] = {
        { fixture ("w48.wav"), 0, 2 },          { copyAs ("w48.wav", "upper.WAV"), 1, 2 },
        { copyAs ("w48.wav", "w.wave"), 2, 2 }, { copyAs ("w48.wav", "mixed.Wav"), 3, 2 },
        { fixture ("a44.aif"), 4, 2 },          { fixture ("m48.mp3"), 5, 2 },
        { fixture ("t24.flac"), 6, 2 },         { fixture ("t16.flac"), 7, 1 },
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ (import (c.path, c.pad), 0) << c.path;
        const auto dev = testsupport::readReferenceDeviceSample (padFile (c.pad));
        ASSERT_TRUE (dev.valid) << c.path;
        EXPECT_EQ (dev.channels, c.channels) << c.path;
        const auto& rec = SmplPrm().padRecords[c.pad];
        EXPECT_EQ (rec[PW_Start], 512);
        EXPECT_EQ (rec[PW_End], int32_t (dev.dataBytes + 512)) << c.path;
        char expected[24];
        ImportSampleName (c.path, expected);
        EXPECT_EQ (std::memcmp (SmplPrm().sampleNames[c.pad], expected, 24), 0) << c.path;
        EXPECT_FALSE (backupFile (c.pad).exists()) << c.path;
        EXPECT_TRUE (PadSampleInfoEntry (c.pad)->hasUsableRegion());
        const auto* slot = PadStreamFind (c.pad);
        ASSERT_NE (slot, nullptr) << c.path;
        EXPECT_EQ (slot->primed, 1) << c.path;
    }
    // The project parameter file was saved with the new pads.
    const auto padconf = LocalPathFile (ProjectSettingsFilePath (0));
    ASSERT_EQ (padconf.getSize(), 52000);
    const auto conf = readBytes (padconf);
    const char* stored = reinterpret_cast<const char*> (&conf[27680 + 24 * 5]);
    char expectedName[24];
    ImportSampleName (fixture ("m48.mp3"), expectedName);
    EXPECT_EQ (std::memcmp (stored, expectedName, 24), 0);
    EXPECT_FALSE (LocalPathFile (LocalRoot() + "/temp.wav").exists());

    // A device sample file copies as it is.
    ASSERT_EQ (import (padFile (0).getFullPathName(), 9), 0);
    EXPECT_EQ (readBytes (padFile (9)), readBytes (padFile (0)));

    // 96000 data bytes: start 512, end 96512.
    ASSERT_EQ (import (fixture ("mono96k.wav"), 10), 0);
    EXPECT_EQ (SmplPrm().padRecords[10][PW_Start], 512);
    EXPECT_EQ (SmplPrm().padRecords[10][PW_End], 96512);
}

TEST_F (ImportPipeline, A48kWavIsCopiedSampleForSample)
{
    ASSERT_EQ (import (fixture ("w48.wav"), 20), 0);
    const auto dev = testsupport::readReferenceDeviceSample (padFile (20));
    const auto raw = work / "w48.raw";
    ASSERT_EQ (runTool ("sox " + shellQuote (fixture ("w48.wav")) + " -t raw -e signed -b 16 -L "
                        + shellQuote (raw.getFullPathName())),
               0);
    EXPECT_EQ (dev.samples, testsupport::readRawS16LE (raw));
}

TEST_F (ImportPipeline, Mp3At48kMatchesMpg123)
{
    ASSERT_EQ (import (fixture ("m48.mp3"), 21), 0);
    const auto dev = testsupport::readReferenceDeviceSample (padFile (21));
    const auto raw = work / "m48.raw";
    ASSERT_EQ (runTool ("mpg123 -q --no-gapless -e s16 -s " + shellQuote (fixture ("m48.mp3")) + " > "
                        + shellQuote (raw.getFullPathName())),
               0);
    const auto ref = testsupport::readRawS16LE (raw);
    ASSERT_EQ (dev.samples.size(), ref.size());
    int worst = 0;
    for (size_t i = 0; i < ref.size(); ++i)
        worst = std::max (worst, std::abs (dev.samples[i] - ref[i]));
    EXPECT_LE (worst, 2);
}

TEST_F (ImportPipeline, RefusedFilesGiveTheirCodesAndKeepTheOldSample)
{
    ASSERT_EQ (import (fixture ("w48.wav"), 30), 0);
    const auto old = readBytes (padFile (30));
    const auto oldRecord = SmplPrm().padRecords[30];

    const struct
    {
        juce::String path;
        int code;
    } cases[] = {
        { fixture ("w8k.wav"), -126 },                // 8000 Hz
        { fixture ("m22.mp3"), -126 },                // MPEG-2 at 22050 Hz
        { fixture ("empty.wav"), -126 },              // nothing to convert
        { fixture ("x.aifc"), -126 },                 // taken as AIFF, not an AIFF container
        { fixture ("w48.m4a"), -126 },                // not decoded
        { copyAs ("w48.wav", "w48.mp4"), -126 },      // not MP3: the digit must be 3
        { copyAs ("w48.wav", "noext"), -126 },        // no extension
        { copyAs ("w48.wav", "dir.wav/file"), -126 }, // a dot only in a folder name
        { copyAs ("m48.mp3", "m48.wav"), -126 },      // the content decides after the name
        { copyAs ("w48.wav", "wav.mp3"), -126 },      // a WAV named .mp3
        { copyAs ("t24.flac", "bad.flac").replace ("bad.flac", "missing.flac"), -126 },
        { fixture ("short.wav"), -99 }, // converts to fewer than 1000 frames
        { "", -1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (import (c.path, 30), c.code) << c.path;
        EXPECT_EQ (readBytes (padFile (30)), old) << c.path;
        EXPECT_FALSE (backupFile (30).exists()) << c.path;
        EXPECT_EQ (std::memcmp (&SmplPrm().padRecords[30], &oldRecord, sizeof (oldRecord)), 0) << c.path;
    }

    // Into an empty pad: the failure leaves no file behind.
    EXPECT_EQ (import (fixture ("w8k.wav"), 31), -126);
    EXPECT_FALSE (padFile (31).exists());
    EXPECT_FALSE (backupFile (31).exists());
}

// The chop points belong to the sample they slice: a new sample on the pad leaves none of the old
// one's (the pad's pattern-play settings stay), in the record and in PADCONF.BIN; a refused file
// keeps the old sample and its points.
TEST_F (ImportPipeline, ANewSampleLeavesNoChopPointsOfTheOldOne)
{
    constexpr int pad = 40;
    ASSERT_EQ (import (fixture ("w48.wav"), pad), 0);
    const int32_t chopped[] = { 0, 12000, 24000, 36000 };
    {
        const ScopedRecordLock locked (SmplPrm());
        auto& table = SmplPrm().padTables[pad];
        for (int n = 0; n < 4; ++n)
            table[n] = chopped[n];
        table[16] = 5; // key
        table[17] = 2; // groove
    }
    const auto markers = [&]
    {
        std::vector<int32_t> m;
        for (int n = 0; n < 16; ++n)
            m.push_back (SmplPrm().padTables[pad][n]);
        return m;
    };
    const auto chop = markers();

    EXPECT_EQ (import (fixture ("w8k.wav"), pad), -126);
    EXPECT_EQ (markers(), chop) << "a refused file changes nothing";

    ASSERT_EQ (import (fixture ("a44.aif"), pad), 0);
    EXPECT_EQ (markers(), std::vector<int32_t> (16, -1));
    EXPECT_EQ (SmplPrm().padTables[pad][16], 5);
    EXPECT_EQ (SmplPrm().padTables[pad][17], 2);

    // PADCONF.BIN's table of the pad (32 big-endian words at 31520 + 128 x pad).
    const auto conf = readBytes (LocalPathFile (ProjectSettingsFilePath (0)));
    ASSERT_EQ (conf.size(), 52000u);
    const auto word = [&] (int n)
    {
        const uint8_t* w = &conf[(size_t) (31520 + 128 * pad + 4 * n)];
        return (int32_t) ((uint32_t) w[0] << 24 | (uint32_t) w[1] << 16 | (uint32_t) w[2] << 8 | w[3]);
    };
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ (word (n), -1) << "marker " << n;
    EXPECT_EQ (word (16), 5);
    EXPECT_EQ (word (17), 2);
}

// A device sample file that ends before the data its header claims: the pad gets the bytes it held
// under a header written for exactly those (read back by the reference reader), when they are at
// least the 1000 frames a pad sample needs; fewer give "Too Short Sample Check Error." and the pad
// keeps its old sample.
TEST_F (ImportPipeline, ADeviceSampleFileShortOfItsHeaderImportsWhatItHolds)
{
    ASSERT_EQ (import (fixture ("w48.wav"), 32), 0);
    const struct
    {
        int channels;
        uint32_t held; // data bytes in the file; its header claims 100000
        int code;
    } cases[] = {
        { 1, 3000, 0 },   // 1500 frames
        { 2, 3996, -99 }, // 999 frames
        { 2, 4000, 0 },   // 1000 frames: the least a pad takes
        { 1, 1000, -99 }, // 500 frames
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.held);
        std::vector<uint8_t> bytes (DeviceSampleHeader::kSize);
        BuildDeviceSampleHeader (bytes.data(), c.channels, 100000, true);
        for (uint32_t i = 0; i < c.held; ++i)
            bytes.push_back ((uint8_t) (i * 7));
        const auto source = work.dir().getChildFile ("short.SMP");
        ASSERT_TRUE (source.replaceWithData (bytes.data(), bytes.size()));
        const auto before = readBytes (padFile (32));

        EXPECT_EQ (import (source.getFullPathName(), 32), c.code);
        if (c.code == 0)
        {
            const auto read = testsupport::readReferenceDeviceSample (padFile (32));
            ASSERT_TRUE (read.valid) << "a header that disagrees with the file";
            EXPECT_EQ (read.dataBytes, c.held);
            EXPECT_EQ (read.channels, (uint32_t) c.channels);
            EXPECT_EQ (padFile (32).getSize(), (int64_t) (DeviceSampleHeader::kSize + c.held));
        }
        else
        {
            EXPECT_EQ (readBytes (padFile (32)), before);
        }
        EXPECT_FALSE (backupFile (32).exists());
    }
}

TEST_F (ImportPipeline, PadIndexesOutsideTheTablesAreRefused)
{
    EXPECT_EQ (import (fixture ("w48.wav"), 161), -1);
    EXPECT_EQ (import (fixture ("w48.wav"), -1), -1);
    // 160 without a real pad behind it reaches no table.
    EXPECT_EQ (import (fixture ("w48.wav"), 160), -1);

    // With a real pad behind the temporary pad, the import goes to that pad.
    TemporaryPad().realPad = 40;
    TemporaryPad().mode = 1;
    EXPECT_EQ (import (fixture ("w48.wav"), 160), 0);
    EXPECT_TRUE (testsupport::readReferenceDeviceSample (padFile (40)).valid);
    TemporaryPadReset();
}

TEST_F (ImportPipeline, AnOldFileThatCannotBeBackedUpIsNeverDeleted)
{
    ASSERT_EQ (import (fixture ("w48.wav"), 50), 0);
    const auto old = readBytes (padFile (50));
    // A folder in the backup's place: the old file cannot be moved there.
    ASSERT_TRUE (backupFile (50).getChildFile ("keep").create().wasOk());
    EXPECT_EQ (import (fixture ("a44.aif"), 50), -126);
    EXPECT_EQ (readBytes (padFile (50)), old);
    EXPECT_EQ (import (fixture ("m48.mp3"), 50), -126);
    EXPECT_EQ (readBytes (padFile (50)), old);
}

TEST_F (ImportPipeline, CancelGivesAMediaErrorAndKeepsTheOldSample)
{
    ASSERT_EQ (import (fixture ("w48.wav"), 60), 0);
    const auto old = readBytes (padFile (60));
    for (const char* name : { "m48.mp3", "a44.aif" })
    {
        EXPECT_EQ (ImportFileToPad (fixture (name), 60, [] { return true; }), -126) << name;
        EXPECT_EQ (readBytes (padFile (60)), old) << name;
    }
}

// A failed import leaves the pad as it was: its sample information still describes the old file
// and the pad still holds a primed stream slot (a pad without one counts as empty).
TEST_F (ImportPipeline, AFailedImportLeavesThePadPlayable)
{
    ASSERT_EQ (import (fixture ("w48.wav"), 70), 0);
    const PadSampleInfo before = *PadSampleInfoEntry (70);
    for (const char* name : { "w8k.wav", "short.wav", "m22.mp3", "empty.wav" })
    {
        EXPECT_LT (import (fixture (name), 70), 0) << name;
        EXPECT_TRUE (PadInfoIsUsable (70)) << name;
        EXPECT_EQ (PadSampleInfoEntry (70)->dataEnd, before.dataEnd) << name;
        const auto* slot = PadStreamFind (70);
        ASSERT_NE (slot, nullptr) << name;
        EXPECT_EQ (slot->primed, 1) << name;
    }
    EXPECT_EQ (ImportFileToPad (fixture ("a44.aif"), 70, [] { return true; }), -126);
    EXPECT_TRUE (PadInfoIsUsable (70));
    EXPECT_NE (PadStreamFind (70), nullptr);

    // An empty pad stays empty.
    EXPECT_EQ (import (fixture ("w8k.wav"), 71), -126);
    EXPECT_FALSE (PadInfoIsUsable (71));
    EXPECT_EQ (PadStreamFind (71), nullptr);
}
