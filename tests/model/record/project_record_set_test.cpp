// CSmplPrm::SetParam: side rules of the sample positions, loop and gate, the bit packing of the
// project words, protection, the pad-usable gate and which changes notify.
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "support/model_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mirra;

using testsupport::ModelFixture;
using Notes = std::vector<std::pair<int, int>>;

namespace
{
// Pads 35 and 36 share bank C, which the protection test protects.
constexpr int kMono = 35;   // bank C
constexpr int kStereo = 36; // bank C
// Pad 3 lies in another bank, so bank C's protection does not cover it.
constexpr int kOtherBank = 3;

class RecordSet : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        givePadSample (kMono, 1, 100000);
        givePadSample (kStereo, 2, 100000);
        givePadSample (kOtherBank, 1, 100000);
    }
    // SmplPrm() returns the shared record by reference, so the tests change the same record the
    // fixture set up.
    CSmplPrm& record = SmplPrm();
    // Byte offset to frames: drop the 512 header, then divide by channels and 2 bytes a sample;
    // stereo 512 + 120000 gives 30000.
    static int32_t frames (int32_t offset, int channels) { return (offset - 512) / channels / 2; }
};
} // namespace

TEST_F (RecordSet, StartRaisesEndAndLoopStartAndMovesTheRegion)
{
    auto& rec = record.padRecords[kMono];
    // End at frame 50000 is 512 + 100000 bytes; a start of 60000 frames (512 + 120000) lies past
    // it.
    record.SetParam (104, 50000, kMono);
    record.SetParam (103, 60000, kMono);
    EXPECT_EQ (rec[PW_Start], 512 + 120000);
    // The end is raised to the start plus the mono minimum of 2000 bytes, and the loop top to the
    // start.
    EXPECT_EQ (rec[PW_End], 512 + 120000 + 2000);
    EXPECT_EQ (rec[PW_LoopTop], 512 + 120000);
    EXPECT_EQ (record.GetParam (103, kMono), 60000);

    const auto& info = *PadSampleInfoEntry (kMono);
    // SetParam copies the new positions into the streamed region and sets its changed flag to 1.
    EXPECT_EQ (info.start, rec[PW_Start]);
    EXPECT_EQ (info.end, rec[PW_End]);
    EXPECT_EQ (info.loopTop, rec[PW_LoopTop]);
    EXPECT_EQ (info.changed, 1);

    // Beyond the data end: data end - 2000 x channels bytes.
    record.SetParam (103, 200000, kStereo);
    // 200000 stereo frames lie past the data, so the start stops 4000 bytes (2000 x 2 channels)
    // short of the data end; read back that is (400000 - 4000) / 4 = 99000 frames.
    EXPECT_EQ (record.padRecords[kStereo][PW_Start], 512 + 400000 - 4000);
    EXPECT_EQ (record.padRecords[kStereo][PW_End], 512 + 400000);
    EXPECT_EQ (record.GetParam (103, kStereo), 99000);
}

TEST_F (RecordSet, EndKeepsItsDistanceAndLowersLoopStart)
{
    auto& rec = record.padRecords[kStereo];
    // Start at 10000 frames (512 + 40000), loop top at 30000 frames (512 + 120000).
    record.SetParam (103, 10000, kStereo);
    record.SetParam (113, 30000, kStereo);
    ASSERT_EQ (frames (rec[PW_LoopTop], 2), 30000);

    // End 10500 frames is 512 + 42000 bytes, below start + 4000, so the end is held at start +
    // 4000 and the loop top is pulled down to it.
    record.SetParam (104, 10500, kStereo);
    EXPECT_EQ (rec[PW_End], rec[PW_Start] + 4000);
    EXPECT_EQ (rec[PW_LoopTop], rec[PW_End]);

    // Loop start is kept between start and end.
    record.SetParam (113, 0, kStereo);
    EXPECT_EQ (rec[PW_LoopTop], rec[PW_Start]);
}

TEST_F (RecordSet, LoopOnAndOffDriveLoopTopUseAndOneShot)
{
    auto& rec = record.padRecords[kMono];
    // 0x21: turning the loop on clears bit 0x20 and keeps bit 0x01.
    rec[PW_Polyphonic] = 0x21;
    record.SetParam (107, 1, kMono);
    EXPECT_EQ (rec[PW_Loop], kLoopOnValue);
    EXPECT_EQ (rec[PW_LoopTopUse], 1);
    EXPECT_EQ (rec[PW_Polyphonic], 0x01);
    // Id 114 is reported before id 107; 212 comes between them because this is the record's first
    // unsaved change.
    EXPECT_EQ (takeNotifications(), (Notes { { 3, 114 }, { 212, 0 }, { 3, 107 } }));

    // On again: no change, but one shot is still cleared.
    rec[PW_Polyphonic] = 0x20;
    // Any nonzero value means on; the loop is already on, so nothing is reported, yet bit 0x20 is
    // still cleared.
    record.SetParam (107, 5, kMono);
    EXPECT_EQ (rec[PW_Polyphonic], 0);
    EXPECT_TRUE (takeNotifications().empty());

    record.SetParam (107, 0, kMono);
    EXPECT_EQ (rec[PW_Loop], 0);
    EXPECT_EQ (rec[PW_LoopTopUse], 0);
    // The record is already unsaved, so 212 is not sent again.
    EXPECT_EQ (takeNotifications(), (Notes { { 3, 114 }, { 3, 107 } }));

    // Gate on clears one shot; gate off keeps it.
    record.SetParam (106, 0, kMono);
    rec[PW_Polyphonic] = 0x20;
    // Turning the gate on clears bit 0x20.
    record.SetParam (106, 1, kMono);
    EXPECT_EQ (rec[PW_Polyphonic], 0);
}

TEST_F (RecordSet, ProjectWordsKeepTheirNeighbourFields)
{
    auto& words = record.projectWords;
    // Id 11 is bit 16 of word 0 and the tempo (id 10) its low 16 bits; each set keeps the other
    // field.
    record.SetParam (11, 1, 0);
    record.SetParam (10, 12000, 0);
    EXPECT_EQ (words[0], 0x10000u | 12000u);
    record.SetParam (11, 0, 0);
    EXPECT_EQ (record.GetParam (10, 0), 12000);
    EXPECT_EQ (words[0], 12000u);

    record.SetParam (35, 15000, 0); // bank C tempo
    record.SetParam (25, 1, 0);     // bank C protect
    EXPECT_EQ (words[14], (15000u << 1) | 1u);
    EXPECT_EQ (record.GetParam (35, 0), 15000);
    record.SetParam (25, 0, 0);
    EXPECT_EQ (words[14], 15000u << 1);

    record.SetParam (53, 100, 0); // bank A volume
    record.SetParam (54, 20, 0);  // bank B volume
    EXPECT_EQ (words[23], 100u | (20u << 16));
    record.SetParam (53, 5, 0);
    EXPECT_EQ (record.GetParam (54, 0), 20);
    EXPECT_EQ (record.GetParam (53, 0), 5);
    // Bank J writes only the high half of word 27, leaving the low half 0.
    record.SetParam (62, 7, 0); // bank J: high half of word 27
    EXPECT_EQ (words[27], 7u << 16);

    // Id 15 takes word 4 whole.
    record.SetParam (15, 99, 0);
    EXPECT_EQ (words[4], 99u);
}

TEST_F (RecordSet, SameValueRaisesNothingAndStaysSaved)
{
    // Each value equals the stored default, so nothing changes: no notification, no unsaved mark,
    // no countdown.
    record.SetParam (33, 9000, 0);
    record.SetParam (105, 127, kMono);
    record.SetParam (118, 10000, kMono);
    EXPECT_TRUE (takeNotifications().empty());
    EXPECT_EQ (record.unsaved, 0);
    EXPECT_EQ (record.saveCountdown, -1);

    record.SetParam (33, 9100, 0);
    EXPECT_EQ (takeNotifications(), (Notes { { 3, 33 }, { 212, 0 } }));
    EXPECT_EQ (record.unsaved, 1);
    // A real change marks the record unsaved and starts the countdown at 5.
    EXPECT_EQ (record.saveCountdown, 5);

    // Non-persistent ids notify but do not mark the record unsaved.
    record.SetUnsaved (0);
    takeNotifications();
    // Id 0 is not persistent: it is reported but leaves unsaved at 0.
    record.SetParam (0, 3, 0);
    EXPECT_EQ (takeNotifications(), (Notes { { 3, 0 } }));
    EXPECT_EQ (record.unsaved, 0);
}

TEST_F (RecordSet, PersistentIds)
{
    for (int id : { 0, 5, 9, 100, 129, 132, 136 })
        EXPECT_FALSE (IsPersistentParam (id)) << id;
    for (int id : { 10, 62, 99, 101, 105, 128, 137, 141, 156 })
        EXPECT_TRUE (IsPersistentParam (id)) << id;
}

TEST_F (RecordSet, TimeStretchChangeReportsDerivedPitchDifferences)
{
    // Caches at 0 differ from both derived values, so 166 and then 165 are reported.
    record.SetParam (118, 15000, kMono); // 7 semitones, 2 cents; caches hold 0 and 0
    EXPECT_EQ (valuesOf (NOTIFY_CHANNEL_PARAM), (std::vector<int> { 166, 165 }));
    listener.received.clear();

    // Caches that match the new ratio: nothing to report.
    record.SetParamRaw (118, 5000, kMono);
    PrmPadSmpl().semitonesCache = 7;
    PrmPadSmpl().centsCache = 2;
    takeNotifications();
    record.SetParam (118, 15000, kMono);
    EXPECT_TRUE (valuesOf (NOTIFY_CHANNEL_PARAM).empty());
    // With only the cents cache off, only id 166 is reported.
    PrmPadSmpl().centsCache = 0;
    record.SetParamRaw (118, 5000, kMono);
    takeNotifications();
    record.SetParam (118, 15000, kMono);
    EXPECT_EQ (valuesOf (NOTIFY_CHANNEL_PARAM), (std::vector<int> { 166 }));
    listener.received.clear();

    // Not in device mode only.
    setDeviceMode (true);
    record.SetParam (118, 5000, kMono);
    EXPECT_TRUE (valuesOf (NOTIFY_CHANNEL_PARAM).empty());
    EXPECT_EQ (record.padRecords[kMono][PW_TimeStretch], 5000);
}

TEST_F (RecordSet, SampleNameFromTheTextBufferAlwaysCounts)
{
    std::strcpy (record.textBuffer, "A very long sample name that goes on");
    // The name is cut to 23 bytes plus NUL; setting it again reports id 128 again even though
    // nothing changed.
    record.SetParam (128, 0, kMono);
    EXPECT_EQ (std::memcmp (record.sampleNames[kMono], "A very long sample name\0", 24), 0);
    record.SetParam (128, 0, kMono);
    EXPECT_EQ (valuesOf (NOTIFY_PARAM_CHANGED), (std::vector<int> { 128, 128 }));

    std::strcpy (record.textBuffer, "Kick");
    record.SetParam (128, 0, kMono);
    // A short name is padded with spaces to 23 bytes, and PrmSampleNameOrEmpty returns it with the
    // padding.
    EXPECT_EQ (std::memcmp (record.sampleNames[kMono], "Kick                   \0", 24), 0);
    EXPECT_EQ (PrmSampleNameOrEmpty (kMono), "Kick                   ");

    // A carried name is cut to 23 bytes without splitting a character.
    record.SetSampleName (
        kMono,
        juce::String::fromUTF8 (
            "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"));
    // Twelve two-byte sequences make 24 bytes; only eleven fit into 23, so byte 21 ends the
    // eleventh and byte 22 becomes a space pad.
    EXPECT_EQ (record.sampleNames[kMono][21], (char) 0xA9);
    EXPECT_EQ (record.sampleNames[kMono][22], ' ');
    EXPECT_EQ (record.sampleNames[kMono][23], 0);
    EXPECT_EQ (record.SampleName (kMono),
               juce::String::fromUTF8 (
                   "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 "));
}

TEST_F (RecordSet, ProtectedBankRefusesPadAndBankSettings)
{
    // Protection is off, so setting the protect bit and then the level are both accepted.
    record.SetParam (25, 1, 0); // protect bank C while protection is off
    record.padRecords[kMono][PW_Roll] = 0;
    record.SetParam (105, 3, kMono);
    EXPECT_EQ (record.padRecords[kMono][PW_Level], 3) << "nothing is refused before the first load";

    record.protectionEnabled = 1;
    takeNotifications();

    // Four refused sets, each of which raises one "Protected!" alert and leaves its value
    // unchanged.
    record.SetParam (105, 50, kMono);
    record.SetParam (35, 15000, 0); // bank C tempo
    record.SetParam (55, 10, 0);    // bank C volume
    record.SetParam (103, 5000, kMono);
    EXPECT_EQ (record.padRecords[kMono][PW_Level], 3);
    EXPECT_EQ (record.GetParam (35, 0), 9000);
    EXPECT_EQ (record.GetParam (55, 0), 0);
    flush();
    ASSERT_EQ (listener.received.size(), 4u);
    for (auto& r : listener.received)
    {
        EXPECT_EQ (r.id, NOTIFY_ALERT_TEXT);
        EXPECT_EQ (r.text, "Protected!");
    }
    listener.received.clear();

    // Roll only while the pad's roll is not 0.
    record.SetParam (123, 3, kMono);
    EXPECT_EQ (record.padRecords[kMono][PW_Roll], 3);
    record.SetParam (123, 5, kMono);
    EXPECT_EQ (record.padRecords[kMono][PW_Roll], 3);

    // Never refused: project ids, the protect bits, status ids, other banks, pads above 159.
    EXPECT_FALSE (record.IsProtected (10, kMono));
    EXPECT_FALSE (record.IsProtected (25, 0));
    EXPECT_FALSE (record.IsProtected (100, kMono));
    EXPECT_FALSE (record.IsProtected (124, kMono));
    EXPECT_FALSE (record.IsProtected (105, kOtherBank));
    // The sample name (id 128) counts as a protected pad setting.
    EXPECT_TRUE (record.IsProtected (128, kMono));
    for (int pad : { 160, 175, 1000, -1 })
        EXPECT_FALSE (record.IsProtected (105, pad)) << pad;

    record.SetParam (105, 60, kOtherBank);
    EXPECT_EQ (record.padRecords[kOtherBank][PW_Level], 60);
    record.SetParam (25, 0, 0); // unprotect C
    record.SetParam (105, 50, kMono);
    EXPECT_EQ (record.padRecords[kMono][PW_Level], 50);
}

TEST_F (RecordSet, UnusablePadsTakeNothing)
{
    auto& info = *PadSampleInfoEntry (7);
    givePadSample (7, 1, 100000);
    info.end = info.start + 1999;
    // A mono region shorter than 2000 bytes makes the pad unusable, so the level keeps its default
    // of 127.
    record.SetParam (105, 10, 7);
    EXPECT_EQ (record.padRecords[7][PW_Level], 127);
    info.end = info.start + 2000;
    record.SetParam (105, 10, 7);
    EXPECT_EQ (record.padRecords[7][PW_Level], 10);

    info.channels = 2;
    record.SetParam (105, 20, 7);
    EXPECT_EQ (record.padRecords[7][PW_Level], 10) << "a stereo region needs 4000 bytes";
    info.end = info.start + 4000;
    record.SetParam (105, 20, 7);
    EXPECT_EQ (record.padRecords[7][PW_Level], 20);
    takeNotifications();

    // An out-of-range pad and a never-probed pad take nothing, through SetParam or SetParamRaw,
    // and raise nothing.
    record.SetParam (105, 30, 160);
    record.SetParam (105, 30, 8); // never probed
    record.SetParamRaw (105, 30, 8);
    EXPECT_TRUE (takeNotifications().empty());
    EXPECT_EQ (record.padRecords[8][PW_Level], 127);
}

TEST_F (RecordSet, RawSetsStoreAsGivenWithoutNotifying)
{
    auto& rec = record.padRecords[kMono];
    record.SetParamRaw (105, 500, kMono);
    EXPECT_EQ (rec[PW_Level], 500);
    // A raw loop value of 3 is still stored as kLoopOnValue and sets loop top use.
    record.SetParamRaw (107, 3, kMono);
    EXPECT_EQ (rec[PW_Loop], kLoopOnValue);
    EXPECT_EQ (rec[PW_LoopTopUse], 1);
    record.SetParamRaw (107, 0, kMono);
    EXPECT_EQ (rec[PW_LoopTopUse], 0);
    // A raw start is stored as a byte offset without any bounds check and copied to the streamed
    // region.
    record.SetParamRaw (103, 100, kMono); // bytes, unchecked
    EXPECT_EQ (rec[PW_Start], 100);
    EXPECT_EQ (PadSampleInfoEntry (kMono)->start, 100);
    // Only the low 16 bits are kept: 0x12345 reads back as 0x2345.
    record.SetParamRaw (10, 0x12345, 0);
    EXPECT_EQ (record.GetParam (10, 0), 0x2345);
    record.SetParamRaw (1, 17, 0);
    EXPECT_EQ (record.currentPad, 17);
    // Id 150 has no raw rule, so nothing is stored.
    record.SetParamRaw (150, 1, kMono); // no rule: ignored
    flush();
    for (auto& r : listener.received)
        EXPECT_NE (r.id, NOTIFY_PARAM_CHANGED);
    EXPECT_EQ (record.unsaved, 0);
}
