// The confirmation dialogs and the project tool dialog over the real editor: texts and visible
// children per kind and mode, the numbers they post and the values they store.
#include "link/device/link_flags.h"
#include "model/app/server_app.h"
#include "model/app/settings.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/sample_task.h"
#include "support/message_pump.h"
#include "support/model_fixture.h"
#include "support/ui/ui_harness.h"

#include "support/unique_temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace mirra;

namespace
{
// The link flag is global, so TearDown clears it to keep device mode set in one test from reaching
// the next.
class Dialogs : public testsupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        harness = std::make_unique<testsupport::EditorHarness>();
    }
    void TearDown() override
    {
        GetLinkFlags().connected = 0;
        harness.reset();
        ModelFixture::TearDown();
    }
    // Takes every queued command and keeps only the smplKindCommand ones, each as
    // code:argument:value. Because it also empties the queue, tests call it to throw away earlier
    // commands before the ones they check.
    static juce::StringArray queued()
    {
        juce::StringArray out;
        for (const auto& m : testsupport::takeQueuedCommands())
            if (m.kind == smplKindCommand)
                out.add (juce::String (m.code) + ":" + juce::String (m.argument) + ":" + juce::String (m.value));
        return out;
    }
    std::unique_ptr<testsupport::EditorHarness> harness;
};
} // namespace

// Each of the eleven characters in the third case becomes an underscore. Spaces inside the name
// stay and a trailing space is dropped, so "A/B: x " becomes A_B_ x.
TEST (DialogTexts, ProjectExportPathCleansTheName)
{
    struct Case
    {
        const char* name;
        const char* folder;
    };
    const Case cases[] = {
        { "My:Song", "PROJECT_My_Song" },
        { "A/B: x ", "PROJECT_A_B_ x" },
        { "\"*,/:;<>?\\|", "PROJECT____________" },
        { "plain", "PROJECT_plain" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ProjectExportFolderName (c.name), c.folder) << c.name;
}

TEST (DialogTexts, LocationsAndCutsAndTypedPoints)
{
    // Banks and pads are 0-based and shown as a letter and a 1-based number, so pad 13 shows as
    // PAD:14. A range puts the lower position first whichever order it is given in.
    EXPECT_EQ (LocationText (0, 0), "BANK:A PAD:1");
    EXPECT_EQ (RangeText (1, 2, 0, 13), "from BANK:A PAD:14 to BANK:B PAD:3");
    EXPECT_EQ (RangeText (0, 13, 1, 2), "from BANK:A PAD:14 to BANK:B PAD:3");

    const juce::String accented = juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9\xc3\xa9"); // 6 bytes
    // Five bytes hold two whole two-byte characters, and the half of the third is dropped.
    EXPECT_EQ (CutToUtf8Bytes (accented, 5), juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9"));
    EXPECT_EQ (CutToUtf8Bytes (juce::String::repeatedString ("x", 40), 31).length(), 31);
    EXPECT_EQ (CutToUtf8Bytes ("short", 23), "short");

    struct Case
    {
        const char* text;
        bool accepted;
        int value;
    };
    // Empty text is refused. Numbers above the int range are accepted but clamped to 2147483647.
    const Case cases[] = {
        { "", false, 0 },
        { "0", true, 0 },
        { "12000", true, 12000 },
        { "2147483647", true, 2147483647 },
        { "9999999999", true, 2147483647 },
        { "99999999999999999999999", true, 2147483647 },
    };
    for (const auto& c : cases)
    {
        // v starts at -5, so an accepted parse has to overwrite it.
        int v = -5;
        EXPECT_EQ (ParseTypedPoint (c.text, v), c.accepted) << c.text;
        if (c.accepted)
        {
            EXPECT_EQ (v, c.value) << c.text;
        }
    }
}

TEST_F (Dialogs, ConfirmationKindsShowTheirTexts)
{
    struct Case
    {
        int kind, bank, pad, bank2, pad2;
        const char* title;
        const char* location;
        const char* ok;
        bool cancel, exchange, emphasis, exportMode;
    };
    // The single-pad texts of kinds 3 and 10 end in a space and the ranges do not. Kind 7 has no
    // cancel button and no location, and its OK button reads Disconnect.
    const Case cases[] = {
        { 1, 0, 0, -1, -1, "Pad is not Empty, confirm operation?", "BANK:A PAD:1", "Overwrite", true, true, false,
          false },
        { 2, 1, 2, 0, 13, "Deleting Sample, confirm operation?", "from BANK:A PAD:14 to BANK:B PAD:3", "OK", true,
          false, false, false },
        { 2, 1, 2, -1, -1, "Deleting Sample, confirm operation?", "BANK:B PAD:3", "OK", true, false, false, false },
        { 3, 0, 0, -1, -1, "Exporting Sample, confirm operation?", "BANK:A PAD:1 ", "OK", true, false, false, false },
        { 3, 0, 0, 0, 3, "Exporting Sample, confirm operation?", "from BANK:A PAD:1 to BANK:A PAD:4", "OK", true, false,
          false, false },
        { 5, 0, 4, -1, -1, "Truncate Sample?", "BANK:A PAD:5", "OK", true, false, false, false },
        { 7, 0, 0, -1, -1, "Connection is Lost, please Disconnect!", "", "Disconnect", false, false, false, false },
        { 8, 2, 0, -1, -1, "Normalize Sample?", "BANK:C PAD:1", "OK", true, false, false, false },
        { 9, 0, 0, -1, -1, "Apply Emphasis to Sample?", "BANK:A PAD:1", "OK", true, false, true, false },
        { 10, 2, 4, -1, -1, "Exporting Pattern as SMF(Existing files will be overwritten)", "BANK:C PAD:5 ", "OK", true,
          false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        // Each dialog starts from mode 2, so the check after the pump shows the offline dialog
        // resetting it to 0.
        ServerAppObject().PatternExportMode = 2;
        // The file list holds one empty string. The two bank and pad pairs give the location, and
        // -1 for the second pair means a single pad.
        ImportConfirmationDialog d (c.kind, juce::StringArray (""), c.bank, c.pad, c.bank2, c.pad2);
        EXPECT_EQ (d.getBounds(), juce::Rectangle<int> (0, 0, 450, 150));
        EXPECT_EQ (d.titleLabel.getText(), c.title);
        EXPECT_EQ (d.locationLabel.getText(), c.location);
        EXPECT_EQ (d.okButton.getButtonText(), c.ok);
        EXPECT_EQ (d.cancelButton.isVisible(), c.cancel);
        EXPECT_EQ (d.exchangeButton.isVisible(), c.exchange);
        EXPECT_EQ (d.emphasisModeCombo.isVisible(), c.emphasis);
        EXPECT_EQ (d.exportModeCombo.isVisible(), c.exportMode);
        harness->pump (20);
        EXPECT_EQ (ServerAppObject().PatternExportMode.load(), 0) << "offline: SMF only";
    }
}

TEST_F (Dialogs, ConfirmationButtonsPostTheirWork)
{
    // Exchange turns a pattern copy into the pattern exchange.
    {
        // The pad operation state is shared, so it is changed under its lock.
        std::lock_guard<std::recursive_mutex> guard (PadOpLock());
        GetPadOpState().mode = PadOpPatternCopy;
    }
    auto* d = new ImportConfirmationDialog (1, juce::StringArray (""), 0, 1, -1, -1);
    harness->editor->showPopup (d);
    d->buttonClicked (&d->exchangeButton);
    EXPECT_EQ (GetPadOpState().mode, PadOpPatternExchange);
    harness->pump (20);
    EXPECT_EQ (dynamic_cast<ImportConfirmationDialog*> (harness->editor->currentPopup()), nullptr)
        << "the dialog closed";
    // Whatever the exchange queued is thrown away, so only the emphasis commands are checked next.
    queued();

    // Emphasis: a no-op, then 1003 with the pad in the field the handler reads.
    d = new ImportConfirmationDialog (9, juce::StringArray (""), 1, 2, -1, -1);
    harness->editor->showPopup (d);
    d->buttonClicked (&d->okButton);
    // Bank 1 and pad 2 give pad 1 × 16 + 2 = 18 as the argument of 1003, and 5:0:0 is queued
    // before it.
    EXPECT_EQ (queued(), juce::StringArray ({ "5:0:0", "1003:18:0" }));
    harness->pump (20);

    // Link lost: 1026 with 0, and the dialog stays.
    d = new ImportConfirmationDialog (7, juce::StringArray (""), 0, 0, -1, -1);
    harness->editor->showPopup (d);
    d->buttonClicked (&d->okButton);
    harness->pump (20);
    EXPECT_EQ (queued(), juce::StringArray ("1026:0:0"));
    // Unlike the other kinds, OK here leaves the dialog as the current popup.
    EXPECT_EQ (harness->editor->currentPopup(), d);

    // Emphasis combos write 162 and 163.
    auto* e = new ImportConfirmationDialog (9, juce::StringArray (""), 0, 0, -1, -1);
    harness->editor->showPopup (e);
    harness->pump (20);
    // Selecting id 2 in each emphasis combo stores 1 in its parameter.
    e->emphasisModeCombo.setSelectedId (2, juce::sendNotificationSync);
    e->emphasisTargetCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (PrmPadSmpl().GetValue (162, -1), 1);
    EXPECT_EQ (PrmPadSmpl().GetValue (163, -1), 1);
}

TEST_F (Dialogs, ProjectConfirmationStoresFoldersAndPosts)
{
    auto temp = testsupport::makeUniqueTempFolder ("dialogs_backup");
    ASSERT_TRUE (temp.isDirectory());
    PrmSetProjectName (-1, "My:Song");
    // The export path is the chosen folder, then two fixed folder levels, then the cleaned project
    // name with a trailing slash.
    const auto expected = temp.getFullPathName() + "/QUORIN/MIRRA-VEX9/PROJECT_My_Song/";
    EXPECT_EQ (ProjectExportPath (temp.getFullPathName()), expected);
    EXPECT_FALSE (ProjectFolderExists (temp.getFullPathName()));

    // The middle number is shown one higher, so 2 gives PROJECT 3 here and 1 gives TO PROJECT 2
    // below. A last number of 2 gives the export text and 0 gives the import text.
    auto* d = new ImportExportProjectConfirmationDialog (juce::StringArray (temp.getFullPathName()), 2, 2);
    EXPECT_EQ (d->firstLine.getText(), "EXPORT PROJECT 3 TO EXISTING FOLDER ");
    EXPECT_EQ (d->secondLine.getText(), expected);
    harness->editor->showPopup (d);
    d->buttonClicked (&d->okButton);
    // OK posts 100 and records the folder in three places: the import file list, the settings and
    // the first recent export folder.
    EXPECT_EQ (queued(), juce::StringArray ("100:0:0"));
    EXPECT_EQ (ImportFileList.Get (0), temp.getFullPathName());
    EXPECT_EQ (juce::String (AppSettingsObject().lastProjectFolder), temp.getFullPathName());
    EXPECT_EQ (ServerAppObject().RecentExportFolders[0], temp.getFullPathName());
    harness->pump (20);

    const auto source = temp.getChildFile ("X").getChildFile ("PROJECT_01");
    d = new ImportExportProjectConfirmationDialog (juce::StringArray (source.getFullPathName()), 1, 0);
    EXPECT_EQ (d->firstLine.getText(), "IMPORT " + source.getFullPathName());
    EXPECT_EQ (d->secondLine.getText(), "TO PROJECT 2");
    harness->editor->showPopup (d);
    // The link is connected only for the click, and during it the import posts 1022.
    GetLinkFlags().connected = 1;
    d->buttonClicked (&d->okButton);
    GetLinkFlags().connected = 0;
    EXPECT_EQ (queued(), juce::StringArray ("1022:0:0"));
    // After an import the stored folder is the parent of the chosen project folder, not the
    // project folder itself.
    EXPECT_EQ (juce::String (AppSettingsObject().lastProjectFolder), temp.getChildFile ("X").getFullPathName());
    temp.deleteRecursively();
}

TEST_F (Dialogs, ToolDialogModes)
{
    struct Case
    {
        int mode;
        const char* title;
        const char* button; // the visible action button's name
        bool folder, name, number;
    };
    // Modes 0 to 2 show the folder chooser, 4 and 10 the name label, 6 to 8 the number editor, and
    // 11 only its chop options.
    const Case cases[] = {
        { 0, "Import on Project: ", "importButton", true, false, false },
        { 1, "Exporting Project", "saveButton", true, false, false },
        { 2, "Initialize Project: ", "initButton", true, false, false },
        { 4, "Sample Name Edit: ", "okButton", false, true, false },
        { 6, "Start Sample", "okButton", false, false, true },
        { 7, "End Sample", "okButton", false, false, true },
        { 8, "Loop Sample", "okButton", false, false, true },
        { 10, "Project Name Edit: ", "okButton", false, true, false },
        { 11, "Auto Assign Chop Points", "createChopButton", false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        ImportExportProjectDialog d (c.mode);
        EXPECT_EQ (d.titleLabel.getText(), c.title);
        // The action buttons differ by mode, so they are looked up by component name.
        auto* action = testsupport::findByName (d, c.button);
        ASSERT_NE (action, nullptr);
        EXPECT_TRUE (action->isVisible());
        EXPECT_EQ (d.folderChooser->isVisible(), c.folder);
        EXPECT_EQ (d.nameLabel.isVisible(), c.name);
        EXPECT_EQ (d.numberEditor.isVisible(), c.number);
        // The cancel button has the same bounds in every mode.
        EXPECT_EQ (d.cancelButton.getBounds(), juce::Rectangle<int> (10, 125, 60, 20));
    }
    ImportExportProjectDialog importDialog (0);
    EXPECT_FALSE (importDialog.importButton.isEnabled()) << "until a folder is chosen";
    EXPECT_EQ (importDialog.importButton.getButtonText(), "Import");
}

TEST_F (Dialogs, ToolDialogOptionsAndPoints)
{
    auto& prm = PrmPadSmpl();
    prm.SetValue (160, 4, -1);
    prm.SetValue (161, 2, -1);
    auto* init = new ImportExportProjectDialog (2);
    harness->editor->showPopup (init);
    harness->pump (30);
    // Parameter 160 was set to 4 and is back at 0 once the dialog's opening notifications have
    // run.
    EXPECT_EQ (prm.GetValue (160, -1), 0) << "the opening notifications reset the bank";
    EXPECT_TRUE (init->bankCombo.isVisible());
    init->optionCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (init->bankCombo.isVisible());
    queued();
    CurrentProjectNumber = 1;
    init->buttonClicked (&init->initButton);
    // The current project number, 1, becomes the argument of command 13.
    EXPECT_EQ (queued(), juce::StringArray ("13:1:0"));
    harness->pump (20);

    auto* chop = new ImportExportProjectDialog (11);
    harness->editor->showPopup (chop);
    harness->pump (20);
    chop->chopMethodCombo.setSelectedId (2, juce::sendNotificationSync);
    // Method id 2 shows only the level combo, and id 3 brings up the strength combo.
    EXPECT_TRUE (chop->chopLevelCombo.isVisible());
    EXPECT_FALSE (chop->chopDivisionCombo.isVisible());
    EXPECT_FALSE (chop->chopStrengthCombo.isVisible());
    chop->chopMethodCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_TRUE (chop->chopStrengthCombo.isVisible());
    EXPECT_EQ (chop->chopStrengthCombo.getItemText (2), "Soft");
    prm.SetValue (0, 2, -1);
    prm.SetValue (1, 5, -1);
    chop->buttonClicked (&chop->createChopButton);
    // Parameters 0 and 1, set to 2 and 5, become the argument and value of command 34.
    EXPECT_EQ (queued(), juce::StringArray ("34:2:5"));
    harness->pump (20);

    // Points: Return on an empty field changes nothing; a typed number is stored.
    struct Case
    {
        int mode, id;
    };
    // Modes 6, 7 and 8 store into parameters 103, 104 and 113. Return on the empty field keeps the
    // stored value and still closes the dialog.
    for (const auto& c : { Case { 6, 103 }, Case { 7, 104 }, Case { 8, 113 } })
    {
        SCOPED_TRACE (c.mode);
        const int before = prm.GetValue (c.id, -1);
        auto* d = new ImportExportProjectDialog (c.mode);
        harness->editor->showPopup (d);
        d->textEditorReturnKeyPressed (d->numberEditor);
        EXPECT_EQ (prm.GetValue (c.id, -1), before);
        EXPECT_EQ (harness->editor->currentPopup(), nullptr);
    }

    // Names: cut to 31 bytes on editing; OK renames the project.
    auto* rename = new ImportExportProjectDialog (10);
    harness->editor->showPopup (rename);
    rename->nameLabel.setText (juce::String::repeatedString ("n", 40), juce::sendNotificationSync);
    // Forty characters are cut to 31 as soon as the edit is announced.
    EXPECT_EQ (rename->nameLabel.getText().length(), 31);
    rename->nameLabel.setText ("", juce::sendNotificationSync);
    rename->buttonClicked (&rename->okButton);
    EXPECT_EQ (harness->editor->currentPopup(), rename) << "an empty name does nothing";
    rename->nameLabel.setText ("Groove", juce::sendNotificationSync);
    rename->buttonClicked (&rename->okButton);
    EXPECT_EQ (harness->editor->currentPopup(), nullptr);
    const auto field = PrmGetProjectName (-1);
    // Only the first six bytes of the stored name field are compared.
    EXPECT_EQ (juce::String::fromUTF8 (field.data(), 6), "Groove");
}

TEST_F (Dialogs, DeviceModeOffersTheDeviceExportModesAndImport)
{
    setDeviceMode (true);
    struct Case
    {
        int exportMode, bank, pad, bank2, pad2;
        const char* title;
        const char* location;
    };
    // The third case gives a second pad, so the Bounce text shows a range instead of one pad.
    const Case cases[] = {
        { 0, 2, 4, -1, -1, "Exporting Pattern as SMF(Existing files will be overwritten)", "BANK:C PAD:5 " },
        { 1, 2, 4, -1, -1, "Exporting Pattern as MULTIPAD(Existing files will be overwritten)", "BANK:C PAD:5 " },
        { 2, 1, 2, 0, 13, "Exporting Pattern as Bounce(Existing files will be overwritten)",
          "from BANK:A PAD:14 to BANK:B PAD:3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.exportMode);
        ServerAppObject().PatternExportMode = c.exportMode;
        ImportConfirmationDialog d (10, juce::StringArray (""), c.bank, c.pad, c.bank2, c.pad2);
        ASSERT_EQ (d.exportModeCombo.getNumItems(), 3);
        EXPECT_EQ (d.exportModeCombo.getItemText (0), "SMF mode");
        EXPECT_EQ (d.exportModeCombo.getItemText (1), "MULTIPAD mode");
        EXPECT_EQ (d.exportModeCombo.getItemText (2), "BOUNCE mode");
        EXPECT_TRUE (d.exportModeCombo.isVisible());
        // Each combo id is the export mode plus one.
        EXPECT_EQ (d.exportModeCombo.getSelectedId(), c.exportMode + 1);
        EXPECT_EQ (d.titleLabel.getText(), c.title);
        EXPECT_EQ (d.locationLabel.getText(), c.location);
        harness->pump (20);
        // In device mode the stored mode survives the opening notification, while offline it fell
        // back to 0.
        EXPECT_EQ (ServerAppObject().PatternExportMode.load(), c.exportMode)
            << "the opening notification keeps the stored mode";
        EXPECT_EQ (d.titleLabel.getText(), c.title);
    }

    // "SMF mode" to "BOUNCE mode": the Bounce wording, and 2 stored.
    ServerAppObject().PatternExportMode = 0;
    ImportConfirmationDialog pattern (10, juce::StringArray (""), 2, 4, -1, -1);
    harness->pump (20);
    // Id 3 is BOUNCE mode, so mode 2 is stored and the title follows it. With no second pad the
    // location stays a single pad.
    pattern.exportModeCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (ServerAppObject().PatternExportMode.load(), 2);
    EXPECT_EQ (pattern.titleLabel.getText(), "Exporting Pattern as Bounce(Existing files will be overwritten)");
    EXPECT_EQ (pattern.locationLabel.getText(), "BANK:C PAD:5 ");

    ImportConfirmationDialog emphasis (9, juce::StringArray (""), 0, 0, -1, -1);
    EXPECT_FALSE (emphasis.emphasisModeCombo.isVisible()) << "no emphasis choice in device mode";
    EXPECT_FALSE (emphasis.emphasisTargetCombo.isVisible());

    // "Import to VEX9": once a folder is chosen it opens the import confirmation, whose OK asks
    // for the device import.
    const auto source = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("PROJECT_07");
    auto* tool = new ImportExportProjectDialog (0);
    EXPECT_EQ (tool->importButton.getButtonText(), "Import to VEX9");
    harness->editor->showPopup (tool);
    EXPECT_FALSE (tool->importButton.isEnabled());
    // Choosing a folder is what enables the import button.
    tool->folderChooser->setCurrentFile (source, false, juce::sendNotificationSync);
    EXPECT_TRUE (tool->importButton.isEnabled());
    tool->buttonClicked (&tool->importButton); // the tool dialog is gone now
    harness->pump (20);
    auto* confirm = dynamic_cast<ImportExportProjectConfirmationDialog*> (harness->editor->currentPopup());
    ASSERT_NE (confirm, nullptr);
    EXPECT_EQ (confirm->kind, ImportExportProjectConfirmationDialog::importProject);
    EXPECT_EQ (confirm->firstLine.getText(), "IMPORT " + source.getFullPathName());
    queued();
    confirm->buttonClicked (&confirm->okButton);
    // OK on the confirmation posts 1022 and puts the chosen folder first in the import file list.
    EXPECT_EQ (queued(), juce::StringArray ("1022:0:0"));
    EXPECT_EQ (ImportFileList.Get (0), source.getFullPathName());
    harness->pump (20);
    // Device mode is switched off again so it does not reach later tests.
    setDeviceMode (false);
}

TEST_F (Dialogs, SampleNameOkStoresTheNameCutOnACharacterThenRenames)
{
    auto& prm = PrmPadSmpl();
    prm.SetValue (PrmBank, 1, -1);
    prm.SetValue (PrmPad, 2, -1);
    // The current bank 1 and pad 2 make pad 1 × 16 + 2 = 18, and that pad is given a sample so the
    // rename has a target.
    givePadSample (18, 1, 1000);
    installRecordingDeviceClient(); // the rename's way out: the pad and the text it was given

    const auto u = [] (const std::string& bytes) { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); };
    const std::string a20 (20, 'a'), a21 (21, 'a'), a22 (22, 'a');
    // ni is one three-byte character and jp is three of them, 9 bytes.
    const std::string ni = "\xe6\x97\xa5", jp = ni + "\xe6\x9c\xac\xe8\xaa\x9e"; // three bytes a character
    struct Case
    {
        const char* name;
        juce::String typed, stored;
    };
    // Names are kept to at most 23 bytes and cut before any character that would cross that limit.
    // 21 a's plus a two-byte character make exactly 23 and are kept. 22 + 2, 21 + 3 and 20 + 4
    // would need 24 bytes, so the last character is lost. Seven three-byte characters fill 21
    // bytes, so the eighth is dropped.
    const Case cases[] = {
        { "plain", "Kick", "Kick" },
        { "23 bytes ending in a two-byte character", u (a21 + "\xc3\xa9"), u (a21 + "\xc3\xa9") },
        { "a two-byte character across byte 23", u (a22 + "\xc3\xa9"), u (a22) },
        { "a three-byte character across byte 23", u (a21 + "\xe2\x82\xac"), u (a21) },
        { "a four-byte character across byte 23", u (a20 + "\xf0\x9f\x8e\xb5"), u (a20) },
        { "three-byte characters only", u (jp + jp + ni + "\xe6\x97\xa5\xe6\x9c\xac"), u (jp + jp + ni) },
    };
    for (const auto& c : cases)
    {
        // Typed (the label's edit ends with a notification) and set without one: OK stores the same.
        for (const bool edited : { true, false })
        {
            SCOPED_TRACE (juce::String (c.name) + (edited ? ", edited" : ", set"));
            // A stale name is set first, so the checks prove that this OK wrote the name.
            SetPendingNameText ("stale");
            deviceCommands().clear();
            auto* d = new ImportExportProjectDialog (4);
            harness->editor->showPopup (d);
            // With a notification the label cuts the text when the edit ends. Without one, OK has
            // to cut it itself, and both ways must store the same name.
            d->nameLabel.setText (c.typed, edited ? juce::sendNotificationSync : juce::dontSendNotification);
            if (edited)
            {
                EXPECT_EQ (d->nameLabel.getText(), c.stored) << "cut when editing ends";
            }
            d->buttonClicked (&d->okButton);
            EXPECT_EQ (harness->editor->currentPopup(), nullptr);
            EXPECT_EQ (PendingNameText(), c.stored);
            EXPECT_LE (std::strlen (PendingNameText().toRawUTF8()), 23u);
            // Exactly one rename reaches the device client, for pad 18, carrying the name stored
            // just before it.
            ASSERT_EQ (deviceCommands().size(), 1u);
            EXPECT_EQ (deviceCommands()[0].pad, 18) << "the current pad";
            EXPECT_EQ (deviceCommands()[0].text, c.stored) << "the rename reads the name written before it";
        }
    }

    // An empty name: OK does nothing and the dialog stays.
    SetPendingNameText ("stale");
    deviceCommands().clear();
    auto* d = new ImportExportProjectDialog (4);
    harness->editor->showPopup (d);
    d->nameLabel.setText ("", juce::sendNotificationSync);
    d->buttonClicked (&d->okButton);
    // An empty name leaves the dialog open, the stale name untouched and no command sent.
    EXPECT_EQ (harness->editor->currentPopup(), d);
    EXPECT_EQ (PendingNameText(), "stale");
    EXPECT_TRUE (deviceCommands().empty());
    harness->editor->closeAllPopups();
}

TEST_F (Dialogs, StoredNamesEndingInACutCharacterShowWithoutIt)
{
    auto& prm = PrmPadSmpl();
    prm.SetValue (PrmBank, 1, -1);
    prm.SetValue (PrmPad, 2, -1);
    givePadSample (18, 1, 1000);
    const auto u = [] (const std::string& bytes) { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); };
    const std::string a28 (28, 'a'), a29 (29, 'a'), a30 (30, 'a'), b21 (21, 'b'), b22 (22, 'b');
    const std::string ni = "\xe6\x97\xa5", jp = ni + "\xe6\x9c\xac\xe8\xaa\x9e"; // three bytes a character
    // Seven three-byte characters, 21 bytes.
    const std::string jp7 = jp + jp + ni;                                        // 21 bytes
    struct Case
    {
        const char* name;
        bool project; // the project name (32-byte field) or the current pad's sample name (24 bytes)
        std::string bytes;
        juce::String shown;
    };
    // Each field gets raw bytes. A trailing partial character is hidden, a whole one is kept, and
    // a short name that is not valid UTF-8 is shown read as Latin-1. For the project, 30 a's and
    // one lead byte fill 31 of its 32 bytes.
    const Case cases[] = {
        { "project: a two-byte character cut after its first byte", true, a30 + "\xc3", u (a30) },
        { "project: a three-byte character cut after two", true, a29 + "\xe2\x82", u (a29) },
        { "project: a four-byte character cut after three", true, a28 + "\xf0\x9f\x8e", u (a28) },
        { "project: a whole character at the end", true, a29 + "\xc3\xa9", u (a29 + "\xc3\xa9") },
        { "project: a short older name in Latin-1", true, "caf\xe9", u ("caf\xc3\xa9") },
        { "sample: a two-byte character cut", false, b22 + "\xc3", u (b22) },
        { "sample: a three-byte character cut", false, jp7 + "\xe6\x9c", u (jp7) },
        { "sample: a whole character at the end", false, b21 + "\xc3\xa9", u (b21 + "\xc3\xa9") },
        { "sample: a short older name in Latin-1", false, "caf\xe9", u ("caf\xc3\xa9") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& record = SmplPrm();
        char* field = c.project ? record.projectName : record.sampleNames[18];
        const int size = c.project ? 32 : 24;
        // Zeroing first ends the name inside the field, whatever the previous case left there.
        std::memset (field, 0, (size_t) size);
        std::memcpy (field, c.bytes.data(), c.bytes.size());

        EXPECT_EQ (c.project ? record.ProjectName() : record.SampleName (18), c.shown);
        // Mode 10 edits the project name and mode 4 the sample name, and both open showing the
        // cleaned form.
        ImportExportProjectDialog d (c.project ? 10 : 4);
        EXPECT_EQ (d.nameLabel.getText(), c.shown);
        if (c.project)
        {
            // The export folder is named from the shown form too, so a cut byte does not reach the
            // path.
            EXPECT_TRUE (ProjectExportPath ("/backup").endsWith ("/PROJECT_" + c.shown + "/"));
        }
    }
}
