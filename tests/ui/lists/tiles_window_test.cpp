// Pad and pattern tiles in real windows under Xvfb: in-app drags started with the mouse through
// the window peer, and files dropped on a pad where the framework's X11 drag-and-drop code
// delivers a drop from another program (the peer's handleDragMove and handleDragDrop). Skipped
// without a display.
#include "link/files/file_facade.h"
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/app/texts.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/model_seams.h"
#include "model/record/param_accessor.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/sample_task.h"
#include "support/device_sample_reader.h"
#include "support/message_pump.h"
#include "support/model_fixture.h"
#include "support/recording_listener.h"
#include "support/ui/ui_harness.h"
#include "ui/lists/pad_view_items.h"
#include "ui/popups/progress_window.h"
#include "ui/popups/timed_popups.h"
#include "support/free_space.h"

#include "support/unique_temp_folder.h"

#include <gtest/gtest.h>

using namespace mirra;

namespace
{
#define REQUIRE_DISPLAY()                                                                                              \
    if (! testsupport::hasDisplay())                                                                                   \
    GTEST_SKIP() << "no display"

void mouse (juce::Component& window, juce::Point<float> p, juce::ModifierKeys mods)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, 1.0f, 0.0f,
                            juce::Time::currentTimeMillis());
    testsupport::pumpMessages (5);
}

// Where a component's centre lies in its window.
juce::Point<float> centreInWindow (juce::Component& c, juce::Component& window)
{
    return window.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
}

// A stand-in for the export list: a drag container holding one bank and a target that keeps the
// descriptions dropped on it.
struct DropTarget : juce::Component, juce::DragAndDropTarget
{
    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDropped (const SourceDetails& details) override { received.add (details.description.toString()); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    juce::StringArray received;
};

struct DragHost : juce::Component, juce::DragAndDropContainer
{
    explicit DragHost (bool patterns)
    {
        if (patterns)
            bank = std::make_unique<BankPtnViewItem> (9);
        else
            bank = std::make_unique<BankViewItem> (2);
        bank->setTopLeftPosition (0, 0);
        addAndMakeVisible (*bank);
        target.setBounds (0, 160, 140, 60);
        addAndMakeVisible (target);
        setSize (140, 220);
    }
    std::unique_ptr<BankViewItem> bank;
    DropTarget target;
};

// The pop-ups the editor shows, noted as each one is shown. A wait that looks at the shown pop-up
// can miss a short one: one turn of the message loop delivers every queued message, those posted
// during the turn included, so on a busy machine a half-second pop-up and the close its timer posts
// can both fall between two looks.
struct PopupLog : juce::ComponentListener
{
    explicit PopupLog (NewProjectAudioProcessorEditor& e) : editor (e) { editor.addComponentListener (this); }
    ~PopupLog() override { editor.removeComponentListener (this); }

    void componentChildrenChanged (juce::Component&) override
    {
        auto* popup = editor.currentPopup();
        if (dynamic_cast<ProgressComponent*> (popup) != nullptr)
            progressShown = true;
        if (auto* timed = dynamic_cast<PopupTimeWin*> (popup))
            timedTexts.add (timed->shownText());
    }

    NewProjectAudioProcessorEditor& editor;
    bool progressShown = false;
    juce::StringArray timedTexts;
};

bool patternUsed (int index)
{
    return index == 146;
}

class TileWindows : public testsupport::ModelFixture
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
        harness.reset();
        ModelFixture::TearDown();
    }

    // The editor on the desktop over the local project 1 with room to write, and its pad A1: the
    // tile, the window's peer and the tile's centre in the editor.
    void showWithPadA1()
    {
        ASSERT_TRUE (SetupLocalFolders());
        CurrentProjectNumber = 0;
        testsupport::InstallPlentyOfFreeSpace();
        InstallPadSampleDataSeams();
        auto& h = *harness;
        ASSERT_TRUE (h.showOnDesktop());
        auto* bankA = dynamic_cast<BankViewItem*> (h.editor->projectBank->padCollection.container.getItem (0));
        ASSERT_NE (bankA, nullptr);
        a1 = dynamic_cast<PadViewItem*> (bankA->collection.container.getItem (0));
        ASSERT_NE (a1, nullptr);
        ASSERT_TRUE (a1->isShowing());
        peer = h.editor->getPeer();
        at = h.editor->getLocalPoint (a1, a1->getLocalBounds().getCentre());
    }

    // After a drop that the pad took: the progress window shows, the import thread posts and the
    // job runs. The result code shown (noResult when there was none).
    static int importResult (PopupLog& shown, testsupport::RecordingListener& results)
    {
        if (! testsupport::pumpUntil ([&] { return shown.progressShown; }))
        {
            ADD_FAILURE() << "the progress window never showed";
            return testsupport::RecordingListener::noResult;
        }
        EXPECT_TRUE (testsupport::pumpUntil ([] { return ! GetImportThread().isThreadRunning(); }, 5000));
        SmplTaskDrain();
        testsupport::pumpUntil ([&] { return results.lastResult() != testsupport::RecordingListener::noResult; }, 5000);
        return results.lastResult();
    }

    PadViewItem* a1 = nullptr;
    juce::ComponentPeer* peer = nullptr;
    juce::Point<int> at;

    // Press on the tile, move 6 px, then onto the target, release there.
    static void dragOnto (DragHost& host, juce::Component& tile)
    {
        const auto left = juce::ModifierKeys::leftButtonModifier;
        const auto start = centreInWindow (tile, host);
        mouse (host, start, {});
        mouse (host, start, left);
        mouse (host, start + juce::Point<float> (3.0f, 0.0f), left);
        mouse (host, start + juce::Point<float> (6.0f, 0.0f), left);
        const auto end = centreInWindow (host.target, host);
        for (int i = 1; i <= 6; ++i)
            mouse (host, start + (end - start) * ((float) i / 6.0f), left);
        testsupport::pumpMessages (50);
        mouse (host, end, {});
        testsupport::pumpMessages (50);
    }

    std::unique_ptr<testsupport::EditorHarness> harness;
};
} // namespace

TEST_F (TileWindows, APadDragCarriesItsIndexToTheTarget)
{
    REQUIRE_DISPLAY();
    givePadSample (38, 1, 48000);
    DragHost host (false);
    host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    host.setVisible (true);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return host.isShowing() && host.getPeer() != nullptr; }, 5000));

    auto* c6 = host.bank->collection.container.getItem (5);
    auto* c7 = host.bank->collection.container.getItem (6);
    dragOnto (host, *c6);
    EXPECT_FALSE (SharedTiles().PadDragActive) << "an empty pad does not drag";
    EXPECT_TRUE (host.target.received.isEmpty());

    dragOnto (host, *c7);
    EXPECT_EQ (host.target.received, juce::StringArray ("PAD_38"));
    EXPECT_TRUE (SharedTiles().PadDragActive);
    EXPECT_EQ (SharedTiles().DraggedPadBank, 2);
    EXPECT_EQ (SharedTiles().DraggedPad, 6);
    EXPECT_EQ (valuesOf (NOTIFY_PAD_DRAG).size(), 1u);
    EXPECT_EQ (PrmPadSmpl().GetValue (PrmBank, -1) * 16 + PrmPadSmpl().GetValue (PrmPad, -1), 38)
        << "the press selected C7";

    // While the first drag is still marked active no second one starts.
    dragOnto (host, *c7);
    EXPECT_EQ (host.target.received.size(), 1);
    host.removeFromDesktop();
}

TEST_F (TileWindows, APatternDragCarriesItsIndexAndTheReleaseEndsIt)
{
    REQUIRE_DISPLAY();
    // The pattern list of this test (static: the tiles may paint until the harness goes).
    struct UsedPatterns : OfflinePatternNames
    {
        bool isPatternIndexUsed (int index) override { return patternUsed (index); }
    };
    static UsedPatterns patterns;
    InstallModelSeam (&patterns);
    DragHost host (true);
    host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    host.setVisible (true);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return host.isShowing() && host.getPeer() != nullptr; }, 5000));
    auto* j3 = host.bank->collection.container.getItem (2);
    auto* j4 = host.bank->collection.container.getItem (3);
    dragOnto (host, *j4);
    EXPECT_TRUE (host.target.received.isEmpty()) << "no such pattern";
    dragOnto (host, *j3);
    EXPECT_EQ (host.target.received, juce::StringArray ("PATTERN_146"));
    EXPECT_EQ (valuesOf (NOTIFY_PATTERN_DRAG).size(), 1u);
    EXPECT_EQ (SharedTiles().DraggedPatternBank, 9);
    EXPECT_EQ (SharedTiles().DraggedPattern, 2);
    EXPECT_FALSE (SharedTiles().PatternDragActive) << "the release on the tile that started it ends the drag";
    host.removeFromDesktop();
}

namespace
{
bool makeWithSox (const juce::File& source, const juce::File& made, const juce::String& options)
{
    juce::ChildProcess sox;
    juce::StringArray args { "sox", source.getFullPathName() };
    args.addTokens (options, " ", "");
    args.add (made.getFullPathName());
    args.removeEmptyStrings();
    return sox.start (args) && sox.waitForProcessToFinish (30000) && sox.getExitCode() == 0 && made.existsAsFile();
}
} // namespace

TEST_F (TileWindows, RealFilesDroppedOnPadA1BecomeItsSample)
{
    REQUIRE_DISPLAY();
    const juce::File recording ("/usr/share/sonic-pi/samples/bass_hit_c.flac");
    if (! recording.existsAsFile())
        GTEST_SKIP() << "sonic-pi-samples is not installed (scripts/setup.sh --tests installs it)";
    ASSERT_NO_FATAL_FAILURE (showWithPadA1());
    auto& h = *harness;

    auto folder = testsupport::makeUniqueTempFolder ("a1_drops");
    ASSERT_TRUE (folder.isDirectory());
    // The recording itself and WAV, AIFF, FLAC and MP3 forms made from it.
    struct Case
    {
        const char* name;
        const char* soxOptions;
    };
    const Case cases[] = {
        { "", "" },
        { "hit.wav", "-r 44100 -b 16" },
        { "hit.aiff", "-r 22050 -b 16" },
        { "hit.flac", "-b 24 -c 1" },
        { "hit.mp3", "-c 2 -r 44100" },
    };
    for (const auto& c : cases)
    {
        juce::File file = recording;
        if (*c.name != 0)
        {
            file = folder.getChildFile (c.name);
            ASSERT_TRUE (makeWithSox (recording, file, c.soxOptions)) << c.name;
        }
        SCOPED_TRACE (file.getFileName());
        testsupport::RecordingListener results;
        AddListener (&results);
        PopupLog shown (*h.editor);
        PrmPadSmpl().SetValue (PrmBank, 3, -1); // another pad is current, so A1 shows its fill
        juce::ComponentPeer::DragInfo info;
        info.files = juce::StringArray (file.getFullPathName());
        info.position = at;
        ASSERT_TRUE (peer->handleDragMove (info)) << "the pad takes the file";
        EXPECT_TRUE (a1->dragHover);
        ASSERT_TRUE (peer->handleDragDrop (info));
        const int result = importResult (shown, results);
        RemoveListener (&results);
        ASSERT_NE (result, testsupport::RecordingListener::noResult);
        EXPECT_EQ (ResultText (result), "Success!");
        EXPECT_EQ (PrmPadSmpl().GetValue (PrmPadStatus, 0), 1);
        h.editor->closeAllPopups();
        const auto image = h.editor->createComponentSnapshot (h.editor->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getPixelAt (at.x, at.y - 8).getARGB(), 0xFFFFFFFFu) << "the tile turns white";

        const auto smp = LocalPathFile (juce::String (PadSampleFilePath (0, 0, 0)));
        const auto sample = testsupport::readReferenceDeviceSample (smp);
        ASSERT_TRUE (sample.valid);
        EXPECT_GT (sample.dataBytes, 1000u);
        ASSERT_GE (sample.channels, 1u);
        EXPECT_EQ ((int64_t) PrmPadSmpl().GetValue (PrmSampleAbsEnd, 0),
                   (int64_t) (sample.dataBytes / (2 * sample.channels)))
            << "the record holds the length in frames";
    }

    // A .txt among the files: the pad is the drop's target but does not highlight, imports nothing
    // and says why.
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("x");
    juce::ComponentPeer::DragInfo mixed;
    mixed.files = { folder.getChildFile ("hit.wav").getFullPathName(), text.getFullPathName() };
    mixed.position = at;
    {
        PopupLog shown (*h.editor);
        EXPECT_TRUE (peer->handleDragMove (mixed));
        EXPECT_FALSE (a1->dragHover);
        EXPECT_TRUE (peer->handleDragDrop (mixed));
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! shown.timedTexts.isEmpty(); }));
        EXPECT_EQ (shown.timedTexts[0],
                   "Nothing imported: notes.txt\nA pad takes WAV, AIF, AIFF, SMP, MP3 and FLAC files.");
        EXPECT_FALSE (shown.progressShown);
        EXPECT_FALSE (GetImportThread().isThreadRunning());
        EXPECT_TRUE (testsupport::takeQueuedCommands().empty());
        h.editor->closeAllPopups();
    }

    // A protected bank: "Protected!", no file written.
    const auto smp = LocalPathFile (juce::String (PadSampleFilePath (0, 0, 0)));
    const auto before = smp.getLastModificationTime();
    const auto bytes = smp.getSize();
    PrmPadSmpl().SetValue (PrmBankProtectA, 1, -1);
    juce::ComponentPeer::DragInfo protectedDrop;
    protectedDrop.files = juce::StringArray (folder.getChildFile ("hit.aiff").getFullPathName());
    protectedDrop.position = at;
    PopupLog shown (*h.editor);
    ASSERT_TRUE (peer->handleDragMove (protectedDrop));
    ASSERT_TRUE (peer->handleDragDrop (protectedDrop));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return shown.timedTexts.contains ("Protected!"); }));
    EXPECT_FALSE (GetImportThread().isThreadRunning());
    EXPECT_TRUE (testsupport::takeQueuedCommands().empty());
    EXPECT_EQ (smp.getLastModificationTime(), before);
    EXPECT_EQ (smp.getSize(), bytes);
    PrmPadSmpl().SetValue (PrmBankProtectA, 0, -1);
    folder.deleteRecursively();
}

// Files dropped from another program reach the window, through the framework's X11 drag and drop,
// as one call of the peer's handleDragDrop when the drop comes (the file list is read only then),
// and no drag exit follows a drop. A drop of a file pad A1 does not take shows a message naming it;
// the next drop on A1, a WAV, is imported: once while that message still shows over the pad, once
// after it has gone. Before, a refused drop found no target, the framework kept A1 as the component
// last under a drag, and no later drop arriving over A1 asked it again: none was ever taken.
TEST_F (TileWindows, ADropOnAPadAfterARefusedOneIsTaken)
{
    REQUIRE_DISPLAY();
    ASSERT_NO_FATAL_FAILURE (showWithPadA1());
    auto& h = *harness;

    auto folder = testsupport::makeUniqueTempFolder ("a1_refused");
    ASSERT_TRUE (folder.isDirectory());
    const auto wav = folder.getChildFile ("tone.wav");
    {
        juce::ChildProcess sox;
        ASSERT_TRUE (sox.start (juce::StringArray { "sox", "-n", "-r", "44100", "-b", "16", "-c", "1",
                                                    wav.getFullPathName(), "synth", "0.3", "sine", "440" }));
        ASSERT_TRUE (sox.waitForProcessToFinish (30000) && sox.getExitCode() == 0);
    }
    auto drop = [&] (const juce::File& file)
    {
        juce::ComponentPeer::DragInfo info;
        info.files = juce::StringArray (file.getFullPathName());
        info.position = at;
        return peer->handleDragDrop (info);
    };
    struct Case
    {
        const char* refused;
        bool messageStillShown; // the WAV is dropped on the message over the pad
    };
    const Case cases[] = { { "x.m4a", true }, { "a.wave", false }, { "a.aifc", true }, { "notes", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.refused);
        const auto refused = folder.getChildFile (c.refused);
        ASSERT_TRUE (wav.copyFileTo (refused));
        {
            PopupLog shown (*h.editor);
            EXPECT_TRUE (drop (refused)) << "the pad is the target of any file";
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! shown.timedTexts.isEmpty(); }));
            EXPECT_EQ (shown.timedTexts.joinIntoString ("|"),
                       "Nothing imported: " + juce::String (c.refused)
                           + "\nA pad takes WAV, AIF, AIFF, SMP, MP3 and FLAC files.");
            EXPECT_FALSE (shown.progressShown);
            EXPECT_FALSE (GetImportThread().isThreadRunning());
            EXPECT_TRUE (testsupport::takeQueuedCommands().empty());
        }
        if (c.messageStillShown)
            EXPECT_NE (dynamic_cast<PopupTimeWin*> (h.editor->currentPopup()), nullptr);
        else
            h.editor->closeAllPopups();

        testsupport::RecordingListener results;
        AddListener (&results);
        PopupLog shown (*h.editor);
        ASSERT_TRUE (drop (wav));
        const int result = importResult (shown, results);
        RemoveListener (&results);
        ASSERT_NE (result, testsupport::RecordingListener::noResult) << "the WAV is taken";
        EXPECT_EQ (ResultText (result), "Success!");
        EXPECT_EQ (PrmPadSmpl().GetValue (PrmPadStatus, 0), 1);
        h.editor->closeAllPopups();
    }
    folder.deleteRecursively();
}
