// Pattern files to Standard MIDI Files and the previous model's MIDI files remapped, read back by
// python3-mido and by the framework's MIDI file reader.
#include "sample/jobs/pattern_smf.h"

#include "model/files/file_lists.h"
#include "support/job_session_now.h"
#include "support/pad_edit_fixture.h"
#include "support/tool_fixtures.h"

#include <gtest/gtest.h>

using namespace mirra;
using namespace fixtures;

namespace
{
using Record = std::array<uint8_t, 8>;

// Packs one 8-byte pattern record. The gate is stored low byte first: gate 0x0140 becomes bytes
// 0x40, 0x01.
Record Pad (uint8_t delta, uint8_t code, uint8_t group, uint8_t pressure, uint8_t on, uint8_t off, uint16_t gate)
{
    return { delta, code, group, pressure, on, off, (uint8_t) gate, (uint8_t) (gate >> 8) };
}
// A controller record is marked by code 0x8E in byte 1, with the channel in byte 2, the controller
// number in byte 5 and the value in byte 6.
Record Controller (uint8_t delta, uint8_t channel, uint8_t number, uint8_t value)
{
    return { delta, 0x8E, channel, 0, 0, number, value, 0 };
}
// Appends the records, then an end record (code 0x8C), then a second record that holds
// `signatureCode` in byte 4 and `write` in byte 7. A `write` of 0 marks a pattern that export
// skips (RangesMissingSlotsAndPatternsNotToBeWritten).
Bytes PatternBytes (const std::vector<Record>& records, int signatureCode = 0, uint8_t write = 1)
{
    Bytes b;
    for (const auto& r : records)
        b.insert (b.end(), r.begin(), r.end());
    const Record end { 0, 0x8C, 0, 0, 0, 0, 0, 0 };
    const Record second { 0, 0, 0, 0, (uint8_t) signatureCode, 0, 0, write };
    b.insert (b.end(), end.begin(), end.end());
    b.insert (b.end(), second.begin(), second.end());
    return b;
}

// Runs smf_dump.py under python3 on `path`, with stderr folded into the output so that a reading
// error shows up in the comparison. Blank lines are dropped.
juce::StringArray Mido (const std::string& path)
{
    juce::StringArray lines;
    lines.addLines (testsupport::toolOutput ("/usr/bin/python3 " MIRRA_TEST_SOURCE_DIR "/tests/support/smf_dump.py "
                                             + testsupport::shellQuote (path) + " 2>&1"));
    lines.removeEmptyStrings();
    return lines;
}

// Fixture for exporting project 0's patterns. Parameter 33 is set to 12000, which the export reads
// as the tempo. In NotesTempoAndEdgeValues, 12000 maps to 500000 microseconds per quarter note.
class PatternSmfTest : public PadEditTest
{
protected:
    void SetUp() override
    {
        PadEditTest::SetUp();
        ASSERT_TRUE (LocalPathFile (PatternsFolderPath (0)).createDirectory());
        ExportListClearLast (2);
        PrmPadSmpl().SetValue (33, 12000, -1);
    }
    void GivePattern (int n, const Bytes& bytes) { WriteBytes (LocalPath (PatternFilePath (n, 0)), bytes); }
    // The second argument is false for the finished export file; with true it gives the working
    // copy, which must be gone once the export is done.
    std::string Exported (int n) const { return LocalPath (ExportPatternFilePath (n, false)); }
};

// The tempo values fit 6,000,000,000 divided by the parameter, truncated: 12000 gives 500000 and
// 9000 gives 666666. For an input of 1 the quotient is far above 24 bits, so it is held at
// 0xFFFFFF, while 0 and negative values fall back to 500000.
TEST (PatternSmf, NotesTempoAndEdgeValues)
{
    EXPECT_EQ (PadNoteOfPad (0), 48);
    EXPECT_EQ (PadNoteOfPad (15), 39);
    EXPECT_EQ (MicrosecondsPerQuarterForTempo (12000), 500000);
    EXPECT_EQ (MicrosecondsPerQuarterForTempo (9000), 666666);
    EXPECT_EQ (MicrosecondsPerQuarterForTempo (0), 500000); // no division by zero
    EXPECT_EQ (MicrosecondsPerQuarterForTempo (-5), 500000);
    EXPECT_EQ (MicrosecondsPerQuarterForTempo (1), 0xFFFFFF); // kept to 24 bits
}

// Each record's delta is time added after that record. The first pad sounds at 0, the next record
// at 10, the controller at 30, and the last two notes both at 35. The end marker comes at 42,
// which is where the second time signature goes. Offsets come from the gates: gate 320 ends note
// 48 at 320, and gate 30 from 10 ends bank F's note at 40. Bank F's note-on velocity of 200 comes
// out as 127.
TEST_F (PatternSmfTest, ExportedFileReadsBackExactly)
{
    GivePattern (0,
                 PatternBytes ({ Pad (10, 47, 0, 0, 100, 64, 0x0140), // pad 1 of bank A, gate 320
                                 Pad (20, 47, 1, 0x85, 200, 10, 30),  // bank F, pressure 0x45
                                 Controller (5, 3, 0x87, 0xFF),       // CC 7 = 127 on channel 4
                                 Pad (0, 62, 0, 0, 90, 0, 5),         // note 39
                                 Pad (7, 12, 0, 0, 80, 0, 1) },       // a code below 47: note 35
                               3));
    ASSERT_EQ (ExportPatternsAsSmf (testsupport::SessionNow(), 0, -1), 0);
    const std::string out = Exported (0);
    ASSERT_TRUE (juce::File (out).existsAsFile());
    EXPECT_FALSE (juce::File (LocalPath (ExportPatternFilePath (0, true))).exists()); // working copy gone

    const juce::StringArray expected {
        "type 0 tracks 1 tpb 480", "0 tempo 500000",      "0 note_on 0 48 100",
        "0 timesig 3 4 1 96", // FF 58 04 03 02 01 60, placed after the events already at 0
        "10 polytouch 5 48 69",    "10 note_on 5 48 127", "30 cc 3 7 127",        "35 note_on 0 39 90",
        "35 note_on 0 35 80",      "36 note_off 0 35 0",  "40 polytouch 5 48 69", "40 note_off 5 48 10",
        "40 note_off 0 39 0",      "42 timesig 3 4 1 96", "320 note_off 0 48 64", "320 end",
    };

    EXPECT_EQ (Mido (out).joinIntoString ("\n"), expected.joinIntoString ("\n"));

    const Bytes bytes = ReadBytes (out);
    // 0x07A120 equals 500000, the tempo meta event in raw bytes.
    const Bytes tempo { 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20 };
    EXPECT_NE (std::search (bytes.begin(), bytes.end(), tempo.begin(), tempo.end()), bytes.end());

    juce::FileInputStream in { juce::File (out) };
    juce::MidiFile midi;
    int type = -1;
    ASSERT_TRUE (midi.readFrom (in, false, &type));
    EXPECT_EQ (type, 0);
    EXPECT_EQ (midi.getTimeFormat(), 480);
    ASSERT_EQ (midi.getNumTracks(), 1);
    juce::MidiMessageSequence notes;
    for (const auto* e : *midi.getTrack (0))
        if (e->message.isNoteOn())
            notes.addEvent (e->message);
    // JUCE reads channels from 1, so mido's channel 5 is channel 6 here. Timestamps are in ticks,
    // so the note-on of note 35 is at 35.0.
    ASSERT_EQ (notes.getNumEvents(), 4);
    EXPECT_EQ (notes.getEventPointer (0)->message.getNoteNumber(), 48);
    EXPECT_EQ (notes.getEventPointer (1)->message.getChannel(), 6);
    EXPECT_EQ (notes.getEventPointer (3)->message.getTimeStamp(), 35.0);

    ASSERT_EQ (GetExportListings().LastSmfExportList.size(), 1);
    // The export list holds one entry; pattern 0 of the project is named BANK_A-01.
    EXPECT_TRUE (GetExportListings().LastSmfExportList[0].endsWith ("Proj1_PTN_BANK_A-01.MID"));
}

// The range 19 to 16 is accepted in reverse order. Pattern 17 does not exist, and 18 has its write
// flag at 0, so only 16 and 19 are written and listed. The job still returns -125.
TEST_F (PatternSmfTest, RangesMissingSlotsAndPatternsNotToBeWritten)
{
    GivePattern (16, PatternBytes ({ Pad (1, 50, 0, 0, 1, 1, 1) }));
    GivePattern (18, PatternBytes ({ Pad (1, 50, 0, 0, 1, 1, 1) }, 0, 0)); // not to be written
    GivePattern (19, PatternBytes ({ Pad (1, 50, 0, 0, 1, 1, 1) }));
    EXPECT_EQ (ExportPatternsAsSmf (testsupport::SessionNow(), 19, 16), -125);
    EXPECT_TRUE (juce::File (Exported (16)).existsAsFile());
    EXPECT_FALSE (juce::File (Exported (17)).exists());
    EXPECT_FALSE (juce::File (Exported (18)).exists());
    EXPECT_TRUE (juce::File (Exported (19)).existsAsFile());
    EXPECT_EQ (GetExportListings().LastSmfExportList.size(), 2);

    // A single missing pattern and an index of 160, past the last pattern, both give -116.
    EXPECT_EQ (ExportPatternsAsSmf (testsupport::SessionNow(), 17, -1), -116);
    EXPECT_EQ (ExportPatternsAsSmf (testsupport::SessionNow(), 160, -1), -116);
}

TEST_F (PatternSmfTest, ShortAndTempoLessPatterns)
{
    // A cut record at the end is not read; a marker without its second record is not written.
    Bytes cut = PatternBytes ({ Pad (4, 47, 0, 0, 50, 50, 4) });
    // Keeps one record, the end record, and 3 bytes of the second record.
    cut.resize (8 + 8 + 3);
    juce::MidiMessageSequence track;
    EXPECT_FALSE (BuildPatternTrack (cut.data(), cut.size(), 12000, track));
    Bytes noMarker { 4, 47, 0, 0, 50, 50, 4, 0, 9, 9, 9 };
    // No end marker, so only the pad record is read. The track holds the tempo, one note-on and
    // one note-off.
    EXPECT_TRUE (BuildPatternTrack (noMarker.data(), noMarker.size(), 12000, track));
    EXPECT_EQ (track.getNumEvents(), 3); // tempo, note on, note off

    PrmPadSmpl().SetValue (33, 0, -1);
    // The value is read back rather than assumed to be 0, so the expected tempo follows whatever
    // the parameter actually holds.
    const int raw = PrmPadSmpl().GetValue (33, 0);
    GivePattern (0, PatternBytes ({ Pad (0, 47, 0, 0, 1, 1, 1) }));
    ASSERT_EQ (ExportPatternsAsSmf (testsupport::SessionNow(), 0, -1), 0);
    EXPECT_TRUE (Mido (Exported (0)).contains ("0 tempo " + juce::String (MicrosecondsPerQuarterForTempo (raw))));
}

// A previous model's file: notes 46..62 on channels 1 and 2 are remapped onto channel 1.
class SmfFolderTest : public PadEditTest
{
protected:
    juce::File folder;
    // Chooses the scratch folder as the conversion source, added with 1 like the folder choices of
    // the other tests.
    void SetUp() override
    {
        PadEditTest::SetUp();
        folder = scratch.dir().getChildFile ("old patterns");
        ASSERT_TRUE (folder.createDirectory());
        ImportFileList.Clear();
        ImportFileList.Add (folder.getFullPathName(), 1);
    }
    void TearDown() override
    {
        ImportFileList.Clear();
        PadEditTest::TearDown();
    }
    // Writes `seq` to `tracks` tracks at `tpq` ticks per quarter note: format 0 for one track and
    // format 1 for more.
    void WriteMidi (const juce::String& name, const juce::MidiMessageSequence& seq, int tracks = 1, short tpq = 96)
    {
        juce::MidiFile f;
        f.setTicksPerQuarterNote (tpq);
        for (int i = 0; i < tracks; ++i)
            f.addTrack (seq);
        juce::FileOutputStream out (folder.getChildFile (name));
        f.writeTo (out, tracks == 1 ? 0 : 1);
    }
};

// The output is written into "VEX9 CONVERTED" inside the chosen folder under the same file name,
// in format 0 with the source's 96 ticks per quarter note. Note 50 on channel 2 comes out as note
// 51, and note 47 on channel 1 as note 48, both on channel 0. The track ends at 60, because the
// channel 3 note at 61 is not taken.
TEST_F (SmfFolderTest, BothChannelsMergeIntoOneFormat0Track)
{
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::noteOn (2, 50, (uint8_t) 100).withTimeStamp (10));
    seq.addEvent (juce::MidiMessage::noteOn (1, 47, (uint8_t) 90).withTimeStamp (20));
    seq.addEvent (juce::MidiMessage::noteOn (1, 45, (uint8_t) 90).withTimeStamp (25)); // dropped
    seq.addEvent (juce::MidiMessage::controllerEvent (1, 50, 3).withTimeStamp (26));   // not a note: dropped
    seq.addEvent (juce::MidiMessage::programChange (2, 55).withTimeStamp (27));        // dropped
    seq.addEvent (juce::MidiMessage::aftertouchChange (2, 46, 33).withTimeStamp (28)); // 46 -> 35
    seq.addEvent (juce::MidiMessage::noteOff (2, 50, (uint8_t) 0).withTimeStamp (40));
    seq.addEvent (juce::MidiMessage::noteOff (1, 47, (uint8_t) 0).withTimeStamp (60));
    seq.addEvent (juce::MidiMessage::noteOn (3, 50, (uint8_t) 1).withTimeStamp (61)); // channel 3: not taken
    WriteMidi ("Groove.mid", seq);
    WriteMidi ("two tracks.MID", seq, 2); // not one track: passed over
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("x"));

    ASSERT_EQ (ConvertSmfFolder(), 0);
    const juce::File out = folder.getChildFile ("VEX9 CONVERTED").getChildFile ("Groove.mid");
    ASSERT_TRUE (out.existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("VEX9 CONVERTED").getChildFile ("two tracks.MID").exists());
    const juce::StringArray expected {
        "type 0 tracks 1 tpb 96",
        "10 note_on 0 51 100",
        "20 note_on 0 48 90",
        "28 polytouch 0 35 33",
        "40 note_off 0 51 0",
        "60 note_off 0 48 0",
        "60 end",
    };
    EXPECT_EQ (Mido (out.getFullPathName().toStdString()).joinIntoString ("\n"), expected.joinIntoString ("\n"));
}

// An empty folder gives -116, and a .MID file that is not readable MIDI gives -125. With no folder
// chosen at all the result is -116 again.
TEST_F (SmfFolderTest, FoldersWithNothingToConvertReportIt)
{
    EXPECT_EQ (ConvertSmfFolder(), -116); // no "*.MID"
    ASSERT_TRUE (folder.getChildFile ("broken.MID").replaceWithText ("MThd but not really"));
    EXPECT_EQ (ConvertSmfFolder(), -125);
    ImportFileList.Clear();
    EXPECT_EQ (ConvertSmfFolder(), -116);
}
} // namespace
