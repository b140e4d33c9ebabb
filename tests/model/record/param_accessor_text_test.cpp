// The id table seen from outside: value texts, labels, key names, ranges and defaults. Value texts
// use '.' as the decimal point whatever the C locale says.
#include "model/record/model_seams.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/app/progress_state.h"
#include "model/record/project_record.h"
#include "model/app/server_app.h"
#include "support/model_fixture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// The C library keeps the locale search path it reads from LOCPATH for good; not a leak of ours.
#define MIRRA_IGNORE_C_LIBRARY_ALLOCATIONS __lsan::ScopedDisabler ignoreCLibraryAllocations
#else
#define MIRRA_IGNORE_C_LIBRARY_ALLOCATIONS
#endif

using namespace mirra;
using testsupport::ModelFixture;

namespace
{
// One row per expected text: the id, the value and the exact string GetValueText returns for the
// current pad (-1), leading spaces included.
struct TextCase
{
    int id;
    int value;
    const char* text;
};

// Worked rows: tempo ids hold hundredths, so 9650 shows 96.5 and 12345 shows 123.4 with one
// decimal, while id 111 shows two; pan 120 counts from 64 as C, so 70 is R6 and 14 is L50, with 13
// and 115 the mono ends; zoom 133 prints log2 of the value, 256 as 8x and 3 as 1.58496x; rate 179
// prints value + 8; 166 prints 0 without the sign that 116 gives it; out-of-list values give an
// empty string, except 100, 101 and 117, which fall back to a first or last label.
const TextCase kValueTexts[] = {
    { 0, 2, "BANK3" },
    { 1, 4, "5" },
    { 5, 1, " 1" },
    { 47, 0, " 0" },
    { 80, 3, " 3" },
    { 10, 9000, "90.0" },
    { 10, 9650, "96.5" },
    { 33, 12345, "123.4" },
    { 42, 4000, "40.0" },
    { 11, 0, "Bank" },
    { 11, 1, "Project" },
    { 11, 7, "Project" },
    { 12, 3, "2-1-1" },
    { 12, 4, "Parallel" },
    { 12, 5, "" },
    { 13, 0, "1" },
    { 14, 64, "64" },
    { 17, 0, "Off" },
    { 17, 1, "On " },
    { 18, 32, "Off" },
    { 18, 0, "MFX 1" },
    { 22, 5, "MFX 6" },
    { 23, 1, "On " },
    { 32, 0, "Off" },
    { 53, 0, "127" },
    { 62, 27, "100" },
    { 100, 0, "EMPTY" },
    { 100, 1, "EXIST" },
    { 100, 2, "PLAYING" },
    { 100, 3, "RECORDING" },
    { 100, 9, "EMPTY" },
    { 101, 0, "---" },
    { 101, 1, "MONO" },
    { 101, 2, "STEREO" },
    { 101, 5, "---" },
    { 102, 44, " 44" },
    { 103, 1234, "0000001234" },
    { 104, 0, "0000000000" },
    { 113, 2147483647, "2147483647" },
    { 105, 127, "127" },
    { 106, 0, "OFF" },
    { 106, 1, "ON" },
    { 107, 1, "ON" },
    { 108, 0, "OFF" },
    { 110, 1, "ON" },
    { 109, 0, "Off" },
    { 109, 3, "C" },
    { 109, 10, "J" },
    { 109, 11, "" },
    { 109, -1, "" },
    { 109, 1000000, "" },
    { 111, 9600, "96.00" },
    { 111, 12345, "123.45" },
    { 112, 3, " 3" },
    { 114, 0, "OFF" },
    { 115, 3, "+3 semi" },
    { 115, 0, "+0 semi" },
    { 115, -2, "-2 semi" },
    { 116, 0, "+0 cents" },
    { 116, -5, "-5 cents" },
    { 116, 100, "+100 cents" },
    { 117, 0, "Forward" },
    { 117, 1, "Reverse" },
    { 117, 2, "Fwd Ping-Pong" },
    { 117, 3, "Rev Ping-Pong" },
    { 117, 9, "Rev Ping-Pong" },
    { 118, 10000, "100.0%" },
    { 118, 5050, "50.5%" },
    { 119, 0, "No" },
    { 119, 1, "Yes" },
    { 120, 64, "C" },
    { 120, 13, "MONO(L)" },
    { 120, 115, "MONO(R)" },
    { 120, 70, "R6" },
    { 120, 60, "L4" },
    { 120, 14, "L50" },
    { 120, 114, "R50" },
    { 121, 2, "B" },
    { 121, 12, "" },
    { 122, 0, "DRY" },
    { 122, 2, "BUS 2" },
    { 123, 0, "Off" },
    { 123, 4, "1/16" },
    { 123, 6, "1/64" },
    { 123, 7, "" },
    { 124, 1, " 1" },
    { 125, 5, " 5" },
    { 126, 100, " 100" },
    { 127, 0, " 0" },
    { 131, 1, "EXIST" },
    { 147, 0, "EMPTY" },
    { 148, 2, "PLAYING" },
    { 133, 256, "    8x H" },
    { 133, 1, "    0x H" },
    { 133, 65536, "   16x H" },
    { 133, 3, "1.58496x H" },
    { 134, 1, "    x1 V" },
    { 134, 128, "  x128 V" },
    { 135, 1, "1" },
    { 137, 1, " 1" },
    { 140, 1, " 1" },
    { 143, 0, " 0" },
    { 150, 3, "min:3 max:6" },
    { 151, 60, "60" },
    { 152, 120, "120" },
    { 153, -1, " -1" },
    { 154, 1, " 1" },
    { 157, 1, " 1" },
    { 158, 0, "No" },
    { 158, 1, "Yes" },
    { 160, 0, "1" },
    { 161, 0, "All" },
    { 161, 3, "All Patterns" },
    { 161, 4, "Pattern Bank" },
    { 161, 5, "" },
    { 162, 0, "PreEmphasis" },
    { 162, 1, "DeEmphasis" },
    { 163, 1, "Yes" },
    { 164, 9, " 9" },
    { 166, 1, "+1 cents" },
    { 166, 0, "0 cents" },
    { 166, -3, "-3 cents" },
    { 167, 1, " 1" },
    { 168, 0, " 0" },
    { 169, 0, "Off" },
    { 169, 1, "Backing" },
    { 169, 3, "TBD2" },
    { 169, 4, "" },
    { 170, 2, "Poly" },
    { 170, 3, "" },
    { 171, 1, " 1" },
    { 172, 1, " 1" },
    { 174, 46, " 46" },
    { 175, 1, " 1" },
    { 176, 0, " 0" },
    { 177, 9, "5A-C  min" },
    { 177, 2, "1B-B maj" },
    { 177, 1, "1A-Ab min" },
    { 177, 0, "--" },
    { 177, -4, "--" },
    { 177, 24, "12B-E  maj" },
    { 177, 25, "13A" },
    { 178, 0, "Off" },
    { 178, 4, "8beat >>" },
    { 178, 8, "16beat >>" },
    { 178, 9, "" },
    { 179, -7, "1" },
    { 179, 7, "15" },
    { 180, 3, "High" },
    { 180, 4, "" },
    { 190, 1, " 1" },
    { 300, 1, " 1" },
    { -5, 2, " 2" },
};

class AccessorText : public ModelFixture
{
protected:
    CHMIPrmPadSmpl& a = PrmPadSmpl();
};

// Compiles a comma-decimal locale into a temporary folder (the machine need not have it installed)
// and makes it the C and C++ global locale for the lifetime of the object.
class CommaLocale
{
public:
    // If localedef cannot be started, the constructor returns with active false and nothing else
    // changed, and the test using it skips.
    CommaLocale()
    {
        // createTempFile only names a file that does not yet exist, so that name is turned into a
        // folder that holds the compiled locale.
        folder = juce::File::createTempFile ("locale");
        folder.createDirectory();
        const auto target = folder.getChildFile ("de_DE.UTF-8");
        juce::ChildProcess localedef;
        if (! localedef.start (
                juce::StringArray { "localedef", "-i", "de_DE", "-f", "UTF-8", target.getFullPathName() }))
            return;
        // Waits up to 120000 ms for localedef; a failed compile shows up below as setlocale
        // returning null.
        localedef.waitForProcessToFinish (120000);
        MIRRA_IGNORE_C_LIBRARY_ALLOCATIONS;
        // LOCPATH makes the C library look for de_DE.UTF-8 in the temporary folder instead of the
        // system locale folders, so it must be set before setlocale.
        setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
        // active depends only on the C locale; the C++ global locale is tried as well, and a throw
        // from it is ignored.
        active = std::setlocale (LC_ALL, "de_DE.UTF-8") != nullptr;
        try
        {
            std::locale::global (std::locale ("de_DE.UTF-8"));
        }
        catch (const std::exception&)
        {
        }
    }

    // Restores the classic C++ and C locales before removing LOCPATH and the folder, so no later
    // test runs with comma decimals or with a locale whose files are gone.
    ~CommaLocale()
    {
        MIRRA_IGNORE_C_LIBRARY_ALLOCATIONS;
        std::locale::global (std::locale::classic());
        std::setlocale (LC_ALL, "C");
        unsetenv ("LOCPATH");
        folder.deleteRecursively();
    }

    // True only when setlocale accepted the compiled locale.
    bool active = false;

private:
    juce::File folder;
};

// Checks every row of kValueTexts with pad -1 and streams the id and value so a failure names its
// row; the plain and comma-locale tests share it so both check the same texts.
void expectValueTexts (CHMIPrmPadSmpl& a)
{
    for (const auto& c : kValueTexts)
        EXPECT_EQ (a.GetValueText (c.id, c.value, -1), juce::String::fromUTF8 (c.text))
            << "id " << c.id << " value " << c.value;
}
} // namespace

TEST_F (AccessorText, ValueTexts)
{
    expectValueTexts (a);
}

// The snprintf check proves the comma locale really applies to C formatting before the same table
// is expected unchanged, so a pass means the texts do not depend on the locale; GTEST_SKIP returns
// early and the destructor still restores the locale.
TEST_F (AccessorText, ValueTextsUnderACommaDecimalLocale)
{
    CommaLocale locale;
    if (! locale.active)
        GTEST_SKIP() << "localedef could not build a comma-decimal locale";
    char printed[32];
    std::snprintf (printed, sizeof (printed), "%.1f", 90.0);
    ASSERT_STREQ (printed, "90,0") << "the locale is in force for printf";

    expectValueTexts (a);
    EXPECT_EQ (FormatFixed (0.5, 2), "0.50");
}

// Bank 2, pad 4 makes pad 36 current; pad 33 is position 1 in that bank.
TEST_F (AccessorText, ValueTextsThatReadTheProject)
{
    auto& record = SmplPrm();
    record.currentBank = 2;
    record.currentPad = 4;
    givePadSample (36, 1, 10000);
    givePadSample (33, 1, 10000);
    std::memcpy (record.sampleNames[36], "Current", 8);
    std::memcpy (record.sampleNames[33], "Other", 6);

    // 128: the pad argument is a position in the current bank; negative: the current pad.
    EXPECT_EQ (a.GetValueText (128, 0, -1), "Current");
    // Position 2 is pad 34, which has no sample, so it shows EMPTY, and position 16 also gives
    // EMPTY; reading 128 returns the position itself, 4 for the current pad and 9 for 9.
    EXPECT_EQ (a.GetValueText (128, 0, 1), "Other");
    EXPECT_EQ (a.GetValueText (128, 0, 2), "EMPTY");
    EXPECT_EQ (a.GetValueText (128, 0, 16), "EMPTY");
    EXPECT_EQ (a.GetValue (128, -1), 4);
    EXPECT_EQ (a.GetValue (128, 9), 9);

    // Id 129 takes a full pad index and prints bank-position, both counted from 1: 33 is bank 3
    // position 2, -1 is the current pad 36 (3-5), and 5 is 1-6.
    EXPECT_EQ (a.GetValueText (129, 33, -1), "3-2:Other");
    EXPECT_EQ (a.GetValueText (129, -1, -1), "3-5:Current");
    EXPECT_EQ (a.GetValueText (129, 5, -1), "1-6:EMPTY");
    // 130 prints the current selection the same way and reads back its full index, 2 x 16 + 4 =
    // 36.
    EXPECT_EQ (a.GetValueText (130, 0, -1), "3-5");
    EXPECT_EQ (a.GetValue (130, -1), 36);

    // 132: project names of 0..15 only.
    std::memcpy (record.projectName, "My Project                      ", 32);
    // The project text is the number plus one in two columns, followed only for the current
    // project 3 by the name with trailing spaces trimmed; numbers outside 0 to 15 give an empty
    // string.
    CurrentProjectNumber = 3;
    EXPECT_EQ (a.GetValueText (132, 3, -1), " 4 My Project");
    EXPECT_EQ (a.GetValueText (132, 4, -1), " 5 ");
    EXPECT_EQ (a.GetValueText (132, -1, -1), "");
    EXPECT_EQ (a.GetValueText (132, 16, -1), "");

    // 136 shows the progress caption whatever the value; the caption is emptied again afterwards
    // so later tests see none.
    progressSetCaption ("Exporting...");
    EXPECT_EQ (a.GetValueText (136, 1, -1), "Exporting...");
    progressSetCaption ({});

    // 149: with and without the current pad's tempo.
    record.padRecords[36][PW_Tempo] = 9600;
    // 149 holds a ratio in tenths of a percent: 1000 is 100.0% and 1250 is 125.0%, and with a pad
    // tempo of 9600 the range runs from 96.00 to 96.00 x 1.25 = 120.00; with tempo 0 only the
    // percentage is shown.
    EXPECT_EQ (a.GetValueText (149, 1000, -1), "100.0% - BPM 96.00 to 96.00");
    EXPECT_EQ (a.GetValueText (149, 1250, -1), "125.0% - BPM 96.00 to 120.00");
    record.padRecords[36][PW_Tempo] = 0;
    EXPECT_EQ (a.GetValueText (149, 1000, -1), "100.0%");

    // 165: from the current pad's time stretch.
    record.padRecords[36][PW_TimeStretch] = 15000;
    // The coarse text prints 12 x log2 of the current pad's ratio with two decimals and a sign for
    // non-zero results: 1.5 gives +7.02, 0.5 gives -12.00, 1.0 gives 0.00, and 0 gives an empty
    // string.
    EXPECT_EQ (a.GetValueText (165, 0, -1), "+7.02");
    record.padRecords[36][PW_TimeStretch] = 5000;
    EXPECT_EQ (a.GetValueText (165, 0, -1), "-12.00");
    record.padRecords[36][PW_TimeStretch] = 10000;
    EXPECT_EQ (a.GetValueText (165, 0, -1), "0.00");
    record.padRecords[36][PW_TimeStretch] = 0;
    EXPECT_EQ (a.GetValueText (165, 0, -1), "");
}

// Each row pairs GetLabel with the key ParamKeyName gives; ids without a key return an empty
// string, and ids without a label of their own, -1 included, return 'Parameter'.
TEST_F (AccessorText, LabelsKeysRangesAndDefaults)
{
    struct LabelCase
    {
        int id;
        const char* label;
        const char* key;
    };
    const LabelCase labels[] = {
        { 0, "Status", "Bank" },
        { 1, "Current Pad", "Pad" },
        { 2, "Parameter", "" },
        { 10, "Project Tempo:", "Project.ProjectTempo" },
        { 11, "Tempo Select", "Project.ProjectTempoUse" },
        { 12, "Effect Routing", "Project.Efct.BusRouting" },
        { 13, "Bus FX Assign", "Project.Efct.BusAssign" },
        { 14, "FX Prm4", "Project.Efct.SubParam4" },
        { 16, "FX Prm6", "Project.Efct.SubParam6" },
        { 17, "Effect Limit", "Project.Efct.Limit" },
        { 18, "Direct Fx1", "Project.Efct.DirectFx1" },
        { 22, "Direct Fx5", "Project.Efct.DirectFx5" },
        { 23, "P", "Project.BankA.Protect" },
        { 32, "P", "Project.BankJ.Protect" },
        { 33, "Bank A Tempo:", "Project.BankA.Tempo" },
        { 42, "Bank J Tempo:", "Project.BankJ.Tempo" },
        { 43, "Parameter", "" },
        { 53, "Volume", "Project.BankA.Volume" },
        { 62, "Volume", "Project.BankJ.Volume" },
        { 100, "Status", "Sample.Status" },
        { 101, "Channel", "Sample.Channel" },
        { 102, "Length(smpl)", "Sample.AbsEnd" },
        { 103, "Start", "Sample.Start" },
        { 104, "End", "Sample.End" },
        { 105, "Level", "Sample.Level" },
        { 109, "Mute Group", "Sample.MuteGrp" },
        { 110, "BPM Sync", "Sample.TempoSync" },
        { 111, "BPM", "Sample.Tempo" },
        { 112, "Polyphonic", "Sample.Polyphonic" },
        { 113, "Loop Start", "Sample.LoopTop" },
        { 114, "Loop Top", "Sample.LoopTopUse" },
        { 117, "Play Mode", "Sample.ReverseMode" },
        { 118, "Time Stretch", "Sample.TimeStretch" },
        { 119, "Vinyl", "Sample.UseVinyl" },
        { 121, "PAD Link", "Sample.PadLink" },
        { 122, "BUS FX Assign", "Sample.BusAsgn" },
        { 123, "Roll", "Sample.Roll" },
        { 124, "Parameter", "" },
        { 125, "Attack", "Sample.AHRAttack" },
        { 126, "Hold", "Sample.AHRHold" },
        { 127, "Release", "Sample.AHRRelease" },
        { 128, "Pad Name", "Sample.Name" },
        { 129, "Sample Name", "" },
        { 136, "Exporting Sample", "" },
        { 141, "Preview", "" },
        { 150, "BPM DETECT RANGE", "" },
        { 151, "BPM MIN:", "" },
        { 157, "From [S]", "" },
        { 158, "Link [S][E]", "" },
        { 165, "Pitch Coarse(V)", "" },
        { 166, "Pitch Fine (V)", "" },
        { 171, "One Shot", "" },
        { 177, "Key", "" },
        { 178, "Groove", "" },
        { 179, "Rate", "" },
        { 180, "Humanize", "" },
        { 181, "Parameter", "" },
        { 194, "Parameter", "" },
        { -1, "Parameter", "" },
    };
    for (const auto& c : labels)
    {
        EXPECT_EQ (a.GetLabel (c.id), c.label) << c.id;
        EXPECT_EQ (ParamKeyName (c.id), c.key) << c.id;
    }
    // Language 2 swaps the 157 label; setting the language back to 0 keeps later tests in the
    // default language.
    ServerAppObject().language = 2;
    EXPECT_EQ (a.GetLabel (157), "Da [S]");
    ServerAppObject().language = 0;

    struct RangeCase
    {
        int id, min, max;
    };
    // GetRange writes both bounds; -99 seeds them so an id that wrote neither bound would fail.
    // Ids outside the table, such as 200 and -5, get 0 to 1.
    const RangeCase ranges[] = { { 0, 0, 9 },        { 1, 0, 15 },           { 10, 4000, 20000 },
                                 { 53, 0, 127 },     { 102, 0, 2147483647 }, { 115, -12, 12 },
                                 { 116, -100, 100 }, { 120, 13, 115 },       { 126, 1, 100 },
                                 { 133, 1, 65536 },  { 134, 1, 128 },        { 149, 500, 1500 },
                                 { 151, 50, 100 },   { 152, 100, 200 },      { 165, -12, 7 },
                                 { 166, -49, 50 },   { 174, 0, 47 },         { 177, 0, 24 },
                                 { 179, -7, 7 },     { 200, 0, 1 },          { -5, 0, 1 } };
    for (const auto& c : ranges)
    {
        int32_t min = -99, max = -99;
        a.GetRange (c.id, min, max);
        EXPECT_EQ (min, c.min) << c.id;
        EXPECT_EQ (max, c.max) << c.id;
    }

    // Every id has a label and an ordered range.
    for (int id = -2; id <= 200; ++id)
    {
        // Sweeps -2 to 200, past the table on both sides, so no id, known or not, may give an
        // inverted range or an empty label.
        int32_t min = 0, max = 0;
        a.GetRange (id, min, max);
        EXPECT_LE (min, max) << id;
        EXPECT_FALSE (a.GetLabel (id).isEmpty()) << id;
    }

    // Listed ids have fixed defaults independent of the pad; the pad below is given level 3 so
    // that 105's default of 127 cannot come from the record.
    const std::pair<int, int> fixedDefaults[] = { { 10, 9000 }, { 33, 9000 },   { 42, 9000 }, { 14, 64 },    { 16, 64 },
                                                  { 18, 32 },   { 22, 32 },     { 105, 127 }, { 111, 9600 }, { 115, 0 },
                                                  { 116, 0 },   { 118, 10000 }, { 120, 64 } };
    SmplPrm().currentBank = 0;
    SmplPrm().currentPad = 1;
    // Current pad 1 in bank 0 has a sample, so ids without a fixed default return what GetValue
    // would: gate 106 follows PW_Gate from 0 to 1, 135 follows infoSide, and 0 and 1 return the
    // current bank and pad.
    givePadSample (1, 1, 10000);
    SmplPrm().padRecords[1][PW_Level] = 3;
    SmplPrm().padRecords[1][PW_Gate] = 0;
    for (auto [id, value] : fixedDefaults)
        EXPECT_EQ (a.GetDefault (id, -1), value) << id;
    // Every other id: the current value.
    EXPECT_EQ (a.GetDefault (106, -1), 1 - 1);
    SmplPrm().padRecords[1][PW_Gate] = 1;
    EXPECT_EQ (a.GetDefault (106, -1), 1);
    a.infoSide = 1;
    EXPECT_EQ (a.GetDefault (135, -1), 1);
    EXPECT_EQ (a.GetDefault (0, -1), 0);
    EXPECT_EQ (a.GetDefault (1, -1), 1);
}
