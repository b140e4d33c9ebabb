// The sample editor's frame and its five pages inside the real editor: layout, the "AHR" flag, the
// working-mode overlay, captions, enablement and visibility by pad state, the tempo buttons, the
// sample-job buttons, the FILES selector, the space bar and the zoom pop-up.
#include "link/device/link_flags.h"
#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/jobs/sample_task_codes.h"
#include "support/desktop_open_recorder.h"
#include "support/message_pump.h"
#include "support/model_fixture.h"
#include "support/ui/ui_harness.h"
#include "support/ui/window_input.h"
#include "ui/editor_services.h"
#include "ui/look/look_and_feel.h"
#include "ui/popups/progress_window.h"
#include "ui/popups/timed_popups.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace mirra;

namespace
{
// Services whose two answers are plain fields the tests set, so device working mode and local
// preview playback can be steered with no device. SetUp installs it through SetEditorServices.
struct WorkingModeServices : EditorServices
{
    int workingMode = 0;
    bool previewPlaying = false;
    int deviceWorkingMode() override { return workingMode; }
    bool isLocalPreviewPlaying() override { return previewPlaying; }
};

class SampleEdit : public testsupport::ModelFixture
{
protected:
    // The model fixture comes first, then the harness builds the editor, and then the services are
    // installed. flush and takeNotifications then clear what construction produced, so each test's
    // notification record starts empty.
    void SetUp() override
    {
        ModelFixture::SetUp();
        harness = std::make_unique<testsupport::EditorHarness>();
        SetEditorServices (&services);
        flush();
        takeNotifications();
    }
    // Device mode is switched off while the editor still exists; the harness goes before the model
    // fixture tears down.
    void TearDown() override
    {
        setDeviceMode (false);
        harness.reset();
        ModelFixture::TearDown();
    }
    SampleEditComponent& frame() { return *harness->editor->sampleEdit; }
    // Two separate writes, bank then pad. Tests follow with settle() before reading widgets.
    static void select (int bank, int pad)
    {
        PrmPadSmpl().SetValue (PrmBank, bank, -1);
        PrmPadSmpl().SetValue (PrmPad, pad, -1);
    }
    // Every notification so far delivered, the editor's pop-ups shown.
    void settle()
    {
        flush();
        harness->pump (20);
    }
    // triggerClick posts the click as a message, so messages are pumped for it to take effect.
    static void click (juce::Button& button)
    {
        button.triggerClick();
        testsupport::pumpMessages (20);
    }
    // Returns "" when no pop-up or some other kind is current, so an alert check fails plainly in
    // that case.
    juce::String popupText()
    {
        auto* popup = dynamic_cast<PopupTimeWin*> (harness->editor->currentPopup());
        return popup != nullptr ? popup->shownText() : juce::String();
    }

    WorkingModeServices services;
    std::unique_ptr<testsupport::EditorHarness> harness;
};

// The parameter widgets of a page (the caption and plain buttons excluded).
juce::Array<juce::Component*> parameterWidgets (juce::Component& page)
{
    // Searches only direct children and keeps the six parameter-widget types, so the caption and
    // plain buttons are left out by type.
    juce::Array<juce::Component*> out;
    for (auto* c : page.getChildren())
        if (dynamic_cast<SampleParameterComponentsSlider*> (c) || dynamic_cast<SampleParameterComponentsKnob*> (c)
            || dynamic_cast<SampleParameterComponentsKnobTS*> (c) || dynamic_cast<SampleParameterComponentsCombo*> (c)
            || dynamic_cast<SampleParameterComponentsToggleButton*> (c)
            || dynamic_cast<SampleParameterComponentsPointInfo*> (c))
            out.add (c);
    return out;
}
} // namespace

TEST_F (SampleEdit, LaysOutWaveTabsAndBottomRowFromTheSize)
{
    auto& f = frame();
    struct Case
    {
        int w, h;
        juce::Rectangle<int> wave, tabs;
        int column;
    };
    // Height changes only the heights (h - 30). In the row, button i sits at x = i * column + 1,
    // column - 2 wide and 16 high, 18 above the bottom; at 800 x 400, button 2 is (207, 382, 101,
    // 16).
    const Case cases[] = {
        { 690, 400, { 1, 10, 441, 370 }, { 448, 10, 241, 370 }, 88 },
        { 800, 400, { 1, 10, 512, 370 }, { 520, 10, 280, 370 }, 103 },
        { 800, 300, { 1, 10, 512, 270 }, { 520, 10, 280, 270 }, 103 },
    };
    for (const auto& c : cases)
    {
        f.setSize (c.w, c.h);
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        EXPECT_EQ (f.waveEdit->getBounds(), c.wave);
        EXPECT_EQ (f.tabs->getBounds(), c.tabs);
        EXPECT_EQ (f.overlay->getBounds(), f.getLocalBounds());
        EXPECT_EQ (f.waveEdit->item->getBounds(), f.waveEdit->getLocalBounds());
        juce::Component* row[] = { f.editChopToggle.get(), f.previewButton.get(), f.truncateButton.get(),
                                   f.normalizeButton.get(), f.emphasisButton.get() };
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (row[i]->getBounds(), juce::Rectangle<int> (i * c.column + 1, c.h - 18, c.column - 2, 16)) << i;
    }
    // A frame too small for its row: no negative sizes.
    f.setSize (4, 10);
    EXPECT_EQ (f.truncateButton->getWidth(), 0);
    EXPECT_EQ (f.truncateButton->getHeight(), 6);

    // In the editor at 700 x 800 the row stands at y 382 with the texts of the system.
    harness->editor->setSize (700, 801);
    harness->editor->setSize (700, 800);
    struct Button
    {
        juce::Component* c;
        int x;
        const char* text;
    };
    const Button buttons[] = { { f.editChopToggle.get(), 6, "Edit Chop" },
                               { f.previewButton.get(), 94, nullptr },
                               { f.truncateButton.get(), 182, "Truncate" },
                               { f.normalizeButton.get(), 270, "Normalize" },
                               { f.emphasisButton.get(), 358, "Emphasis" } };
    for (const auto& b : buttons)
    {
        // The x values step by 88 with 86-wide buttons, matching the 88 column of the 690-wide
        // case, with the frame 5 px in from the editor's left (0 * 88 + 1 + 5 = 6).
        EXPECT_EQ (harness->editor->getLocalArea (b.c, b.c->getLocalBounds()), juce::Rectangle<int> (b.x, 382, 86, 16));
        // The preview button's text is not checked.
        if (b.text != nullptr)
        {
            EXPECT_EQ (dynamic_cast<juce::Button*> (b.c)->getButtonText(), b.text);
        }
    }
    const juce::StringArray tabNames { "Info", "Prms", "TS/PS", "AHR", "FILES" };
    // Index 3 is "AHR", the index the next test checks.
    EXPECT_EQ (f.tabs->getTabNames(), tabNames);
    EXPECT_EQ (f.tabs->getOrientation(), juce::TabbedButtonBar::TabsAtBottom);
}

TEST_F (SampleEdit, OnlyTheAhrTabSetsTheEnvelopeFlag)
{
    auto& prm = PrmPadSmpl();
    // AHR (3) is visited again and again, between the other tabs, so each move onto it and each
    // move off it is checked.
    const int order[] = { 3, 0, 3, 4, 2, 3, 1 };
    for (int index : order)
    {
        frame().tabs->setCurrentTabIndex (index);
        // PrmValue143 must read 1 only while index 3 is current.
        EXPECT_EQ (prm.GetValue (PrmValue143, -1), index == 3 ? 1 : 0) << index;
    }
}

TEST_F (SampleEdit, OverlayCoversTheWaveWhileTheDeviceWorksInAMode)
{
    auto& f = frame();
    struct Case
    {
        bool device;
        int mode;
        int notification;
        bool covered;
    };
    // The overlay covers the wave only with device mode on and a non-zero mode. Each of the three
    // notification kinds appears, so any of them must update it.
    const Case cases[] = {
        { false, 2, NOTIFY_LOOK_CHANGED, false },    { true, 0, NOTIFY_DEVICE_STATE, false },
        { true, 1, NOTIFY_DEVICE_STATE, true },      { true, 5, NOTIFY_PROJECT_CHANGED, true },
        { false, 5, NOTIFY_PROJECT_CHANGED, false }, { true, 3, NOTIFY_LOOK_CHANGED, true },
    };
    for (const auto& c : cases)
    {
        setDeviceMode (c.device);
        // This is what deviceWorkingMode() returns to the frame.
        services.workingMode = c.mode;
        NotifyListeners (c.notification, c.mode, 0.0f);
        settle();
        SCOPED_TRACE (juce::String (c.device ? "device " : "offline ") + juce::String (c.mode));
        EXPECT_EQ (f.overlay->isVisible(), c.covered);
        EXPECT_EQ (f.waveEdit->isVisible(), ! c.covered);
        if (c.covered)
        {
            // The overlay keeps the mode it shows.
            EXPECT_EQ (f.overlay->mode, c.mode);
        }
    }

    // The tab colours follow the look on every update.
    setDeviceMode (false);
    auto* look = GlobalLookAndFeel();
    ASSERT_NE (look, nullptr);
    // A colour no scheme uses, so a match proves the tabs took it from the look after the
    // look-changed notification.
    look->setColour (colourSampleEditTab, juce::Colour (0xff123456));
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
    settle();
    for (int i = 0; i < f.tabs->getNumTabs(); ++i)
        EXPECT_EQ (f.tabs->getTabBackgroundColour (i), juce::Colour (0xff123456)) << i;
    // Puts scheme 0 back so the test colour does not reach other tests.
    ApplyLookAndFeelScheme (0);
}

TEST_F (SampleEdit, CaptionNamesThePadUnderEdit)
{
    struct Case
    {
        int bank, pad;
        const char* name;
        const char* caption;
    };
    // The bank is shown as a letter (2 is C, 9 is J) and the pad 1-based (15 is 16). A negative
    // bank or pad gives "BANK:- PAD:-" with no name. Bank 10 gives "-" but keeps pad and name, and
    // an empty name keeps the trailing " - ".
    const Case cases[] = {
        { 2, 4, "KICK01", "BANK: C PAD: 5 - KICK01" }, { -1, 4, "KICK01", "BANK:- PAD:-" },
        { 2, -1, "KICK01", "BANK:- PAD:-" },           { 10, 0, "X", "BANK: - PAD: 1 - X" },
        { 9, 15, "", "BANK: J PAD: 16 - " },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PadCaptionText (c.bank, c.pad, c.name), c.caption);

    // On the pages: the pad's own sample name, after a parameter change.
    givePadSample (2 * 16 + 4, 1, 1000);
    select (2, 4);
    settle();
    // Built from the accessor's own name text, so the test does not rest on the name givePadSample
    // gives.
    const auto expected = PadCaptionText (2, 4, PrmPadSmpl().GetValueText (PrmSampleName, 0, -1));
    auto& f = frame();
    for (SampleEditParameterPage* page :
         { (SampleEditParameterPage*) f.infoPage.get(), (SampleEditParameterPage*) f.prmsPage.get(),
           (SampleEditParameterPage*) f.tspsPage.get(), (SampleEditParameterPage*) f.ahrPage.get() })
        EXPECT_EQ (page->caption.getText(), expected) << page->getName();
}

TEST_F (SampleEdit, OnlyTheInfoPageAppliesItsStateAtConstruction)
{
    // Pad A1 is current and empty when the editor is built.
    auto& f = frame();
    // Pad A1 is index (0, 0); only this page has its caption and disabled state right after
    // construction.
    EXPECT_EQ (f.infoPage->caption.getText(), PadCaptionText (0, 0, PrmPadSmpl().GetValueText (PrmSampleName, 0, -1)));
    EXPECT_FALSE (f.infoPage->levelKnob->isEnabled());
    EXPECT_FALSE (f.infoPage->nameButton->isEnabled());
    for (SampleEditParameterPage* page :
         { (SampleEditParameterPage*) f.prmsPage.get(), (SampleEditParameterPage*) f.tspsPage.get(),
           (SampleEditParameterPage*) f.ahrPage.get() })
        EXPECT_TRUE (page->caption.getText().isEmpty()) << page->getName();
    // The AHR page still has its default enablement though the pad is empty.
    EXPECT_TRUE (f.ahrPage->attackSlider->isEnabled());
    for (auto* knob : { f.tspsPage->coarseKnob.get(), f.tspsPage->fineKnob.get(), f.tspsPage->vinylCoarseKnob.get(),
                        f.tspsPage->vinylFineKnob.get() })
        EXPECT_TRUE (knob->isVisible()) << "all four pitch knobs until the first notification";
}

TEST_F (SampleEdit, AnEmptyPadDisablesEveryParameterWidgetButKeepsTabsAndCaptions)
{
    auto& f = frame();
    // On each of the four parameter pages every parameter widget's enablement must equal the
    // argument, except the roll combo, which is expected disabled in both states here. At least 3
    // widgets per page keeps an empty search from passing. Captions stay visible and filled and
    // the tabs stay enabled.
    auto check = [&] (bool enabled)
    {
        for (juce::Component* page : { (juce::Component*) f.infoPage.get(), (juce::Component*) f.prmsPage.get(),
                                       (juce::Component*) f.tspsPage.get(), (juce::Component*) f.ahrPage.get() })
        {
            const auto widgets = parameterWidgets (*page);
            EXPECT_GE (widgets.size(), 3);
            for (auto* w : widgets)
            {
                // The roll combo also needs the device link.
                const auto* combo = dynamic_cast<SampleParameterComponentsCombo*> (w);
                const bool needsLink = combo != nullptr && combo->parameterId == PrmSampleRoll;
                EXPECT_EQ (w->isEnabled(), enabled && ! needsLink) << page->getName() << " " << typeid (*w).name();
            }
            EXPECT_TRUE (dynamic_cast<SampleEditParameterPage*> (page)->caption.isVisible());
            EXPECT_FALSE (dynamic_cast<SampleEditParameterPage*> (page)->caption.getText().isEmpty());
        }
        for (auto* b : { f.infoPage->nameButton.get(), f.infoPage->startButton.get(), f.infoPage->endButton.get() })
            EXPECT_EQ (b->isEnabled(), enabled);
        EXPECT_TRUE (f.tabs->isEnabled());
        EXPECT_TRUE (f.tabs->getTabbedButtonBar().getTabButton (0)->isEnabled());
    };
    select (1, 2);
    settle();
    check (false);
    // Pad 1 * 16 + 2 = 18 gets a sample, and a status parameter notification makes the pages read
    // it again.
    givePadSample (1 * 16 + 2, 2, 4800);
    NotifyListeners (NOTIFY_PARAM_CHANGED, PrmSampleStatus, 0.0f);
    settle();
    check (true);
    select (1, 3); // an empty pad again
    settle();
    check (false);
}

TEST_F (SampleEdit, InfoPageShowsTheLoopLineAndButtonByLoopState)
{
    auto& f = *frame().infoPage;
    auto& prm = PrmPadSmpl();
    givePadSample (0, 1, 48000);
    select (0, 0);
    struct Case
    {
        int loop, loopTop;
        bool line, button;
    };
    // The line shows only when loop and loop-top are both 1; the button is shown and enabled
    // whenever loop is 1.
    const Case cases[] = {
        { 1, 1, true, true }, { 1, 0, false, true }, { 0, 1, false, false }, { 0, 0, false, false }
    };
    for (const auto& c : cases)
    {
        prm.SetValue (PrmSampleLoop, c.loop, -1);
        prm.SetValue (PrmSampleLoopTopUse, c.loopTop, -1);
        settle();
        SCOPED_TRACE (juce::String (c.loop) + " " + juce::String (c.loopTop));
        EXPECT_EQ (f.loopStartLine->isVisible(), c.line);
        EXPECT_EQ (f.loopButton->isVisible(), c.button);
        EXPECT_EQ (f.loopButton->isEnabled(), c.button);
    }
    // No sample: the edit buttons are disabled, the loop button keeps its visibility.
    prm.SetValue (PrmSampleLoop, 1, -1);
    settle();
    select (0, 5);
    settle();
    EXPECT_TRUE (f.loopButton->isVisible());
    EXPECT_FALSE (f.loopButton->isEnabled());
}

TEST_F (SampleEdit, TimeStretchPageShowsOnePitchPairBySyncAndVinyl)
{
    auto& f = *frame().tspsPage;
    auto& prm = PrmPadSmpl();
    givePadSample (0, 1, 48000);
    select (0, 0);
    struct Case
    {
        int sync, vinyl;
        bool plain, vinylPair, stretchEnabled, vari;
    };
    // The plain pair shows when vinyl is off, the vinyl pair only with vinyl on and sync off.
    // Stretch is enabled when sync is off, and the vari combo shows when vinyl is off. With both
    // on, no pitch pair shows.
    const Case cases[] = {
        { 0, 0, true, false, true, true },
        { 1, 0, true, false, false, true },
        { 0, 1, false, true, true, false },
        { 1, 1, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        prm.SetValue (PrmSampleTempoSync, c.sync, -1);
        prm.SetValue (PrmSampleUseVinyl, c.vinyl, -1);
        settle();
        SCOPED_TRACE (juce::String (c.sync) + " " + juce::String (c.vinyl));
        EXPECT_EQ (f.coarseKnob->isVisible(), c.plain);
        EXPECT_EQ (f.fineKnob->isVisible(), c.plain);
        EXPECT_EQ (f.vinylCoarseKnob->isVisible(), c.vinylPair);
        EXPECT_EQ (f.vinylFineKnob->isVisible(), c.vinylPair);
        EXPECT_EQ (f.timeStretchKnob->isEnabled(), c.stretchEnabled);
        EXPECT_EQ (f.variCombo->isVisible(), c.vari);
    }
    // An empty pad disables everything and leaves what is shown as it was (vinyl pair, no vari).
    prm.SetValue (PrmSampleTempoSync, 0, -1);
    settle();
    select (0, 7);
    settle();
    EXPECT_FALSE (f.vinylCoarseKnob->isEnabled());
    EXPECT_TRUE (f.vinylCoarseKnob->isVisible());
    EXPECT_FALSE (f.coarseKnob->isVisible());
    EXPECT_FALSE (f.variCombo->isVisible());
}

TEST_F (SampleEdit, TimeStretchWritesRefreshTheDerivedPitchKnobsAtOnce)
{
    auto& f = *frame().tspsPage;
    auto& prm = PrmPadSmpl();
    givePadSample (0, 1, 48000);
    select (0, 0);
    settle();
    prm.SetValue (PrmSampleTimeStretch, 5000, -1); // half speed: an octave down
    // The derived value is read back from the accessor; the knob and its label must already show
    // it, with no settle() in between.
    const int semitones = prm.GetValue (PrmDerivedSemitones, -1);
    ASSERT_EQ (semitones, -12);
    // No message delivered yet: the accessor reached the knobs through the editor.
    EXPECT_EQ ((int) f.vinylCoarseKnob->knob.getValue(), semitones);
    EXPECT_EQ (f.vinylCoarseKnob->valueLabel.getText(), prm.GetValueText (PrmDerivedSemitones, semitones, -1));
}

TEST_F (SampleEdit, AnalyzeBpmClosesPopupsOpensProgressThenAsksForTheTempo)
{
    auto& f = *frame().tspsPage;
    givePadSample (3 * 16 + 6, 1, 48000);
    select (3, 6);
    settle();
    // Drops commands queued earlier, so only the click's commands are counted.
    testsupport::takeQueuedCommands();
    // An older pop-up is shown first, so the test sees the click close it.
    harness->editor->showPopup (new PopupTimeWin ("older"));

    click (*f.analyzeButton);
    settle();
    // 38 went to the editor before the progress window: the window is what stays shown.
    EXPECT_NE (dynamic_cast<ProgressComponent*> (harness->editor->currentPopup()), nullptr);
    const auto commands = testsupport::takeQueuedCommands();
    // A no-op first, then the BPM task with pad index 3 * 16 + 6 = 54 as its argument.
    ASSERT_EQ (commands.size(), 2u);
    EXPECT_EQ (commands[0].code, SMPLTASK_NOP);
    EXPECT_EQ (commands[1].code, SMPLTASK_CMD_BPM);
    EXPECT_EQ ((int) commands[1].argument, 3 * 16 + 6);
    harness->editor->closeAllPopups();

    // A protected bank: the alert only.
    PrmPadSmpl().SetValue (PrmBankProtectA + 3, 1, -1);
    takeNotifications();
    click (*f.analyzeButton);
    settle();
    EXPECT_EQ (popupText(), "Protected!");
    EXPECT_TRUE (testsupport::takeQueuedCommands().empty());
}

TEST_F (SampleEdit, SetBpmByStartEndWritesTheTempoTheRegionExpresses)
{
    auto& f = *frame().tspsPage;
    auto& prm = PrmPadSmpl();
    givePadSample (0, 1, 192000);
    select (0, 0);
    struct Case
    {
        int start, end, tempo, expected;
    };
    const Case cases[] = {
        { 0, 96000, 12000, 12000 },      // 2 s hold 4 beats at 120 BPM
        { 48000, 144000, 12100, 12000 }, // the same span further on, from a tempo near it
        { 0, 72000, 12000, 0 },          // 1.5 s: whatever the nearest count of beats gives
    };
    for (const auto& c : cases)
    {
        prm.SetValue (PrmSampleStart, c.start, -1);
        prm.SetValue (PrmSampleEnd, c.end, -1);
        prm.SetValue (PrmSampleTempo, c.tempo, -1);
        // Confirms the accessor kept the end, so the span passed to NearestTempoForLength is the
        // one stored.
        ASSERT_EQ (prm.GetValue (PrmSampleEnd, -1), c.end);
        click (*f.lengthButton);
        // The button must leave the tempo NearestTempoForLength gives for end - start and the
        // prior tempo. Case 1: 96000 samples at 12000 stays 12000.
        EXPECT_EQ (prm.GetValue (PrmSampleTempo, -1),
                   (int) NearestTempoForLength ((uint64_t) (c.end - c.start), c.tempo));
        if (c.expected != 0)
        {
            EXPECT_EQ (prm.GetValue (PrmSampleTempo, -1), c.expected) << c.start << ".." << c.end;
        }
    }
    // The accessor refuses a protected bank; the button asks nothing of its own.
    prm.SetValue (PrmSampleTempo, 10000, -1);
    prm.SetValue (PrmBankProtectA, 1, -1);
    SmplPrm().protectionEnabled = 1;
    click (*f.lengthButton);
    settle();
    EXPECT_EQ (prm.GetValue (PrmSampleTempo, -1), 10000);
    EXPECT_EQ (popupText(), "Protected!");
}

TEST_F (SampleEdit, SampleJobButtonsConfirmOrRefuseInAProtectedBank)
{
    auto& f = frame();
    givePadSample (2 * 16 + 4, 1, 48000);
    select (2, 4);
    struct Case
    {
        juce::Button* button;
        int kind;
        const char* title;
    };
    // Only the truncate title is checked. Each dialog must name source bank 2, pad 4, no
    // destination (-1, -1) and one empty path.
    const Case cases[] = { { f.truncateButton.get(), ImportConfirmationDialog::truncateSample, "Truncate Sample?" },
                           { f.normalizeButton.get(), ImportConfirmationDialog::normalizeSample, nullptr },
                           { f.emphasisButton.get(), ImportConfirmationDialog::applyEmphasis, nullptr } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        click (*c.button);
        settle();
        auto* dialog = dynamic_cast<ImportConfirmationDialog*> (harness->editor->currentPopup());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->kind, c.kind);
        EXPECT_EQ (dialog->bank, 2);
        EXPECT_EQ (dialog->pad, 4);
        EXPECT_EQ (dialog->destBank, -1);
        EXPECT_EQ (dialog->destPad, -1);
        EXPECT_EQ (dialog->paths, juce::StringArray (juce::String()));
        if (c.title != nullptr)
        {
            EXPECT_EQ (dialog->titleLabel.getText(), c.title);
        }
        harness->editor->closeAllPopups();
    }
    EXPECT_TRUE (testsupport::takeQueuedCommands().empty()) << "nothing runs before the confirmation";

    // Protecting bank 2 turns each of the same buttons into the "Protected!" alert.
    PrmPadSmpl().SetValue (PrmBankProtectA + 2, 1, -1);
    for (const auto& c : cases)
    {
        click (*c.button);
        settle();
        EXPECT_EQ (popupText(), "Protected!") << c.kind;
        harness->editor->closeAllPopups();
    }
}

TEST_F (SampleEdit, EditChopToggleStartsFromTheModeAndWritesIt)
{
    auto& prm = PrmPadSmpl();
    prm.SetValue (PrmChopEdit, 1, -1);
    // A second frame built after the chop-edit mode is set to 1 must start with its toggle on.
    SampleEditComponent second;
    EXPECT_TRUE (second.editChopToggle->getToggleState());
    settle();
    EXPECT_EQ (prm.GetValue (PrmChopEdit, -1), 1) << "taking the state wrote nothing";
    click (*second.editChopToggle);
    // Each click flips the stored mode: 1 to 0, then back to 1.
    EXPECT_EQ (prm.GetValue (PrmChopEdit, -1), 0);
    click (*second.editChopToggle);
    EXPECT_EQ (prm.GetValue (PrmChopEdit, -1), 1);
}

namespace
{
// The frame in a window of its own on the display, for the keys held on the X server.
class SampleEditFrameWindow : public SampleEdit
{
};
} // namespace

TEST_F (SampleEditFrameWindow, SpaceBarPlaysWhileHeldAndStopsOnRelease)
{
    if (! testsupport::hasDisplay())
        GTEST_SKIP() << "no display";
    auto& f = frame();
    // Key 32 is space, the only key of the three the frame consumes.
    EXPECT_TRUE (f.keyPressed (juce::KeyPress (32), &f));
    EXPECT_FALSE (f.keyPressed (juce::KeyPress ('a'), &f));
    EXPECT_FALSE (f.keyPressed (juce::KeyPress (juce::KeyPress::returnKey), &f));
    // Every key state change goes on to the frame's parents too.
    EXPECT_FALSE (f.keyStateChanged (true, &f));

    // From here keys are pressed for real on the display, through the window the harness shows.
    ASSERT_TRUE (harness->showOnDesktop());
    flush();
    takeNotifications();
    // emplace presses a key and reset releases it, as the cases show.
    std::optional<testsupport::HeldKey> space, other;
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool playing;
        std::vector<int> posted;
    };
    // previewPlaying is set before each change, so it is what the frame sees. A press while not
    // playing posts play, and the release of space posts stop. A key while space is up and not
    // playing posts stop as well; the other key posts nothing while space is held.
    const Case cases[] = {
        { "space pressed", [&] { space.emplace (f, juce::KeyPress::spaceKey); }, false, { NOTIFY_PREVIEW_PLAY } },
        // held on while it plays: no second start
        { "another key pressed while space is held", [&] { other.emplace (f, 'a'); }, true, {} },
        { "the other key released while space is held", [&] { other.reset(); }, true, {} },
        { "space released", [&] { space.reset(); }, true, { NOTIFY_PREVIEW_STOP } },
        { "another key pressed while space is up", [&] { other.emplace (f, 'a'); }, false, { NOTIFY_PREVIEW_STOP } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        services.previewPlaying = c.playing;
        c.change();
        // A key meant to be held must still be held after the change, or the notifications checked
        // would mean nothing.
        ASSERT_TRUE (! space || space->held());
        ASSERT_TRUE (! other || other->held());
        flush();
        std::vector<int> posted;
        // Only preview play and stop are compared; other notifications are dropped.
        for (auto& n : takeNotifications())
            if (n.first == NOTIFY_PREVIEW_PLAY || n.first == NOTIFY_PREVIEW_STOP)
                posted.push_back (n.first);
        EXPECT_EQ (posted, c.posted);
    }
}

TEST_F (SampleEdit, ZoomPopupsShowTheZoomAndCloseTogether)
{
    auto& f = frame();
    auto& prm = PrmPadSmpl();
    prm.SetValue (PrmZoomHorz, 256, -1);
    NotifyListeners (NOTIFY_WAVE_SHOW, 0, 0.0f);
    NotifyListeners (NOTIFY_WAVE_SHOW, 0, 0.0f);
    settle();
    // Two wave-show notifications give two zoom pop-ups.
    ASSERT_EQ (f.zoomPopups.size(), 2);
    auto* view = f.zoomPopups.getLast();
    EXPECT_EQ (view->getParentComponent(), &f);
    // The last one is the frame's own child, 100 x 100 at the left, 130 above the bottom, with its
    // content at (0, 30, 100, 40).
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (0, f.getHeight() - 130, 100, 100));
    ASSERT_NE (dynamic_cast<PopupZoomTimeWin*> (view->content), nullptr);
    EXPECT_EQ (view->content->getBounds(), juce::Rectangle<int> (0, 30, 100, 40));
    // The waveform takes 7 first (it may fit the zoom to the sample); the pop-up shows the zoom then.
    const int zoom = prm.GetValue (PrmZoomHorz, -1);
    EXPECT_EQ (dynamic_cast<PopupZoomTimeWin*> (view->content)->shownText(), prm.GetValueText (PrmZoomHorz, zoom, -1));

    NotifyListeners (NOTIFY_CLOSE_POPUPS, 0, 0.0f);
    settle();
    // One close notification removes every zoom pop-up, and no ModalView child remains.
    EXPECT_EQ (f.zoomPopups.size(), 0);
    for (auto* child : f.getChildren())
        EXPECT_EQ (dynamic_cast<ModalView*> (child), nullptr);
}

TEST_F (SampleEdit, FilesSelectorChoosesTheListingAndOpensItsFolder)
{
    auto& page = *frame().filesPage;
    // Reads the stored choice under listings.lock.
    auto choice = []
    {
        auto& listings = GetExportListings();
        const juce::ScopedLock sl (listings.lock);
        return listings.ExportFolderChoice;
    };
    // At 241 x 340 the list takes 230 x 310, and the selector row sits at y 315, 20 high.
    page.setSize (241, 340);
    EXPECT_EQ (page.exportList->getBounds(), juce::Rectangle<int> (0, 0, 230, 310));
    EXPECT_EQ (page.exportList->place, 1);
    EXPECT_EQ (page.folderCombo.getBounds(), juce::Rectangle<int> (0, 315, 150, 20));
    EXPECT_EQ (page.openFolderButton.getBounds(), juce::Rectangle<int> (160, 315, 70, 20));
    ASSERT_EQ (page.folderCombo.getNumItems(), 4);
    EXPECT_EQ (page.folderCombo.getItemText (1), "EXPORT SAMPLES folder");
    EXPECT_EQ (page.folderCombo.getSelectedItemIndex(), 0);

    // A new entry stores index 2, posts one export-lists notification and moves the editor's own
    // selector.
    page.folderCombo.setSelectedItemIndex (2, juce::sendNotificationSync);
    settle();
    EXPECT_EQ (choice(), 2);
    EXPECT_EQ (valuesOf (NOTIFY_EXPORT_LISTS_CHANGED).size(), 1u);
    EXPECT_EQ (harness->editor->folderCombo.getSelectedItemIndex(), 2) << "the editor's selector follows";
    takeNotifications();

    page.folderCombo.setSelectedItemIndex (2, juce::sendNotificationSync);
    settle();
    EXPECT_TRUE (valuesOf (NOTIFY_EXPORT_LISTS_CHANGED).empty()) << "the same entry does nothing";

    // The editor's selector moves this one through 228.
    harness->editor->folderCombo.setSelectedItemIndex (3, juce::sendNotificationSync);
    settle();
    EXPECT_EQ (page.folderCombo.getSelectedItemIndex(), 3);

    // Records the folders the clicks ask the desktop to open.
    testsupport::DesktopOpenRecorder desktop;
    click (page.openFolderButton);
    // With choice 3 the path named "EXPORT PATTERN" is opened; after ReloadExportLists(1) it is
    // the "EXPORT SAMPLE" path.
    auto openedFolders = desktop.opened (1);
    ASSERT_EQ (openedFolders.size(), 1);
    EXPECT_TRUE (openedFolders[0].contains ("EXPORT PATTERN")) << openedFolders[0];
    ReloadExportLists (1);
    click (page.openFolderButton);
    openedFolders = desktop.opened (2);
    ASSERT_EQ (openedFolders.size(), 2);
    EXPECT_TRUE (openedFolders[1].contains ("EXPORT SAMPLE")) << openedFolders[1];
    {
        auto& listings = GetExportListings();
        const juce::ScopedLock sl (listings.lock);
        // -1 is no choice, so the click below must open nothing.
        listings.ExportFolderChoice = -1;
    }
    click (page.openFolderButton);
    EXPECT_EQ (desktop.openedSoFar().size(), 2) << "no folder for no choice";
}

// "Open Folder" on a desktop without an opener (xdg-open not installed): the editor shows a message
// that says so and names the folder, rather than nothing.
TEST_F (SampleEdit, OpenFolderWithoutAnOpenerSaysSo)
{
    auto& page = *frame().filesPage;
    // This listing's folder is ExportSamplesFolder, as the expected message shows.
    ReloadExportLists (1);
    settle();
    {
        // The opener is taken away only for this click.
        testsupport::NoDesktopOpener none;
        click (page.openFolderButton);
    }
    settle();
    EXPECT_EQ (popupText(),
               "The folder could not be opened: xdg-open was not found.\n"
                   + LocalPathFile (ExportSamplesFolder()).getFullPathName());
}

TEST_F (SampleEdit, NoPadUnderEditPostsNothing)
{
    auto& f = frame();
    // No pad under edit (the link reports none, or a project was just loaded).
    SmplPrm().currentBank = -1;
    // Writes the current bank and pad directly; the PrmBank notification then makes the pages show
    // "no pad".
    SmplPrm().currentPad = -1;
    NotifyListeners (NOTIFY_PARAM_CHANGED, PrmBank, 0.0f);
    settle();
    testsupport::takeQueuedCommands();
    takeNotifications();
    EXPECT_EQ (f.infoPage->caption.getText(), "BANK:- PAD:-");
    // None of these five buttons may open a pop-up, queue a command or post alert text while no
    // pad is under edit.
    for (juce::Button* b : { (juce::Button*) f.truncateButton.get(), (juce::Button*) f.normalizeButton.get(),
                             (juce::Button*) f.emphasisButton.get(), (juce::Button*) f.tspsPage->analyzeButton.get(),
                             (juce::Button*) f.tspsPage->lengthButton.get() })
    {
        click (*b);
        settle();
        EXPECT_EQ (harness->editor->currentPopup(), nullptr) << b->getName();
    }
    EXPECT_TRUE (testsupport::takeQueuedCommands().empty());
    EXPECT_TRUE (valuesOf (NOTIFY_ALERT_TEXT).empty());
}

TEST_F (SampleEdit, AFrameLeavesTheBusAsItFoundIt)
{
    const int before = ListenerCount();
    {
        SampleEditComponent another;
        // The waveform item, five pages, their widgets and the preview button listen.
        EXPECT_GT (ListenerCount(), before + 30);
        NotifyListeners (NOTIFY_PARAM_CHANGED, PrmSampleLoop, 0.0f);
        settle();
    }
    // Destroying the frame removes every listener it added.
    EXPECT_EQ (ListenerCount(), before);
    NotifyListeners (NOTIFY_PARAM_CHANGED, PrmSampleLoop, 0.0f);
    settle(); // nothing delivered to what is gone
}
