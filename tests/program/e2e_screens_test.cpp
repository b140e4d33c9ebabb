// Screenshots of the real editor in its window (700 x 800): the project panel on each of its tabs,
// every confirmation kind, the tool dialog's modes, the application settings panel and the pattern
// panel. Each is written to build/.../tests/screens/ and checked for what must be visible: texts and
// bounds from the component tree, colours by pixel probes; never against stored images. The colour
// scheme and the MIDI map are chosen with the mouse and the keyboard in the combo boxes' menus.
#include "model/app/settings.h"
#include "model/files/folders.h"
#include "model/record/param_accessor.h"
#include "support/message_pump.h"
#include "support/model_fixture.h"
#include "support/ui/ui_harness.h"
#include "support/ui/window_input.h"
#include "ui/look/look_and_feel.h"

#include <gtest/gtest.h>

using namespace mirra;
using namespace mirra::testsupport;

namespace
{
// All screenshots go under the test binary folder, so each run rewrites them in place and they are
// never compared against stored images.
juce::File screensFolder()
{
    return juce::File (MIRRA_TEST_BINARY_DIR "/tests/screens");
}

class Screens : public ModelFixture
{
protected:
    // A machine without a display skips every test here before the editor is built, so `harness`
    // stays null and TearDown must check it.
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (! hasDisplay())
            GTEST_SKIP() << "no display";
        harness = std::make_unique<EditorHarness> (true);
        ASSERT_TRUE (harness->showOnDesktop());
        screensFolder().createDirectory();
    }
    // Pop-ups are closed and the dark scheme (0) is put back in both the settings and the
    // look-and-feel, so a test that switched to Light leaves nothing behind. TearDown then waits
    // up to 10 s for desktop animations to end, because the next test builds a new window.
    void TearDown() override
    {
        if (harness != nullptr)
        {
            harness->editor->closeAllPopups();
            AppSettingsObject().SetColorScheme (0);
            ApplyLookAndFeelScheme (0);
        }
        harness.reset();
        pumpUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 10000);
        ModelFixture::TearDown();
    }

    NewProjectAudioProcessorEditor& editor() { return *harness->editor; }
    ProjectBankComponent& panel() { return *harness->editor->projectBank; }

    // The window's picture as it is painted now, kept as <name>.png.
    juce::Image shoot (const juce::String& name)
    {
        // Pumping first lets pending repaints and layout run, so the snapshot shows the state the
        // test just set up.
        harness->pump (30);
        auto image = editor().createComponentSnapshot (editor().getLocalBounds(), true, 1.0f);
        const auto file = screensFolder().getChildFile (name + ".png");
        // JUCE's FileOutputStream writes at the end of an existing file, so the old PNG is deleted
        // first or the new image would be appended to it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return image;
    }

    // The lines of the component dump that are visible, with their texts.
    juce::StringArray visibleLines()
    {
        // Only dump lines that contain " visible" are kept; hidden components still appear in the
        // tree but must not satisfy a text check.
        juce::StringArray lines;
        lines.addLines (dumpComponentTree (editor()));
        juce::StringArray out;
        for (const auto& l : lines)
            if (l.contains (" visible"))
                out.add (l.trim());
        return out;
    }
    // The match needs the whole quoted text at the end of a line, so "Exchange " with its trailing
    // space only matches that exact label, and a substring does not count.
    bool showsText (const juce::String& text)
    {
        for (const auto& l : visibleLines())
            if (l.endsWith ("\"" + text + "\""))
                return true;
        return false;
    }

    void clickTab (int index)
    {
        // No pop-up may be open, so the click reaches the tab bar. The second wait proves that the
        // click switched the tab rather than merely landing somewhere.
        ASSERT_TRUE (pumpUntil ([&] { return editor().currentPopup() == nullptr; }));
        clickOn (*panel().tabs->getTabbedButtonBar().getTabButton (index));
        ASSERT_TRUE (pumpUntil ([&] { return panel().tabs->getCurrentTabIndex() == index; }));
    }

    // `steps` is passed to chooseInMenu as a signed count of moves in the combo's menu; a negative
    // value moves the other way.
    void chooseWithKeys (juce::ComboBox& combo, int steps) { ASSERT_TRUE (chooseInMenu (combo, steps)); }

    std::unique_ptr<EditorHarness> harness;
};

// The dialog frame (0xFF808080) along the edges of the 450 x 150 dialog at (125, 325) and its top
// colour inside; the editor around it dimmed by the pop-up's cover.
void expectDialogPixels (const juce::Image& image, juce::Component& dialog, const juce::Image& undimmed)
{
    // The dialog spans x 125..574 and y 325..474 (450 x 150 centred in 700 x 800: (700-450)/2 =
    // 125, (800-150)/2 = 325). So x 125 and 574 are the left and right frame columns at mid-height
    // y 400, and (300, 325) lies on the top frame row.
    EXPECT_EQ (image.getPixelAt (125, 400).getARGB(), 0xFF808080u);
    EXPECT_EQ (image.getPixelAt (574, 400).getARGB(), 0xFF808080u);
    EXPECT_EQ (image.getPixelAt (300, 325).getARGB(), 0xFF808080u);
    // (128, 330) is just inside the frame near the top, and is compared with the dialog's own
    // colourPopupTop within a tolerance of 3.
    EXPECT_TRUE (near (image.getPixelAt (128, 330), dialog.findColour (colourPopupTop), 3))
        << image.getPixelAt (128, 330).toDisplayString (true);
    // (60, 200) lies outside the dialog. The pixel must be at least 0.05 darker than the same
    // pixel in a shot taken before any pop-up opened.
    const auto outside = image.getPixelAt (60, 200), before = undimmed.getPixelAt (60, 200);
    EXPECT_LT (outside.getBrightness(), before.getBrightness() - 0.05f) << "the cover dims the editor";
}
} // namespace

TEST_F (Screens, TheProjectPanelOnEachTab)
{
    auto& p = panel();
    const auto samples = shoot ("panel_samples");
    // The panel fills the lower half of the 700 x 800 window, from y 400 to 800.
    EXPECT_EQ (p.getScreenBounds(), juce::Rectangle<int> (0, 400, 700, 400));
    for (const char* text :
         { "Init", "Import", "Export", "App Settings", "Info Mode", "Samples", "Patterns", "Settings" })
        EXPECT_TRUE (showsText (text)) << text;
    // Pad A1, empty: a black tile at the top left of the grid.
    auto* a1 = GetPadTile (0);
    ASSERT_NE (a1, nullptr);
    // The tile's bounds are turned into editor coordinates so they can index the screenshot's
    // pixels directly.
    const auto a1Area = editor().getLocalArea (a1, a1->getLocalBounds());
    // The bank tiles stand in grid cells of 132 x 150 with gaps of 5: B1 and F1 from A1.
    const auto cellStep = [&] (int pad)
    { return centreInWindow (*GetPadTile (pad)).roundToInt() - centreInWindow (*a1).roundToInt(); };
    // A cell step is 132 + 5 = 137 across and 150 + 5 = 155 down. Pad 16 is one cell right of pad
    // 0 and pad 80 one cell below it, so the steps are (137, 0) and (0, 155).
    EXPECT_EQ (cellStep (16), juce::Point<int> (137, 0));
    EXPECT_EQ (cellStep (80), juce::Point<int> (0, 155));
    // The pixel sits 8 px below the tile's top edge, at its centre column.
    EXPECT_EQ (samples.getPixelAt (a1Area.getCentreX(), a1Area.getY() + 8).getARGB(), 0xFF000000u);
    EXPECT_TRUE (editor().sampleEdit->isShowing());

    clickTab (1);
    const auto patterns = shoot ("panel_patterns");
    EXPECT_TRUE (editor().patternInfo->isShowing());
    EXPECT_FALSE (editor().sampleEdit->isShowing());
    // On the Patterns tab the pattern info view replaces the sample editor in the window's upper
    // half, at x 5, 460 wide and 400 high.
    EXPECT_EQ (editor().getLocalArea (editor().patternInfo.get(), editor().patternInfo->getLocalBounds()),
               juce::Rectangle<int> (5, 0, 460, 400));
    EXPECT_FALSE (p.infoModeCombo->isShowing());
    auto* pattern1 = GetPatternTile (0);
    ASSERT_NE (pattern1, nullptr);
    EXPECT_TRUE (pattern1->isShowing());
    EXPECT_TRUE (showsText ("MIDI Map Note Mode (MIDI IN)"));
    // Any one of the export texts or the export list being shown is enough to pass.
    EXPECT_TRUE (showsText ("EXPORT SAMPLE Folder") || showsText ("EXPORT PATTERN folder on MAC/PC")
                 || editor().exportList->isShowing());

    clickTab (2);
    shoot ("panel_settings");
    EXPECT_TRUE (p.settingsTab->isShowing());
    EXPECT_TRUE (showsText ("Tempo Select") || p.settingsTab->tempoSelect->isShowing());
    EXPECT_TRUE (p.settingsTab->bankVolumes[9]->isShowing());
    // The project tempo is disabled while bank tempos are in use, so bank tempo 0 must be enabled
    // instead.
    EXPECT_FALSE (p.settingsTab->projectTempo->isEnabled()) << "bank tempos are chosen";
    EXPECT_TRUE (p.settingsTab->bankTempos[0]->isEnabled());
    EXPECT_TRUE (editor().sampleEdit->isShowing());
    // Returning to tab 0 leaves the Samples tab selected at the end of the test.
    clickTab (0);
}

TEST_F (Screens, EveryConfirmationKind)
{
    // This undimmed shot is the reference that each dialog's dimming is measured against.
    const auto undimmed = shoot ("editor");
    struct Case
    {
        int kind;
        const char* name;
        std::vector<const char*> texts; // visible
        // Whether the Cancel button must be showing; only kind 7 ("Connection is Lost") has none.
        bool cancel;
    };
    const Case cases[] = {
        { 1,
          "confirm_overwrite",
          { "Pad is not Empty, confirm operation?", "Overwrite", "Exchange ", "Cancel" },
          true },
        { 2, "confirm_delete", { "Deleting Sample, confirm operation?", "OK", "Cancel" }, true },
        { 3, "confirm_sample_export", { "Exporting Sample, confirm operation?", "OK" }, true },
        { 5, "confirm_truncate", { "Truncate Sample?", "OK" }, true },
        { 7, "confirm_link_lost", { "Connection is Lost, please Disconnect!", "Disconnect" }, false },
        { 8, "confirm_normalize", { "Normalize Sample?", "OK" }, true },
        { 9, "confirm_emphasis", { "Apply Emphasis to Sample?", "Pre Emphasis", "New Sample" }, true },
        { 10,
          "confirm_pattern_export",
          { "Exporting Pattern as SMF(Existing files will be overwritten)", "OK" },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every kind is built with the same empty string list and the same numeric arguments, so
        // only `kind` decides the texts.
        auto* d = new ImportConfirmationDialog (c.kind, juce::StringArray (""), 0, 0, -1, -1);
        editor().showPopup (d);
        ASSERT_TRUE (pumpUntil ([&] { return d->isShowing(); }));
        const auto image = shoot (c.name);
        EXPECT_EQ (editor().getLocalArea (d, d->getLocalBounds()), juce::Rectangle<int> (125, 325, 450, 150));
        for (auto* text : c.texts)
            EXPECT_TRUE (showsText (text)) << text;
        EXPECT_EQ (d->cancelButton.isShowing(), c.cancel);
        expectDialogPixels (image, *d, undimmed);
        // Each dialog is closed, and the test waits until no pop-up remains, so the next case's
        // shot shows only one dialog.
        editor().closeAllPopups();
        ASSERT_TRUE (pumpUntil ([&] { return editor().currentPopup() == nullptr; }));
    }

    // The project confirmations.
    for (int kind : { 0, 1, 2 })
    {
        // The second argument 0 is shown as "PROJECT 1" in the export texts, so the project number
        // shown is one more than this index.
        auto* d = new ImportExportProjectConfirmationDialog (juce::StringArray ("/tmp/X"), 0, kind);
        editor().showPopup (d);
        ASSERT_TRUE (pumpUntil ([&] { return d->isShowing(); }));
        const auto image = shoot ("confirm_project_" + juce::String (kind));
        // Kind 0 shows the given path after "IMPORT". Kinds 1 and 2 are told apart only by the
        // "EXISTING FOLDER" suffix.
        EXPECT_TRUE (showsText (kind == 0       ? "IMPORT /tmp/X"
                                    : kind == 1 ? "EXPORT PROJECT 1 TO "
                                                : "EXPORT PROJECT 1 TO EXISTING FOLDER "));
        expectDialogPixels (image, *d, undimmed);
        editor().closeAllPopups();
        ASSERT_TRUE (pumpUntil ([&] { return editor().currentPopup() == nullptr; }));
    }
}

TEST_F (Screens, TheToolDialogsModes)
{
    const auto undimmed = shoot ("editor");
    struct Case
    {
        int mode;
        const char* name;
        std::vector<const char*> texts;
    };
    const Case cases[] = {
        { 0, "tool_import", { "Import on Project: ", "Import", "Cancel" } },
        { 1, "tool_export", { "Exporting Project", "Save", "Cancel" } },
        { 2, "tool_init", { "Initialize Project: ", "Init", "All" } },
        { 4, "tool_sample_name", { "Sample Name Edit: ", "OK" } },
        { 6, "tool_start", { "Start Sample", "OK" } },
        { 7, "tool_end", { "End Sample", "OK" } },
        { 8, "tool_loop", { "Loop Sample", "OK" } },
        { 10, "tool_project_name", { "Project Name Edit: ", "OK" } },
        { 11,
          "tool_chop",
          { "Auto Assign Chop Points", "Warning: Existing Chop Points will be removed", "Create Chop Points",
            "Time Division" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* d = new ImportExportProjectDialog (c.mode);
        editor().showPopup (d);
        ASSERT_TRUE (pumpUntil ([&] { return d->isShowing(); }));
        const auto image = shoot (c.name);
        EXPECT_EQ (editor().getLocalArea (d, d->getLocalBounds()), juce::Rectangle<int> (125, 325, 450, 150));
        for (auto* text : c.texts)
            EXPECT_TRUE (showsText (text)) << text;
        // The Cancel button's centre is (165, 460) in window coordinates, near the bottom-left of
        // the dialog at (125, 325), and it is the same in every mode.
        EXPECT_EQ (centreInWindow (d->cancelButton).roundToInt(), juce::Point<int> (165, 460));
        expectDialogPixels (image, *d, undimmed);
        editor().closeAllPopups();
        ASSERT_TRUE (pumpUntil ([&] { return editor().currentPopup() == nullptr; }));
    }
}

TEST_F (Screens, SettingsPanelLightSchemeAndTheMidiMap)
{
    // The settings file is found in the user folder and is deleted before each check, so seeing it
    // again proves a fresh write.
    const auto settingsFile = juce::File (juce::String (UserFolder())).getChildFile (kSettingsFileName);
    AppSettingsObject().SetColorScheme (0);
    ApplyLookAndFeelScheme (0);
    const auto dark = shoot ("editor_dark");

    clickOn (*panel().appSettingsButton);
    AppSettingsPanel* settings = nullptr;
    // The assignment inside the condition captures the pop-up once it becomes an AppSettingsPanel;
    // a null cast keeps the wait going.
    ASSERT_TRUE (pumpUntil ([&] { return (settings = dynamic_cast<AppSettingsPanel*> (editor().currentPopup())); }));
    const auto opened = shoot ("settings_panel");
    // The settings panel is centred as well: (700-400)/2 = 150 and (800-500)/2 = 150.
    EXPECT_EQ (editor().getLocalArea (settings, settings->getLocalBounds()), juce::Rectangle<int> (150, 150, 400, 500));
    for (const char* text : { "Color Mode", "Dark", "Mask Opacity", "Gradient Top", "Gradient Bottom", "OK" })
        EXPECT_TRUE (showsText (text)) << text;
    EXPECT_TRUE (showsText ("MIRRA-VEX9:4.04"));

    // "Color Mode" -> "Light" with the menu's arrow keys: the editor's colours change.
    chooseWithKeys (settings->schemeCombo, 1);
    ASSERT_TRUE (pumpUntil ([] { return AppSettingsObject().GetColorScheme() == 1; }));
    EXPECT_EQ (settings->schemeCombo.getText(), "Light");
    const auto light = shoot ("settings_panel_light");
    // (2, 10) is near the window's top-left corner and (60, 420) lies inside the project panel (y
    // 400 and below). Both must change when the scheme becomes Light.
    EXPECT_NE (light.getPixelAt (2, 10).getARGB(), opened.getPixelAt (2, 10).getARGB());
    EXPECT_GT (light.getPixelAt (60, 420).getBrightness(), dark.getPixelAt (60, 420).getBrightness())
        << "the project panel is lighter";
    // Another scale: the editor writes settings.xml, which xmllint reads. The scale goes back at
    // once (the window's scale changes with it).
    settingsFile.deleteFile();
    // Stepping down from the first item, or up from any other, keeps the move inside the list. The
    // return move by -step restores the original scale.
    const int step = settings->scaleCombo.getSelectedItemIndex() == 0 ? 1 : -1;
    chooseWithKeys (settings->scaleCombo, step);
    ASSERT_TRUE (pumpUntil ([&] { return settingsFile.existsAsFile(); }));
    chooseWithKeys (settings->scaleCombo, -step);
    // The wait expects the restored scale to be exactly 1.0, so the test assumes the run began at
    // scale 1.
    ASSERT_TRUE (pumpUntil ([] { return juce::Desktop::getInstance().getGlobalScaleFactor() == 1.0f; }));
    int code = -1;
    {
        juce::ChildProcess lint;
        ASSERT_TRUE (lint.start (juce::StringArray { "xmllint", "--noout", settingsFile.getFullPathName() }));
        // An xmllint exit code of 0 with --noout means the written settings.xml parsed as
        // well-formed XML.
        lint.waitForProcessToFinish (30000);
        code = (int) lint.getExitCode();
    }
    EXPECT_EQ (code, 0);
    clickOn (settings->okButton);
    ASSERT_TRUE (pumpUntil ([&] { return editor().currentPopup() == nullptr; }));
    shoot ("editor_light");

    // The pattern panel: mode "B", channels "3/4", offset "0" chosen in the menus.
    clickTab (1);
    auto& view = *editor().patternInfo;
    settingsFile.deleteFile();
    chooseWithKeys (view.modeCombo, 1);
    chooseWithKeys (view.channelCombo, 2);
    // The offset combo is moved by 11 minus its current index, so it lands on index 11, which must
    // read "0". With no item selected it is not moved.
    chooseWithKeys (view.offsetCombo,
                    view.offsetCombo.getSelectedItemIndex() >= 0 ? 11 - view.offsetCombo.getSelectedItemIndex() : 0);
    EXPECT_EQ (view.modeCombo.getText(), "B");
    EXPECT_EQ (view.channelCombo.getText(), "3/4");
    EXPECT_EQ (view.offsetCombo.getText(), "0");
    shoot ("pattern_panel");
    EXPECT_TRUE (showsText ("MIDI Map Note Mode (MIDI IN)"));
    // Choosing channels "3/4" must change the help text so that it lists channel 3 for sample
    // banks A-E.
    EXPECT_TRUE (view.help.getText().contains ("Ch:3 : SMPL BANK A-E")) << view.help.getText();
    ASSERT_TRUE (pumpUntil ([&] { return settingsFile.existsAsFile(); }));
    // Each query runs xmllint's --xpath on the settings file and returns its trimmed output. A
    // failed start only shows up as a mismatched string below.
    const auto xpath = [&] (const char* expression)
    {
        juce::ChildProcess p;
        p.start (juce::StringArray { "xmllint", "--xpath", expression, settingsFile.getFullPathName() });
        return p.readAllProcessOutput().trim();
    };
    // The three midi_mode attributes user1, user2 and user3 must hold "1", "2" and "11", the
    // values the mode, channel and offset menus were just set to.
    EXPECT_EQ (xpath ("string(/scheme/midi_mode/@user1)"), "1");
    EXPECT_EQ (xpath ("string(/scheme/midi_mode/@user2)"), "2");
    EXPECT_EQ (xpath ("string(/scheme/midi_mode/@user3)"), "11");
}
