// Whole-pad operations of the record: init and reset values, moves, copies, exchanges, the device
// records, and copying the settings of another record.
#include "model/record/model_seams.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "support/model_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mirra;

using testsupport::ModelFixture;

namespace
{
// A recognisable pad: distinctive words, name and table.
void mark (CSmplPrm& r, int pad, int seed)
{
    // Each record word w gets seed * 100 + w, so seed 1 leaves 125 in word 25, the value the move
    // check further down expects to survive.
    for (int w = 0; w < PW_Count; ++w)
        r.padRecords[pad][w] = seed * 100 + w;
    // The name becomes "name" plus the seed, bounded by kSampleNameBytes and terminated, so the
    // bytes after it stay as they were.
    std::snprintf (r.sampleNames[pad], kSampleNameBytes, "name%d", seed);
    // All 32 table words get seed * 1000 + w, so every table slot of a marked pad differs from the
    // reset values -1 and 0.
    for (int w = 0; w < 32; ++w)
        r.padTables[pad][w] = seed * 1000 + w;
}

// Pads count as equal only when their record, their whole name buffer and their table all match
// byte for byte.
bool samePad (const CSmplPrm& a, int padA, const CSmplPrm& b, int padB)
{
    // memcmp covers the full name buffer, so bytes after the terminator must match too, not just
    // the visible text.
    return std::memcmp (&a.padRecords[padA], &b.padRecords[padB], sizeof (PadRecord)) == 0
        && std::memcmp (a.sampleNames[padA], b.sampleNames[padB], kSampleNameBytes) == 0
        && std::memcmp (&a.padTables[padA], &b.padTables[padB], sizeof (PadTable)) == 0;
}

// Writes v little-endian at the byte offset; for example 600 (0x258) becomes the bytes 0x58, 0x02,
// 0x00, 0x00.
void putLE (std::vector<uint8_t>& bytes, int offset, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) offset + (size_t) i] = (uint8_t) ((uint32_t) v >> (8 * i));
}

// Used as the reprobe answer: the pad's info is reset, then given a mono region of 20000 bytes
// whose data, start and loop top all begin at 512.
bool probeSucceeds (int pad)
{
    auto& info = *PadSampleInfoEntry (pad);
    info.reset();
    info.type = 0;
    info.channels = 1;
    info.dataStart = info.start = info.loopTop = 512;
    info.dataEnd = info.end = 512 + 20000;
    return true;
}

// Clears the pad's info and reports failure, so ApplyPadRecord stops after InitPad, as checked at
// the end of the apply test.
bool probeFails (int pad)
{
    PadSampleInfoEntry (pad)->reset();
    return false;
}

using RecordPads = ModelFixture;
} // namespace

TEST_F (RecordPads, HeaderAndInitValues)
{
    CSmplPrm fresh;
    // A new record's first 16 bytes must equal exactly these.
    const uint8_t header[16] = { 'K', 'X', 'P', 'D', 0, 0, 0, 0xA0, 3, 0, 0, 0, 0, 0, 0x7A, 0x80 };
    EXPECT_EQ (std::memcmp (fresh.header, header, 16), 0);
    // -1 means no save countdown is running; the save tests show the countdown returning to -1
    // after it runs out.
    EXPECT_EQ (fresh.saveCountdown, -1);
    EXPECT_EQ (fresh.protectionEnabled, 0);
    EXPECT_EQ (fresh.unsaved, 0);

    // Words 25 and 30 are set first, to show that InitRecord keeps word 25 and zeroes every word
    // from 26 on.
    PadRecord rec;
    rec[PW_Reserved25] = 4711;
    rec[30] = 9;
    CSmplPrm::InitRecord (rec, 600, 9000);
    // With start 600 and data end 9000, the data end also lands in words 0, 2 and 9, and the start
    // in word 11.
    const int32_t expected[26] = { 9000, 600, 9000, 127,   1, 0,  1, 0, 0, 9000, 0,   600, 0,
                                   0,    0,   0,    10000, 1, 64, 0, 1, 2, 0,    100, 0,   4711 };
    for (int w = 0; w < 26; ++w)
        EXPECT_EQ (rec[w], expected[w]) << "word " << w;
    for (int w = 26; w < PW_Count; ++w)
        EXPECT_EQ (rec[w], 0);

    // InitPad also sets the streamed region.
    SmplPrm().InitPad (12, 700, 8000);
    // InitPad copies its start and end arguments into the pad's streamed region as well.
    EXPECT_EQ (PadSampleInfoEntry (12)->start, 700);
    EXPECT_EQ (PadSampleInfoEntry (12)->end, 8000);
    // Pad 160 lies outside the pads; the call only has to return without touching anything.
    SmplPrm().InitPad (160, 1, 2); // no such pad: nothing
}

TEST_F (RecordPads, ResetProjectDefaults)
{
    auto& r = SmplPrm();
    // Stereo, 3000 frames: after the reset the region runs from 512 to 512 + 3000 * 2 channels * 2
    // bytes = 12512.
    givePadSample (5, 2, 3000);
    r.currentBank = 4;
    r.projectWords[22] = 99;
    std::memcpy (r.sampleNames[5], "old", 4);
    r.ResetProject();
    EXPECT_EQ (r.currentBank, 0);
    EXPECT_EQ (r.GetParam (10, 0), 9000);
    EXPECT_EQ (r.GetParam (11, 0), 0);
    EXPECT_EQ (r.GetParam (14, 0), 64);
    EXPECT_EQ (r.GetParam (18, 0), 32);
    // The reset gives project words 12 to 21 the value 18000 and clears word 22.
    for (int w = 12; w <= 21; ++w)
        EXPECT_EQ (r.projectWords[w], 18000u);
    EXPECT_EQ (r.projectWords[22], 0u);
    EXPECT_EQ (PrmBankVolume (3), 127);
    // Names reset to spaces; the 24-byte name and tail buffers end in a NUL after 23 spaces.
    EXPECT_EQ (std::memcmp (r.projectName, "                                ", 32), 0);
    EXPECT_EQ (std::memcmp (r.projectTail, "                       \0", 24), 0);
    EXPECT_EQ (std::memcmp (r.sampleNames[5], "                       \0", 24), 0);
    EXPECT_EQ (r.padRecords[5][PW_Start], 512);
    EXPECT_EQ (r.padRecords[5][PW_End], 512 + 12000);
    EXPECT_EQ (r.padRecords[5][PW_DataEnd], 512 + 12000);
}

TEST_F (RecordPads, MoveCopyExchangeCarryRecordNameAndTable)
{
    auto& r = SmplPrm();
    // CopySettingsFrom does not take tables, as the next test shows, so the snapshot copies them
    // separately.
    CSmplPrm before;
    mark (r, 3, 1);
    mark (r, 40, 2);
    before.CopySettingsFrom (r);
    std::memcpy (before.padTables, r.padTables, sizeof (r.padTables));
    // Constructing the snapshot raised one names notice; it is drained so later checks see only
    // what the pad operations raise.
    EXPECT_EQ (valuesOf (NOTIFY_NAMES_CHANGED).size(), 1u) << "a new record announces its names";
    takeNotifications();

    r.ExchangePads (3, 40);
    EXPECT_TRUE (samePad (r, 3, before, 40));
    EXPECT_TRUE (samePad (r, 40, before, 3));
    // An out-of-range partner changes nothing, and neither exchange raises a notification.
    r.ExchangePads (3, 160); // nothing
    EXPECT_TRUE (samePad (r, 3, before, 40));
    EXPECT_TRUE (takeNotifications().empty());

    // After the exchange, pad 40 holds seed 1's data, so pad 70 must match the snapshot's pad 3.
    r.MovePad (40, 70); // pad 40 holds seed 1 now
    EXPECT_TRUE (samePad (r, 70, before, 3));
    // The vacated record equals InitRecord with start and data end 0 over a record whose word 25
    // still holds the moved pad's 125.
    PadRecord init;
    init[PW_Reserved25] = 1 * 100 + 25; // the source keeps its reserved word
    CSmplPrm::InitRecord (init, 0, 0);
    EXPECT_EQ (std::memcmp (&r.padRecords[40], &init, sizeof (PadRecord)), 0);
    EXPECT_EQ (std::memcmp (r.sampleNames[40], "                       \0", 24), 0);
    // A vacated table has its first 16 words at -1 and the other 16 at 0.
    for (int w = 0; w < 16; ++w)
        EXPECT_EQ (r.padTables[40][w], -1);
    for (int w = 16; w < 32; ++w)
        EXPECT_EQ (r.padTables[40][w], 0);

    // A move onto itself keeps the pad.
    r.MovePad (70, 70);
    EXPECT_TRUE (samePad (r, 70, before, 3));
    // A move to pad 160 is refused and pad 70 stays as it was.
    r.MovePad (70, 160);
    EXPECT_TRUE (samePad (r, 70, before, 3));

    r.CopyPad (70, 71);
    EXPECT_TRUE (samePad (r, 71, before, 3));
    EXPECT_TRUE (samePad (r, 70, before, 3));
    // Across the moves and the copy, exactly these two notifications are raised, in this order.
    EXPECT_EQ (takeNotifications(), (std::vector<std::pair<int, int>> { { 3, 1 }, { 2, 0 } }));
}

TEST_F (RecordPads, CopySettingsFromKeepsHeaderTablesTailAndFlags)
{
    auto& r = SmplPrm();
    CSmplPrm other;
    // The reset gives other space-filled names, so only pad 9 carries marked data.
    other.ResetProject();
    mark (other, 9, 3);
    other.projectWords[0] = 12345;
    // The 14 bytes include the terminating NUL.
    std::memcpy (other.projectName, "Other project", 14);
    std::memset (other.projectTail, 'T', sizeof (other.projectTail));
    other.header[0] = 'Z';
    other.unsaved = 1;
    other.protectionEnabled = 1;
    other.currentBank = 7;

    // This table value must survive, because tables are not copied.
    r.padTables[9][3] = 777;
    takeNotifications();
    r.CopySettingsFrom (other);
    EXPECT_EQ (std::memcmp (&r.padRecords[9], &other.padRecords[9], sizeof (PadRecord)), 0);
    EXPECT_EQ (std::memcmp (r.sampleNames[9], other.sampleNames[9], 24), 0);
    EXPECT_EQ (r.projectWords[0], 12345u);
    EXPECT_EQ (std::memcmp (r.projectName, "Other project", 14), 0);
    // Header, table, tail, unsaved and protection flags, and current bank all stay as r had them
    // rather than taking other's values.
    EXPECT_EQ (r.header[0], 'K');
    EXPECT_EQ (r.padTables[9][3], 777);
    EXPECT_EQ (r.projectTail[0], ' ');
    EXPECT_EQ (r.unsaved, 0);
    EXPECT_EQ (r.protectionEnabled, 0);
    EXPECT_EQ (r.currentBank, 0);
    EXPECT_TRUE (takeNotifications().empty());
}

TEST_F (RecordPads, ApplyPadRecordTakesTheListedWords)
{
    // A zeroed buffer of the long device form, which carries the record words, the name and the
    // table.
    std::vector<uint8_t> bytes (CSmplPrm::kDevicePadRecordLongBytes, 0);
    // Words 0 to 24 hold 1000 + w, so a stored 1003 shows the field came from word 3.
    for (int w = 0; w < 25; ++w)
        putLE (bytes, 4 * w, 1000 + w);
    putLE (bytes, 4 * PW_Start, 600);
    putLE (bytes, 4 * PW_End, 9000);
    putLE (bytes, 4 * PW_LoopTop, 700);
    putLE (bytes, 4 * PW_Loop, 1);
    putLE (bytes, 4 * PW_LoopTopUse, 0);
    // 24 bytes of a longer text; the stored name keeps 23 of them and ends in a NUL.
    std::memcpy (bytes.data() + 172, "Device name that is far too long", 24);
    // Twenty table words starting at byte 196 hold 50 to 69.
    for (int w = 0; w < 20; ++w)
        putLE (bytes, 196 + 4 * w, 50 + w);

    // reprobe calls through a function pointer, so the test can switch the probe to fail further
    // down.
    struct Probe : OfflinePadInfo
    {
        bool (*answer) (int pad) = probeSucceeds;
        bool reprobe (int pad) override { return answer (pad); }
    } probe;
    InstallModelSeam (&probe);
    auto& r = SmplPrm();
    r.ApplyPadRecord (bytes.data(), 33);
    const auto& rec = r.padRecords[33];
    // Word 0 holds 9000, the end passed to InitPad, not the 1000 written in the record.
    EXPECT_EQ (rec[PW_DataEnd], 9000) << "word 0 comes from InitPad, not from the record";
    EXPECT_EQ (rec[PW_Start], 600);
    EXPECT_EQ (rec[PW_End], 9000);
    EXPECT_EQ (rec[PW_LoopTop], 700);
    // A loop word of 1 is stored as kLoopOnValue, and loop top use is set from it even though its
    // own record word held 0.
    EXPECT_EQ (rec[PW_Loop], kLoopOnValue);
    EXPECT_EQ (rec[PW_LoopTopUse], 1) << "loop top use follows the loop word";
    EXPECT_EQ (rec[PW_Level], 1003);
    EXPECT_EQ (rec[PW_Polyphonic], 1010);
    EXPECT_EQ (rec[PW_PitchCoarse], 1013);
    EXPECT_EQ (rec[PW_Roll], 1021);
    EXPECT_EQ (rec[PW_Release], 1024);
    EXPECT_EQ (std::memcmp (r.sampleNames[33], "Device name that is far\0", 24), 0);
    EXPECT_EQ (r.padTables[33][0], 50);
    EXPECT_EQ (r.padTables[33][15], 65);
    EXPECT_EQ (r.padTables[33][16], 66);
    EXPECT_EQ (r.padTables[33][19], 69);

    // The short form leaves the table alone.
    r.padTables[34][0] = -1;
    r.ApplyPadRecordShort (bytes.data(), 34);
    EXPECT_EQ (r.padRecords[34][PW_Level], 1003);
    EXPECT_EQ (r.padTables[34][0], -1);

    // A failed probe stops after InitPad.
    probe.answer = probeFails;
    r.ApplyPadRecord (bytes.data(), 35);
    // A failed probe leaves the default level 127 and a space name; only the start from InitPad
    // was written.
    EXPECT_EQ (r.padRecords[35][PW_Level], 127);
    EXPECT_EQ (r.padRecords[35][PW_Start], 600);
    EXPECT_EQ (r.sampleNames[35][0], ' ');
    r.ApplyPadRecord (bytes.data(), 160); // no such pad
    // The cast picks the PadInfoClient overload to uninstall the probe.
    InstallModelSeam ((PadInfoClient*) nullptr);
}

TEST_F (RecordPads, ApplyProjectRecordOnlyForTheCurrentProject)
{
    // 144 bytes, 36 little-endian words.
    std::vector<uint8_t> block (144, 0);
    // Word 0 holds the tempo in its low 16 bits and id 11 as bit 16.
    putLE (block, 0, 0x10000 | 12000);
    putLE (block, 4 * 1, 3);
    // Word 14: bank C tempo shifted left by one, with the protect bit in bit 0.
    putLE (block, 4 * 14, (14000 << 1) | 1); // bank C
    putLE (block, 4 * 22, 77);
    // Word 23 packs bank A's volume in the low half and bank B's in the high half.
    putLE (block, 4 * 23, 10 | (20 << 16));
    // Word 27's high half is bank J's volume.
    putLE (block, 4 * 27, 90 << 16);

    auto& r = SmplPrm();
    CurrentProjectNumber = 2;
    // The block's project number does not match CurrentProjectNumber, so nothing changes and the
    // tempo keeps its default of 9000.
    r.ApplyProjectRecord (block.data(), 3);
    EXPECT_EQ (r.GetParam (10, 0), 9000);

    r.ApplyProjectRecord (block.data(), 2);
    EXPECT_EQ (r.GetParam (10, 0), 12000);
    EXPECT_EQ (r.GetParam (11, 0), 1);
    EXPECT_EQ (r.GetParam (12, 0), 3);
    EXPECT_EQ (r.GetParam (25, 0), 1);
    EXPECT_EQ (r.GetParam (35, 0), 14000);
    EXPECT_EQ (r.GetParam (53, 0), 10);
    EXPECT_EQ (r.GetParam (54, 0), 20);
    EXPECT_EQ (r.GetParam (62, 0), 90);
    EXPECT_EQ (r.projectWords[22], 0u) << "word 22 is not taken";
    EXPECT_TRUE (takeNotifications().empty());
}

TEST_F (RecordPads, RebaseRegionKeepsTheLength)
{
    auto& r = SmplPrm();
    givePadSample (50, 1, 10000);
    r.padRecords[50][PW_Start] = 2000;
    r.padRecords[50][PW_End] = 7000;
    // Start 2000 and end 7000 give a length of 5000; the region moves to 512, so end and data end
    // both become 5512.
    r.RebaseRegion (50);
    EXPECT_EQ (r.padRecords[50][PW_Start], 512);
    EXPECT_EQ (r.padRecords[50][PW_End], 5512);
    EXPECT_EQ (r.padRecords[50][PW_DataEnd], 5512);
}

TEST_F (RecordPads, SampleNameOrEmpty)
{
    auto& r = SmplPrm();
    givePadSample (60, 1, 5000);
    // Six bytes copy the terminating NUL too.
    std::memcpy (r.sampleNames[60], "Snare", 6);
    EXPECT_EQ (PrmSampleNameOrEmpty (60), "Snare");
    // Pad 61 was never given a sample; 160 and -1 are out of range; all three read "EMPTY".
    EXPECT_EQ (PrmSampleNameOrEmpty (61), "EMPTY");
    EXPECT_EQ (PrmSampleNameOrEmpty (160), "EMPTY");
    EXPECT_EQ (PrmSampleNameOrEmpty (-1), "EMPTY");
}

TEST_F (RecordPads, ANewRecordClearsTheOtherProjectsNames)
{
    struct CountingNames : OfflineProjectFiles
    {
        int clears = 0;
        void clearProjectNames() override { ++clears; }
    } names;
    InstallModelSeam (&names);
    {
        CSmplPrm temporary;
        // Constructing a record calls clearProjectNames once on the installed client.
        EXPECT_EQ (names.clears, 1);
    }
    // The cast picks the ProjectFileClient overload.
    InstallModelSeam ((ProjectFileClient*) nullptr);
    EXPECT_EQ (valuesOf (NOTIFY_NAMES_CHANGED).size(), 1u);
}
