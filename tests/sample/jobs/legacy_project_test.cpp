// Import of an older-layout project: the position and ratio arithmetic, and a whole folder made
// by an independent generator (pad and project files) with sox-made 44100 Hz samples.
#include "link/files/file_facade.h"
#include "model/files/folders.h"
#include "sample/jobs/legacy_project.h"
#include "model/files/pad_sample_data.h"
#include "model/files/pattern_names.h"
#include "model/record/model_seams.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "support/model_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_folder.h"
#include "support/tool_fixtures.h"
#include "support/free_space.h"

#include <gtest/gtest.h>

using namespace mirra;

using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

TEST (LegacyArithmetic, PositionsRatiosSlotsAndNames)
{
    const struct
    {
        uint32_t offset;
        int channels;
        int32_t frames;
    } positions[] = {
        { 512, 1, 0 },
        { 512 + 88200, 1, 48000 },
        { 4512, 2, 1088 },
        { 513, 1, 0 },                 // half a frame is no frame
        { 100, 1, -223 },              // before the header: negative, truncated toward zero
        { 0xFFFFFFFFu, 1, INT32_MAX }, // beyond the 32-bit range: held there
        { 4512, 0, 0 },                // no channels: no division
    };
    for (const auto& p : positions)
        EXPECT_EQ (LegacyPosition (p.offset, p.channels), p.frames) << p.offset << " " << p.channels;

    EXPECT_EQ (LegacyTimeStretch (1200, 1200), 10000);
    EXPECT_EQ (LegacyTimeStretch (1800, 1200), 15000);
    EXPECT_EQ (LegacyTimeStretch (977, 1000), 9770);
    EXPECT_EQ (LegacyTimeStretch (1234, 0), 10000);
    EXPECT_EQ (LegacyTimeStretch (0xFFFFFFFFu, 1), INT32_MAX);

    const std::pair<int, int> slots[] = { { 1, 0 }, { 12, 11 }, { 13, 16 }, { 24, 27 }, { 120, 155 } };
    for (const auto& [slot, index] : slots)
        EXPECT_EQ (LegacyPatternIndex (slot), index) << slot;

    EXPECT_EQ (LegacySampleBaseName (0, 0), "A0000001");
    EXPECT_EQ (LegacySampleBaseName (1, 1), "B0000002");
    EXPECT_EQ (LegacySampleBaseName (9, 11), "J0000012");
}

namespace
{

struct LegacyImportTest : testsupport::ModelFixture
{
    testsupport::ScopedHome home;
    testsupport::TempFolder source;

    void SetUp() override
    {
        ModelFixture::SetUp();
        ASSERT_TRUE (SetupLocalFolders());
        CurrentProjectNumber = 0;
        testsupport::InstallPlentyOfFreeSpace();
        InstallPadSampleDataSeams();
        ReadPatternXml(); // the project opens without pattern.xml: 160 empty entries
    }
    void TearDown() override
    {
        PadDataResetAll();
        ModelFixture::TearDown();
    }
    static std::string projectFile (const std::string& relative)
    {
        std::string path = ProjectFolderPath (0) + relative;
        std::replace (path.begin(), path.end(), '\\', '/');
        return path;
    }
};
} // namespace

TEST_F (LegacyImportTest, WholeProjectAgainstAnIndependentGenerator)
{
    const auto smpl = source / "SMPL";
    const auto q = testsupport::shellQuote (smpl);
    ASSERT_EQ (testsupport::runTool ("mkdir -p " + q + " " + testsupport::shellQuote (source / "PTN")), 0);
    const juce::String expected = testsupport::toolOutput (
        "python3 "
        + testsupport::shellQuote (juce::String (MIRRA_TEST_SOURCE_DIR) + "/tests/sample/jobs/legacy_project.py") + " "
        + q);
    ASSERT_FALSE (expected.isEmpty());
    for (const char* line : { "sox -n -r 44100 -b 16 -c 1 A0000001.WAV synth 1 sine 440 vol 0.5",
                              "sox -n -r 44100 -b 16 -c 2 B0000002.WAV synth 1 sine 330 sine 550 vol 0.5",
                              "sox -n -r 44100 -b 16 -c 1 C0000002.AIF synth 0.5 sine 220 vol 0.5",
                              "sox -n -r 44100 -b 16 -c 1 -t wavpcm C0000002.WAV synth 2 sine 220 vol 0.5",
                              "sox -n -r 44100 -b 16 -c 1 j0000012.wav synth 1 sine 660 vol 0.5" })
        ASSERT_EQ (testsupport::runTool ("cd " + q + " && " + line), 0) << line;
    writeFile (source / "PTN/PTN00001.BIN", "pattern 1");
    writeFile (source / "PTN/PTN00013.BIN", "pattern 13");
    writeFile (source / "PTN/PTN00120.BIN", "pattern 120");
    writeFile (projectFile ("OLD.TXT"), "from the project before"); // the project folder is emptied

    ASSERT_EQ (ReadLegacyProjectSamples (source.path()), 0);

    // Each expected line: pad, start, end, loop, gate, play mode, tempo sync, tempo, time stretch
    // ("-": not set by the import). The record then applies its own limits: an end within the
    // converted sample, a tempo within its range.
    auto& a = PrmPadSmpl();
    const int ids[] = { 103, 104, 107, 106, 117, 110, 111, 118 };
    int checkedPads = 0;
    for (const auto& line : juce::StringArray::fromLines (expected.trimEnd()))
    {
        SCOPED_TRACE (line);
        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        ASSERT_EQ (fields.size(), 9);
        const int pad = fields[0].getIntValue();
        if (pad == 5)
        {
            EXPECT_EQ (a.GetValue (100, pad), 0); // no sample file: not imported, nothing set
            continue;
        }
        ASSERT_NE (a.GetValue (100, pad), 0);
        ++checkedPads;
        for (int f = 0; f < 8; ++f)
        {
            if (fields[f + 1] == "-")
                continue;
            int32_t want = PrmClampToRange (ids[f], fields[f + 1].getLargeIntValue());
            if (ids[f] == 104)
                want = std::min (want, a.GetValue (102, pad));
            EXPECT_EQ (a.GetValue (ids[f], pad), want) << "id " << ids[f];
        }
    }
    EXPECT_EQ (checkedPads, 4);

    // Positions: start and loop start together, end and length together.
    EXPECT_EQ (a.GetValue (113, 17), a.GetValue (103, 17));
    EXPECT_NEAR (a.GetValue (102, 0), 48000, 50); // one second at 44100 Hz, converted
    EXPECT_EQ (a.GetValue (118, 17), 10000);      // tempo 0: time stretch as the import left it
    // The ".AIF" of a kind-0 record, not the ".WAV" beside it: half a second.
    EXPECT_NEAR (a.GetValue (102, 33), 24000, 50);

    // Project tempo, bank tempos and protections.
    EXPECT_EQ (a.GetValue (10, 0), 12000);
    for (int bank = 0; bank < 10; ++bank)
    {
        EXPECT_EQ (a.GetValue (33 + bank, 0), 12000) << bank;
        EXPECT_EQ (a.GetValue (23 + bank, 0), bank == 2 || bank == 7 ? 1 : 0) << bank;
    }

    // Patterns in the new slots, named, and pattern.xml written.
    EXPECT_EQ (readFile (projectFile ("PTN/PTN00001.BIN")), "pattern 1");
    EXPECT_EQ (readFile (projectFile ("PTN/PTN00017.BIN")), "pattern 13");
    EXPECT_EQ (readFile (projectFile ("PTN/PTN00156.BIN")), "pattern 120");
    EXPECT_TRUE (IsPatternIndexUsed (16));
    EXPECT_TRUE (IsPatternIndexUsed (155));
    EXPECT_FALSE (IsPatternIndexUsed (12));
    EXPECT_TRUE (exists (projectFile ("PTN/pattern.xml")) || exists (projectFile ("pattern.xml")));
    EXPECT_FALSE (exists (projectFile ("OLD.TXT")));
}

TEST_F (LegacyImportTest, MissingOrShortPadFileChangesNothing)
{
    writeFile (projectFile ("KEEP.TXT"), "keep");
    EXPECT_EQ (ReadLegacyProjectSamples (source.path()), kLegacyPadFileMissing);
    writeFile (source / "SMPL/PAD_INFO.BIN", std::string (3839, '\0'));
    EXPECT_EQ (ReadLegacyProjectSamples (source.path()), kLegacyPadFileShort);
    EXPECT_TRUE (exists (projectFile ("KEEP.TXT")));
}

TEST_F (LegacyImportTest, NamesInOtherCaseAndNoStepFile)
{
    // A card copied with lower-case names; no STPINFO.BIN, a pattern only.
    writeFile (source / "smpl/pad_info.bin", std::string (3840, '\0'));
    writeFile (source / "ptn/ptn00002.bin", "two");
    SmplPrm().SetParam (10, 9500, 0);
    ASSERT_EQ (ReadLegacyProjectSamples (source.path() + "/"), 0);
    EXPECT_EQ (PrmPadSmpl().GetValue (10, 0), 9500);
    EXPECT_EQ (readFile (projectFile ("PTN/PTN00002.BIN")), "two");
}
