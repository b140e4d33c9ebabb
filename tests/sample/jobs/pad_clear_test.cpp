// Pad, bank and pattern clearing, initialisation by scope, the shown result codes and the tempo
// job, on a small local project.
#include "sample/jobs/pad_clear.h"
#include "sample/jobs/pad_tempo.h"

#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "model/files/pattern_names.h"
#include "support/kick_track.h"
#include "support/pad_edit_fixture.h"
#include "support/job_session_now.h"

#include <gtest/gtest.h>

using namespace mirra;
using namespace fixtures;

namespace
{
class PadClearTest : public PadEditTest
{
protected:
    // Each test starts with an empty patterns folder for project 0 and a pattern list re-read from
    // it. The init scope, init bank, tempo range setting and abort flag all start at 0, so a test
    // sets only the ones it needs.
    void SetUp() override
    {
        PadEditTest::SetUp();
        ptn = LocalPathFile (PatternsFolderPath (0));
        ASSERT_TRUE (ptn.createDirectory());
        ReadPatternXml(); // the project opens without pattern.xml: 160 empty entries
        PrmPadSmpl().initOption = 0;
        PrmPadSmpl().initBank = 0;
        PrmPadSmpl().bpmDetectRange = 0;
        GetProgressState().abortFlag = 0;
    }
    void TearDown() override
    {
        // Clears bit 0 of the protection words for banks 0 to 9, so a bank that one test protects
        // is not still protected in the next.
        for (int b = 0; b < 10; ++b)
            Protect (b, false);
        PadEditTest::TearDown();
    }
    // Marks a bank as protected by setting bit 0 of projectWords[12 + bank], or clears that bit;
    // the word is changed only while the record lock is held.
    static void Protect (int bank, bool on)
    {
        const ScopedRecordLock lock (SmplPrm());
        if (on)
            SmplPrm().projectWords[12 + bank] |= 1u;
        else
            SmplPrm().projectWords[12 + bank] &= ~1u;
    }
    // Pads given this way have a nonzero PW_DataEnd, which the clear tests check goes back to 0.
    void GiveSmallPad (int pad) { GivePad (pad, 1, Ramp (1, 1500)); }
    bool PadHasFile (int pad) const { return juce::File (PadPath (pad)).existsAsFile(); }
    // Writes a one-character file P<index>.BIN into the patterns folder and enters that name at
    // list index index, so both the file and IsPatternIndexUsed can be checked afterwards.
    void GivePattern (int index)
    {
        const juce::String name = "P" + juce::String (index) + ".BIN";
        ASSERT_TRUE (ptn.getChildFile (name).replaceWithText ("p"));
        ASSERT_EQ (SetPatternName (name, index), 0);
    }
    bool PatternHasFile (int index) const
    {
        return ptn.getChildFile ("P" + juce::String (index) + ".BIN").existsAsFile();
    }

    // The patterns folder of project 0, created in SetUp.
    juce::File ptn;
};

TEST_F (PadClearTest, ClearingAPadRemovesItsFilesAndEmptiesItsTables)
{
    // A second sample file beside the pad's own shows that clearing removes that one too, not just
    // PadPath.
    GiveSmallPad (7);
    WriteBytes (LocalPath (PadSampleFilePath (7, 0, 1)), Bytes (100, 1)); // a ".WAV" beside it
    ASSERT_NE (SmplPrm().padRecords[7][PW_DataEnd], 0);
    EXPECT_EQ (PadClear (testsupport::SessionNow(), 7), 0);
    EXPECT_FALSE (PadHasFile (7));
    EXPECT_FALSE (juce::File (LocalPath (PadSampleFilePath (7, 0, 1))).exists());
    EXPECT_EQ (SmplPrm().padRecords[7][PW_DataEnd], 0);
    EXPECT_FALSE (PadSampleInfoEntry (7)->hasData());
    EXPECT_EQ (PadClear (testsupport::SessionNow(), 160), 0); // no pad there: nothing happens
}

TEST_F (PadClearTest, SingleBankScopesOnAProtectedBankChangeNothing)
{
    // With 16 pads and 16 patterns per bank, pad 32 and pattern 33 both fall in bank 2, the bank
    // protected here.
    GiveSmallPad (32);
    GivePattern (33);
    Protect (2, true);
    PrmPadSmpl().initBank = 2;
    // Both single-bank scopes must refuse the bank with kInitBankProtected; the checks after the
    // loop show nothing in it was cleared.
    for (int scope : { (int) PadInitSamplesBank, (int) PadInitPatternsBank })
    {
        PrmPadSmpl().initOption = scope;
        EXPECT_EQ (PadInitByScope (testsupport::SessionNow()), kInitBankProtected) << scope;
    }
    EXPECT_TRUE (PadHasFile (32));
    EXPECT_TRUE (PatternHasFile (33));
    EXPECT_TRUE (IsPatternIndexUsed (33));
}

TEST_F (PadClearTest, AllWithAProtectedBankClearsTheOthers)
{
    // Pads 0, 17 and 159 and patterns 1 and 150 lie in unprotected banks and must go; pad 32 and
    // pattern 34 lie in protected bank 2 and must survive.
    for (int pad : { 0, 17, 32, 159 })
        GiveSmallPad (pad);
    for (int index : { 1, 34, 150 })
        GivePattern (index);
    // The values at 10 and 34 are set to tempos and the one at 54 to 5, so the checks below show
    // they are reset even though a bank is protected.
    PrmPadSmpl().SetValue (10, 12000, -1);
    PrmPadSmpl().SetValue (33 + 1, 14000, -1);
    PrmPadSmpl().SetValue (53 + 1, 5, -1);
    Protect (2, true);

    PrmPadSmpl().initOption = PadInitAll;
    // Clearing everything with one protected bank still goes ahead for the other banks and reports
    // kInitSomeBankProtected instead of 0.
    EXPECT_EQ (PadInitByScope (testsupport::SessionNow()), kInitSomeBankProtected);

    for (int pad : { 0, 17, 159 })
    {
        EXPECT_FALSE (PadHasFile (pad)) << pad;
        EXPECT_EQ (SmplPrm().padRecords[pad][PW_DataEnd], 0) << pad;
    }
    EXPECT_TRUE (PadHasFile (32));
    EXPECT_NE (SmplPrm().padRecords[32][PW_DataEnd], 0);
    EXPECT_FALSE (PatternHasFile (1));
    EXPECT_FALSE (PatternHasFile (150));
    EXPECT_FALSE (IsPatternIndexUsed (1));
    EXPECT_TRUE (PatternHasFile (34));
    EXPECT_TRUE (IsPatternIndexUsed (34));
    EXPECT_EQ (PrmPadSmpl().GetValue (10, -1), kClearedTempo);
    EXPECT_EQ (PrmPadSmpl().GetValue (11, -1), 0);
    EXPECT_EQ (PrmPadSmpl().GetValue (33 + 1, -1), kClearedTempo);
    EXPECT_EQ (PrmPadSmpl().GetValue (53 + 1, -1), 0);
}

TEST_F (PadClearTest, ScopesReachOnlyTheirPart)
{
    GiveSmallPad (20);
    GivePattern (20);
    GiveSmallPad (40);
    GivePattern (40);

    // The all-patterns scope removes both pattern files but leaves the pad files.
    PrmPadSmpl().initOption = PadInitAllPatterns;
    EXPECT_EQ (PadInitByScope (testsupport::SessionNow()), 0);
    EXPECT_TRUE (PadHasFile (20));
    EXPECT_FALSE (PatternHasFile (20));
    EXPECT_FALSE (PatternHasFile (40));

    // Pattern 20 is given again so the samples-bank run below can show that it leaves patterns
    // alone.
    GivePattern (20);
    // Bank 1 holds pad 20 (20 / 16 = 1) but not pad 40, which lies in bank 2.
    PrmPadSmpl().initOption = PadInitSamplesBank;
    PrmPadSmpl().initBank = 1;
    EXPECT_EQ (PadInitByScope (testsupport::SessionNow()), 0);
    EXPECT_FALSE (PadHasFile (20));
    EXPECT_TRUE (PadHasFile (40));
    EXPECT_TRUE (PatternHasFile (20));
}

TEST_F (PadClearTest, PatternClearRemovesOnlyPlainNamesInsideTheFolder)
{
    // List entries that point outside the patterns folder (../victim.bin) or at a directory (sub)
    // must be left alone by the bank clear, while a plain name inside the folder is removed.
    const juce::File victim = LocalPathFile (ProjectFolderPath (0)).getChildFile ("victim.bin");
    ASSERT_TRUE (victim.replaceWithText ("keep"));
    ASSERT_EQ (SetPatternName ("../victim.bin", 3), 0);
    ASSERT_TRUE (ptn.getChildFile ("sub").createDirectory());
    ASSERT_EQ (SetPatternName ("sub", 4), 0);
    GivePattern (5);

    EXPECT_EQ (BankPatternsClear (testsupport::SessionNow(), 0), 0);
    EXPECT_TRUE (victim.existsAsFile());
    EXPECT_TRUE (ptn.getChildFile ("sub").isDirectory());
    EXPECT_FALSE (PatternHasFile (5));

    // Once bank 0 is protected, the bank clear fails with -121 and the pattern given afterwards
    // stays.
    Protect (0, true);
    GivePattern (6);
    EXPECT_EQ (BankPatternsClear (testsupport::SessionNow(), 0), -121);
    EXPECT_TRUE (PatternHasFile (6));
}

TEST (PadSampleErrorToUiCode, TableOfShownCodes)
{
    // Each pair is an input and its expected UI code; 0 passes through, and -1, -114 and 5 all
    // come back as -126.
    const std::pair<int, int> table[] = { { 0, 0 },       { -127, -128 }, { -125, -125 }, { -123, -123 },
                                          { -122, -122 }, { -121, -127 }, { -120, -118 }, { -119, -119 },
                                          { -118, -119 }, { -113, -95 },  { -110, -94 },  { -1, -126 },
                                          { -114, -126 }, { 5, -126 } };
    for (const auto& [in, out] : table)
        EXPECT_EQ (PadSampleErrorToUiCode (in), out) << in;
}

TEST (PadTempoHelpers, RangesAndRounding)
{
    // Settings 0 to 3 each give their own BPM window; 4, 5 and -1 all give 75..150.
    const struct
    {
        int setting;
        float lo, hi;
    } ranges[] = { { 0, 99, 199 }, { 1, 79, 159 }, { 2, 69, 139 }, { 3, 49, 99 },
                   { 4, 75, 150 }, { 5, 75, 150 }, { -1, 75, 150 } };
    for (const auto& r : ranges)
    {
        float lo = 0, hi = 0;
        BpmRangeForSetting (r.setting, lo, hi);
        EXPECT_EQ (lo, r.lo) << r.setting;
        EXPECT_EQ (hi, r.hi) << r.setting;
    }
    // The stored tempo is 100 times the BPM after rounding (120.04 gives 12000, 99.96 gives
    // 10000). The result is ten times the BPM and comes out as 999 for 99.96, so the two
    // conversions round differently.
    EXPECT_EQ (StoredTempoForBpm (120.04f), 12000);
    EXPECT_EQ (BpmResultForBpm (120.04f), 1200);
    EXPECT_EQ (StoredTempoForBpm (99.96f), 10000);
    EXPECT_EQ (BpmResultForBpm (99.96f), 999);
}

TEST_F (PadClearTest, TempoJobStoresTheDetectedTempo)
{
    // A 120 BPM kick track lies inside the 79..159 window, so the run returns about ten times the
    // BPM (1200), stores about 12000, and leaves progress at 100.
    GivePad (21, 2, KickTrack16 (120.0, 16.0, 2));
    PrmPadSmpl().bpmDetectRange = 1; // 79..159
    const int r = PadSampleBpmRun (21);
    EXPECT_NEAR (r, 1200, 6);
    EXPECT_NEAR (SmplPrm().padRecords[21][PW_Tempo], 12000, 60);
    EXPECT_EQ (GetProgressState().current.load(), 100);

    GivePad (22, 1, KickTrack16 (120.0, 16.0, 1));
    PrmPadSmpl().bpmDetectRange = 3; // 49..99: half the tempo
    EXPECT_NEAR (PadSampleBpmRun (22), 600, 3);
    EXPECT_NEAR (SmplPrm().padRecords[22][PW_Tempo], 6000, 30);
}

TEST_F (PadClearTest, TempoJobFailuresAndAbort)
{
    // Pad 4 of bank 3 is empty. The detector reports -114 for it, and the run, given the same pad
    // as index 3 * 16 + 4 = 52, returns -126.
    EXPECT_EQ (PadSampleBpmDetect ({ 3, 4, 84.0f, 168.0f, {} }), -114);
    EXPECT_EQ (PadSampleBpmRun (3 * 16 + 4), -126);

    GivePad (9, 1, KickTrack16 (120.0, 12.0, 1));
    const int32_t before = SmplPrm().padRecords[9][PW_Tempo];
    // With the abort flag raised before the run, the job returns 0 and leaves the stored tempo
    // untouched.
    GetProgressState().abortFlag = 1;
    EXPECT_EQ (PadSampleBpmRun (9), 0);
    EXPECT_EQ (SmplPrm().padRecords[9][PW_Tempo], before);
}
} // namespace
