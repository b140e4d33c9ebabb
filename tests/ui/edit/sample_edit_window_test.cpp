// The sample editor in a real window under Xvfb, driven with the mouse through the window's peer:
// a real recording imported into pad A1, the pad selected with a click, the space bar held on the
// X server to preview it, each of the five pages shown by a click on its tab (checked by the
// component dump and pixel probes, pictures written for a look), and pad A1 dragged onto the FILES
// list, confirmed, and exported as a WAV file that soxi reads. Skipped without a display.
#include "link/files/file_facade.h"
#include "model/app/notification_bus.h"
#include "model/app/texts.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/param_accessor.h"
#include "sample/jobs/command_handler.h"
#include "sample/jobs/import_pipeline.h"
#include "program/program_objects.h"
#include "sample/jobs/job_routines.h"
#include "sample/jobs/sample_task.h"
#include "sample/jobs/sample_task_codes.h"
#include "support/message_pump.h"
#include "support/model_fixture.h"
#include "support/recording_listener.h"
#include "support/ui/ui_harness.h"
#include "support/ui/window_input.h"
#include "ui/look/look_and_feel.h"
#include "ui/popups/timed_popups.h"
#include "support/free_space.h"

#include <gtest/gtest.h>

using namespace mirra;

namespace
{
#define REQUIRE_DISPLAY()                                                                                              \
    if (! testsupport::hasDisplay())                                                                                   \
    GTEST_SKIP() << "no display"

void clickOn (juce::Component& c, juce::Component& window)
{
    const auto p = testsupport::centreInWindow (c);
    testsupport::mouseEventAt (window, p, {});
    testsupport::mouseEventAt (window, p, juce::ModifierKeys::leftButtonModifier);
    testsupport::mouseEventAt (window, p, {});
    testsupport::pumpMessages (30);
}

// Press on the source, move in small steps onto the target, release there.
void dragOnto (juce::Component& window, juce::Component& source, juce::Component& target)
{
    const auto left = juce::ModifierKeys::leftButtonModifier;
    const auto start = testsupport::centreInWindow (source);
    const auto end = testsupport::centreInWindow (target);
    testsupport::mouseEventAt (window, start, {});
    testsupport::mouseEventAt (window, start, left);
    testsupport::mouseEventAt (window, start + juce::Point<float> (3.0f, 0.0f), left);
    testsupport::mouseEventAt (window, start + juce::Point<float> (6.0f, 0.0f), left);
    for (int i = 1; i <= 12; ++i)
        testsupport::mouseEventAt (window, start + (end - start) * ((float) i / 12.0f), left);
    testsupport::pumpMessages (50);
    testsupport::mouseEventAt (window, end, {});
    testsupport::pumpMessages (50);
}

// Counts the space-bar presses that reach a component's key listeners: a press that a child took
// never reaches its parents'.
struct SpacePresses : juce::KeyListener
{
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        if (key.getKeyCode() == juce::KeyPress::spaceKey)
            ++count;
        return false;
    }
    int count = 0;
};

juce::String run (const juce::StringArray& args)
{
    juce::ChildProcess p;
    if (! p.start (args))
        return {};
    const auto out = p.readAllProcessOutput();
    return p.getExitCode() == 0 ? out.trim() : juce::String();
}

class SampleEditWindow : public testsupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        harness = std::make_unique<testsupport::EditorHarness>();
    }
    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = {};
        ExportListClearLast (0);
        harness.reset();
        ModelFixture::TearDown();
    }
    std::unique_ptr<testsupport::EditorHarness> harness;
};
} // namespace

TEST_F (SampleEditWindow, FivePagesThenPadA1DraggedOntoTheFilesListIsExportedAsWav)
{
    REQUIRE_DISPLAY();
    const juce::File recording ("/usr/share/sonic-pi/samples/bass_hit_c.flac");
    if (! recording.existsAsFile())
        GTEST_SKIP() << "sonic-pi-samples is not installed (scripts/setup.sh --tests installs it)";
    ASSERT_TRUE (SetupLocalFolders());
    CurrentProjectNumber = 0;
    testsupport::InstallPlentyOfFreeSpace();
    InstallPadSampleDataSeams();
    ASSERT_EQ (ImportFileToPad (recording.getFullPathName(), 0, [] { return false; }), 0);
    NotifyListeners (NOTIFY_PARAM_CHANGED, PrmSampleStatus, 0.0f);
    // The sample task's jobs run on this thread when the test drains the queue, with the routines
    // the program installs.
    InstallJobSeam (&Program().jobRoutines);

    auto& h = *harness;
    ASSERT_TRUE (h.showOnDesktop());
    auto& window = *h.editor;
    auto& frame = *h.editor->sampleEdit;
    auto* bankA = dynamic_cast<BankViewItem*> (h.editor->projectBank->padCollection.container.getItem (0));
    ASSERT_NE (bankA, nullptr);
    auto* a1 = dynamic_cast<PadViewItem*> (bankA->collection.container.getItem (0));
    ASSERT_NE (a1, nullptr);

    // Another pad first, then a click on A1 makes it the pad under edit.
    PrmPadSmpl().SetValue (PrmBank, 4, -1);
    testsupport::pumpMessages (30);
    clickOn (*a1, window);
    ASSERT_EQ (PrmPadSmpl().GetValue (PrmCurrentSample, -1), 0);
    const auto name = PrmPadSmpl().GetValueText (PrmSampleName, 0, -1);
    EXPECT_EQ (frame.infoPage->caption.getText(), "BANK: A PAD: 1 - " + name);
    EXPECT_TRUE (frame.infoPage->nameButton->isEnabled());
    EXPECT_TRUE (frame.waveEdit->isShowing());

    // A click on the frame's top edge gives it the focus; the space bar held there plays the pad,
    // its release stops it, and the frame takes the key press (the window above it never sees it).
    const juce::Point<float> frameTop (300.0f, 4.0f); // above the waveform, in the frame itself
    testsupport::mouseEventAt (window, frameTop, {});
    testsupport::mouseEventAt (window, frameTop, juce::ModifierKeys::leftButtonModifier);
    testsupport::mouseEventAt (window, frameTop, {});
    ASSERT_TRUE (frame.hasKeyboardFocus (true));
    h.listener.received.clear();
    const auto previewPosts = [&h]
    {
        std::vector<int> out;
        for (int id : h.listener.ids())
            if (id == NOTIFY_PREVIEW_PLAY || id == NOTIFY_PREVIEW_STOP)
                out.push_back (id);
        return out;
    };
    SpacePresses atFrame, atWindow;
    frame.addKeyListener (&atFrame);
    window.addKeyListener (&atWindow);
    {
        testsupport::HeldKey space (frame, juce::KeyPress::spaceKey);
        EXPECT_TRUE (space.held());
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! previewPosts().empty(); }));
        EXPECT_TRUE (space.release());
    }
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return previewPosts().size() >= 2; }));
    frame.removeKeyListener (&atFrame);
    window.removeKeyListener (&atWindow);
    EXPECT_EQ (atFrame.count, 1);
    EXPECT_EQ (atWindow.count, 0);
    EXPECT_EQ (previewPosts(), (std::vector<int> { NOTIFY_PREVIEW_PLAY, NOTIFY_PREVIEW_STOP }));

    const auto shots = juce::File (MIRRA_TEST_BINARY_DIR).getChildFile ("sample_edit_shots");
    shots.createDirectory();
    struct Page
    {
        const char* tab;
        juce::Component* page;
        juce::StringArray visibleTexts;
    };
    const Page pages[] = {
        { "Info", frame.infoPage.get(), { "BANK: A PAD: 1 - " + name } },
        { "Prms", frame.prmsPage.get(), { "BANK: A PAD: 1 - " + name } },
        { "TS/PS", frame.tspsPage.get(), { "Analyze BPM", "Set BPM by St/End" } },
        { "AHR", frame.ahrPage.get(), {} },
        { "FILES", frame.filesPage.get(), { "Open Folder", "Last WAV Export" } },
    };
    auto& bar = frame.tabs->getTabbedButtonBar();
    for (int i = 0; i < 5; ++i)
    {
        const auto& p = pages[i];
        SCOPED_TRACE (p.tab);
        auto* tab = bar.getTabButton (i);
        ASSERT_NE (tab, nullptr);
        EXPECT_EQ (tab->getButtonText(), p.tab);
        clickOn (*tab, window);
        ASSERT_EQ (frame.tabs->getCurrentTabIndex(), i);
        EXPECT_TRUE (p.page->isShowing());
        EXPECT_EQ (PrmPadSmpl().GetValue (PrmValue143, -1), i == 3 ? 1 : 0);

        const auto dump = testsupport::dumpComponentTree (*p.page);
        for (const auto& text : p.visibleTexts)
            EXPECT_TRUE (dump.contains ("visible \"" + text + "\"")) << text << "\n" << dump;
        // The pad holds a sample: nothing of the page is disabled (roll waits for the link).
        for (auto* child : p.page->getChildren())
        {
            if (! child->isVisible())
                continue;
            const auto* combo = dynamic_cast<SampleParameterComponentsCombo*> (child);
            if (combo == nullptr || combo->parameterId != PrmSampleRoll)
            {
                EXPECT_TRUE (child->isEnabled()) << child->getName() << " " << typeid (*child).name();
            }
        }

        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        juce::PNGImageFormat png;
        auto file = shots.getChildFile (juce::String ("page_") + juce::String (i) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        png.writeImageToStream (image, out);
        // FILES fills its page black; the parameter pages draw their caption's text in the top row.
        const auto area = window.getLocalArea (p.page, p.page->getLocalBounds());
        if (i == 4)
        {
            EXPECT_GT (testsupport::countPixels (image, area, juce::Colour (0xff000000), 3),
                       area.getWidth() * area.getHeight() / 10);
        }
        else
        {
            const auto captionRow = area.withHeight (24);
            const auto text = testsupport::boundsOfPixels (image, captionRow,
                                                           [] (juce::Colour c) { return c.getBrightness() > 0.45f; });
            EXPECT_GT (text.getWidth(), 60) << "the caption's letters";
        }
    }

    // FILES shows; pad A1 dragged onto its list asks for the export.
    auto& list = *frame.filesPage->exportList;
    ASSERT_TRUE (list.isShowing());
    dragOnto (window, *a1, list);
    ImportConfirmationDialog* dialog = nullptr;
    ASSERT_TRUE (testsupport::pumpUntil (
        [&]
        {
            dialog = dynamic_cast<ImportConfirmationDialog*> (h.editor->currentPopup());
            return dialog != nullptr;
        },
        3000))
        << testsupport::dumpComponentTree (window);
    EXPECT_EQ (dialog->kind, ImportConfirmationDialog::exportSamples);
    EXPECT_EQ (dialog->titleLabel.getText(), "Exporting Sample, confirm operation?");
    EXPECT_EQ (dialog->locationLabel.getText(), "BANK:A PAD:1 ");
    const juce::String wavPath (ExportSampleFilePath (0));
    EXPECT_EQ (dialog->detailLabel.getText(), wavPath);

    testsupport::RecordingListener results;
    AddListener (&results);
    clickOn (dialog->okButton, window);
    SmplTaskDrain();
    const bool resulted =
        testsupport::pumpUntil ([&] { return results.lastResult() != testsupport::RecordingListener::noResult; }, 5000);
    RemoveListener (&results);
    ASSERT_TRUE (resulted);
    EXPECT_EQ (ResultText (results.lastResult()), "Success!");

    const juce::File wav (wavPath);
    ASSERT_TRUE (wav.existsAsFile()) << wavPath;
    EXPECT_EQ (run ({ "soxi", "-t", wav.getFullPathName() }), "wav");
    EXPECT_EQ (run ({ "soxi", "-r", wav.getFullPathName() }), "48000");
    EXPECT_EQ (run ({ "soxi", "-c", wav.getFullPathName() }),
               juce::String (PrmPadSmpl().GetValue (PrmSampleChannel, 0)));
    const int frames = PrmPadSmpl().GetValue (PrmSampleEnd, 0) - PrmPadSmpl().GetValue (PrmSampleStart, 0);
    EXPECT_EQ (run ({ "soxi", "-s", wav.getFullPathName() }).getIntValue(), frames);

    // The list shows the written file.
    testsupport::pumpMessages (50);
    ASSERT_GE (list.model.getNumRows(), 1);
    EXPECT_EQ (ExportListGetName (0), wavPath);
}
