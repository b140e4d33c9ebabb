// The application settings panel over the application core's settings and pictures: what it shows
// when it opens, the colour scheme reaching the editor's pixels, the scale choice writing
// settings.xml (read back with xmllint), and deleting a picture.
#include "model/app/backgrounds.h"
#include "model/app/settings.h"
#include "model/files/folders.h"
#include "support/message_pump.h"
#include "support/ui/ui_harness.h"
#include "ui/look/look_and_feel.h"

#include <gtest/gtest.h>

using namespace mirra;

namespace
{
// Writes an 8x8 PNG of one colour and creates the parent folder first. A FileOutputStream on an
// existing file appends, so setPosition(0) and truncate() make a picture left from an earlier run
// be overwritten from its start with no old bytes after it.
void writePicture (const juce::File& file, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 8, 8, true);
    image.clear (image.getBounds(), colour);
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Runs xmllint with an XPath expression on the file and returns its trimmed output. If the process
// cannot start it returns "<no xmllint>", which differs from the expected value, so the assertion
// fails instead of the test going on with nothing.
juce::String xpath (const juce::File& file, const char* expression)
{
    juce::ChildProcess xmllint;
    if (! xmllint.start (juce::StringArray { "xmllint", "--xpath", expression, file.getFullPathName() }))
        return "<no xmllint>";
    // readAllProcessOutput collects the process's output until it ends, and trim removes
    // surrounding whitespace such as a final newline.
    return xmllint.readAllProcessOutput().trim();
}

// Holds the scale choice and the desktop scale factor as they were when the test began. On
// destruction it restores both and sets colour scheme, background use, slide show and
// look-and-feel scheme back to 0 and the background index to -1, so the shared settings objects
// start the next test clean. Each test declares it after the harness, so it is destroyed first,
// while the editor still exists.
struct Reset
{
    // Member initialisers run at construction, before the test changes any setting.
    const int scale = AppSettingsObject().GetScaleChoice();
    const double desktopScale = juce::Desktop::getInstance().getGlobalScaleFactor();
    ~Reset()
    {
        auto& s = AppSettingsObject();
        s.scaleChoice = scale;
        juce::Desktop::getInstance().setGlobalScaleFactor ((float) desktopScale);
        s.SetColorScheme (0);
        s.useBack = 0;
        s.SetSlideShow (0);
        // -1 is "no picture", the same state the first test expects after a deletion, shown as
        // "---".
        BackgroundsObject().SetBackgroundIndex (-1);
        ApplyLookAndFeelScheme (0);
    }
};
} // namespace

TEST (AppSettings, OpensFromTheProjectPanelAndShowsTheSettings)
{
    testsupport::EditorHarness h (true);
    Reset reset;
    AppSettingsObject().SetSlideShow (0);
    const juce::File folder (juce::String (Backgrounds::Folder()));
    writePicture (folder.getChildFile ("one.png"), juce::Colours::red);
    writePicture (folder.getChildFile ("two.png"), juce::Colours::green);
    auto& backgrounds = BackgroundsObject();
    // Lists the folder again so both new files count; index 1 then names two.png, the second
    // entry, as the combo shows below.
    backgrounds.ListBackgroundImages();
    backgrounds.SetBackgroundIndex (1);
    AppSettingsObject().useBack = 1;

    auto& panel = *h.editor->projectBank;
    // Clicking the project panel's settings button opens the panel as the editor's current pop-up
    // once messages are pumped.
    panel.buttonClicked (panel.appSettingsButton.get());
    h.pump (40);
    auto* settings = dynamic_cast<AppSettingsPanel*> (h.editor->currentPopup());
    ASSERT_NE (settings, nullptr);
    // The panel's area in editor coordinates: 400 x 500 at (150, 150).
    EXPECT_EQ (h.editor->getLocalArea (settings, settings->getLocalBounds()),
               juce::Rectangle<int> (150, 150, 400, 500));
    EXPECT_EQ (settings->schemeCombo.getText(), "Dark");
    // "---" comes first, so list index 1 (two.png) is combo item 2; the combo has one entry more
    // than the picture list.
    EXPECT_EQ (settings->backgroundCombo.getNumItems(), 3);
    EXPECT_EQ (settings->backgroundCombo.getItemText (0), "---");
    EXPECT_EQ (settings->backgroundCombo.getItemText (1), "one.png");
    EXPECT_EQ (settings->backgroundCombo.getText(), "two.png");
    EXPECT_EQ (settings->aboutLabel.getText(), "MIRRA-VEX9:4.04");
    settings->buildAboutText (true);
    EXPECT_EQ (settings->aboutLabel.getText(), "Build: 153");
    EXPECT_TRUE (settings->licenceLabel.getText().startsWith ("SOFTWARE LICENSE:"));

    // "Light": the editor's colours change.
    const auto before = h.editor->createComponentSnapshot ({ 0, 0, 700, 40 }, true, 1.0f).getPixelAt (2, 10);
    // Id 2 is stored as scheme 1. The pixel at (2, 10) of the editor's top 700 x 40 strip, sampled
    // before and after, must change.
    settings->schemeCombo.setSelectedId (2, juce::sendNotificationSync);
    h.pump (20);
    EXPECT_EQ (AppSettingsObject().GetColorScheme(), 1);
    const auto after = h.editor->createComponentSnapshot ({ 0, 0, 700, 40 }, true, 1.0f).getPixelAt (2, 10);
    EXPECT_NE (before.getARGB(), after.getARGB());

    // A new scale choice asks the editor to write settings.xml.
    const auto file = juce::File (juce::String (UserFolder())).getChildFile (kSettingsFileName);
    // The file is removed first, so its appearance shows that the scale change wrote it.
    file.deleteFile();
    settings->scaleCombo.setSelectedId (AppSettingsObject().GetScaleChoice() == 2 ? 3 : 2, juce::sendNotificationSync);
    // Pumps messages for up to 3000 ms until the file exists, so a write that waits for a queued
    // message is still seen.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return file.existsAsFile(); }, 3000));
    juce::ChildProcess lint;
    // With --noout xmllint only parses. Exit code 0 means the file is well-formed XML; the wait is
    // at most 10 s.
    ASSERT_TRUE (lint.start (juce::StringArray { "xmllint", "--noout", file.getFullPathName() }));
    lint.waitForProcessToFinish (10000);
    EXPECT_EQ (lint.getExitCode(), 0u);
    // The scheme chosen above (1) is what settings.xml holds in /scheme/color/@user.
    EXPECT_EQ (xpath (file, "string(/scheme/color/@user)"), "1");

    // Deleting the shown picture: the file goes, "---" is selected.
    settings->deleteSelectedPicture();
    EXPECT_FALSE (folder.getChildFile ("two.png").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("one.png").existsAsFile());
    // The selection drops to none and the combo loses one entry (3 to 2), but its shown text
    // follows only after pumping.
    EXPECT_EQ (backgrounds.selected, -1);
    EXPECT_EQ (settings->backgroundCombo.getNumItems(), 2);
    h.pump (20);
    EXPECT_EQ (settings->backgroundCombo.getText(), "---");
    settings->deleteSelectedPicture(); // nothing selected: nothing happens
    EXPECT_TRUE (folder.getChildFile ("one.png").existsAsFile());

    // OK closes the panel, so the editor has no current pop-up.
    settings->buttonClicked (&settings->okButton);
    EXPECT_EQ (h.editor->currentPopup(), nullptr);
}

TEST (AppSettings, AStaleBackgroundIndexShowsNoneAndDeletesNothing)
{
    testsupport::EditorHarness h (true);
    Reset reset;
    AppSettingsObject().SetSlideShow (0);
    AppSettingsObject().useBack = 1;
    const juce::File folder (juce::String (Backgrounds::Folder()));
    writePicture (folder.getChildFile ("one.png"), juce::Colours::red);
    writePicture (folder.getChildFile ("two.png"), juce::Colours::green);
    auto& backgrounds = BackgroundsObject();
    backgrounds.ListBackgroundImages();
    // Two pictures, so the only valid indexes are 0 and 1; each stored value below is outside
    // them.
    ASSERT_EQ (backgrounds.BackgroundList.size(), 2u);

    // Indexes a settings.xml can hold after its pictures were removed by hand.
    for (const int stored : { 2, 3, 40, -2 })
    {
        SCOPED_TRACE (stored);
        backgrounds.selected = stored;
        // The slide position gets the same stale value, so it cannot serve as a valid fallback.
        backgrounds.SlidePosition = stored;
        auto* settings = new AppSettingsPanel (h.editor);
        // The panel is shown without pumping, so its opening notification has not run yet.
        h.editor->showPopup (settings);
        // Id 1 is the "---" entry.
        EXPECT_EQ (settings->backgroundCombo.getSelectedId(), 1);
        EXPECT_EQ (settings->backgroundCombo.getText(), "---");

        // Before the opening notification stores the choice, the stale index is still there.
        settings->buttonClicked (&settings->pictureDeleteButton);
        // The delete button opens no modal question when the stored index names no picture.
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no question asked";
        settings->deleteSelectedPicture();
        EXPECT_TRUE (folder.getChildFile ("one.png").existsAsFile());
        EXPECT_TRUE (folder.getChildFile ("two.png").existsAsFile());
        EXPECT_EQ (backgrounds.BackgroundList.size(), 2u);
        EXPECT_EQ (backgrounds.selected, stored) << "nothing changed";

        // After pumping, the opening notification stores "none" in place of the stale index.
        h.pump (20);
        EXPECT_EQ (backgrounds.selected, -1) << "none stored";
        EXPECT_EQ (settings->backgroundCombo.getText(), "---");
        settings->createComponentSnapshot (settings->getLocalBounds()); // paint sets the enablement
        EXPECT_FALSE (settings->pictureDeleteButton.isEnabled());
        // Each pass builds and shows a new panel, so the current one is closed first.
        h.editor->closeAllPopups();
    }
}
