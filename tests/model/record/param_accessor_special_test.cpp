// The accessor's ids with rules of their own (selection, project switch, tempo-detection bounds,
// derived pitch, markers, the pad-table view), its helpers, and the offline seams behind it.
#include "model/record/model_seams.h"
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "support/model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mirra;

using testsupport::ModelFixture;
using Notes = std::vector<std::pair<int, int>>;

namespace
{
// Call counters for the pattern and editor stubs; they are globals, so SetUp resets them before
// each test.
int patternReads = 0;
int knobRefreshes = 0;

class AccessorSpecial : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        patternReads = 0;
        knobRefreshes = 0;
        // The pattern stub replaces the pattern-names seam for every test in this fixture, so
        // project switches and id 154 reach it.
        InstallModelSeam (&patterns);
    }
    // Reports pattern index 5 as the only used one, which the id 154 queries below check against.
    struct PatternStub : PatternNamesClient
    {
        void readPatternXml() override { ++patternReads; }
        bool isPatternIndexUsed (int index) override { return index == 5; }
    } patterns;
    CHMIPrmPadSmpl& a = PrmPadSmpl();
    CSmplPrm& record = SmplPrm();
};
} // namespace

// Pad-table ids use column id - 161 of the resolved pad's table: 177 reads column 16 and 178
// writes column 17. Pad 40 is bank 2 position 8, and pad 32 is bank 2 position 0.
TEST_F (AccessorSpecial, PadTableIdsResolveThePad)
{
    givePadSample (40, 1, 10000);
    givePadSample (32, 1, 10000);
    record.padTables[40][16] = 9;
    record.padTables[32][16] = 4;
    record.currentBank = 2;
    record.currentPad = 16; // the temporary pad
    EXPECT_EQ (a.GetValue (177, -1), 0) << "the temporary pad in its reset state is empty";
    // Once the temporary pad is set from pad 40, both index -1 and index 160 resolve through it to
    // pad 40's table (9), while an explicit 32 reads pad 32's table (4).
    TemporaryPad().set (40, 1);
    EXPECT_EQ (a.GetValue (177, -1), 9);
    EXPECT_EQ (a.GetValue (177, 160), 9);
    EXPECT_EQ (a.GetValue (177, 32), 4);
    // Position 0 in bank 2 is pad 32, so -1 now reads 4.
    record.currentPad = 0;
    EXPECT_EQ (a.GetValue (177, -1), 4);
    EXPECT_EQ (a.GetValue (181, -1), 0);

    // A set through 177 lands in the table of the resolved pad (offline client).
    a.SetValue (178, 5, 40);
    EXPECT_EQ (record.padTables[40][17], 5);
    a.SetValue (177, 12, -1);
    EXPECT_EQ (record.padTables[32][16], 12);
}

// Value v selects bank v / 16 and pad v % 16 after clamping to 0..159: 37 gives 2 and 5, 200
// becomes 159 and gives 9 and 15, and any negative value gives 0 and 0.
TEST_F (AccessorSpecial, SelectionSplitsIntoBankAndPad)
{
    struct Case
    {
        int value, bank, pad;
    };
    const Case cases[] = { { 37, 2, 5 }, { 200, 9, 15 }, { -20, 0, 0 }, { -5, 0, 0 }, { 159, 9, 15 }, { 0, 0, 0 } };
    for (const auto& c : cases)
    {
        // Bank and pad are set away from each expected result before every case, so a write that
        // changed nothing would fail.
        record.currentBank = 5;
        record.currentPad = 5;
        a.SetValue (130, c.value, -1);
        EXPECT_EQ (record.currentBank, c.bank) << c.value;
        EXPECT_EQ (record.currentPad, c.pad) << c.value;
    }
}

// Offline, switching to a different project sets the number, resets the selection to bank 0 pad 0,
// re-reads the pattern XML once and posts one sample task of kind 130 with code 1; the
// notifications start with 6 and then 215, and end with 3 for id 132.
TEST_F (AccessorSpecial, ProjectSwitchOffline)
{
    record.currentBank = 3;
    record.currentPad = 7;
    a.SetValue (132, 2, -1);
    EXPECT_EQ (CurrentProjectNumber.load(), 2);
    EXPECT_EQ (record.currentBank, 0);
    EXPECT_EQ (record.currentPad, 0);
    EXPECT_EQ (patternReads, 1);
    auto posts = TakeRecordedSampleTaskPosts();
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].kind, 130);
    EXPECT_EQ (posts[0].code, 1);
    const auto notes = takeNotifications();
    EXPECT_EQ (notes.front(), (std::pair<int, int> { 6, 0 }));
    EXPECT_EQ (notes[1], (std::pair<int, int> { 215, 0 }));
    EXPECT_EQ (notes.back(), (std::pair<int, int> { 3, 132 }));

    // The same project again only notifies, unless the index is -2.
    a.SetValue (132, 2, -1);
    EXPECT_EQ (takeNotifications(), (Notes { { 3, 132 } }));
    EXPECT_TRUE (TakeRecordedSampleTaskPosts().empty());
    // Index -2 forces the switch even for the current project: one more pattern read and one more
    // post.
    a.SetValue (132, 2, -2);
    EXPECT_EQ (patternReads, 2);
    EXPECT_EQ (TakeRecordedSampleTaskPosts().size(), 1u);
}

// In device mode, index -2 only posts one resynchronisation task, sends no device command and
// notifies 132; a real switch instead sends one command of kind 4 carrying the project number and
// leaves the pattern XML unread.
TEST_F (AccessorSpecial, ProjectSwitchInDeviceMode)
{
    installRecordingDeviceClient();
    setDeviceMode (true);
    a.SetValue (132, 4, -2);
    EXPECT_EQ (TakeRecordedSampleTaskPosts().size(), 1u) << "a resynchronisation";
    EXPECT_TRUE (deviceCommands().empty());
    EXPECT_EQ (takeNotifications(), (Notes { { 3, 132 } }));

    a.SetValue (132, 5, -1);
    ASSERT_EQ (deviceCommands().size(), 1u);
    EXPECT_EQ (deviceCommands()[0].kind, 4);
    EXPECT_EQ (deviceCommands()[0].value, 5);
    EXPECT_EQ (takeNotifications(), (Notes { { 6, 0 }, { 215, 0 }, { 3, 132 } }));
    EXPECT_EQ (patternReads, 0);
}

// Id 151 sets the minimum and id 152 the maximum, and the other bound follows so that max = 2 x
// min: 60 gives 60 to 120, and 181 gives a minimum of 181 / 2 = 90 by integer division.
// Out-of-range writes (120 to 151, whose range is 50 to 100, and 60 to 152, whose range is 100 to
// 200) leave both bounds as they were; the first still notifies 151.
TEST_F (AccessorSpecial, TempoDetectionBoundsStayOneToTwo)
{
    a.SetValue (151, 120, -1);
    EXPECT_EQ (a.bpmMin, 50);
    EXPECT_EQ (a.bpmMax, 100);
    EXPECT_EQ (valuesOf (NOTIFY_PARAM_CHANGED), (std::vector<int> { 151 }));
    a.SetValue (151, 60, -1);
    EXPECT_EQ (a.bpmMin, 60);
    EXPECT_EQ (a.bpmMax, 120);
    a.SetValue (152, 60, -1);
    EXPECT_EQ (a.bpmMax, 120);
    a.SetValue (152, 181, -1);
    EXPECT_EQ (a.bpmMax, 181);
    EXPECT_EQ (a.bpmMin, 90);
}

// Ratios are in units of 1/10000: 15000 is 1.5, which is 12 x log2(1.5) = 7.02 semitones, so 7
// semitones and 2 cents; 5000 is exactly -12; a ratio of 0 gives 0 instead of the logarithm of
// zero.
TEST_F (AccessorSpecial, DerivedPitch)
{
    EXPECT_EQ (PrmRatioToSemitones (10000), 0);
    EXPECT_EQ (PrmRatioToCents (10000), 0);
    EXPECT_EQ (PrmRatioToSemitones (15000), 7);
    EXPECT_EQ (PrmRatioToCents (15000), 2);
    EXPECT_EQ (PrmRatioToSemitones (5000), -12);
    EXPECT_EQ (PrmRatioToCents (5000), 0);
    EXPECT_EQ (PrmRatioToSemitones (0), 0);

    givePadSample (0, 1, 10000);
    // Semitone and cent writes set the time stretch to trunc(2^((semitones + cents/100)/12) x
    // 10000): 12 gives 20000, which the record clamps to 15000, and 7 gives 14983.
    a.SetValue (165, 12, -1);
    EXPECT_EQ (record.padRecords[0][PW_TimeStretch], 15000) << "20000 clamped by the record";
    EXPECT_EQ (a.semitonesCache, 12);
    a.SetValue (165, 7, -1);
    EXPECT_EQ (record.padRecords[0][PW_TimeStretch], 14983) << "2^(7/12.0), not integer division";
    a.SetValue (165, -12, -1);
    EXPECT_EQ (record.padRecords[0][PW_TimeStretch], 5000);

    // The cent write combines with the cached semitones rather than reading the record; with 0
    // semitones, 50 cents gives 2^(0.5/12) x 10000 truncated to 10293.
    a.semitonesCache = 7;
    a.SetValue (166, 50, -1); // 7.5 limited to 7.0
    EXPECT_EQ (record.padRecords[0][PW_TimeStretch], 14983);
    EXPECT_EQ (a.centsCache, 50);
    a.semitonesCache = 0;
    a.SetValue (166, 50, -1);
    EXPECT_EQ (record.padRecords[0][PW_TimeStretch], (int) std::trunc (std::pow (2.0, 0.5 / 12.0) * 10000.0));

    // Reads store the caches.
    record.padRecords[0][PW_TimeStretch] = 15000;
    // Reading 165 or 166 derives the value from the record and refreshes both caches, which a
    // later cent write relies on; a time stretch of 0 returns 0 and leaves the caches alone.
    EXPECT_EQ (a.GetValue (165, -1), 7);
    EXPECT_EQ (a.GetValue (166, -1), 2);
    EXPECT_EQ (a.semitonesCache, 7);
    EXPECT_EQ (a.centsCache, 2);
    record.padRecords[0][PW_TimeStretch] = 0;
    EXPECT_EQ (a.GetValue (165, -1), 0);
    EXPECT_EQ (a.semitonesCache, 7) << "nothing is stored for a time stretch of 0";
}

// Writing time stretch 118 calls the editor's refresh only when an editor seam is installed and
// the derived pitch differs from the caches: 15000 derives 7 and 2, equal to the caches, so there
// is no refresh; 12000 derives other values and refreshes once; with the seam set back to null,
// nothing is called.
TEST_F (AccessorSpecial, KnobRefreshOnlyWithAnEditorAndADifference)
{
    givePadSample (0, 1, 10000);
    a.SetValue (118, 15000, -1); // no editor: nothing to refresh
    struct Knobs : SampleEditorClient
    {
        void refreshDerivedPitchKnobs() override { ++knobRefreshes; }
    } knobs;
    InstallModelSeam (&knobs);
    a.semitonesCache = 7;
    a.centsCache = 2;
    a.SetValue (118, 15000, -1);
    EXPECT_EQ (knobRefreshes, 0);
    a.SetValue (118, 12000, -1);
    EXPECT_EQ (knobRefreshes, 1);
    InstallModelSeam ((SampleEditorClient*) nullptr);
    a.SetValue (118, 8000, -1);
    EXPECT_EQ (knobRefreshes, 1);
}

// With a 20000-frame sample, marker 3 of pad 0 is accepted only if it lies more than 1000 frames
// after marker 2 (4000) and more than 1000 before marker 4 (9000), that is 5001 to 7999; with
// marker 4 unset (-1), the limit is the length minus 1000, 19000 inclusive. A rejected value
// leaves -1 and sends no notification.
TEST_F (AccessorSpecial, MarkerSpacing)
{
    givePadSample (0, 1, 20000);
    // Rebuilds the markers before each case, so an accepted value never becomes the neighbour of
    // the next case.
    auto setMarkers = [this] (int m4)
    {
        record.padTables[0].clear();
        record.padTables[0][0] = 0;
        record.padTables[0][1] = 2000;
        record.padTables[0][2] = 4000;
        record.padTables[0][4] = m4;
    };
    struct Case
    {
        int m4, value;
        bool accepted;
    };
    const Case cases[] = { { 9000, 5001, true }, { 9000, 7999, true }, { 9000, 5000, false }, { 9000, 8000, false },
                           { -1, 5001, true },   { -1, 19000, true },  { -1, 19001, false } };
    for (const auto& c : cases)
    {
        setMarkers (c.m4);
        takeNotifications();
        a.SetValue (175, c.value, 3);
        EXPECT_EQ (record.padTables[0][3], c.accepted ? c.value : -1) << c.value;
        EXPECT_EQ (takeNotifications().empty(), ! c.accepted) << c.value;
    }
    // Marker 0 keeps 0 when 1000 is written to it, and marker index 16 is out of range: the write
    // is dropped and the read returns -1.
    setMarkers (9000);
    a.SetValue (175, 1000, 0);
    a.SetValue (175, 30000, 16);
    EXPECT_EQ (record.padTables[0][0], 0);
    EXPECT_EQ (a.GetValue (175, 16), -1);
    EXPECT_EQ (a.GetValue (175, 2), 4000);
}

// Ids 167, 169 and 170 pack into PW_Polyphonic at bit 0, bits 1 to 2 and bits 3 to 4, so 1, 2 and
// 3 give 1 | 4 | 24 = 29; each read extracts its own field back.
TEST_F (AccessorSpecial, PolyphonicBitsAndOneShot)
{
    givePadSample (0, 1, 10000);
    auto& rec = record.padRecords[0];
    rec[PW_Polyphonic] = 0;
    a.SetValue (167, 1, -1);
    a.SetValue (169, 2, -1);
    a.SetValue (170, 3, 0);
    EXPECT_EQ (rec[PW_Polyphonic], 1 | (2 << 1) | (3 << 3));
    EXPECT_EQ (a.GetValue (167, -1), 1);
    EXPECT_EQ (a.GetValue (169, 0), 2);
    EXPECT_EQ (a.GetValue (170, -1), 3);

    // One-shot (171, bit 5) set to 1 also clears gate, loop and loop top use, which the routing
    // test sees as zero commands for 106, 107 and 114.
    a.SetValue (107, 1, -1);
    ASSERT_EQ (rec[PW_LoopTopUse], 1);
    a.SetValue (171, 1, -1);
    EXPECT_EQ (a.GetValue (171, -1), 1);
    EXPECT_EQ (rec[PW_Gate], 0);
    EXPECT_EQ (rec[PW_Loop], 0);
    EXPECT_EQ (rec[PW_LoopTopUse], 0);
}

// Status ids resolve their pad argument in different ways: 131 with 37 or -1 (the current pad 2 x
// 16 + 5) reads 1 because pad 37 has a sample; 147 with 5 and with -1 reads 1, while 16 reads 0;
// indexes 160 and 400 read 0 for ids 100 and 105. Id 154 reads 1 only for the pattern stub's used
// index 5.
TEST_F (AccessorSpecial, StatusAndPatternQueries)
{
    givePadSample (37, 1, 10000);
    record.currentBank = 2;
    record.currentPad = 5;
    EXPECT_EQ (a.GetValue (131, 37), 1);
    EXPECT_EQ (a.GetValue (131, -1), 1);
    EXPECT_EQ (a.GetValue (148, 36), 0);
    EXPECT_EQ (a.GetValue (147, 5), 1);
    EXPECT_EQ (a.GetValue (147, -1), 1);
    EXPECT_EQ (a.GetValue (147, 16), 0);
    EXPECT_EQ (a.GetValue (100, 160), 0);
    EXPECT_EQ (a.GetValue (105, 400), 0);

    EXPECT_EQ (a.GetValue (154, 5), 1);
    EXPECT_EQ (a.GetValue (154, 6), 0);
    EXPECT_EQ (a.GetValue (154, -1), 0);
    EXPECT_EQ (a.GetValue (154, 160), 0);
}

// Zoom id 133 steps by powers of two, one doubling or halving per step whatever the delta (512
// with -5 gives 256), and stays within 1 to 65536; id 134 stays at its minimum of 1.
TEST_F (AccessorSpecial, Stepping)
{
    a.SetValue (133, 256, -1);
    PrmStepValue (133, 1);
    EXPECT_EQ (a.GetValue (133, -1), 512);
    PrmStepValue (133, -5);
    EXPECT_EQ (a.GetValue (133, -1), 256);
    a.SetValue (133, 65536, -1);
    PrmStepValue (133, 1);
    EXPECT_EQ (a.GetValue (133, -1), 65536);
    a.SetValue (134, 1, -1);
    PrmStepValue (134, -1);
    EXPECT_EQ (a.GetValue (134, -1), 1);

    givePadSample (0, 2, 100000);
    a.SetValue (103, 1000, -1);
    takeNotifications();
    // Stepping 144 moves the start (103) by the delta, 1000 + 500 = 1500, and notifies 103 before
    // 144.
    PrmStepValue (144, 500);
    EXPECT_EQ (a.GetValue (103, -1), 1500);
    EXPECT_EQ (valuesOf (NOTIFY_PARAM_CHANGED), (std::vector<int> { 103, 144 }));

    // Start steps by delta x horizontal zoom, then by delta.
    a.SetValue (133, 4, -1);
    // With zoom 4, a step of 10 adds 4 x 10 and then 10, giving 1550; a huge negative step bottoms
    // out at 0.
    PrmStepValue (103, 10);
    EXPECT_EQ (a.GetValue (103, -1), 1500 + 40 + 10);
    PrmStepValue (103, -1000000);
    EXPECT_EQ (a.GetValue (103, -1), 0);

    PrmStepValue (105, -200); // no clamp here: the record clamps
    EXPECT_EQ (a.GetValue (105, -1), 0);

    // The part of a step the record would take, in frames.
    EXPECT_EQ (PrmStepInFrames (103, 10, 0), 10);
    // With the start at 0 in a 100000-frame sample, a step of 200000 is cut to 99000 and a
    // negative step to 0; the temporary pad index 160 and a pad with no sample data take no step.
    EXPECT_EQ (PrmStepInFrames (103, 200000, 0), 99000);
    EXPECT_EQ (PrmStepInFrames (103, -10, 0), 0);
    EXPECT_EQ (PrmStepInFrames (105, 7, 0), 7);
    EXPECT_EQ (PrmStepInFrames (103, 7, 160), 0);
    EXPECT_EQ (PrmStepInFrames (103, 7, 5), 0) << "a pad without sample data";
}

// PrmClampToRange clamps to each id's range (300 becomes 127 for 105, -40 becomes -12 for 115) and
// also takes 64-bit values, which clamp to the ends of id 103's 0 to 2147483647 range.
TEST_F (AccessorSpecial, Helpers)
{
    EXPECT_EQ (PrmClampToRange (105, 300), 127);
    EXPECT_EQ (PrmClampToRange (115, -40), -12);
    EXPECT_EQ (PrmClampToRange (103, (int32_t) 0xC0000000), 0);
    EXPECT_EQ (PrmClampToRange (103, (int32_t) 0x90000000), 2147483647) << "a sum that wrapped past the top";
    EXPECT_EQ (PrmClampToRange (104, -5), 0);
    EXPECT_EQ (PrmClampToRange (103, int64_t (1) << 40), 2147483647);
    EXPECT_EQ (PrmClampToRange (103, -(int64_t (1) << 40)), 0);

    // In list 0, positions 0 to 32 map to ids 10 to 42 and positions 33 to 42 to ids 53 to 62,
    // skipping 43 to 52; list 1 has an empty slot at position 0 and skips 112, 114 and 124;
    // positions outside a list, and list 2, give -1.
    const int project[] = { 10, 11, 42, 53, 62 };
    const int positions[] = { 0, 1, 32, 33, 42 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (ParamIdByListIndex (positions[i], 0), project[i]);
    EXPECT_EQ (ParamIdByListIndex (43, 0), -1);
    EXPECT_EQ (ParamIdByListIndex (-1, 0), -1);
    const int pad[] = { -1, 129, 100, 111, 113, 115, 123, 125, 127, -1 };
    const int padPositions[] = { 0, 1, 2, 13, 14, 15, 23, 24, 26, 27 };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (ParamIdByListIndex (padPositions[i], 1), pad[i]) << padPositions[i];
    EXPECT_EQ (ParamIdByListIndex (1, 2), -1);

    // The lookup follows v x v / 127: 64 gives 4096 / 127 and 127 gives 127; values outside 0 to
    // 127 give 0.
    EXPECT_FLOAT_EQ (PrmTableLookup (0), 0.0f);
    EXPECT_FLOAT_EQ (PrmTableLookup (64), 4096.0f / 127.0f);
    EXPECT_FLOAT_EQ (PrmTableLookup (127), 127.0f);
    EXPECT_FLOAT_EQ (PrmTableLookup (128), 0.0f);
    EXPECT_FLOAT_EQ (PrmTableLookup (-1), 0.0f);

    // Id 55 follows bank A's volume id 53, so it is the volume of bank index 2, and value 27 reads
    // as 100; bank 10 does not exist and reads 0. Pad position 5 in bank 3 is 3 x 16 + 5 = 53.
    record.SetParam (55, 27, 0);
    EXPECT_EQ (PrmBankVolume (2), 100);
    EXPECT_EQ (PrmBankVolume (10), 0);
    record.currentBank = 3;
    EXPECT_EQ (PrmPadIndexInBank (5), 53);
    EXPECT_FALSE (PrmEnabledOffline (123));
    EXPECT_TRUE (PrmEnabledOffline (122));
}

// Offline, each rename posts a sample task of kind 131 with code 128 that carries its own pad and
// text, so the second pending text cannot overwrite the first; stored names are padded with spaces
// to 23 characters.
TEST_F (AccessorSpecial, OfflineRenamesCarryTheirOwnText)
{
    givePadSample (3, 1, 10000);
    givePadSample (4, 1, 10000);
    SetPendingNameText ("First");
    a.SetValue (129, 0, 3);
    SetPendingNameText ("Second");
    a.SetValue (129, 0, 4);
    EXPECT_EQ (record.SampleName (3), "                       ") << "nothing changes until the sample task runs";

    // What the sample task does with each queued rename.
    const auto posts = TakeRecordedSampleTaskPosts();
    ASSERT_EQ (posts.size(), 2u);
    for (const auto& p : posts)
    {
        EXPECT_EQ (p.kind, 131);
        EXPECT_EQ (p.code, 128);
        record.SetSampleName (p.pad, p.text);
    }
    EXPECT_EQ (record.SampleName (3), "First                  ");
    EXPECT_EQ (record.SampleName (4), "Second                 ");

    // In device mode the offline client sends nothing and posts nothing.
    setDeviceMode (true);
    a.SetValue (129, 0, 3);
    EXPECT_TRUE (TakeRecordedSampleTaskPosts().empty());
}

// Id 25 is the protect flag two ids after bank A's 23, the bank that holds pad 35 (2 x 16 + 3). In
// device mode the offline client only checks protection: a write to a protected pad changes
// nothing and queues one 'Protected!' message for the listener; an unprotected write also leaves
// the record unchanged and notifies nothing until the device echoes it.
TEST_F (AccessorSpecial, OfflineClientInDeviceModeChecksProtectionOnly)
{
    givePadSample (35, 1, 10000);
    record.SetParam (25, 1, 0);
    record.protectionEnabled = 1;
    setDeviceMode (true);
    takeNotifications();
    a.SetValue (105, 3, 35);
    EXPECT_EQ (record.padRecords[35][PW_Level], 127);
    flush();
    ASSERT_EQ (listener.received.size(), 1u);
    EXPECT_EQ (listener.received[0].text, "Protected!");
    listener.received.clear();

    // Unprotected (bank B): the record waits for the device's echo.
    givePadSample (20, 1, 10000);
    a.SetValue (105, 3, 20);
    a.SetValue (10, 12000, -1);
    EXPECT_EQ (record.padRecords[20][PW_Level], 127);
    EXPECT_EQ (record.GetParam (10, 0), 9000);
    EXPECT_TRUE (takeNotifications().empty());
}

// The offline project-file seam knows only the current project's name: -1 and the current number
// return it, and any other number returns a name that trims to empty.
TEST_F (AccessorSpecial, ProjectNameOfTheOfflineDefault)
{
    std::memcpy (record.projectName, "Current name", 13);
    CurrentProjectNumber = 1;
    EXPECT_EQ (Seams().projectFiles->projectName (-1), "Current name");
    EXPECT_EQ (Seams().projectFiles->projectName (1), "Current name");
    EXPECT_EQ (Seams().projectFiles->projectName (2).trim(), "");
}
