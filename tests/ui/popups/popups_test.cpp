// The pop-up stack, the timed pop-ups and the progress window.
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/app/server_app.h"
#include "support/message_pump.h"
#include "support/ui/test_dialog.h"
#include "support/ui/ui_harness.h"
#include "ui/look/look_and_feel.h"
#include "ui/popups/modal_view.h"
#include "ui/popups/progress_window.h"
#include "ui/popups/timed_popups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using namespace mirra;
using testsupport::EditorHarness;

namespace
{
// A pop-up content that reports its deletion.
struct Tracked : testsupport::TestDialog
{
    explicit Tracked (bool& deletedFlag) : testsupport::TestDialog ("tracked"), deleted (deletedFlag) {}
    ~Tracked() override { deleted = true; }
    bool& deleted;
};
} // namespace

TEST (TimedPopups, ResultCodesReadTheirTexts)
{
    struct Case
    {
        int code;
        const char* text;
    };
    // One table for every result text: a negative code without a text of its own reads as the
    // generic error, never as success.
    const Case cases[] = {
        { -90, "Some IMPORT errors" },
        { -128, "Media Full Error." },
        { -62, "Sampling Error." },
        { -1, "Error." },
        { 0, "Success!" },
        { 17, "Success!" },
        { -2, "Error." },
        { -65, "Error." },
        { -89, "Error." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PopupTimeWin (c.code).shownText(), juce::String::fromUTF8 (c.text)) << c.code;
    EXPECT_EQ (PopupTimeWin (juce::String()).shownText(), "Error.");
    EXPECT_EQ (PopupTimeWin ("Protected!").shownText(), "Protected!");

    ServerAppObject().language = 2;
    EXPECT_EQ (PopupTimeWin (0).shownText(), "Completato!");
    ServerAppObject().language = 0;
}

TEST (TimedPopups, SizesTimersAndPaint)
{
    ScopedProgram program;
    CustomLookAndFeel look;
    look.applyScheme (4); // Orange: 10001 and 10002 differ
    PopupTimeWin result (0);
    PopupTimeWin firmware ("Update", PopupTimeWin::kLongMs);
    PopupZoomTimeWin zoom ("x4");
    EXPECT_EQ (result.getBounds(), juce::Rectangle<int> (0, 0, 450, 150));
    EXPECT_EQ (zoom.getBounds(), juce::Rectangle<int> (0, 0, 100, 40));
    EXPECT_EQ (result.getTimerInterval(), 500);
    EXPECT_EQ (firmware.getTimerInterval(), 1500);
    EXPECT_EQ (zoom.getTimerInterval(), 500);

    result.setLookAndFeel (&look);
    const auto image = result.createComponentSnapshot (result.getLocalBounds(), true, 1.0f);
    result.setLookAndFeel (nullptr);
    EXPECT_TRUE (testsupport::near (image.getPixelAt (5, 20), juce::Colour (0xfffb9025)));     // above 2h/3: 10001
    EXPECT_TRUE (testsupport::near (image.getPixelAt (5, 147), juce::Colour (0xffc15200), 6)); // bottom: 10002
    EXPECT_TRUE (testsupport::near (image.getPixelAt (0, 75), juce::Colour (0xfffbffe9)));     // frame: 10006
    EXPECT_GT (testsupport::countPixels (image, { 150, 55, 150, 40 }, juce::Colour (0xfffbffe9), 40), 10);

    testsupport::RecordingListener listener;
    AddListener (&listener);
    result.timerCallback();
    zoom.timerCallback();
    testsupport::pumpMessages (10);
    RemoveListener (&listener);
    ASSERT_EQ (listener.received.size(), 2u);
    EXPECT_EQ (listener.received[0].id, NOTIFY_POPUP_EXPIRED);
    EXPECT_EQ (listener.received[0].intValue, PopupIdentity (&result));
    EXPECT_EQ (listener.received[1].id, NOTIFY_CLOSE_POPUPS);
}

TEST (PopupStack, ShowingOneDeletesThePreviousAndCentresTheNew)
{
    EditorHarness h;
    auto& e = *h.editor;
    bool aDeleted = false, bDeleted = false;
    e.showPopup (new Tracked (aDeleted));
    e.showPopup (new Tracked (bDeleted));
    EXPECT_TRUE (aDeleted);
    EXPECT_FALSE (bDeleted);
    ASSERT_EQ (e.popupCount(), 1);
    EXPECT_EQ (e.popups[0]->getBounds(), e.getLocalBounds());
    EXPECT_EQ (e.currentPopup()->getBounds(), juce::Rectangle<int> (125, 325, 450, 150));
    EXPECT_EQ (e.getChildren().getLast(), e.popups[0]) << "top-most child";

    // Dimmed backdrop: the editor's colour at half strength outside the dialog (left of the sample
    // editor, where the editor's own background shows).
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    const auto under = e.findColour (colourEditorTop);
    EXPECT_TRUE (testsupport::near (image.getPixelAt (2, 20), under.interpolatedWith (juce::Colours::black, 0.5f), 3));

    e.showPopup (nullptr);
    EXPECT_TRUE (bDeleted);
    EXPECT_EQ (e.popupCount(), 0);
}

TEST (PopupStack, PlacementNarrowsWideContentAndKeepsAPlacedOne)
{
    ModalView wide (new testsupport::TestDialog ("wide"));
    wide.content->setSize (900, 100);
    wide.setSize (700, 800);
    EXPECT_EQ (wide.content->getBounds(), juce::Rectangle<int> (0, 350, 700, 100));

    ModalView tall (new testsupport::TestDialog ("tall"));
    tall.content->setSize (300, 1000);
    tall.setSize (700, 800);
    EXPECT_EQ (tall.content->getBounds(), juce::Rectangle<int> (200, 0, 300, 1000));

    ModalView placed (new testsupport::TestDialog ("placed"));
    placed.content->setBounds (10, 20, 100, 50);
    placed.setSize (700, 800);
    EXPECT_EQ (placed.content->getBounds(), juce::Rectangle<int> (10, 20, 100, 50));

    ModalView empty (nullptr);
    empty.setSize (10, 10);
    EXPECT_FALSE (empty.keyPressed (juce::KeyPress ('a')));
    auto* dialog = dynamic_cast<testsupport::TestDialog*> (placed.content);
    EXPECT_TRUE (placed.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (dialog->keysReceived, 1);
}

TEST (PopupStack, LaunchersPostAndShowOnDelivery)
{
    EditorHarness h;
    LaunchImportConfirmation (2, "x.wav", 35, -1);
    EXPECT_EQ (h.editor->popupCount(), 0) << "never shown inside the caller";
    h.pump (10);
    auto* dialog = dynamic_cast<ImportConfirmationDialog*> (h.editor->currentPopup());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->kind, 2);
    EXPECT_EQ (dialog->paths, juce::StringArray ("x.wav"));
    EXPECT_EQ (dialog->bank, 2);
    EXPECT_EQ (dialog->pad, 3);
    EXPECT_EQ (dialog->destBank, -1);
    EXPECT_EQ (dialog->destPad, -1);

    LaunchImportConfirmation (1, {}, 3, 17);
    h.pump (10);
    dialog = dynamic_cast<ImportConfirmationDialog*> (h.editor->currentPopup());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->kind, 1);
    EXPECT_EQ (dialog->bank, 1);
    EXPECT_EQ (dialog->pad, 1);

    LaunchAppSettings();
    h.pump (10);
    EXPECT_NE (dynamic_cast<AppSettingsPanel*> (h.editor->currentPopup()), nullptr);
}

TEST (PopupStack, WithoutAnEditorNothingIsBuiltOrPosted)
{
    EditorHarness h;
    SetMainEditor (nullptr);
    h.listener.received.clear();
    const int before = juce::Desktop::getInstance().getNumComponents();
    LaunchImportConfirmation (3, {}, 0, 1);
    LaunchAppSettings();
    progressOpen (1);
    progressFinish();
    h.pump (20);
    EXPECT_EQ (h.editor->popupCount(), 0);
    EXPECT_EQ (h.listener.ids(), std::vector<int>());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), before);
    SetMainEditor (h.editor);
}

TEST (PopupStack, ProgressWindowIsBuiltOnlyOnTheMessageThread)
{
    EditorHarness h;
    std::thread job ([] { progressOpen (1); });
    job.join();
    h.pump (20);
    EXPECT_EQ (h.editor->popupCount(), 0);
    EXPECT_EQ (GetProgressState().total.load(), 100) << "the record is still opened";
}

TEST (PopupStack, APopupPostedToAnEditorThatCloses)
{
    // The program outlives the harness: the undelivered message finds the editor's deleter.
    ScopedProgram program;
    bool deleted = false;
    {
        EditorHarness h;
        PostToListener (h.editor, NOTIFY_SHOW_POPUP, (int64_t) (juce::pointer_sized_int) new Tracked (deleted));
        h.owner.reset();
    }
    testsupport::pumpMessages (20);
    EXPECT_TRUE (deleted) << "the undelivered message frees the pop-up it carried";
}

TEST (PopupStack, AQueuedCloseClosesOnlyThePopupThatAskedForIt)
{
    EditorHarness h;
    auto& e = *h.editor;

    // A confirmation is posted, then the result pop-up's timer fires before either is delivered:
    // the confirmation replaces the result pop-up, and the late close must leave it alone.
    h.post (NOTIFY_RESULT, 0);
    h.pump (10);
    auto* timed = dynamic_cast<PopupTimeWin*> (e.currentPopup());
    ASSERT_NE (timed, nullptr);
    e.showImportConfirmation2 ({}, 0, 0, -1, -1);
    timed->timerCallback();
    h.pump (20);
    EXPECT_NE (dynamic_cast<ImportConfirmationDialog*> (e.currentPopup()), nullptr);

    // progressFinish closes the progress window it opened, not a dialog shown over it.
    progressOpen (1);
    h.pump (10);
    EXPECT_NE (dynamic_cast<ProgressComponent*> (e.currentPopup()), nullptr);
    progressFinish();
    h.pump (10);
    EXPECT_EQ (e.popupCount(), 0);

    progressOpen (1);
    h.pump (10);
    e.showPopup (new testsupport::TestDialog ("question"));
    progressFinish();
    h.pump (10);
    ASSERT_NE (e.currentPopup(), nullptr);
    EXPECT_EQ (e.currentPopup()->getName(), "question");
}

TEST (PopupStack, ProgressFinishFromAJobThreadRacingTheEditorsEnd)
{
    // A job ending on its own thread while the window closes: the close is posted under the lock
    // that clears the editor pointer, so it reaches a live editor or nobody. The job holds that lock
    // for its first finishes, so the editor's end waits for them; its next finishes race the end;
    // its last come after it. Each phase posts a few closes only: a job finishing without a bound
    // posts thousands while the message thread is descheduled on a busy machine, and the message
    // queue, which takes them one by one from its front, then needs minutes to drop them.
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE (round);
        EditorHarness h;
        progressOpen (1);
        h.pump (5);
        ASSERT_NE (dynamic_cast<ProgressComponent*> (h.editor->currentPopup()), nullptr);
        // A finish from a job's thread closes the progress window of the live editor.
        std::thread ([] { progressFinish(); }).join();
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return h.editor->currentPopup() == nullptr; }));

        std::promise<void> lockHeld, editorEnded;
        auto ended = editorEnded.get_future();
        std::atomic<int> posted { 0 };
        std::thread job (
            [&]
            {
                constexpr int finishesPerPhase = 10;
                {
                    const std::lock_guard<std::recursive_mutex> guard (MainEditorLock());
                    lockHeld.set_value();
                    for (int i = 0; i < finishesPerPhase; ++i)
                    {
                        posted += GetMainEditor() != nullptr ? 1 : 0;
                        progressFinish();
                    }
                }
                for (int i = 0; i < finishesPerPhase; ++i)
                    progressFinish();
                ended.wait();
                for (int i = 0; i < finishesPerPhase; ++i)
                    progressFinish();
            });
        lockHeld.get_future().wait();
        h.owner.reset(); // its end waits at the lock while the job holds it
        editorEnded.set_value();
        job.join();
        EXPECT_EQ (posted.load(), 10) << "the editor stays registered while the job holds the lock";
        // After the end a close reaches nobody: none is posted, and those posted to the editor
        // before its end are dropped undelivered.
        EXPECT_EQ (GetMainEditor(), nullptr);
        EXPECT_FALSE (PostToMainEditor (NOTIFY_CLOSE_POPUP, NewestProgressWindow().load()));
        testsupport::pumpMessages (10);
    }
}

TEST (ProgressWindow, LayoutBarCaptionAndAbort)
{
    EditorHarness h;
    progressOpen (1);
    h.pump (10);
    auto* window = dynamic_cast<ProgressComponent*> (h.editor->currentPopup());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (125, 325, 450, 150));
    EXPECT_EQ (window->getTimerInterval(), 10);
    EXPECT_EQ (window->bars.getBounds(), juce::Rectangle<int> (45, 95, 360, 40));
    EXPECT_EQ (window->caption.getBounds(), juce::Rectangle<int> (45, 115, 360, 20));
    EXPECT_EQ (window->bars.abortButton.getBounds(), juce::Rectangle<int> (270, 0, 90, 20));
    EXPECT_TRUE (window->bars.abortButton.isVisible());
    EXPECT_EQ (window->bars.abortButton.getButtonText(), "Cancel");

    GetProgressState().total = 100;
    GetProgressState().current = 50;
    progressSetCaption ("Copying");
    window->timerCallback();
    EXPECT_EQ (window->bars.percent, 50);
    EXPECT_EQ (window->caption.getText(), "Copying");

    // The bar: outline (0, 0, 252, 19), fill 126 wide from x = 1.
    const auto image = window->bars.createComponentSnapshot (window->bars.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (testsupport::near (image.getPixelAt (30, 3), juce::Colour (0xff555555)));
    EXPECT_FALSE (testsupport::near (image.getPixelAt (180, 3), juce::Colour (0xff555555), 20));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (251, 10), juce::Colours::white, 30));

    for (auto [current, percent] : { std::pair (100, 99), std::pair (0, 0) })
    {
        GetProgressState().current = current;
        window->timerCallback();
        EXPECT_EQ (window->bars.percent, percent);
    }
    GetProgressState().total = 0;
    window->timerCallback();
    EXPECT_EQ (window->bars.percent, 100);

    testsupport::takeQueuedCommands();
    window->bars.abortButton.triggerClick();
    h.pump (10);
    window->bars.abortButton.triggerClick();
    h.pump (10);
    EXPECT_TRUE (progressIsAborted());
    const auto posted = testsupport::takeQueuedCommands();
    ASSERT_EQ (posted.size(), 2u);
    EXPECT_EQ (posted[0].kind, 130);
    EXPECT_EQ (posted[0].code, 1028);
    window->timerCallback();
    EXPECT_EQ (window->caption.getText(), "Aborting...please wait!");
    progressFinish();
    h.pump (10);
}

TEST (ProgressWindow, WithoutBarsShowsNeitherBarNorAbortButton)
{
    EditorHarness h;
    progressOpen (0);
    h.pump (10);
    auto* window = dynamic_cast<ProgressComponent*> (h.editor->currentPopup());
    ASSERT_NE (window, nullptr);
    EXPECT_FALSE (window->bars.abortButton.isVisible());
    const auto image = window->bars.createComponentSnapshot (window->bars.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (testsupport::countPixels (image, image.getBounds(), juce::Colours::white, 10), 0);
    progressFinish();
    h.pump (10);
}
