// Pad, pattern and bank tiles and the preview button with the real editor and the real offline
// accessor: colours by probes, the range rule, the info texts, the file filters, drops and the
// refusals of drops while an import runs, drag starts.
#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "model/record/model_seams.h"
#include "model/record/param_accessor.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/sample_task.h"
#include "support/message_pump.h"
#include "support/model_fixture.h"
#include "support/ui/ui_harness.h"
#include "ui/editor_services.h"
#include "ui/lists/pad_view_items.h"
#include "ui/popups/progress_window.h"
#include "ui/widgets/preview_button.h"

#include "support/unique_temp_folder.h"

#include <gtest/gtest.h>

using namespace mirra;

namespace
{
// The pattern import commands (one file, every file).
constexpr uint16_t importPattern = 1015;
constexpr uint16_t importPatterns = 1016;

// Each test gets the model fixture plus a live editor harness; TearDown undoes what the tests
// leave in program-wide state before the harness and the model go.
class Tiles : public testsupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        harness = std::make_unique<testsupport::EditorHarness>();
        // Scheme 0 fixes the colours that the pixel checks below compare against.
        ApplyLookAndFeelScheme (0);
    }
    void TearDown() override
    {
        // Shift is set globally by a range test; it is cleared here so a failed assertion cannot
        // carry it into the next test.
        juce::ModifierKeys::currentModifiers = {};
        // No import run may outlive the files and the harness removed next.
        if (GetImportThread().isThreadRunning())
            GetImportThread().waitForThreadToExit (5000);
        // A test clears this flag to fake a running job; 1 restores idle.
        ImportJobIdle = 1;
        harness.reset();
        dropFolder.deleteRecursively();
        // Pattern drops fill this program-wide list, so it is emptied between tests.
        ImportFileList.Clear();
        ModelFixture::TearDown();
    }
    // Elsewhere a pad's number is bank × 16 + pad, so (1, 2) is 18.
    static void current (int bank, int pad)
    {
        PrmPadSmpl().SetValue (PrmBank, bank, -1);
        PrmPadSmpl().SetValue (PrmPad, pad, -1);
    }
    static juce::Image snapshot (juce::Component& c)
    {
        // Scale 1 keeps image pixels at component coordinates, so the probe points below are tile
        // coordinates.
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }
    // Waits for the import thread's run, then takes what it posted.
    static std::vector<SmplTaskMsg> postedByImportThread()
    {
        // What the run posted is complete only after the thread ends; the tests below then find a
        // no-op first in the queue.
        testsupport::pumpUntil ([] { return ! GetImportThread().isThreadRunning(); }, 5000);
        return testsupport::takeQueuedCommands();
    }
    // Each name becomes a one-character file in the test's own folder, so drops see paths of files
    // that exist; the folder is made on first use, and a name used again is overwritten.
    juce::StringArray makeFiles (std::initializer_list<const char*> names)
    {
        juce::StringArray paths;
        if (! dropFolder.isDirectory())
            dropFolder = testsupport::makeUniqueTempFolder ("tiles_drop");
        for (auto* name : names)
        {
            auto f = dropFolder.getChildFile (name);
            f.replaceWithText ("x");
            paths.add (f.getFullPathName());
        }
        return paths;
    }
    std::unique_ptr<testsupport::EditorHarness> harness;
    juce::File dropFolder; // the test's own: made on first use, removed at the end
};

// A left-button event at to with the press at from, so the distance between them is the drag
// distance the tiles measure.
juce::MouseEvent dragEvent (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, to, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), from, juce::Time::getCurrentTime(), 1, false);
}

// Pattern (1, 4) is index 1 × 16 + 4 = 20, so it counts as used, and (1, 5), index 21, does not.
bool usedPattern (int index)
{
    return index == 20 || index == 146;
}
} // namespace

TEST (TileTexts, NoteAndChannelLabelsOfTheMidiMap)
{
    struct Case
    {
        int pad, mode, mapMode, channel, offset;
        const char* note;
        const char* ch;
    };
    // Pads are numbered bank × 16 + pad; mode 4 names each note one octave below mode 3, and map
    // mode 1 with offset 46 gives the notes read back after the loop.
    const Case cases[] = {
        { 0, 3, 0, 0, 0, "C3", "Ch:1" },     // A1
        { 12, 3, 0, 0, 0, "C2", "Ch:1" },    // A13
        { 159, 3, 0, 0, 0, "Eb2", "Ch:10" }, // J16
        { 0, 4, 0, 0, 0, "C2", "Ch:1" },     { 12, 4, 0, 0, 0, "C1", "Ch:1" },
        { 159, 4, 0, 0, 0, "Eb1", "Ch:10" }, { 80, 3, 1, 0, 46, "B3", "Ch:2" }, // F1: note 59
        { 79, 3, 1, 0, 46, "F#8", "Ch:1" },                                     // E16: note 114
        { 79, 4, 1, 0, 46, "F#7", "Ch:1" },
    };
    for (const auto& c : cases)
    {
        const auto t = PadNoteTextFor (c.pad, c.mode, c.mapMode, c.channel, c.offset);
        EXPECT_EQ (t.noteText, c.note) << c.pad << " mode " << c.mode;
        EXPECT_EQ (t.channelText, c.ch) << c.pad << " mode " << c.mode;
    }
    EXPECT_EQ (PadNoteTextFor (80, 3, 1, 0, 46).note, 59);
    EXPECT_EQ (PadNoteTextFor (79, 3, 1, 0, 46).note, 114);
}

TEST (TileTexts, FileFiltersOfPadsAndPatterns)
{
    struct Case
    {
        juce::StringArray files;
        bool pad, pattern;
    };
    // A list is taken only when every file has a kind the target takes: one outsider refuses the
    // whole list, letter case is ignored, only the last extension counts, a name that is only an
    // extension is refused, and a mix of pad and pattern kinds suits neither.
    const Case cases[] = {
        { { "/a/a.wav", "/a/b.flac" }, true, false },
        { { "/a/a.wav", "/a/b.flac", "/a/c.txt" }, false, false },
        { { "/a/x.aiff" }, true, false },
        { { "/a/x.AIF", "/a/y.Smp", "/a/z.mp3" }, true, false },
        { { "/a/x.mpeg" }, false, false },
        { { "/a/noextension" }, false, false },
        { { ".hidden.wav" }, false, false },
        { { "/a/x.wav.txt" }, false, false },
        { { "/a/song.mid", "/a/p.BIN" }, false, true },
        { { "/a/song.midi" }, false, false },
        { { "/a/song.mid", "/a/b.wav" }, false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (PadAcceptsFiles (c.files), c.pad) << c.files.joinIntoString (" ");
        EXPECT_EQ (PatternAcceptsFiles (c.files), c.pattern) << c.files.joinIntoString (" ");
    }
}

TEST (TileTexts, RangeRule)
{
    // Current 16 after a Shift-click from 18: 17 and 18 in range, 16 (current) not.
    EXPECT_FALSE (TileInRange (18, 16, 16));
    EXPECT_TRUE (TileInRange (18, 16, 17));
    EXPECT_TRUE (TileInRange (18, 16, 18));
    EXPECT_FALSE (TileInRange (18, 16, 19));
    EXPECT_TRUE (TileInRange (3, 6, 3));
    EXPECT_FALSE (TileInRange (3, 6, 6));
    // An anchor of −1 means no range, so no tile is in one.
    EXPECT_FALSE (TileInRange (-1, 6, 5));
}

TEST_F (Tiles, PadColoursByStatusPressCurrentRangeAndHover)
{
    // Pads 16 to 18 (B1 to B3) get samples; the current pad is 5, which has none.
    givePadSample (16, 1, 48000);
    givePadSample (17, 1, 48000);
    givePadSample (18, 1, 48000);
    current (0, 5);
    struct Case
    {
        const char* what;
        int pad;
        std::function<void (PadViewItem&)> setUp;
        juce::uint32 fill;
        juce::uint32 edge;
    };
    // (15, 8) probes the fill and (1, 15) the left edge; the edge is compared within a tolerance
    // of 4 rather than exactly.
    const Case cases[] = {
        { "sample", 16, [] (PadViewItem&) {}, 0xFFFFFFFF, 0xFFFFFFFF },
        { "sample, pressed", 16, [] (PadViewItem& t) { t.pressed = true; }, 0xFFD3D3D3, 0xFFD3D3D3 },
        { "empty", 1, [] (PadViewItem&) {}, 0xFF000000, 0xFF000000 },
        { "empty, pressed", 1, [] (PadViewItem& t) { t.pressed = true; }, 0xFF111111, 0xFF111111 },
        { "current", 5, [] (PadViewItem&) {}, 0xFF000000, 0xFFFF0000 },
        { "drop highlight", 16, [] (PadViewItem& t) { t.dropHighlight = true; }, 0xFFFFFFFF, 0xFF800080 },
        { "file drag hover", 16, [] (PadViewItem& t) { t.dragHover = true; }, 0xFFFFFFFF, 0xFF008000 },
        { "hover hidden by a range", 16,
          [] (PadViewItem& t)
          {
              t.dragHover = true;
              SharedTiles().PadRangeAnchor = 3; // a range from 3 to the current pad 5, not reaching 16
          },
          0xFFFFFFFF, 0xFFFFFFFF },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The last case sets an anchor, so each case starts without a range.
        SharedTiles().PadRangeAnchor = -1;
        // The tile is built from bank and pad, pad / 16 and pad % 16.
        PadViewItem tile (c.pad / 16, c.pad % 16);
        c.setUp (tile);
        const auto image = snapshot (tile);
        EXPECT_EQ (image.getPixelAt (15, 8).getARGB(), c.fill);
        EXPECT_TRUE (testsupport::near (image.getPixelAt (1, 15), juce::Colour (c.edge), 4))
            << image.getPixelAt (1, 15).toDisplayString (true);
    }

    // The range example: current B3 (18), Shift-click on B1 (16).
    SharedTiles().PadRangeAnchor = -1;
    // Current is 18 (B3); a Shift-press on B1 makes the old current the anchor and moves the
    // current pad to 16, as the next two checks show.
    current (1, 2);
    BankViewItem bank (1);
    auto* b1 = dynamic_cast<PadViewItem*> (bank.collection.container.getItem (0));
    ASSERT_NE (b1, nullptr);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::shiftModifier;
    b1->mouseDown (dragEvent (*b1, {}, {}));
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_EQ (SharedTiles().PadRangeAnchor, 18);
    EXPECT_EQ (PrmPadSmpl().GetValue (PrmBank, -1) * 16 + PrmPadSmpl().GetValue (PrmPad, -1), 16);
    // The press left B1 in its pressed look, whose edge colour differs; clearing it lets the
    // current edge show.
    b1->pressed = false;
    // By the range rule with anchor 18 and current 16: B1 is current (red), B2 and B3 are in range
    // (orange), and B4 is plain (black).
    const juce::uint32 expected[] = { 0xFFFF0000, 0xFFFFA500, 0xFFFFA500, 0xFF000000 };
    for (int i = 0; i < 4; ++i)
    {
        const auto image = snapshot (*bank.collection.container.getItem (i));
        EXPECT_TRUE (testsupport::near (image.getPixelAt (1, 15), juce::Colour (expected[i]), 4)) << "B" << i + 1;
    }
    // A click without Shift ends the range.
    b1->mouseDown (dragEvent (*b1, {}, {}));
    EXPECT_EQ (SharedTiles().PadRangeAnchor, -1);
}

TEST_F (Tiles, InfoModesDrawTheirTexts)
{
    givePadSample (0, 1, 48000);
    // The current pad is moved to bank 3, away from the tiles drawn here.
    current (3, 0);
    PadViewItem tile (0, 0);
    const juce::Colour grey (0xFF555555);
    // In the starting info mode no grey text is drawn at all.
    EXPECT_EQ (testsupport::countPixels (snapshot (tile), { 0, 0, 30, 30 }, grey, 40), 0);
    SharedTiles().PadInfoMode = 3;
    const auto image = snapshot (tile);
    EXPECT_GT (testsupport::countPixels (image, { 4, 17, 22, 13 }, grey, 60), 5) << "note name at the bottom";
    EXPECT_GT (testsupport::countPixels (image, { 15, 0, 15, 10 }, grey, 60), 3) << "channel top right";
    // The left middle stays free of text in mode 3.
    EXPECT_EQ (testsupport::countPixels (image, { 0, 10, 6, 6 }, grey, 60), 0);

    // Mode 1: the mute group letter in red, "-" without a group; nothing on an empty pad.
    SharedTiles().PadInfoMode = 1;
    PrmPadSmpl().SetValue (PrmSampleMuteGrp, 2, 0);
    // Mute group 2 on pad 0 is drawn as a red letter, seen as more than 10 red pixels.
    const auto red = testsupport::countPixels (snapshot (tile), { 0, 0, 30, 30 }, juce::Colour (0xFFFF0000), 60);
    EXPECT_GT (red, 10);
    PadViewItem empty (0, 1);
    // Pad A2 has no sample, so mode 1 draws nothing on it.
    EXPECT_EQ (testsupport::countPixels (snapshot (empty), { 0, 0, 30, 30 }, juce::Colour (0xFFFF0000), 60), 0);
}

TEST_F (Tiles, PatternTileColoursAndCurrentPattern)
{
    // The pattern list of this test (static: the tiles may paint until the harness goes).
    struct UsedPatterns : OfflinePatternNames
    {
        bool isPatternIndexUsed (int index) override { return usedPattern (index); }
    };
    static UsedPatterns patterns;
    InstallModelSeam (&patterns);
    PrmPadSmpl().SetValue (PrmPatternBank, 0, -1);
    PrmPadSmpl().SetValue (PrmPatternNumber, 0, -1);
    // Pattern 0 of bank 0 is the current one, so (0, 0) gets the current edge; (1, 4) is index 20,
    // used, and (1, 5), index 21, is not.
    PatternViewItem used (1, 4), unused (1, 5), currentOne (0, 0);
    EXPECT_EQ (snapshot (used).getPixelAt (15, 8).getARGB(), 0xFF9999FFu);
    EXPECT_EQ (snapshot (unused).getPixelAt (15, 8).getARGB(), 0xFF242B41u);
    // Pressing changes each fill to a pressed colour of its own.
    used.pressed = unused.pressed = true;
    EXPECT_EQ (snapshot (used).getPixelAt (15, 8).getARGB(), 0xFF444477u);
    EXPECT_EQ (snapshot (unused).getPixelAt (15, 8).getARGB(), 0xFF111144u);
    EXPECT_TRUE (testsupport::near (snapshot (currentOne).getPixelAt (1, 15), juce::Colour (0xFFFF0000), 4));
    SharedTiles().PadInfoMode = 3;
    // Mode 3 draws no grey text on a pattern tile.
    EXPECT_EQ (testsupport::countPixels (snapshot (unused), { 0, 0, 30, 30 }, juce::Colour (0xFF555555), 40), 0);
}

TEST_F (Tiles, BankTileLayoutLetterTempoAndProtectSwitch)
{
    BankViewItem bank (2);
    EXPECT_EQ (bank.getWidth(), 132);
    EXPECT_EQ (bank.getHeight(), 150);
    // The collection starts 2 px in, and at 138 px it reaches past the bank's 132-px width.
    EXPECT_EQ (bank.collection.getBounds(), juce::Rectangle<int> (2, 2, 138, 130));
    EXPECT_EQ (bank.protectToggle->getBounds(), juce::Rectangle<int> (99, 130, 33, 20));
    EXPECT_EQ (bank.protectToggle->getButtonText(), "P");
    // Bank 2's switch writes parameter 25, the value read back after the toggle below.
    EXPECT_EQ (bank.protectToggle->parameterId, 25);
    EXPECT_EQ (bank.collection.container.getNumItems(), 16);
    EXPECT_EQ (PrmPadSmpl().GetValueText (PrmBankTempoA, PrmPadSmpl().GetValue (35, -1), -1), "90.0");
    // The tempo text is drawn grey while the project tempo is in use.
    auto tempoPixels = [&bank] (juce::Colour c) {
        // The region under the grid and left of the switch, where the tempo text is drawn.
        return testsupport::countPixels (snapshot (bank), { 13, 130, 85, 20 }, c, 30);
    };
    // With the project tempo off no grey pixels appear; with it on, the text turns grey.
    PrmPadSmpl().SetValue (PrmProjectTempoUse, 0, -1);
    EXPECT_EQ (tempoPixels (juce::Colour (0xFF808080)), 0);
    PrmPadSmpl().SetValue (PrmProjectTempoUse, 1, -1);
    EXPECT_GT (tempoPixels (juce::Colour (0xFF808080)), 4);
    // The switch writes the bank's protection.
    bank.protectToggle->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (PrmPadSmpl().GetValue (25, -1), 1);
}

TEST_F (Tiles, FilesDroppedOnAPadGoToTheImportThread)
{
    const auto files = makeFiles ({ "a.wav", "b.flac" });
    // Tile (1, 2) is pad 18, the argument of the posted import and the thread's target pad.
    PadViewItem tile (1, 2);
    ASSERT_TRUE (tile.isInterestedInFileDrag (files));
    tile.dragHover = true;
    tile.filesDropped (files, 10, 10);
    // A drop ends the hover and turns the progress bars on (barsFlag 1).
    EXPECT_FALSE (tile.dragHover);
    EXPECT_EQ (GetProgressState().barsFlag.load(), 1);
    const auto posted = postedByImportThread();
    ASSERT_EQ (posted.size(), 2u);
    EXPECT_EQ (posted[0].code, SMPLTASK_NOP);
    EXPECT_EQ (posted[1].code, SMPLTASK_CMD_IMPORT_MANY);
    EXPECT_EQ (posted[1].argument, 18);
    EXPECT_EQ (GetImportThread().TargetPad(), 18);
    EXPECT_EQ (GetImportThread().Files(), files);
    // The drop also copies the files into the file list, in order.
    ASSERT_EQ (FileListCount(), 2);
    EXPECT_EQ (FileListGet (1), files[1]);
    // Messages are pumped until the editor's current pop-up is the progress window, for up to
    // 2000.
    EXPECT_TRUE (testsupport::pumpUntil (
        [this] { return dynamic_cast<ProgressComponent*> (harness->editor->currentPopup()) != nullptr; }, 2000))
        << "the progress window shows";
}

// A tile is the target of every file drag, so that a drop always finds one; it highlights and
// takes only its own kinds, and a drop holding another kind imports nothing and says which files
// and what the tile takes, long enough to be read.
TEST_F (Tiles, ADropOfAKindTheTileDoesNotTakeSaysWhy)
{
    PadViewItem a1 (0, 0);
    PatternViewItem pattern (1, 4);
    struct Case
    {
        TileBase& tile;
        std::initializer_list<const char*> names;
        const char* refusal; // empty: taken
    };
    const Case cases[] = {
        { a1,
          { "a.wav", "c.txt", "d.aifc" },
          "Nothing imported: c.txt, d.aifc\nA pad takes WAV, AIF, AIFF, SMP, MP3 and FLAC files." },
        { a1, { "x.m4a" }, "Nothing imported: x.m4a\nA pad takes WAV, AIF, AIFF, SMP, MP3 and FLAC files." },
        { pattern, { "b.wav" }, "Nothing imported: b.wav\nA pattern takes MID and BIN files." },
        { a1, { "a.wav" }, "" },
        { pattern, { "p.mid" }, "" },
    };
    for (const auto& c : cases)
    {
        const auto files = makeFiles (c.names);
        SCOPED_TRACE (files.joinIntoString (" "));
        EXPECT_TRUE (c.tile.isInterestedInFileDrag (files));
        c.tile.fileDragEnter (files, 5, 5);
        // An empty refusal marks a list the tile takes, and only those lists light the hover.
        const bool taken = *c.refusal == 0;
        EXPECT_EQ (c.tile.dragHover, taken);
        if (taken)
            continue;
        // Earlier notifications are delivered and discarded, so only the drop's alerts are
        // counted.
        flush();
        listener.received.clear();
        c.tile.dragHover = true;
        c.tile.filesDropped (files, 5, 5);
        flush();
        EXPECT_FALSE (c.tile.dragHover);
        std::vector<testsupport::Received> alerts;
        for (const auto& r : listener.received)
            if (r.id == NOTIFY_ALERT_TEXT)
                alerts.push_back (r);
        // Exactly one alert names the refused files and the kinds taken, shown for
        // kReadingAlertMs, and nothing is queued, listed or started.
        ASSERT_EQ (alerts.size(), 1u);
        EXPECT_EQ (alerts[0].text, c.refusal);
        EXPECT_EQ (alerts[0].intValue, kReadingAlertMs);
        EXPECT_TRUE (testsupport::takeQueuedCommands().empty());
        EXPECT_EQ (ImportFileList.Count(), 0);
        EXPECT_FALSE (GetImportThread().isThreadRunning());
    }
}

TEST_F (Tiles, DropsAreRefusedWhileAnImportRunsAndOnAProtectedBank)
{
    const auto first = makeFiles ({ "one.wav" });
    const auto second = makeFiles ({ "two.wav", "three.wav" });
    PadViewItem a1 (0, 0), b1 (1, 0);
    PatternViewItem pattern (1, 4);
    // The first drop queues an import that the task has not yet run.
    a1.filesDropped (first, 0, 0);
    testsupport::pumpUntil ([] { return ! GetImportThread().isThreadRunning(); }, 5000);
    ASSERT_TRUE (SmplTaskImportQueued()) << "the import job waits for the task";
    flush();
    listener.received.clear();
    // Cleared so that a later drop turning the bars on would show.
    GetProgressState().barsFlag = 0;

    // The job has not run yet: neither a pad drop nor a pattern drop may touch the lists.
    b1.filesDropped (second, 0, 0);
    pattern.filesDropped (makeFiles ({ "p.mid" }), 0, 0);
    EXPECT_EQ (GetImportThread().TargetPad(), 0);
    EXPECT_EQ (GetImportThread().Files(), first);
    ASSERT_EQ (FileListCount(), 1);
    EXPECT_EQ (FileListGet (0), first[0]);
    EXPECT_EQ (GetProgressState().barsFlag.load(), 0);
    // Each of the two refused drops reports −1.
    EXPECT_EQ (valuesOf (NOTIFY_RESULT), (std::vector<int> { -1, -1 }));

    // While the job runs (the task cleared the idle flag) the same.
    testsupport::takeQueuedCommands();
    ImportJobIdle = 0;
    b1.filesDropped (second, 0, 0);
    EXPECT_EQ (GetImportThread().TargetPad(), 0);
    // Idle again for the checks that follow.
    ImportJobIdle = 1;

    // A protected bank: the alert, nothing started, the hover stays.
    PrmPadSmpl().SetValue (24, 1, -1);
    flush();
    listener.received.clear();
    b1.dragHover = true;
    b1.filesDropped (second, 0, 0);
    pattern.filesDropped (makeFiles ({ "p.mid" }), 0, 0);
    flush();
    // On a protected bank the refused drop leaves the hover on.
    EXPECT_TRUE (b1.dragHover);
    EXPECT_EQ (GetImportThread().TargetPad(), 0);
    EXPECT_TRUE (testsupport::takeQueuedCommands().empty());
    int alerts = 0;
    for (auto& r : listener.received)
        alerts += r.id == NOTIFY_ALERT_TEXT && r.text == "Protected!" ? 1 : 0;
    // One alert per drop: the pad's and the pattern's.
    EXPECT_EQ (alerts, 2);

    // Once idle, a drop is taken again.
    PrmPadSmpl().SetValue (24, 0, -1);
    // b1 is pad 16, the import's argument.
    b1.filesDropped (second, 0, 0);
    const auto posted = postedByImportThread();
    ASSERT_EQ (posted.size(), 2u);
    EXPECT_EQ (posted[1].code, SMPLTASK_CMD_IMPORT_MANY);
    EXPECT_EQ (posted[1].argument, 16);
}

TEST_F (Tiles, PatternDropsQueueTheFilesAndPostTheImport)
{
    PatternViewItem b5 (1, 4);
    // Set first, so the drop can be seen turning the bars off.
    GetProgressState().barsFlag = 1;
    const auto one = makeFiles ({ "song.mid" });
    ASSERT_TRUE (b5.isInterestedInFileDrag (one));
    b5.filesDropped (one, 0, 0);
    EXPECT_EQ (GetProgressState().barsFlag.load(), 0) << "no bars";
    ASSERT_EQ (ImportFileList.Count(), 1);
    EXPECT_EQ (ImportFileList.Get (0), one[0]);
    EXPECT_EQ (ImportFileList.GetFlag (0), 0);
    auto posted = testsupport::takeQueuedCommands();
    ASSERT_EQ (posted.size(), 2u);
    EXPECT_EQ (posted[0].code, SMPLTASK_NOP);
    // A single file posts importPattern with the tile's index 20; two files post importPatterns.
    EXPECT_EQ (posted[1].code, importPattern);
    EXPECT_EQ (posted[1].argument, 20);

    const auto two = makeFiles ({ "a.mid", "b.bin" });
    b5.filesDropped (two, 0, 0);
    ASSERT_EQ (ImportFileList.Count(), 2);
    EXPECT_EQ (ImportFileList.Get (1), two[1]);
    posted = testsupport::takeQueuedCommands();
    ASSERT_EQ (posted.size(), 2u);
    EXPECT_EQ (posted[1].code, importPatterns);
    EXPECT_EQ (posted[1].argument, 20);

    // "SMF_" rows from the export list: with no row selected the list is empty and 1015 still
    // goes out; rows from any other source import nothing.
    SetExportRowsLookup ([] (juce::Component* source, juce::StringArray&) { return source != nullptr; });
    juce::Label exportTable;
    ASSERT_TRUE (b5.isInterestedInDragSource ({ "SMF_", &exportTable, {} }));
    ASSERT_FALSE (b5.isInterestedInDragSource ({ "PAD_3", &exportTable, {} }));
    b5.itemDropped ({ "SMF_", &exportTable, {} });
    EXPECT_EQ (ImportFileList.Count(), 0);
    posted = testsupport::takeQueuedCommands();
    ASSERT_EQ (posted.size(), 2u);
    EXPECT_EQ (posted[1].code, importPattern);
    // Without a source the lookup fails, and nothing is posted.
    b5.itemDropped ({ "SMF_", nullptr, {} });
    EXPECT_TRUE (testsupport::takeQueuedCommands().empty());
}

TEST_F (Tiles, StemRowsDroppedOnAPadAreImported)
{
    // Any non-null source yields two stem files.
    SetExportRowsLookup (
        [] (juce::Component* source, juce::StringArray& names)
        {
            if (source == nullptr)
                return false;
            names = { "/x/EXPORT/one.WAV", "/x/EXPORT/two.WAV" };
            return true;
        });
    juce::Label exportTable;
    PadViewItem tile (3, 3);
    EXPECT_TRUE (tile.isInterestedInDragSource ({ "STEM_", &exportTable, {} }));
    // A pad takes STEM_ rows only; SMF_ rows go to patterns.
    EXPECT_FALSE (tile.isInterestedInDragSource ({ "SMF_", &exportTable, {} }));
    tile.itemDropped ({ "STEM_", &exportTable, {} });
    const auto posted = postedByImportThread();
    ASSERT_EQ (posted.size(), 2u);
    // Pad (3, 3) is 3 × 16 + 3 = 51, and the thread receives the names the lookup gave.
    EXPECT_EQ (posted[1].argument, 51);
    EXPECT_EQ (GetImportThread().Files(), (juce::StringArray { "/x/EXPORT/one.WAV", "/x/EXPORT/two.WAV" }));
}

TEST_F (Tiles, DragStartRules)
{
    // Pad 38 is bank 2 pad 6, C7; C6 next to it stays empty.
    givePadSample (38, 1, 48000);
    BankViewItem bank (2);
    auto* c7 = dynamic_cast<PadViewItem*> (bank.collection.container.getItem (6));
    auto* c6 = dynamic_cast<PadViewItem*> (bank.collection.container.getItem (5));
    ASSERT_NE (c7, nullptr);

    // Less than 4 px: nothing.
    c7->mouseDrag (dragEvent (*c7, { 10, 10 }, { 13, 12 }));
    EXPECT_FALSE (SharedTiles().PadDragActive);
    // An empty pad never drags.
    c6->mouseDrag (dragEvent (*c6, { 10, 10 }, { 20, 10 }));
    EXPECT_FALSE (SharedTiles().PadDragActive);

    // Without a drag container: the line on standard output, the drag state is set.
    testing::internal::CaptureStdout();
    // Exactly 4 px starts a drag.
    c7->mouseDrag (dragEvent (*c7, { 10, 10 }, { 10, 14 }));
    const auto out = testing::internal::GetCapturedStdout();
    // With no drag container above the tile the line is printed, yet the shared state still
    // records bank 2, pad 6 and one NOTIFY_PAD_DRAG.
    EXPECT_NE (out.find ("TargetSource::mouseDrag(): can't find parent drag container"), std::string::npos);
    EXPECT_TRUE (SharedTiles().PadDragActive);
    EXPECT_EQ (SharedTiles().DraggedPadBank, 2);
    EXPECT_EQ (SharedTiles().DraggedPad, 6);
    EXPECT_EQ (valuesOf (NOTIFY_PAD_DRAG).size(), 1u);
    // No second drag while the first is active.
    c7->mouseDrag (dragEvent (*c7, { 10, 10 }, { 20, 14 }));
    EXPECT_EQ (valuesOf (NOTIFY_PAD_DRAG).size(), 1u);

    // A protected bank: "Protected!" once for the press, no drag.
    SharedTiles().PadDragActive = false;
    // 25 is bank 2's protect switch, as the layout test shows.
    PrmPadSmpl().SetValue (25, 1, -1);
    flush();
    listener.received.clear();
    c7->mouseDown (dragEvent (*c7, { 10, 10 }, { 10, 10 }));
    c7->mouseDrag (dragEvent (*c7, { 10, 10 }, { 20, 10 }));
    c7->mouseDrag (dragEvent (*c7, { 10, 10 }, { 24, 10 }));
    EXPECT_FALSE (SharedTiles().PadDragActive);
    flush();
    EXPECT_TRUE (valuesOf (NOTIFY_PAD_DRAG).empty());
    int alerts = 0;
    for (auto& r : listener.received)
        alerts += r.id == NOTIFY_ALERT_TEXT && r.text == "Protected!" ? 1 : 0;
    // The press alerts once, and the two drags that follow add nothing.
    EXPECT_EQ (alerts, 1);
}

TEST_F (Tiles, PreviewButtonBroadcastsAndShowsThePlayState)
{
    // Reports the play state the test sets, in place of a real preview.
    struct Services : EditorServices
    {
        bool playing = false;
        bool isLocalPreviewPlaying() override { return playing; }
    } services;
    SetEditorServices (&services);
    SamplePreviewButton button;
    button.setSize (80, 20);
    AddListener (&button);
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Left and right presses must act the same.
    for (auto mods : { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier })
    {
        const juce::MouseEvent e (source, { 5, 5 }, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button,
                                  juce::Time::getCurrentTime(), { 5, 5 }, juce::Time::getCurrentTime(), 1, false);
        button.mouseDown (e);
        EXPECT_EQ (button.pressed, 1);
        const auto pressedImage = snapshot (button);
        EXPECT_EQ (pressedImage.getPixelAt (5, 4).getARGB(), 0xff161616u) << "Dark 0xff202020 times 1/1.4";
        button.mouseUp (e);
        EXPECT_EQ (button.pressed, 0);
    }
    flush();
    std::vector<int> previews;
    for (auto& r : listener.received)
        if (r.id == NOTIFY_PREVIEW_PLAY || r.id == NOTIFY_PREVIEW_STOP)
            previews.push_back (r.id);
    // One broadcast on each press and one on each release, for both buttons.
    EXPECT_EQ (previews, (std::vector<int> { 200, 201, 200, 201 }));

    auto image = snapshot (button);
    // Released and not playing, the fill is back to 0xff202020.
    EXPECT_EQ (image.getPixelAt (5, 4).getARGB(), 0xff202020u);
    // The outline straddles the edge: its top row is half outline, half fill.
    auto reddish = [] (juce::Colour c) { return c.getRed() > c.getGreen() + 60; };
    EXPECT_FALSE (reddish (image.getPixelAt (40, 0))) << "no 63: the outline is not red";

    services.playing = true;
    // After this notification the button's play state follows what the services report; flush
    // delivers it.
    NotifyListeners (NOTIFY_PLAY_STATE, 0, 0.0f);
    flush();
    EXPECT_EQ (button.playing, 1);
    image = snapshot (button);
    EXPECT_TRUE (reddish (image.getPixelAt (40, 0))) << image.getPixelAt (40, 0).toDisplayString (true);
    // A release does not clear it; only 63 with the new state does.
    button.mouseUp (juce::MouseEvent (source, { 5, 5 }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button,
                                      juce::Time::getCurrentTime(), { 5, 5 }, juce::Time::getCurrentTime(), 1, false));
    EXPECT_EQ (button.playing, 1);
    services.playing = false;
    NotifyListeners (NOTIFY_PLAY_STATE, 0, 0.0f);
    flush();
    EXPECT_EQ (button.playing, 0);
    // The listener and the services are removed before the button and the local services go out of
    // scope.
    RemoveListener (&button);
    SetEditorServices (nullptr);
}

TEST_F (Tiles, FloatingCopyShowsItsCaptionAndClearsTheDragWhenItGoes)
{
    // (2, 6) is C7, the caption it draws.
    auto copy = std::make_unique<PadViewItem> (2, 6);
    copy->floatingCopy = true;
    copy->copyMark = 1;
    auto image = snapshot (*copy);
    // (1, 28) probes the outline near the bottom left.
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1, 28), juce::Colour (0xFF0000FF), 4)) << "blue outline";
    // "C7" top left, "+" top right, in white.
    EXPECT_GT (testsupport::countPixels (image, { 3, 3, 12, 10 }, juce::Colours::white, 80), 3);
    EXPECT_GT (testsupport::countPixels (image, { 18, 3, 9, 10 }, juce::Colours::white, 80), 3);
    copy->copyMark = 0;
    image = snapshot (*copy);
    EXPECT_EQ (testsupport::countPixels (image, { 18, 3, 9, 10 }, juce::Colours::white, 80), 0) << "a move: no +";
    // Destroying the floating copy clears the drag state set here.
    SharedTiles().PadDragActive = true;
    copy.reset();
    EXPECT_FALSE (SharedTiles().PadDragActive);
}
