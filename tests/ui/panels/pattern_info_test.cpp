// The pattern information panel: note names, caption, help texts, the MIDI map selectors and
// settings.xml (read back with xmllint).
#include "link/device/link_flags.h"
#include "model/app/settings.h"
#include "model/files/folders.h"
#include "model/record/param_accessor.h"
#include "support/message_pump.h"
#include "support/model_fixture.h"
#include "support/ui/ui_harness.h"

#include <gtest/gtest.h>

using namespace mirra;

// With numberOnly the result is n − 11, so 0 gives -11 and 46 gives 35. Otherwise the result is
// the note name with the DAW name one octave lower in brackets, and 127 gives empty names.
TEST (PatternDawLabel, NamesAndNumbers)
{
    struct Case
    {
        int n;
        bool numberOnly;
        const char* text;
    };
    const Case cases[] = {
        { 0, true, "-11" },
        { 46, true, "35" },
        { 35, false, " C2 (DAW:C1)" },
        { 46, false, " B2 (DAW:B1)" },
        { 125, false, " Gb9 (DAW:Gb8)" },
        { 11, false, " C0 (DAW:C-1)" },
        { 127, false, "  (DAW:)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MakePatternDawLabel (c.n, c.numberOnly), c.text) << c.n;
}

namespace
{
class PatternInfo : public testsupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        harness = std::make_unique<testsupport::EditorHarness>();
        AppSettingsObject().user1 = 0;
        AppSettingsObject().user2 = 0;
        AppSettingsObject().user3 = 46;
    }
    void TearDown() override
    {
        // The link flag is global, so it is cleared to keep device mode from reaching the next
        // test.
        GetLinkFlags().connected = 0;
        harness.reset();
        ModelFixture::TearDown();
    }
    std::unique_ptr<testsupport::EditorHarness> harness;
};

// Runs xmllint with the XPath expression on the file and returns its trimmed output. If the tool
// cannot be started, the fixed text makes the comparison fail and shows why.
juce::String xpath (const juce::File& file, const char* expression)
{
    juce::ChildProcess xmllint;
    if (! xmllint.start (juce::StringArray { "xmllint", "--xpath", expression, file.getFullPathName() }))
        return "<no xmllint>";
    return xmllint.readAllProcessOutput().trim();
}
} // namespace

TEST_F (PatternInfo, CaptionAndHelpTexts)
{
    PatternInfoView view;
    view.setSize (460, 400);
    auto& prm = PrmPadSmpl();
    prm.SetValue (155, 1, -1);
    prm.SetValue (156, 2, -1);
    view.rebuildTexts();
    EXPECT_TRUE (view.caption.getText().startsWith ("BANK B PATTERN 3 --- Filename:  ")) << view.caption.getText();
    juce::StringArray lines;
    lines.addLines (view.help.getText());
    // The help text has a header and the note range, then one line for each channel from 1 to 10
    // with banks A to J.
    ASSERT_GE (lines.size(), 12);
    EXPECT_EQ (lines[0], "MIDI Note Info:");
    EXPECT_EQ (lines[1], "Note 36-51   (C2-D#3)");
    EXPECT_EQ (lines[2], "Ch 1  : SMPL BANK A  ");
    EXPECT_EQ (lines[11], "Ch 10 : SMPL BANK J  ");
    // The DAW help gives the same note range one octave lower.
    EXPECT_TRUE (view.hostHelp.getText().startsWith ("MIDI Note Info (DAW):\nNote 36-51   (C1-D#2)\n"));
    EXPECT_FALSE (view.channelCombo.isVisible());

    // Two channels with five banks each replace the per-channel list, and the host text is empty
    // in this layout.
    view.buildMidiMapText (2, 11);
    EXPECT_EQ (view.help.getText(),
               "MIDI Note Info:\n\nFrom\nNote  C0 (DAW:C-1)\nTo\nNote  G6 (DAW:G5)\n\n"
               "Ch:3 : SMPL BANK A-E\nCh:4 : SMPL BANK F-J\n");
    EXPECT_TRUE (view.hostHelp.getText().isEmpty());

    // Device mode: no file name, the selectors hidden.
    GetLinkFlags().connected = 1;
    // Device mode is set before the controls are updated, so the selectors are hidden and the
    // caption loses its file name.
    view.updateMidiMapControls();
    view.rebuildTexts();
    EXPECT_EQ (view.caption.getText(), "BANK B PATTERN 3");
    EXPECT_FALSE (view.modeCombo.isVisible());
    // A value of 12 for parameter 155 leaves a dash where the bank letter was.
    prm.SetValue (155, 12, -1);
    view.rebuildTexts();
    EXPECT_TRUE (view.caption.getText().startsWith ("BANK - PATTERN"));
}

TEST_F (PatternInfo, MapChoiceIsStoredInSettingsXml)
{
    auto& view = *harness->editor->patternInfo;
    const auto file = juce::File (juce::String (UserFolder())).getChildFile (kSettingsFileName);
    file.deleteFile();  // another test's user folder may still be the fixed one
    harness->pump (30); // the opening notifications
    EXPECT_FALSE (file.existsAsFile()) << "opening the panel writes nothing";
    // Tab 1 makes the panel visible. The combos notify synchronously, so each change is handled
    // before the next line runs.
    harness->editor->projectBank->tabs->setCurrentTabIndex (1);
    ASSERT_TRUE (view.isVisible());
    listener.received.clear();
    view.modeCombo.setSelectedId (2, juce::sendNotificationSync);
    view.channelCombo.setSelectedId (3, juce::sendNotificationSync); // "3/4"
    view.offsetCombo.setSelectedId (12, juce::sendNotificationSync); // "0"
    EXPECT_EQ (view.offsetCombo.getText(), "0");
    EXPECT_EQ (view.channelCombo.getText(), "3/4");
    flush();
    // One notification arrives for each of the three combo changes.
    EXPECT_EQ (valuesOf (NOTIFY_MIDI_MODE_CHANGED).size(), 3u);
    harness->pump (20);
    EXPECT_TRUE (view.channelCombo.isVisible());

    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    // The stored values are the combo ids less one, so ids 2, 3 and 12 are written as 1, 2 and 11.
    EXPECT_EQ (xpath (file, "string(/scheme/midi_mode/@user1)"), "1");
    EXPECT_EQ (xpath (file, "string(/scheme/midi_mode/@user2)"), "2");
    EXPECT_EQ (xpath (file, "string(/scheme/midi_mode/@user3)"), "11");

    // The same choice again: written, nothing broadcast.
    file.deleteFile();
    takeNotifications();
    // A JUCE ComboBox sends no change for an id that is already selected, so the handler is called
    // directly. It writes the file again but broadcasts nothing.
    view.offsetCombo.setSelectedId (12, juce::sendNotificationSync);
    view.comboBoxChanged (&view.offsetCombo);
    flush();
    EXPECT_TRUE (valuesOf (NOTIFY_MIDI_MODE_CHANGED).empty());
    EXPECT_TRUE (file.existsAsFile());
}
