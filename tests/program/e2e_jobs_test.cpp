// End to end through the real jobs: the real editor in a window of its own, driven with mouse and key
// events through its window's peer, over the program's running services (the sample task's thread
// runs every job as in the program). What the jobs leave on disk is read by independent readers:
// python3-mido for the MIDI file, the reference PADCONF.BIN reader, diff -r for project trees.
#include "link/device/link_flags.h"
#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/pattern_names.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "program/services_lease.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/sample_task.h"
#include "e2e_support.h"
#include "support/device_sample_reader.h"
#include "support/message_pump.h"
#include "support/model_fixture.h"
#include "support/temp_folder.h"
#include "support/ui/ui_harness.h"
#include "support/ui/window_input.h"
#include "ui/edit/sample_edit_frame.h"
#include "ui/lists/pad_view_items.h"
#include "ui/popups/progress_window.h"
#include "ui/popups/timed_popups.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mirra;
using namespace mirra::testsupport;

namespace
{
#define REQUIRE_DISPLAY()                                                                                              \
    if (! hasDisplay())                                                                                                \
    GTEST_SKIP() << "no display"

using EndToEnd = EditorEndToEnd;
} // namespace

TEST_F (EndToEnd, APatternExportedAsAMidiFileThatMidoReadsComesBackFromTheListOntoAnotherPattern)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE (startServices());
    // Pattern A1 of project 1 (its file and its entry in pattern.xml) at a bank tempo of 90.00 BPM.
    ASSERT_TRUE (localFile (PatternsFolderPath (0)).createDirectory());
    ASSERT_TRUE (localFile (PatternFilePath (0, 0)).replaceWithData (patternBytes().getData(), 32));
    ASSERT_EQ (SetPatternName ("PTN00001.BIN", 0), 0);
    ASSERT_TRUE (WritePatternXml (0));
    PrmPadSmpl().SetValue (33, 9000, -1);
    const auto midi = localFile (ExportPatternFilePath (0, false));
    ASSERT_FALSE (midi.exists());

    ASSERT_TRUE (harness->showOnDesktop());
    auto& e = editor();
    clickTab (1); // "Patterns"
    ASSERT_TRUE (e.exportList->isShowing());
    auto* a1 = GetPatternTile (0);
    ASSERT_NE (a1, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return a1->isShowing(); }));

    dragInWindow (e, centreInWindow (*a1), centreInWindow (*e.exportList));
    auto* ask = waitForPopup<ImportConfirmationDialog>();
    ASSERT_NE (ask, nullptr) << dumpComponentTree (e);
    EXPECT_EQ (ask->titleLabel.getText(), "Exporting Pattern as SMF(Existing files will be overwritten)");
    EXPECT_EQ (ask->locationLabel.getText(), "BANK:A PAD:1 ");
    clickOn (ask->okButton);
    ASSERT_TRUE (waitForSuccess()) << dumpComponentTree (e);
    ASSERT_TRUE (midi.existsAsFile());

    const auto lines = midiLines (midi);
    ASSERT_GE (lines.size(), 1) << midi.getFullPathName();
    EXPECT_EQ (lines[0], "type 0 tracks 1 tpb 480");
    EXPECT_TRUE (lines.contains ("0 tempo 666666")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("0 note_on 0 48 100")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("320 note_off 0 48 64")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("10 note_on 0 39 90")) << lines.joinIntoString ("\n");

    // The list on "EXPORT PATTERN folder" (chosen in its menu) shows the file; its row dragged onto
    // pattern A2 imports it there.
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }, kJobTimeoutMs));
    const int patternFolderItem = e.folderCombo.indexOfItemId (4);
    ASSERT_GE (patternFolderItem, 0);
    EXPECT_EQ (e.folderCombo.getItemText (patternFolderItem), "EXPORT PATTERN folder");
    ASSERT_TRUE (chooseInMenu (e.folderCombo, patternFolderItem - e.folderCombo.getSelectedItemIndex()));
    ASSERT_TRUE (pumpUntil ([&] { return e.exportList->model.getNumRows() == 1; }, kJobTimeoutMs))
        << e.exportList->model.getNumRows();
    auto& rows = *e.exportList->list;
    const auto rowCentre = e.getLocalPoint (&rows, rows.getRowPosition (0, true).getCentre()).toFloat();
    mouseEventAt (e, rowCentre, {});
    mouseEventAt (e, rowCentre, juce::ModifierKeys::leftButtonModifier);
    mouseEventAt (e, rowCentre, {});
    ASSERT_TRUE (rows.isRowSelected (0));
    EXPECT_FALSE (IsPatternIndexUsed (1));
    dragInWindow (e, rowCentre, centreInWindow (*GetPatternTile (1)));
    ASSERT_TRUE (waitForSuccess()) << dumpComponentTree (e);
    ASSERT_TRUE (pumpUntil ([] { return IsPatternIndexUsed (1); }, kJobTimeoutMs));
    const auto imported = localFile (PatternsFolderPath (0)).getChildFile (GetLocalPatternName (1));
    EXPECT_TRUE (imported.existsAsFile()) << imported.getFullPathName();
}

// A pattern imported locally keeps its file's own name (a Standard MIDI File or a device pattern
// file); the export finds it under that name and hands on a MIDI file that mido reads: the MIDI file
// as it was, the pattern file converted.
TEST_F (EndToEnd, PatternsImportedUnderTheirOwnNamesExportAsMidiFilesThatMidoReads)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE (startServices());
    const TempFolder sources;

    // A format-0 MIDI file with one note, as another program writes it.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (3, 60, (juce::uint8) 0), 240.0);
    juce::MidiFile groove;
    groove.setTicksPerQuarterNote (96);
    groove.addTrack (track);
    const auto grooveFile = sources.file().getChildFile ("Groove.mid");
    {
        juce::FileOutputStream out (grooveFile);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (groove.writeTo (out, 0));
    }
    const auto beatFile = sources.file().getChildFile ("beat.bin");
    ASSERT_TRUE (beatFile.replaceWithData (patternBytes().getData(), patternBytes().getSize()));
    PrmPadSmpl().SetValue (33, 12000, -1); // bank A at 120.00 BPM

    const struct
    {
        juce::File file;
        std::vector<juce::String> lines; // what mido reads in the exported file
    } cases[] = {
        { grooveFile, { "type 0 tracks 1 tpb 96", "0 note_on 2 60 100", "240 note_off 2 60 0" } },
        { beatFile, { "type 0 tracks 1 tpb 480", "0 tempo 500000", "10 note_on 0 39 90", "320 note_off 0 48 64" } },
    };

    ASSERT_TRUE (harness->showOnDesktop());
    auto& e = editor();
    clickTab (1); // "Patterns"
    auto* a1 = GetPatternTile (0);
    ASSERT_NE (a1, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return a1->isShowing(); }));
    const auto midi = localFile (ExportPatternFilePath (0, false));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        midi.deleteFile();
        // Dropped from another program: the framework hands the tile the file's path.
        ASSERT_TRUE (a1->isInterestedInFileDrag ({ c.file.getFullPathName() }));
        a1->filesDropped ({ c.file.getFullPathName() }, 10, 10);
        ASSERT_TRUE (waitForSuccess()) << dumpComponentTree (e);
        ASSERT_TRUE (pumpUntil ([] { return IsPatternIndexUsed (0); }, kJobTimeoutMs));
        EXPECT_EQ (GetLocalPatternName (0), c.file.getFileName());
        ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }, kJobTimeoutMs));

        dragInWindow (e, centreInWindow (*a1), centreInWindow (*e.exportList));
        auto* ask = waitForPopup<ImportConfirmationDialog>();
        ASSERT_NE (ask, nullptr) << dumpComponentTree (e);
        clickOn (ask->okButton);
        ASSERT_TRUE (waitForSuccess()) << dumpComponentTree (e);
        ASSERT_TRUE (midi.existsAsFile()) << midi.getFullPathName();

        juce::StringArray lines;
        lines.addLines (runTool (
            { "/usr/bin/python3", MIRRA_TEST_SOURCE_DIR "/tests/support/smf_dump.py", midi.getFullPathName() }));
        lines.removeEmptyStrings();
        ASSERT_GE (lines.size(), 1);
        EXPECT_EQ (lines[0], c.lines[0]);
        for (const auto& line : c.lines)
            EXPECT_TRUE (lines.contains (line)) << line << " in\n" << lines.joinIntoString ("\n");
        // The source in the project's pattern folder is left as it was.
        const auto kept = localFile (PatternsFolderPath (0)).getChildFile (c.file.getFileName());
        EXPECT_TRUE (kept.existsAsFile());
        ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }, kJobTimeoutMs));
    }
}

TEST_F (EndToEnd, ALoopDroppedOnAPadHasItsTempoDetectedUntilParameter168TurnsItOff)
{
    REQUIRE_DISPLAY();
    const juce::File loop ("/usr/share/sonic-pi/samples/loop_amen.flac");
    if (! loop.existsAsFile())
        GTEST_SKIP() << "sonic-pi-samples is not installed (scripts/setup.sh --tests installs it)";
    ASSERT_TRUE (startServices());
    ASSERT_EQ (importOnTask (loop, 2), 0); // A3 holds a sample, for the dialog below
    const auto padconf = localFile (ProjectSettingsFilePath (0));
    // The pad's tempo (BPM x 100) in PADCONF.BIN once it holds a sample, as the reference reader reads it.
    const auto savedTempo = [&] (int pad)
    {
        const auto record = elementOf (readPadconf (padconf)["pads"], pad);
        return (int) elementOf (record, 0) != 0 ? (int) elementOf (record, 9) : -1;
    };

    ASSERT_TRUE (harness->showOnDesktop());
    auto& e = editor();
    // A confirmation dialog shown and cancelled first (A3 onto the bin): it leaves the detection on.
    auto& bin = *panel().binComponent;
    dragInWindow (e, centreInWindow (*GetPadTile (2)),
                  e.getLocalPoint (&panel(), bin.getBounds().getCentre()).toFloat());
    auto* ask = waitForPopup<ImportConfirmationDialog>();
    ASSERT_NE (ask, nullptr) << dumpComponentTree (e);
    clickOn (ask->cancelButton);
    ASSERT_TRUE (idle());

    // With the program's defaults (parameter 168 never set) the dropped loop's tempo is detected.
    GetPadTile (0)->filesDropped ({ loop.getFullPathName() }, 10, 10);
    ASSERT_TRUE (waitForSuccess()) << dumpComponentTree (e);
    ASSERT_TRUE (jobsDone());
    const int detected = PrmPadSmpl().GetValue (PrmSampleTempo, 0);
    EXPECT_NE (detected, 9000) << "the default tempo: nothing was detected";
    EXPECT_TRUE (pumpUntil ([&] { return savedTempo (0) == detected; }, kJobTimeoutMs)) << savedTempo (0);

    // Parameter 168 set to 0 (as the device's status sets it) turns the detection off.
    PrmPadSmpl().SetValue (PrmAutoDetectBpm, 0, -1);
    ASSERT_TRUE (idle());
    GetPadTile (1)->filesDropped ({ loop.getFullPathName() }, 10, 10);
    ASSERT_TRUE (waitForSuccess()) << dumpComponentTree (e);
    ASSERT_TRUE (jobsDone());
    EXPECT_EQ (PrmPadSmpl().GetValue (PrmSampleTempo, 1), 9000);
    EXPECT_TRUE (pumpUntil ([&] { return savedTempo (1) == 9000; }, kJobTimeoutMs)) << savedTempo (1);
}

TEST_F (EndToEnd, TilesDroppedOnTheBinAreDeletedOnDisk)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE (startServices());
    const auto tone = harness->home.dir().getChildFile ("tone.wav");
    if (! makeTone (tone, "0.3", "440"))
        GTEST_SKIP() << "sox is not installed";
    // Samples on A1..A4, patterns on A1 and A2.
    for (int pad = 0; pad < 4; ++pad)
        ASSERT_EQ (importOnTask (tone, pad), 0);
    ASSERT_TRUE (localFile (PatternsFolderPath (0)).createDirectory());
    for (int pattern = 0; pattern < 2; ++pattern)
    {
        ASSERT_TRUE (localFile (PatternFilePath (pattern, 0)).replaceWithData (patternBytes().getData(), 32));
        ASSERT_EQ (SetPatternName (juce::String (PatternFileName (pattern)), pattern), 0);
    }
    ASSERT_TRUE (WritePatternXml (0));
    const auto padconf = localFile (ProjectSettingsFilePath (0));
    const auto padFile = [] (int pad) { return localFile (PadSampleFilePath (pad, 0, 0)); };
    // The record's timer writes PADCONF.BIN with the four samples.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            return padconf.existsAsFile() && padconf.getSize() == 52000
                && elementOf (elementOf (readPadconf (padconf)["pads"], 3), 1)
                != elementOf (elementOf (readPadconf (padconf)["pads"], 10), 1);
        },
        kJobTimeoutMs));
    const auto emptyPad = padRecordOf (readPadconf (padconf), 10);
    ASSERT_NE (padRecordOf (readPadconf (padconf), 0), emptyPad);

    ASSERT_TRUE (harness->showOnDesktop());
    auto& e = editor();
    auto& bin = *panel().binComponent;
    const auto binCentre = [&] { return e.getLocalPoint (&panel(), bin.getBounds().getCentre()).toFloat(); };

    // A1 alone onto the bin: asked, then deleted.
    dragInWindow (e, centreInWindow (*GetPadTile (0)), binCentre());
    auto* ask = waitForPopup<ImportConfirmationDialog>();
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->titleLabel.getText(), "Deleting Sample, confirm operation?");
    EXPECT_EQ (ask->locationLabel.getText(), "BANK:A PAD:1");
    clickOn (ask->okButton);
    ASSERT_TRUE (pumpUntil ([&] { return ! padFile (0).exists() && e.currentPopup() == nullptr; }, kJobTimeoutMs))
        << dumpComponentTree (e);
    EXPECT_TRUE (padFile (1).existsAsFile());

    // A2 clicked, then a Shift press on A4 dragged onto the bin: A2 to A4 go.
    clickOn (*GetPadTile (1));
    dragInWindow (e, centreInWindow (*GetPadTile (3)), binCentre(), juce::ModifierKeys::shiftModifier, true);
    ask = waitForPopup<ImportConfirmationDialog>();
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->titleLabel.getText(), "Deleting Sample, confirm operation?");
    EXPECT_EQ (ask->locationLabel.getText(), "from BANK:A PAD:2 to BANK:A PAD:4");
    clickOn (ask->okButton);
    ASSERT_TRUE (pumpUntil ([&] { return ! padFile (1).exists() && ! padFile (2).exists() && ! padFile (3).exists(); },
                            kJobTimeoutMs));
    EXPECT_EQ (localFile (SamplesFolderPath (0)).getNumberOfChildFiles (juce::File::findFiles), 0);

    // PADCONF.BIN: the four records and names are those of a pad that never had a sample.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto record = readPadconf (padconf);
            for (int pad = 0; pad < 4; ++pad)
                if (padRecordOf (record, pad) != emptyPad)
                    return false;
            return true;
        },
        kJobTimeoutMs))
        << padRecordOf (readPadconf (padconf), 0) << "\n"
        << emptyPad;

    // Pattern A1 onto the bin: its file goes and pattern.xml forgets it; A2 stays.
    clickTab (1);
    auto* p1 = GetPatternTile (0);
    ASSERT_TRUE (pumpUntil ([&] { return p1->isShowing(); }));
    dragInWindow (e, centreInWindow (*p1), binCentre());
    ask = waitForPopup<ImportConfirmationDialog>();
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->titleLabel.getText(), "Deleting Sample, confirm operation?");
    EXPECT_EQ (ask->locationLabel.getText(), "BANK:A PAD:1");
    clickOn (ask->okButton);
    ASSERT_TRUE (pumpUntil ([&] { return ! localFile (PatternFilePath (0, 0)).exists(); }, kJobTimeoutMs));
    EXPECT_TRUE (localFile (PatternFilePath (1, 0)).existsAsFile());
    const auto xml = localFile (ProjectFolderPath (0)).getChildFile ("pattern.xml");
    ASSERT_TRUE (pumpUntil ([&] { return xpath (xml, "string(/scheme/pattern[@number='0'])").isEmpty(); }));
    EXPECT_EQ (xpath (xml, "string(/scheme/pattern[@number='1'])"), "PTN00002.BIN");
    EXPECT_EQ (xpath (xml, "count(/scheme/pattern)"), "160");
    EXPECT_FALSE (IsPatternIndexUsed (0));
}

namespace
{
// Chooses a folder in the framework's own file chooser (the dialog that the folder field's "..."
// opens): its path typed into the file name box, Return, then the dialog's "Open" button.
bool chooseFolderInDialog (const juce::File& folder)
{
    juce::FileChooserDialogBox* box = nullptr;
    if (! pumpUntil ([&]
                     { return (box = findDesktopWindow<juce::FileChooserDialogBox>()) != nullptr && box->isShowing(); },
                     kJobTimeoutMs))
    {
        ADD_FAILURE() << "no file chooser";
        return false;
    }
    auto* browser = findChild<juce::FileBrowserComponent> (*box);
    if (browser == nullptr)
    {
        ADD_FAILURE() << "no file browser in the chooser";
        return false;
    }
    // The file name box: the browser's own text editor (not one inside its path chooser).
    juce::TextEditor* nameBox = nullptr;
    for (auto* child : browser->getChildren())
        if (auto* t = dynamic_cast<juce::TextEditor*> (child); t != nullptr && t->isShowing())
            nameBox = t;
    if (nameBox == nullptr)
    {
        ADD_FAILURE() << "no file name box";
        return false;
    }
    // The chooser lists its folder on a thread of its own and, when the listing arrives, may rewrite
    // the name box: the typing is checked, and repeated when it was overwritten.
    bool there = false;
    for (int attempt = 0; attempt < 5 && ! there; ++attempt)
    {
        clickOn (*nameBox);
        pumpUntil ([&] { return nameBox->hasKeyboardFocus (false); }, 2000);
        typeText (*box, folder.getFullPathName());
        if (nameBox->getText() != folder.getFullPathName())
            continue;
        pressKey (*box, juce::KeyPress (juce::KeyPress::returnKey));
        there = pumpUntil ([&] { return browser->getRoot() == folder; }, 2000);
    }
    if (! there)
    {
        ADD_FAILURE() << "the chooser is in " << browser->getRoot().getFullPathName() << ", its name box says "
                      << nameBox->getText();
        return false;
    }
    auto* open = findButton (*box, "Open");
    if (open == nullptr)
    {
        ADD_FAILURE() << "no \"Open\" button";
        return false;
    }
    // "Open" is enabled once the browser, whose listing thread may still be reading the folder,
    // takes the folder as a valid choice; a click before that does nothing.
    if (! pumpUntil ([&] { return open->isEnabled(); }, kJobTimeoutMs))
    {
        ADD_FAILURE() << "\"Open\" stays disabled in " << browser->getRoot().getFullPathName();
        return false;
    }
    clickOn (*open);
    if (! pumpUntil ([] { return findDesktopWindow<juce::FileChooserDialogBox>() == nullptr; }, kJobTimeoutMs))
    {
        ADD_FAILURE() << "the chooser stays open after \"Open\"";
        return false;
    }
    return true;
}

// diff -r of two trees (the exit code and what it printed).
int diffTrees (const juce::File& a, const juce::File& b, juce::String& output, const juce::String& exclude = {})
{
    juce::StringArray args { "diff", "-r" };
    if (exclude.isNotEmpty())
        args.addArray ({ "-x", exclude });
    args.addArray ({ a.getFullPathName(), b.getFullPathName() });
    int code = -1;
    output = runTool (args, &code);
    return code;
}
} // namespace

TEST_F (EndToEnd, AProjectExportedAndImportedThroughTheToolDialogComesBackAsItWas)
{
    REQUIRE_DISPLAY();
    if (juce::File ("/usr/bin/zenity").existsAsFile() || juce::File ("/usr/bin/kdialog").existsAsFile())
        GTEST_SKIP() << "a desktop file chooser is installed: the framework would use it instead of its own dialog";
    ASSERT_TRUE (startServices());
    const auto tone = harness->home.dir().getChildFile ("tone.wav");
    if (! makeTone (tone, "0.4", "330"))
        GTEST_SKIP() << "sox is not installed";
    // Project 1: samples on A1 and B16, a pattern on A1 (named as its slot, as an export names it).
    ASSERT_EQ (importOnTask (tone, 0), 0);
    ASSERT_EQ (importOnTask (tone, 31), 0);
    ASSERT_TRUE (localFile (PatternsFolderPath (0)).createDirectory());
    ASSERT_TRUE (localFile (PatternFilePath (0, 0)).replaceWithData (patternBytes().getData(), 32));
    ASSERT_EQ (SetPatternName ("PTN00001.BIN", 0), 0);
    ASSERT_TRUE (WritePatternXml (0));
    const auto project = localFile (ProjectFolderPath (0));
    const auto padconf = project.getChildFile ("PADCONF.BIN");

    ASSERT_TRUE (harness->showOnDesktop());
    auto& e = editor();

    // The pencil: "Project Name Edit: ", the name typed into the label, OK.
    clickOn (*panel().editButton);
    auto* rename = waitForPopup<ImportExportProjectDialog>();
    ASSERT_NE (rename, nullptr);
    EXPECT_EQ (rename->titleLabel.getText(), "Project Name Edit: ");
    // The field takes the typing as the dialog opens.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            auto* field = rename->nameLabel.getCurrentTextEditor();
            return field != nullptr && field->hasKeyboardFocus (false);
        }));
    typeText (e, "My:Song");
    pressKey (e, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (rename->nameLabel.getText(), "My:Song");
    clickOn (rename->okButton);
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }));
    // The record's timer writes the name into PADCONF.BIN (bytes 128..159).
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto name = readPadconf (padconf)["name"];
            return name.isArray() && (int) name[0] == 'M' && (int) name[6] == 'g';
        },
        kJobTimeoutMs));

    // "Export": "Exporting Project", the folder chosen in the file chooser, "Save", then OK.
    const auto backup = harness->home.dir().getChildFile ("Backup");
    ASSERT_TRUE (backup.createDirectory());
    clickOn (*panel().exportButton);
    auto* exportDialog = waitForPopup<ImportExportProjectDialog>();
    ASSERT_NE (exportDialog, nullptr);
    EXPECT_EQ (exportDialog->titleLabel.getText(), "Exporting Project");
    EXPECT_FALSE (exportDialog->saveButton.isEnabled());
    auto* browse = findChild<juce::Button> (*exportDialog->folderChooser);
    ASSERT_NE (browse, nullptr);
    clickOn (*browse);
    ASSERT_TRUE (chooseFolderInDialog (backup));
    ASSERT_TRUE (pumpUntil ([&] { return exportDialog->saveButton.isEnabled(); }));
    clickOn (exportDialog->saveButton);
    auto* confirm = waitForPopup<ImportExportProjectConfirmationDialog>();
    ASSERT_NE (confirm, nullptr);
    const auto exported = backup.getChildFile ("QUORIN/MIRRA-VEX9/PROJECT_My_Song");
    EXPECT_EQ (confirm->firstLine.getText(), "EXPORT PROJECT 1 TO ");
    EXPECT_EQ (confirm->secondLine.getText(), exported.getFullPathName() + "/");
    clickOn (confirm->okButton);
    ASSERT_TRUE (waitForSuccess()) << dumpComponentTree (e);

    // The exported tree is the project's, less pattern.xml (an export names patterns by their slots).
    juce::String differences;
    EXPECT_EQ (diffTrees (project, exported, differences, "pattern.xml"), 0) << differences;
    EXPECT_TRUE (project.getChildFile ("pattern.xml").existsAsFile());
    EXPECT_FALSE (exported.getChildFile ("pattern.xml").exists());
    ASSERT_TRUE (exported.getChildFile ("SMPL/BANK2-16.SMP").existsAsFile());

    // The project as it was, then changed: a sample gone, a stray file, another name.
    const auto original = harness->home.dir().getChildFile ("original");
    ASSERT_TRUE (project.copyDirectoryTo (original));
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }, kJobTimeoutMs));
    ASSERT_TRUE (project.getChildFile ("SMPL/BANK1-01.SMP").deleteFile());
    ASSERT_TRUE (project.getChildFile ("SMPL/OLD.SMP").replaceWithText ("old"));
    PrmSetProjectName (0, "Other");

    // "Import": the exported folder chosen, "Import", then OK: project 1 is the exported one again.
    clickOn (*panel().importButton);
    auto* importDialog = waitForPopup<ImportExportProjectDialog>();
    ASSERT_NE (importDialog, nullptr);
    EXPECT_EQ (importDialog->titleLabel.getText(), "Import on Project: ");
    EXPECT_FALSE (importDialog->importButton.isEnabled());
    browse = findChild<juce::Button> (*importDialog->folderChooser);
    ASSERT_NE (browse, nullptr);
    clickOn (*browse);
    ASSERT_TRUE (chooseFolderInDialog (exported));
    ASSERT_TRUE (pumpUntil ([&] { return importDialog->importButton.isEnabled(); }));
    clickOn (importDialog->importButton);
    confirm = waitForPopup<ImportExportProjectConfirmationDialog>();
    ASSERT_NE (confirm, nullptr);
    EXPECT_EQ (confirm->firstLine.getText(), "IMPORT " + exported.getFullPathName());
    EXPECT_EQ (confirm->secondLine.getText(), "TO PROJECT 1");
    clickOn (confirm->okButton);
    ASSERT_TRUE (waitForSuccess()) << dumpComponentTree (e);
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }, kJobTimeoutMs));
    harness->pump (1500); // the record's timer: a save after the import must not change the tree

    // Every file as it was. PADCONF.BIN, read by the reference reader, too, but for one rule of its
    // loading: a load sets marker 0 of every pad table to 0 (a table that was all -1 comes back with
    // marker 0 at frame 0), and the imported project was loaded and saved again.
    EXPECT_EQ (diffTrees (original, project, differences, "PADCONF.BIN"), 0) << differences;
    const auto withMarker0 = [] (juce::var padconf)
    {
        if (auto* tables = padconf["tables"].getArray())
            for (auto& table : *tables)
                if (auto* words = table.getArray())
                    words->set (0, 0);
        return juce::JSON::toString (padconf, true);
    };
    const auto before = readPadconf (original.getChildFile ("PADCONF.BIN"));
    ASSERT_TRUE (before.isObject());
    EXPECT_EQ (withMarker0 (before), withMarker0 (readPadconf (padconf)));
    EXPECT_EQ (GetLocalPatternName (0), "PTN00001.BIN");
    const auto name = PrmGetProjectName (0);
    EXPECT_EQ (juce::String::fromUTF8 (name.data(), 7), "My:Song");
}

TEST_F (EndToEnd, PadsMovedCopiedExchangedAndOverwrittenOnDisk)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE (startServices());
    const auto toneA = harness->home.dir().getChildFile ("a.wav");
    const auto toneB = harness->home.dir().getChildFile ("b.wav");
    if (! makeTone (toneA, "0.3", "440") || ! makeTone (toneB, "0.5", "330"))
        GTEST_SKIP() << "sox is not installed";
    ASSERT_EQ (importOnTask (toneA, 0), 0);
    ASSERT_EQ (importOnTask (toneB, 2), 0);
    const auto padconf = localFile (ProjectSettingsFilePath (0));
    const auto padFile = [] (int pad) { return localFile (PadSampleFilePath (pad, 0, 0)); };
    const auto bytes = [] (const juce::File& f)
    {
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    };
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto r = readPadconf (padconf);
            return r.isObject() && r["pads"][0][1] != r["pads"][10][1] && r["pads"][2][1] != r["pads"][10][1];
        },
        kJobTimeoutMs));
    const auto first = readPadconf (padconf);
    const auto recordA = padRecordOf (first, 0), recordB = padRecordOf (first, 2), empty = padRecordOf (first, 10);
    ASSERT_NE (recordA, recordB);
    const auto sampleA = bytes (padFile (0)), sampleB = bytes (padFile (2));
    ASSERT_TRUE (readReferenceDeviceSample (padFile (0)).valid);

    ASSERT_TRUE (harness->showOnDesktop());
    auto& e = editor();
    const auto tile = [] (int pad) { return centreInWindow (*GetPadTile (pad)); };
    // The pads' records and names in PADCONF.BIN as the reference reader reads them.
    const auto recordsAre = [&] (std::vector<juce::String> expected)
    {
        return pumpUntil (
            [&]
            {
                const auto r = readPadconf (padconf);
                for (int pad = 0; pad < (int) expected.size(); ++pad)
                    if (padRecordOf (r, pad) != expected[(size_t) pad])
                        return false;
                return true;
            },
            kJobTimeoutMs);
    };
    const auto idle = [&] { return pumpUntil ([&] { return e.currentPopup() == nullptr; }, kJobTimeoutMs); };

    // A1 onto the empty A2: moved at once, file and record.
    dragInWindow (e, tile (0), tile (1));
    ASSERT_TRUE (pumpUntil ([&] { return ! padFile (0).exists() && padFile (1).existsAsFile(); }, kJobTimeoutMs));
    EXPECT_TRUE (bytes (padFile (1)) == sampleA);
    EXPECT_TRUE (recordsAre ({ empty, recordA, recordB }));
    ASSERT_TRUE (idle());

    // With Ctrl, A2 onto the empty A4: a copy.
    dragInWindow (e, tile (1), tile (3), juce::ModifierKeys::ctrlModifier);
    ASSERT_TRUE (pumpUntil ([&] { return padFile (3).existsAsFile(); }, kJobTimeoutMs));
    EXPECT_TRUE (bytes (padFile (3)) == sampleA);
    EXPECT_TRUE (padFile (1).existsAsFile());
    EXPECT_TRUE (recordsAre ({ empty, recordA, recordB, recordA }));
    ASSERT_TRUE (idle());

    // A2 onto the full A3: asked; "Exchange " swaps them.
    dragInWindow (e, tile (1), tile (2));
    auto* ask = waitForPopup<ImportConfirmationDialog>();
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->titleLabel.getText(), "Pad is not Empty, confirm operation?");
    EXPECT_EQ (ask->okButton.getButtonText(), "Overwrite");
    clickOn (ask->exchangeButton);
    ASSERT_TRUE (
        pumpUntil ([&] { return bytes (padFile (1)) == sampleB && bytes (padFile (2)) == sampleA; }, kJobTimeoutMs));
    EXPECT_TRUE (recordsAre ({ empty, recordB, recordA, recordA }));
    ASSERT_TRUE (idle());

    // A4 onto the full A2: "Overwrite" moves it there.
    dragInWindow (e, tile (3), tile (1));
    ask = waitForPopup<ImportConfirmationDialog>();
    ASSERT_NE (ask, nullptr);
    clickOn (ask->okButton);
    ASSERT_TRUE (pumpUntil ([&] { return ! padFile (3).exists() && bytes (padFile (1)) == sampleA; }, kJobTimeoutMs));
    EXPECT_TRUE (recordsAre ({ empty, recordA, recordA, empty }));
    EXPECT_TRUE (readReferenceDeviceSample (padFile (1)).valid);
}

namespace
{
int exportChoice()
{
    auto& listings = GetExportListings();
    const juce::ScopedLock sl (listings.lock);
    return listings.ExportFolderChoice;
}
} // namespace

TEST_F (EndToEnd, ASampleRowOfTheFilesListDraggedOntoAPadIsImportedThere)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE (startServices());
    const auto tone = harness->home.dir().getChildFile ("tone.wav");
    if (! makeTone (tone, "0.3", "440"))
        GTEST_SKIP() << "sox is not installed";
    ASSERT_EQ (importOnTask (tone, 0), 0);
    const auto padFile = [] (int pad) { return localFile (PadSampleFilePath (pad, 0, 0)); };
    ASSERT_TRUE (padFile (0).existsAsFile());
    ASSERT_FALSE (padFile (16).exists());

    ASSERT_TRUE (harness->showOnDesktop());
    auto& e = editor();
    auto& frame = *e.sampleEdit;
    auto& files = *frame.filesPage;
    auto* a1 = GetPadTile (0);
    auto* b1 = GetPadTile (16);
    ASSERT_NE (a1, nullptr);
    ASSERT_NE (b1, nullptr);

    // The sample editor's "FILES" page, beside the pad tiles.
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr && frame.isShowing(); }, kJobTimeoutMs));
    auto* filesTab = frame.tabs->getTabbedButtonBar().getTabButton (4);
    ASSERT_NE (filesTab, nullptr);
    EXPECT_EQ (filesTab->getButtonText(), "FILES");
    clickOn (*filesTab);
    ASSERT_TRUE (pumpUntil ([&] { return files.exportList->isShowing(); })) << dumpComponentTree (e);
    ASSERT_TRUE (a1->isShowing() && b1->isShowing());

    // Pad A1 dropped on the list, confirmed: a WAV file in the export folder.
    dragInWindow (e, centreInWindow (*a1), centreInWindow (*files.exportList));
    auto* ask = waitForPopup<ImportConfirmationDialog>();
    ASSERT_NE (ask, nullptr) << dumpComponentTree (e);
    EXPECT_EQ (ask->titleLabel.getText(), "Exporting Sample, confirm operation?");
    const juce::File wav (ask->detailLabel.getText());
    clickOn (ask->okButton);
    ASSERT_TRUE (waitForSuccess()) << dumpComponentTree (e);
    ASSERT_TRUE (wav.existsAsFile()) << wav.getFullPathName();
    EXPECT_EQ (wav.getParentDirectory(), localFile (ExportSamplesFolder()));
    const int frames = soxiNumber (wav, "-s");
    const int channels = soxiNumber (wav, "-c");
    ASSERT_GT (frames, 0);
    ASSERT_TRUE (channels == 1 || channels == 2) << channels;
    EXPECT_EQ (soxiNumber (wav, "-r"), 48000);

    // The list on "EXPORT SAMPLES folder" (chosen in its menu) shows the file.
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }, kJobTimeoutMs));
    auto& combo = files.folderCombo;
    ASSERT_TRUE (pumpUntil ([&] { return combo.getSelectedItemIndex() == exportChoice(); }));
    const int samplesFolderItem = combo.indexOfItemId (2);
    ASSERT_GE (samplesFolderItem, 0);
    EXPECT_EQ (combo.getItemText (samplesFolderItem), "EXPORT SAMPLES folder");
    ASSERT_TRUE (chooseInMenu (combo, samplesFolderItem - combo.getSelectedItemIndex()));
    ASSERT_TRUE (
        pumpUntil ([&] { return exportChoice() == 1 && files.exportList->model.getNumRows() == 1; }, kJobTimeoutMs))
        << exportChoice() << " " << files.exportList->model.getNumRows();
    EXPECT_EQ (juce::File (ExportListGetName (0)), wav);

    // Its row clicked, then dragged onto the empty pad B1: imported there without a question.
    auto& rows = *files.exportList->list;
    const auto rowCentre = e.getLocalPoint (&rows, rows.getRowPosition (0, true).getCentre()).toFloat();
    mouseEventAt (e, rowCentre, {});
    mouseEventAt (e, rowCentre, juce::ModifierKeys::leftButtonModifier);
    mouseEventAt (e, rowCentre, {});
    ASSERT_TRUE (rows.isRowSelected (0));
    dragInWindow (e, rowCentre, centreInWindow (*b1));
    // The import job's end: the sample task idle again, its progress window closed.
    ASSERT_TRUE (pumpUntil (
        [&] { return padFile (16).existsAsFile() && ! ImportBusy() && e.currentPopup() == nullptr; }, kJobTimeoutMs))
        << dumpComponentTree (e);

    // B1's sample file, read from its layout: the exported frames.
    const auto sample = readReferenceDeviceSample (padFile (16));
    ASSERT_TRUE (sample.valid);
    EXPECT_EQ ((int) sample.channels, channels);
    EXPECT_EQ ((int) sample.dataBytes, frames * channels * 2);
    // A1's sample went out at its own rate and width, so it comes back into B1 sample for sample.
    const auto original = readReferenceDeviceSample (padFile (0));
    ASSERT_TRUE (original.valid);
    EXPECT_EQ (sample.dataBytes, original.dataBytes);
    EXPECT_TRUE (sample.samples == original.samples);

    // PADCONF.BIN (the reference reader): B1's record ends after those frames (a byte offset past
    // the 512-byte header) and names the file, zero-filled to 24 bytes.
    const auto padconf = localFile (ProjectSettingsFilePath (0));
    std::vector<int> expectedName (24, 0);
    const auto stem = wav.getFileNameWithoutExtension().toStdString();
    ASSERT_LE (stem.size(), 23u) << stem;
    for (size_t i = 0; i < stem.size(); ++i)
        expectedName[i] = (unsigned char) stem[i];
    const auto nameOf = [] (const juce::var& record)
    {
        std::vector<int> bytes;
        if (auto* array = elementOf (record["names"], 16).getArray())
            for (const auto& b : *array)
                bytes.push_back ((int) b);
        return bytes;
    };
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto record = readPadconf (padconf);
            return record.isObject() && nameOf (record) == expectedName
                && (int) elementOf (elementOf (record["pads"], 16), 2) == 512 + frames * channels * 2;
        },
        kJobTimeoutMs))
        << juce::JSON::toString (elementOf (readPadconf (padconf)["pads"], 16), true) << "\n"
        << juce::JSON::toString (elementOf (readPadconf (padconf)["names"], 16), true) << "\n"
        << stem;
}

TEST_F (EndToEnd, TheNameDialogsTakeTypingAsTheyOpen)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE (startServices());
    const auto tone = harness->home.dir().getChildFile ("tone.wav");
    if (! makeTone (tone, "0.2", "440"))
        GTEST_SKIP() << "sox is not installed";
    ASSERT_EQ (importOnTask (tone, 0), 0); // A1, the pad under edit, holds a sample to rename
    const auto padconf = localFile (ProjectSettingsFilePath (0));
    ASSERT_TRUE (harness->showOnDesktop());
    auto& e = editor();
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr && e.sampleEdit->isShowing(); }, kJobTimeoutMs));
    ASSERT_TRUE (pumpUntil ([&] { return e.sampleEdit->infoPage->nameButton->isEnabled(); }, kJobTimeoutMs));

    // The bytes of a name field of PADCONF.BIN as the reference reader reads them, up to the first
    // zero or blank.
    const auto storedName = [] (const juce::var& field)
    {
        juce::String text;
        if (const auto* bytes = field.getArray())
            for (const auto& b : *bytes)
            {
                if ((int) b == 0 || (int) b == ' ')
                    break;
                text += juce::String::charToString ((juce::juce_wchar) (int) b);
            }
        return text;
    };
    const struct
    {
        const char* title;
        std::function<juce::Button&()> opener;
        const char* typed;
        std::function<juce::String (const juce::var&)> saved;
    } cases[] = {
        { "Project Name Edit: ", [&]() -> juce::Button& { return *panel().editButton; }, "Groove",
          [&] (const juce::var& r) { return storedName (r["name"]); } },
        { "Sample Name Edit: ", [&]() -> juce::Button& { return *e.sampleEdit->infoPage->nameButton; }, "Snare",
          [&] (const juce::var& r) { return storedName (elementOf (r["names"], 0)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        clickOn (c.opener());
        auto* dialog = waitForPopup<ImportExportProjectDialog>();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->titleLabel.getText(), c.title);
        // No click on the field: its editor has the keyboard once the dialog shows, the old name
        // selected, so the typing replaces it.
        ASSERT_TRUE (pumpUntil (
            [&]
            {
                auto* field = dialog->nameLabel.getCurrentTextEditor();
                return field != nullptr && field->hasKeyboardFocus (false);
            }));
        typeText (e, c.typed);
        pressKey (e, juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_EQ (dialog->nameLabel.getText(), c.typed);
        clickOn (dialog->okButton);
        ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }));
        EXPECT_TRUE (pumpUntil ([&] { return c.saved (readPadconf (padconf)) == c.typed; }, kJobTimeoutMs))
            << c.saved (readPadconf (padconf));
        ASSERT_TRUE (jobsDone());
        ASSERT_TRUE (idle());
    }
}
