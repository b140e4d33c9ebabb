// The main editor built by the real processor over a temporary user folder: layout, the
// notifications it handles, its timer, its background and its pop-up stack.
#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/app/texts.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/app/backgrounds.h"
#include "model/app/settings.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "support/ui/test_dialog.h"
#include "support/ui/ui_harness.h"
#include "ui/editor_services.h"
#include "ui/look/look_and_feel.h"
#include "model/app/server_app.h"
#include "ui/look/look_settings.h"
#include "ui/popups/progress_window.h"
#include "ui/popups/timed_popups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace mirra;
using testsupport::EditorHarness;

namespace
{
// Records what the editor asks of the device link and the processor.
struct RecordingServices : EditorServices
{
    // Returned as the device port list. Empty, it keeps the startup timer from posting the
    // connection request; one port lets that request go out.
    juce::StringArray ports;
    // Returned as the device working mode. The cases show that a non-zero mode together with a
    // connected link stops the result pop-up and the progress window.
    int workingMode = 0;
    // Each request to the services is added here as one line of text. The notification cases
    // compare these lines joined with "|", and an empty list means nothing was asked.
    juce::StringArray calls;
    juce::StringArray devicePortList() override { return ports; }
    int deviceWorkingMode() override { return workingMode; }
    // Records "select <pad> <chop>". With current bank 2 and pad 3 the pad is 2 * 16 + 3 = 35,
    // which gives "select 35 -1" for a preview while the link is connected.
    void devSelectPad (int pad, int chop) override
    {
        calls.add ("select " + juce::String (pad) + " " + juce::String (chop));
    }
    // Records "flag <pad> <flag>". Stopping a preview on the device is expected to show up here as
    // "flag 35 0".
    void devSetPadFlag (int pad, int flag) override
    {
        calls.add ("flag " + juce::String (pad) + " " + juce::String (flag));
    }
    // Records the file path and chop of a preview that plays without the device. The expected path
    // is built with PadSampleFilePath for pad 35.
    void previewPadFile (const juce::String& path, int chop) override
    {
        calls.add ("preview " + path + " " + juce::String (chop));
    }
    // Stopping a preview without the device is expected to record only this word.
    void releasePreview() override { calls.add ("release"); }
};

// Names the kind of the top pop-up so a case can compare it with plain text. A null pointer gives
// "none" and an unlisted type gives "other". The first cast that matches decides the name.
juce::String popupKind (juce::Component* c)
{
    if (c == nullptr)
        return "none";
    if (dynamic_cast<PopupTimeWin*> (c))
        return "PopupTimeWin";
    if (dynamic_cast<ProgressComponent*> (c))
        return "ProgressComponent";
    if (dynamic_cast<ImportConfirmationDialog*> (c))
        return "ImportConfirmationDialog";
    if (dynamic_cast<AppSettingsPanel*> (c))
        return "AppSettingsPanel";
    return "other";
}

// Gtest builds the members before SetUp runs, so the harness's editor already exists by the time
// the recording services are installed.
class Editor : public ::testing::Test
{
protected:
    // Every test body runs with the recording services in place, so any device or preview request
    // lands in services.calls.
    void SetUp() override { SetEditorServices (&services); }
    // The services go before the harness, whose editor still asks them as it closes.
    void TearDown() override { SetEditorServices (nullptr); }
    // What the editor broadcast since the last call. The waveform's worker announces its first
    // picture whenever it gets to it (late on a loaded machine): that is not the editor's.
    std::vector<int> broadcasts()
    {
        // Copies the received ids and then clears the listener, so the next call returns only what
        // came after this one.
        auto ids = h.listener.ids();
        h.listener.received.clear();
        // Drops the worker's wave-ready notices with erase-remove, because their timing depends on
        // machine load and would make the counts unsteady.
        ids.erase (std::remove (ids.begin(), ids.end(), (int) NOTIFY_WAVE_DATA_READY), ids.end());
        return ids;
    }

    // The editor under test and the listener that records the editor's broadcasts.
    EditorHarness h;
    RecordingServices services;
};
} // namespace

TEST_F (Editor, LaysOutItsPanelsFromTheSize)
{
    auto& e = *h.editor;
    // One window size with the bounds each panel is expected to take at that size.
    struct Case
    {
        int w, h;
        juce::Rectangle<int> sample, pattern, list, combo, button, project;
    };
    // At 700x800 the sample editor is inset 5 on each side (690 wide) and takes half the height
    // (400). The list is 230 wide at the right, 30 short of the half so that the 20-high combo
    // (150 wide) and button (70 wide) fit at y 375. Height 801 gives the same rectangles as 800,
    // so the odd pixel goes to neither half. At 900x601 the pattern panel is 890 - 230 = 660 wide.
    const Case cases[] = {
        { 700,
          800,
          { 5, 0, 690, 400 },
          { 5, 0, 460, 400 },
          { 470, 0, 230, 370 },
          { 470, 375, 150, 20 },
          { 630, 375, 70, 20 },
          { 0, 400, 700, 400 } },
        { 700,
          801,
          { 5, 0, 690, 400 },
          { 5, 0, 460, 400 },
          { 470, 0, 230, 370 },
          { 470, 375, 150, 20 },
          { 630, 375, 70, 20 },
          { 0, 400, 700, 400 } },
        { 900,
          601,
          { 5, 0, 890, 300 },
          { 5, 0, 660, 300 },
          { 670, 0, 230, 270 },
          { 670, 275, 150, 20 },
          { 830, 275, 70, 20 },
          { 0, 300, 900, 300 } },
    };
    // The harness opens the editor at 700x800, before any case resizes it.
    EXPECT_EQ (e.getWidth(), 700);
    EXPECT_EQ (e.getHeight(), 800);
    for (const auto& c : cases)
    {
        e.setSize (c.w, c.h);
        // The height streamed after each check tells which case failed.
        EXPECT_EQ (e.sampleEdit->getBounds(), c.sample) << c.h;
        EXPECT_EQ (e.patternInfo->getBounds(), c.pattern) << c.h;
        EXPECT_EQ (e.exportList->getBounds(), c.list) << c.h;
        EXPECT_EQ (e.folderCombo.getBounds(), c.combo) << c.h;
        EXPECT_EQ (e.openFolderButton.getBounds(), c.button) << c.h;
        EXPECT_EQ (e.projectBank->getBounds(), c.project) << c.h;
    }
    // The panels carry their final names, and the dump finds them without coordinates.
    const auto dump = testsupport::dumpComponentTree (e);
    // Looks the panels up by name in the dump, so this check holds whatever the sizes are.
    for (auto name : { "ProjectBankComponent", "SampleEditComponent", "PatternInfoView", "Stem_ListTable" })
        EXPECT_TRUE (dump.contains (name)) << name;
    EXPECT_TRUE (dump.contains ("\"Open Folder\""));

    // Hiding the sample editor shows the pattern panel, the list, the combo and the button;
    // showing it hides the first two again.
    e.showSampleEditView (false);
    EXPECT_FALSE (e.sampleEdit->isVisible());
    EXPECT_TRUE (e.patternInfo->isVisible() && e.exportList->isVisible() && e.folderCombo.isVisible()
                 && e.openFolderButton.isVisible());
    e.showSampleEditView (true);
    EXPECT_TRUE (e.sampleEdit->isVisible());
    EXPECT_FALSE (e.patternInfo->isVisible() || e.exportList->isVisible());
}

TEST_F (Editor, HandlesTheNotificationsOfTheWholeWindow)
{
    // One notification with the state it is delivered in, and what should follow it.
    struct Case
    {
        const char* name;
        int id, intValue;
        juce::String text;
        bool deviceMode;
        int workingMode;
        bool suppressed;
        juce::String popup;     // the kind on top after delivery
        juce::String popupText; // PopupTimeWin: its text
        std::vector<int> broadcasts;
        juce::String calls; // what the services were asked, joined with "|"
    };
    // Pad 35 (bank 2, pad 3) of the current project with chop 0; the loop sets that bank and pad
    // before each case.
    const auto preview = juce::String (PadSampleFilePath (2 * 16 + 3, CurrentProjectNumber.load(), 0));
    // The same id can lead to different results depending on the connected flag, the working mode
    // and the suppress flag; for example, "result" with -90 shows an import-errors text, while
    // with 0 it shows "Success!".
    const Case cases[] = {
        { "result", 1, -90, {}, false, 0, false, "PopupTimeWin", "Some IMPORT errors", {}, "" },
        { "result success", 1, 0, {}, false, 0, false, "PopupTimeWin", "Success!", {}, "" },
        { "result in a working mode", 1, 0, {}, true, 2, false, "none", "", {}, "" },
        { "result in device mode, no working mode", 1, -1, {}, true, 0, false, "PopupTimeWin", "Error.", {}, "" },
        { "alert", 9, 0, "Protected!", false, 0, false, "PopupTimeWin", "Protected!", {}, "" },
        { "firmware", 221, 0, {}, false, 0, false, "PopupTimeWin", MessageText (102), {}, "" },
        { "progress", 215, 0, {}, false, 0, false, "ProgressComponent", "", {}, "" },
        { "progress in a working mode", 215, 0, {}, true, 1, false, "none", "", {}, "" },
        { "link lost", 216, 0, {}, false, 0, false, "ImportConfirmationDialog", "", { NOTIFY_WAVE_HIDE }, "" },
        { "link lost while suppressed", 216, 0, {}, false, 0, true, "none", "", {}, "" },
        { "device play state on", 210, 1, {}, false, 0, false, "none", "", { NOTIFY_PLAY_STATE }, "" },
        { "preview", 200, 0, {}, false, 0, false, "none", "", {}, "preview " + preview + " -1" },
        { "preview on the device", 200, 0, {}, true, 0, false, "none", "", {}, "select 35 -1" },
        { "preview stop", 201, 0, {}, false, 0, false, "none", "", {}, "release" },
        { "preview stop on the device", 201, 0, {}, true, 0, false, "none", "", {}, "flag 35 0" },
        { "audio stream", 226, 1, {}, false, 0, false, "none", "", {}, "" },
        { "unknown", 77, 1, {}, false, 0, false, "none", "", {}, "" },
    };
    // Before each delivery the state is reset: pop-ups closed, play state 0, current pad 2/3, the
    // call log and the working mode. Pumping and then calling broadcasts() throws away anything
    // left over from the previous case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        h.editor->closeAllPopups();
        h.editor->devicePlayState = 0;
        SmplPrm().currentBank = 2;
        SmplPrm().currentPad = 3;
        services.calls.clear();
        services.workingMode = c.workingMode;
        NotifySuppressFlag = c.suppressed ? 1 : 0;
        h.pump (5);
        broadcasts();
        // The connected flag is set only around the delivery and is cleared right after pumping,
        // so device mode cannot carry into the next case or into TearDown.
        GetLinkFlags().connected = c.deviceMode ? 1 : 0;

        h.post (c.id, c.intValue, c.text);
        h.pump (20);
        GetLinkFlags().connected = 0;
        NotifySuppressFlag = 0;

        // Whatever case runs, a delivery leaves at most one pop-up open.
        auto* top = h.editor->currentPopup();
        EXPECT_EQ (popupKind (top), c.popup);
        EXPECT_LE (h.editor->popupCount(), 1);
        if (auto* timed = dynamic_cast<PopupTimeWin*> (top))
        {
            EXPECT_EQ (timed->shownText(), c.popupText);
        }
        if (auto* dialog = dynamic_cast<ImportConfirmationDialog*> (top))
        {
            // The link-lost dialog is expected with kind 7 and a single empty path.
            EXPECT_EQ (dialog->kind, 7);
            EXPECT_EQ (dialog->paths, juce::StringArray (""));
        }
        EXPECT_EQ (broadcasts(), c.broadcasts);
        EXPECT_EQ (services.calls.joinIntoString ("|"), c.calls);
    }
    h.editor->closeAllPopups();
    // None of the cases may leave a device command in the queue.
    EXPECT_TRUE (testsupport::takeQueuedCommands().empty());
}

// Checks the two timer periods of the timed pop-up: 500 ms for a result and 1500 ms for the
// firmware notice.
TEST_F (Editor, TimedPopupsRunTheirPeriods)
{
    h.post (1, 0);
    h.pump (10);
    auto* popup = dynamic_cast<PopupTimeWin*> (h.editor->currentPopup());
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getTimerInterval(), 500);
    // 450x150 centred in 700x800 gives an origin of ((700 - 450) / 2, (800 - 150) / 2) = (125,
    // 325).
    EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (125, 325, 450, 150));

    h.post (221);
    h.pump (10);
    popup = dynamic_cast<PopupTimeWin*> (h.editor->currentPopup());
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getTimerInterval(), 1500);

    // The expiry of the shown pop-up closes it.
    popup->timerCallback();
    h.pump (10);
    EXPECT_EQ (h.editor->popupCount(), 0);
}

// Posts the values 0, 1, 5 and 0 in turn and expects broadcasts only for 0 to 1 and 5 to 0. A move
// between two non-zero values does not count as a change.
TEST_F (Editor, PlayStateBroadcastsOnlyOnAChange)
{
    for (auto [value, expected] :
         { std::pair (0, std::vector<int> {}), std::pair (1, std::vector<int> { NOTIFY_PLAY_STATE }),
           std::pair (5, std::vector<int> {}), std::pair (0, std::vector<int> { NOTIFY_PLAY_STATE }) })
    {
        h.post (NOTIFY_CONNECTION_STATE, value);
        h.pump (10);
        EXPECT_EQ (broadcasts(), expected) << value;
    }
}

// With no current bank or no current pad, preview play and stop must not reach the services,
// whether or not the link is connected.
TEST_F (Editor, PreviewWithoutACurrentPadDoesNothing)
{
    for (auto [bank, pad] : { std::pair (-1, 0), std::pair (0, -1) })
        for (bool device : { false, true })
        {
            SmplPrm().currentBank = bank;
            SmplPrm().currentPad = pad;
            GetLinkFlags().connected = device ? 1 : 0;
            h.post (NOTIFY_PREVIEW_PLAY);
            h.post (NOTIFY_PREVIEW_STOP);
            h.pump (10);
            GetLinkFlags().connected = 0;
            EXPECT_TRUE (services.calls.isEmpty())
                << bank << " " << pad << " " << device << ": " << services.calls.joinIntoString ("|");
        }
    // Sets the current pad back to 0/0 for the tests that follow.
    SmplPrm().currentBank = 0;
    SmplPrm().currentPad = 0;
}

// handleMessage is called directly, outside the queue, to show that closing is deferred. Two close
// requests with nothing open must leave the count at 0 and not fail.
TEST_F (Editor, CloseDialogClosesOnTheNextDeliveryAndTwoClosesAreHarmless)
{
    h.editor->showPopup (new testsupport::TestDialog ("dialog"));
    h.editor->handleMessage (CustomMessage (NOTIFY_CLOSE_DIALOG, 0, 0.0, {}, 0, nullptr));
    EXPECT_EQ (h.editor->popupCount(), 1) << "213 posts the close; it does not close at once";
    h.pump (10);
    EXPECT_EQ (h.editor->popupCount(), 0);
    h.post (NOTIFY_CLOSE_POPUP);
    h.post (NOTIFY_CLOSE_POPUP);
    h.pump (10);
    EXPECT_EQ (h.editor->popupCount(), 0);
}

// Drives the editor's 1000 ms timer by hand. The connection request needs a port, no user
// disconnect and no connected link, and it is posted at most once for the life of an editor.
TEST_F (Editor, StartupConnectionRequestIsPostedOnceWhenAllowed)
{
    auto& e = *h.editor;
    e.timerCallback();
    EXPECT_TRUE (testsupport::takeQueuedCommands().empty()) << "no port";
    EXPECT_EQ (e.getTimerInterval(), 1000);

    services.ports = { "/dev/ttyACM0" };
    GetLinkFlags().userDisconnect = 1;
    e.timerCallback();
    GetLinkFlags().userDisconnect = 0;
    GetLinkFlags().connected = 1;
    e.timerCallback();
    GetLinkFlags().connected = 0;
    EXPECT_TRUE (testsupport::takeQueuedCommands().empty()) << "disconnected by the user, or in device mode";

    // Every condition holds now, so this single tick posts one command with kind 130, code 1024
    // and value 1.
    e.timerCallback();
    const auto posted = testsupport::takeQueuedCommands();
    ASSERT_EQ (posted.size(), 1u);
    EXPECT_EQ (posted[0].kind, 130);
    EXPECT_EQ (posted[0].code, 1024);
    EXPECT_EQ (posted[0].value, 1);

    // A port that disappears and then comes back does not cause a second request.
    services.ports.clear();
    e.timerCallback();
    services.ports = { "/dev/ttyACM0" };
    e.timerCallback();
    e.timerCallback();
    EXPECT_TRUE (testsupport::takeQueuedCommands().empty()) << "once per editor";
}

namespace
{
// Writes an 8x8 PNG in a single colour, creating the folder first, so the background code has a
// small picture to decode.
void writePng (const juce::File& file, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 8, 8, true);
    image.clear (image.getBounds(), colour);
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

// Each timer tick stands for one second, so with slideShow 1 the index moves on every fifth tick.
TEST_F (Editor, SlideShowStepsThroughThePicturesAndSurvivesAShorterInterval)
{
    auto& look = OfflineLookSettingsInstance();
    look.settings.slideShow = 1; // 5 s
    auto& e = *h.editor;

    // An empty folder: the index becomes -1 once, then nothing changes.
    look.index = 0;
    // With no pictures the index drops to -1 and stays there, which gives exactly one look-changed
    // broadcast.
    for (int i = 0; i < 10; ++i)
        e.timerCallback();
    EXPECT_EQ (look.index, -1);
    h.pump (10);
    EXPECT_EQ (broadcasts(), std::vector<int> { NOTIFY_LOOK_CHANGED });

    const auto folder = OfflineLookSettings::backgroundsFolder();
    writePng (folder.getChildFile ("a.png"), juce::Colours::red);
    writePng (folder.getChildFile ("b.png"), juce::Colours::green);
    writePng (folder.getChildFile ("c.png"), juce::Colours::blue);
    std::vector<int> indices;
    // Four rounds of five ticks over three pictures give 0, 1, 2 and then wrap back to 0. Each
    // step broadcasts once, four in total.
    for (int step = 0; step < 4; ++step)
    {
        for (int i = 0; i < 5; ++i)
            e.timerCallback();
        indices.push_back (look.index);
    }
    EXPECT_EQ (indices, (std::vector<int> { 0, 1, 2, 0 }));
    ASSERT_NE (GlobalLookAndFeel(), nullptr);
    // The picture is decoded on the loader's thread, so the test waits for that before reading the
    // image.
    ASSERT_TRUE (GlobalLookAndFeel()->finishBackgroundLoad()); // decoded on the loader's thread
    EXPECT_TRUE (GlobalLookAndFeel()->getBackgroundImage().isValid());
    h.pump (10);
    EXPECT_EQ (broadcasts().size(), 4u);

    // 60 s, 40 s counted, then the user picks 5 s: the next tick steps.
    look.settings.slideShow = 4;
    for (int i = 0; i < 40; ++i)
        e.timerCallback();
    look.settings.slideShow = 1;
    e.timerCallback();
    EXPECT_EQ (look.index, 1);
    EXPECT_EQ (look.seconds, 0);
}

// Each tick is one idle second. The fade rises one level per tick and stops at level 30.
TEST_F (Editor, IdleFadeStepsOncePerSecondAndAMouseMoveRestoresIt)
{
    auto& look = OfflineLookSettingsInstance();
    look.settings.opacity = 10.0f;
    auto& e = *h.editor;
    // The count reaches 61 at the 61st second; the fade starts at the next.
    for (int i = 0; i < 61; ++i)
        e.timerCallback();
    EXPECT_EQ (ServerAppObject().IdleFadeLevel.load(), 0);
    std::vector<int> levels;
    // Levels 1 to 30 come on the first 30 of these ticks and stay at 30 afterwards. idleSeconds
    // stops at 61 + 30 = 91, not at 96, and there is one broadcast per level step.
    for (int i = 0; i < 35; ++i)
    {
        e.timerCallback();
        levels.push_back (ServerAppObject().IdleFadeLevel.load());
    }
    EXPECT_EQ (levels[0], 1);
    EXPECT_EQ (levels[29], 30);
    EXPECT_EQ (levels[34], 30);
    EXPECT_EQ (e.idleSeconds, 91);
    h.pump (10);
    EXPECT_EQ (broadcasts().size(), 30u);
    EXPECT_EQ (GlobalLookAndFeel()->findColour (10019).getAlpha(), 0) << "fully faded";

    // A plain mouse move over the project panel, sent straight to the editor.
    const juce::MouseEvent move (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0,
                                 e.projectBank.get(), e.projectBank.get(), juce::Time::getCurrentTime(), {},
                                 juce::Time::getCurrentTime(), 1, false);
    // The second move changes nothing, so only one broadcast is expected for the return to full
    // opacity.
    e.mouseMove (move);
    e.mouseMove (move);
    EXPECT_EQ (ServerAppObject().IdleFadeLevel.load(), 0);
    EXPECT_EQ (e.idleSeconds, 0);
    h.pump (10);
    EXPECT_EQ (broadcasts().size(), 1u);
    EXPECT_EQ (GlobalLookAndFeel()->findColour (10019).getAlpha(), 255);
}

// A broadcast and a change of ExportFolderChoice happen only when the combo picks an item
// different from the current listing; picking the same item again does nothing.
TEST_F (Editor, FolderComboRebuildsTheListingsOnlyForAnotherItem)
{
    auto& e = *h.editor;
    h.pump (10);
    broadcasts();
    e.folderCombo.setSelectedItemIndex (0, juce::sendNotificationSync);
    e.comboBoxChanged (&e.folderCombo);
    h.pump (10);
    EXPECT_TRUE (broadcasts().empty());

    e.folderCombo.setSelectedItemIndex (1, juce::dontSendNotification);
    e.comboBoxChanged (&e.folderCombo);
    h.pump (10);
    EXPECT_EQ (broadcasts(), std::vector<int> { NOTIFY_EXPORT_LISTS_CHANGED });
    EXPECT_EQ (GetExportListings().ExportFolderChoice, 1);

    // Nothing selected (index -1) is ignored.
    e.folderCombo.setSelectedId (0, juce::dontSendNotification);
    e.comboBoxChanged (&e.folderCombo);
    h.pump (10);
    EXPECT_EQ (GetExportListings().ExportFolderChoice, 1);
    EXPECT_TRUE (broadcasts().empty());

    // 228 selects the item of the current listing again.
    h.post (NOTIFY_EXPORT_LISTS_CHANGED);
    h.pump (20);
    EXPECT_EQ (e.folderCombo.getSelectedItemIndex(), 1);
}

// Probes pixels in the 5-pixel left margin, where the background is not covered by a panel.
TEST_F (Editor, BackgroundShowsInTheMargins)
{
    auto& look = OfflineLookSettingsInstance();
    auto& e = *h.editor;
    ApplyLookAndFeelScheme (0);
    auto snapshot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    // Near the bottom, at y 795, the gradient has moved toward its second colour, so this probe
    // uses a tolerance of 3.
    EXPECT_TRUE (testsupport::near (snapshot.getPixelAt (2, 10), juce::Colour (0xff202020)));
    // Gradient from c1 at H/3 to c2 at H.
    EXPECT_TRUE (testsupport::near (snapshot.getPixelAt (2, 795), juce::Colour (0xff454545), 3));

    // use_back on without a picture: colour 10023 under a mask that is clear in the middle.
    look.settings.useBack = true;
    e.repaint();
    snapshot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    // Probes y 395, just above the project panel, where the mask lets colour 10023 show through.
    EXPECT_TRUE (testsupport::near (snapshot.getPixelAt (2, 395), juce::Colour (0xff535353), 3));

    // With a picture (stretched) the margin shows it in the middle (just above the project panel,
    // whose top band starts at 400).
    writePng (OfflineLookSettings::backgroundsFolder().getChildFile ("a.png"), juce::Colour (0xff10c010));
    // Background 0 picks the picture just written, and applying the scheme again starts decoding
    // it.
    look.settings.background = 0;
    ApplyLookAndFeelScheme (0);
    ASSERT_TRUE (GlobalLookAndFeel()->finishBackgroundLoad());
    snapshot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (testsupport::near (snapshot.getPixelAt (2, 397), juce::Colour (0xff10c010), 3));

    // use_back off ignores the picture.
    look.settings.useBack = false;
    snapshot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    // With useBack off, not even a loose tolerance of 30 may match the picture's green.
    EXPECT_FALSE (testsupport::near (snapshot.getPixelAt (2, 397), juce::Colour (0xff10c010), 30));
}

// A picture decoded while the editor paints at a pixel scale comes placed for that scale, and the
// editor draws that copy: each place of the picture shows it, left, right and at the bottom.
TEST_F (Editor, APictureChangeArrivesPlacedForTheEditorsPixelScale)
{
    auto& look = OfflineLookSettingsInstance();
    auto& e = *h.editor;
    look.settings.useBack = true;
    // Stretch 3 fills the whole area, as the placement below shows: 700x800 at scale 2 gives
    // 1400x1600.
    look.settings.stretch = 3;
    ApplyLookAndFeelScheme (0);
    // Paints once at scale 2 so the loader knows which placement to prepare.
    e.createComponentSnapshot (e.getLocalBounds(), true, 2.0f); // paints at pixel scale 2

    writePng (OfflineLookSettings::backgroundsFolder().getChildFile ("a.png"), juce::Colour (0xff10c010));
    look.settings.background = 0;
    ApplyLookAndFeelScheme (0);
    auto* lookAndFeel = GlobalLookAndFeel();
    ASSERT_NE (lookAndFeel, nullptr);
    ASSERT_TRUE (lookAndFeel->finishBackgroundLoad());
    // The fields are width 700, height 800, pixel scale 2 and stretch 3.
    const BackgroundPlacement atTwo { 700.0f, 800.0f, 2.0f, 3 };
    const auto placed = lookAndFeel->getPlacedBackground (atTwo);
    ASSERT_TRUE (placed.isValid());
    EXPECT_EQ (placed.getBounds(), juce::Rectangle<int> (1400, 1600));
    // The centre of the 1400x1600 copy, at (700, 800), must have the picture's colour.
    EXPECT_TRUE (testsupport::near (placed.getPixelAt (700, 800), juce::Colour (0xff10c010), 3));
    // Only the placement of the last paint is prepared, so asking for scale 1 gives an invalid
    // image.
    EXPECT_FALSE (lookAndFeel->getPlacedBackground ({ 700.0f, 800.0f, 1.0f, 3 }).isValid()) << "placed at 2 only";

    const auto shot = e.createComponentSnapshot (e.getLocalBounds(), true, 2.0f);
    // At scale 2 the snapshot is 1400 wide: one point near the left edge and one near the right,
    // both near the bottom.
    for (const auto& p : { juce::Point<int> (4, 794), juce::Point<int> (1395, 794) })
        EXPECT_TRUE (testsupport::near (shot.getPixelAt (p.x, p.y), juce::Colour (0xff10c010), 3)) << p.toString();

    // Another placement of the same picture is placed by the editor itself.
    look.settings.stretch = 1;
    e.repaint();
    const auto mid = e.createComponentSnapshot (e.getLocalBounds(), true, 2.0f);
    EXPECT_TRUE (testsupport::near (mid.getPixelAt (4, 794), juce::Colour (0xff10c010), 3));
}

// The pictures a change replaces (the decoded picture and its copy placed for the editor) are freed
// on the loader's thread once nothing shows them: the last reference to a photograph's tens of
// megabytes, dropped on the message thread, made the first paint after each change miss a frame.
TEST_F (Editor, APictureChangeFreesTheOldPictureOffTheMessageThread)
{
    struct FreedOn : juce::ImagePixelData::Listener
    {
        // Written on the thread that deletes the pixel data and read by the test thread, hence the
        // atomic.
        std::atomic<int> where { 0 }; // 0 not freed, 1 freed on the message thread, 2 on another
        void imageDataChanged (juce::ImagePixelData*) override {}
        void imageDataBeingDeleted (juce::ImagePixelData*) override
        {
            where = juce::MessageManager::getInstance()->isThisTheMessageThread() ? 1 : 2;
        }
    };
    // Static: a listener must outlive the pixel data it listens to, even when a check fails.
    static FreedOn picture, placed;
    // Static listeners keep their values from a previous run, so both are reset here.
    picture.where = placed.where = 0;

    auto& look = OfflineLookSettingsInstance();
    auto& e = *h.editor;
    look.settings.useBack = true;
    look.settings.stretch = 3;
    const auto folder = OfflineLookSettings::backgroundsFolder();
    writePng (folder.getChildFile ("a.png"), juce::Colours::red);
    writePng (folder.getChildFile ("b.png"), juce::Colour (0xff10c010));
    auto* lookAndFeel = GlobalLookAndFeel();
    ASSERT_NE (lookAndFeel, nullptr);
    e.createComponentSnapshot (e.getLocalBounds(), true, 2.0f); // the editor paints at pixel scale 2
    look.settings.background = 0;
    ApplyLookAndFeelScheme (0);
    ASSERT_TRUE (lookAndFeel->finishBackgroundLoad());
    e.createComponentSnapshot (e.getLocalBounds(), true, 2.0f); // and draws picture a
    // Listens on picture a's decoded pixel data, which must be deleted off the message thread once
    // b replaces it.
    lookAndFeel->getBackgroundImage().getPixelData()->listeners.add (&picture);
    {
        const auto placedA = lookAndFeel->getPlacedBackground ({ 700.0f, 800.0f, 2.0f, 3 });
        ASSERT_TRUE (placedA.isValid());
        placedA.getPixelData()->listeners.add (&placed);
    }

    // Background 1 selects b, which replaces a.
    look.settings.background = 1;
    ApplyLookAndFeelScheme (0);
    ASSERT_TRUE (lookAndFeel->finishBackgroundLoad());
    const auto shot = e.createComponentSnapshot (e.getLocalBounds(), true, 2.0f);
    EXPECT_TRUE (testsupport::near (shot.getPixelAt (4, 794), juce::Colour (0xff10c010), 3)) << "b shows";
    // Polls for up to about 10 s in 1 ms sleeps until both pieces of pixel data have been deleted.
    for (int i = 0; i < 10000 && (picture.where == 0 || placed.where == 0); ++i)
        juce::Thread::sleep (1);
    EXPECT_EQ (picture.where.load(), 2) << "the decoded picture a (0: still held)";
    EXPECT_EQ (placed.where.load(), 2) << "picture a placed for the editor (0: still held)";
}

// A new picture comes with the editor's two layers drawn on the loader's thread for the placement
// and style of the editor's last paint; the first paint after the change only copies them. It must
// show exactly what the editor draws itself, and layers drawn for a style that changed meanwhile
// are not used.
TEST_F (Editor, LayersDrawnWithANewPictureOnTheLoadersThreadPaintAsTheEditorDoes)
{
    auto& look = OfflineLookSettingsInstance();
    auto& e = *h.editor;
    auto* lookAndFeel = GlobalLookAndFeel();
    ASSERT_NE (lookAndFeel, nullptr);
    const auto folder = OfflineLookSettings::backgroundsFolder();
    // A photograph-like picture, with an alpha channel for a PNG.
    auto writePicture = [] (const juce::File& file, bool png, int w, int h)
    {
        juce::Image image (png ? juce::Image::ARGB : juce::Image::RGB, w, h, true);
        {
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (juce::Colours::orange.withAlpha (png ? 0.6f : 1.0f), 0.0f, 0.0f,
                                                     juce::Colours::blue, (float) w, (float) h, false));
            g.fillAll();
            g.setColour (juce::Colours::green);
            g.fillEllipse (juce::Rectangle<float> ((float) w, (float) h).reduced ((float) w / 4.0f));
        }
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        if (png)
            juce::PNGImageFormat().writeImageToStream (image, out);
        else
            juce::JPEGImageFormat().writeImageToStream (image, out);
    };
    // Returns -1 for images of different sizes, and otherwise counts the pixels that differ.
    auto differingPixels = [] (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return -1;
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };
    // One picture and placement: stretch mode, file type, size, paint scale, and whether an
    // opacity changes between the load and the first paint.
    struct Row
    {
        const char* what;
        int stretch;
        bool png;
        int w, h;
        float scale;
        bool opacityChangesBeforeThePaint;
    };
    const Row rows[] = {
        { "opaque JPEG stretched, scale 2", 3, false, 400, 200, 2.0f, false },
        { "opaque JPEG stretched, scale 1", 3, false, 400, 200, 1.0f, false },
        { "translucent PNG stretched", 3, true, 400, 200, 2.0f, false },
        { "JPEG centred vertically", 1, false, 150, 400, 2.0f, false },
        { "PNG at the top edge", 0, true, 400, 200, 1.0f, false },
        { "JPEG at the bottom edge", 2, false, 400, 200, 2.0f, false },
        { "no placement flags", 4, false, 150, 400, 1.0f, false },
        { "an opacity changed before the paint", 3, false, 400, 200, 2.0f, true },
    };
    // Gives each row a new file name so that every load really is a new picture.
    int n = 0;
    for (const auto& r : rows)
    {
        look.settings.useBack = true;
        look.settings.stretch = r.stretch;
        look.settings.opacityBackTop = 6.0f;
        look.settings.opacityBackBottom = 3.0f;
        // This paint records the placement and style the loader draws its layers for.
        e.createComponentSnapshot (e.getLocalBounds(), true, r.scale); // the placement and style asked for

        // Clears the folder so background 0 can only be this row's picture.
        folder.deleteRecursively();
        writePicture (folder.getChildFile ("p" + juce::String (n++) + (r.png ? ".png" : ".jpg")), r.png, r.w, r.h);
        look.settings.background = 0;
        ApplyLookAndFeelScheme (0);
        ASSERT_TRUE (lookAndFeel->finishBackgroundLoad()) << r.what;
        ASSERT_TRUE (lookAndFeel->hasBackgroundLayers()) << r.what << ": drawn on the loader's thread";
        if (r.opacityChangesBeforeThePaint)
            look.settings.opacityBackTop = 2.0f;
        const auto first = e.createComponentSnapshot (e.getLocalBounds(), true, r.scale);
        // The first paint takes the prepared layers only when the style still matches. If the
        // opacity changed, they are left unused and stay there.
        EXPECT_EQ (lookAndFeel->hasBackgroundLayers(), r.opacityChangesBeforeThePaint)
            << r.what << ": taken by the editor only when drawn in its style";

        // The editor draws both layers itself once the stretch went elsewhere and came back.
        look.settings.stretch = (r.stretch + 1) % 5;
        e.createComponentSnapshot (e.getLocalBounds(), true, r.scale);
        look.settings.stretch = r.stretch;
        const auto own = e.createComponentSnapshot (e.getLocalBounds(), true, r.scale);
        EXPECT_EQ (differingPixels (first, own), 0) << r.what;
    }
}

// Closing the editor through its owner clears the global editor pointer and writes settings.xml,
// which must be well-formed XML with a scheme root and the colour choice in it.
TEST (EditorLifetime, ClosingWritesSettingsAndClearsTheEditorPointer)
{
    juce::File settings;
    {
        EditorHarness h;
        EXPECT_EQ (GetMainEditor(), h.editor);
        settings = OfflineLookSettings::userFolder().getChildFile ("settings.xml");
        EXPECT_FALSE (settings.existsAsFile());
        OfflineLookSettingsInstance().settings.color = 2;
        h.owner.reset();
        EXPECT_EQ (GetMainEditor(), nullptr);
        ASSERT_TRUE (settings.existsAsFile());
        // Runs xmllint in --noout mode and waits up to 10 s; exit code 0 means the file parsed.
        juce::ChildProcess lint;
        ASSERT_TRUE (lint.start (juce::StringArray { "xmllint", "--noout", settings.getFullPathName() }));
        lint.waitForProcessToFinish (10000);
        EXPECT_EQ (lint.getExitCode(), 0u);
        auto xml = juce::parseXML (settings);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "scheme");
        EXPECT_EQ (xml->getChildByName ("color")->getIntAttribute ("user"), 2);
    }
}

// With a folder in place of the settings file, a save shows "Media Error.", leaves the folder's
// content alone and leaves no .new file behind.
TEST (EditorLifetime, ASettingsFileThatCannotBeWrittenIsShownAndTheOldOneStays)
{
    EditorHarness h (true);
    // A folder in the place of settings.xml: the new file is written beside it but cannot take
    // its name, as on a medium that refuses the rename.
    const auto settings = juce::File (juce::String (UserFolder())).getChildFile ("settings.xml");
    // The folder holds a file, so nothing can replace it under the settings file's name.
    settings.deleteRecursively();
    ASSERT_TRUE (settings.getChildFile ("keep").create().wasOk());

    h.post (NOTIFY_SAVE_SETTINGS, 0, {});
    h.pump (20);
    auto* timed = dynamic_cast<PopupTimeWin*> (h.editor->currentPopup());
    ASSERT_NE (timed, nullptr);
    EXPECT_EQ (timed->shownText(), "Media Error.");
    EXPECT_TRUE (settings.getChildFile ("keep").existsAsFile());
    EXPECT_FALSE (settings.getSiblingFile ("settings.xml.new").exists());

    // Once the place is free again the next change is saved and nothing is shown.
    h.editor->closeAllPopups();
    // Once the folder is gone, the next save writes the file and shows no pop-up.
    ASSERT_TRUE (settings.deleteRecursively());
    h.post (NOTIFY_SAVE_SETTINGS, 0, {});
    h.pump (20);
    EXPECT_EQ (h.editor->currentPopup(), nullptr);
    EXPECT_TRUE (settings.existsAsFile());
}

// Shows that the application settings object drives the slide show and the colour scheme, and that
// its values are written to settings.xml on close.
TEST (EditorLifetime, ApplicationSettingsDriveTheLookAndAreWrittenOnClose)
{
    EditorHarness h (true);
    auto& backgrounds = BackgroundsObject();
    const auto folder = juce::File (juce::String (Backgrounds::Folder()));
    writePng (folder.getChildFile ("a.png"), juce::Colours::red);
    writePng (folder.getChildFile ("b.png"), juce::Colours::green);
    // Builds the picture list before the slide show starts, so five ticks at 5 s land on the first
    // picture, a, which is red.
    backgrounds.ListBackgroundImages();
    AppSettingsObject().SetSlideShow (1);
    for (int i = 0; i < 5; ++i)
        h.editor->timerCallback();
    EXPECT_EQ (backgrounds.SlidePosition, 0);
    ASSERT_NE (GlobalLookAndFeel(), nullptr);
    ASSERT_TRUE (GlobalLookAndFeel()->finishBackgroundLoad());
    EXPECT_TRUE (testsupport::near (GlobalLookAndFeel()->getBackgroundImage().getPixelAt (2, 2), juce::Colours::red));

    AppSettingsObject().SetColorScheme (3);
    // Setting the scheme applies at once to the colour the look and feel returns.
    EXPECT_EQ (GlobalLookAndFeel()->findColour (colourEditorTop).getARGB(), 0xff547064u);
    const auto settings = juce::File (juce::String (UserFolder())).getChildFile ("settings.xml");
    h.owner.reset();
    ASSERT_TRUE (settings.existsAsFile());
    auto xml = juce::parseXML (settings);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("color")->getIntAttribute ("user"), 3);
    // Puts the shared slide-show and colour settings back to 0 after the check.
    AppSettingsObject().SetSlideShow (0);
    AppSettingsObject().SetColorScheme (0);
}
