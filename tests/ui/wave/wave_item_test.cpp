// The waveform item over the real offline accessor, with its own FetchPeaks and a recording host:
// the notification table, the timer's countdown and play cursor (ticked by hand), the painting by
// pixel probes into an image, and the mouse editing by synthesised events: tag zones, the
// fifth-event rule, the vertical switch, link mode, the menus by state and every menu result.
// The last tests put the item in a real window and edit with real mouse events through its peer.
#include "link/device/link_flags.h"
#include "link/device/reply_store.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "support/message_pump.h"
#include "support/model_fixture.h"
#include "support/recording_listener.h"
#include "support/ui/ui_harness.h"
#include "ui/look/look_and_feel.h"
#include "ui/panels/project_dialogs.h"
#include "ui/wave/wave_edit_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using namespace mirra;

namespace
{
#define REQUIRE_DISPLAY()                                                                                              \
    if (! testsupport::hasDisplay())                                                                                   \
    GTEST_SKIP() << "no display"

class RecordingHost : public WaveEditHost
{
public:
    ~RecordingHost() override
    {
        for (auto* p : popups)
            delete p;
    }
    bool isPreviewPlaying() override { return playing; }
    int playPositionSamples() override { return position; }
    int deviceWorkingMode() override { return workingMode; }
    void showPopup (juce::Component* popup) override { popups.push_back (popup); }

    bool playing = false;
    int position = -1;
    int workingMode = 0;
    std::vector<juce::Component*> popups;
};

// The item with a sample of constant amplitude: every column from -amplitude to +amplitude up to
// the pad's length (parameter 102 when the build started).
class TestItem : public CHMIItemSmplEdit
{
public:
    explicit TestItem (WaveEditHost& h) : CHMIItemSmplEdit ("EDIT", &h) {}
    ~TestItem() override { stopWorker(); }

    int FetchPeaks (int& min, int& max, int position, int count, int channel) override
    {
        ++fetches;
        while (holdFetches.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        if (position >= frames.load())
        {
            min = max = 0;
            return 0;
        }
        min = -amplitude.load();
        max = amplitude.load();
        return 1;
    }
    std::atomic<int> frames { 480000 };
    std::atomic<int> amplitude { 20000 };
    std::atomic<int> fetches { 0 };
    // While set, a read waits (after counting itself) until it is cleared: the worker stops there.
    std::atomic<bool> holdFetches { false };
};

juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, juce::Point<float> down)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, down, now, 1, p != down);
}

int32_t value (int id, int pad = -1)
{
    return PrmPadSmpl().GetValue (id, pad);
}
void set (int id, int32_t v, int pad = -1)
{
    PrmPadSmpl().SetValue (id, v, pad);
}

class WaveItem : public testsupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        look.applyScheme (0);
        // Opaque, distinct wave colours, so probes compare exact values (the schemes' are translucent).
        look.setColour (colourWaveOutside, juce::Colour (0xff205080));
        look.setColour (colourWaveBackground, juce::Colour (0xff101010));
        look.setColour (colourWaveShade, juce::Colour (0xff303030));
        look.setColour (colourWaveDevice, juce::Colour (0xff20c040));
        look.setColour (colourWaveLocal, juce::Colour (0xffc0a020));
        givePadSample (0, 2, 480000); // A1: 10 s stereo
        givePadSample (1, 1, 96000);  // A2: 2 s mono
        set (PrmBank, 0);
        set (PrmPad, 0);
        set (PrmSampleStart, 100000);
        set (PrmSampleEnd, 300000);
        set (PrmSampleTempo, 12000);
        item = std::make_unique<TestItem> (host);
        item->setLookAndFeel (&look);
        item->setBounds (0, 0, 441, 370);
        AddListener (item.get());
        flush();
    }
    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = {};
        GetLinkFlags().connected = 0;
        if (item != nullptr)
        {
            RemoveListener (item.get());
            item->setLookAndFeel (nullptr);
            item.reset();
        }
        ModelFixture::TearDown();
    }

    // The pad selection as the editor reports it (the show sequence), its notifications delivered,
    // and the build waited for.
    void showAndBuild()
    {
        item->handleNotification (NOTIFY_PARAM_CHANGED, PrmPad);
        settle();
    }
    void settle()
    {
        flush();
        ASSERT_TRUE (testsupport::pumpUntil (
            [this]
            {
                return item->isBuildDone() && ! item->worker().isPending() && ! item->worker().isBusy()
                    && item->snapshotFramesPerPixel.load() == item->getFramesPerPixel();
            },
            60000));
        flush();
    }
    juce::Image snapshot() { return item->createComponentSnapshot (item->getLocalBounds(), true, 1.0f); }
    juce::Colour colour (int id) { return look.findColour (id); }

    void press (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        downAt = p;
        item->mouseDown (mouseEvent (*item, p, mods, p));
    }
    void drag (juce::Point<float> p)
    {
        item->mouseDrag (mouseEvent (*item, p, juce::ModifierKeys::leftButtonModifier, downAt));
    }
    void release (juce::Point<float> p) { item->mouseUp (mouseEvent (*item, p, {}, downAt)); }
    // Drag events that act on nothing (no movement) until the next one is the fifth.
    void alignDragCounter()
    {
        while (CHMIItemSmplEdit::DragEventCounter() % 5 != 0)
            drag (downAt);
    }
    int column (int frame) { return ColumnOf (frame, item->getViewStart(), item->getFramesPerPixel()); }

    CustomLookAndFeel look;
    RecordingHost host;
    std::unique_ptr<TestItem> item;
    juce::Point<float> downAt;
    int saved = 0;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Notifications

TEST_F (WaveItem, TheShowSequenceFitsTheSampleAndBuildsItsPeaks)
{
    EXPECT_FALSE (item->isVisible()) << "built invisible";
    showAndBuild();
    EXPECT_TRUE (item->isVisible());
    EXPECT_EQ (value (PrmZoomHorz), 2048); // 480000 frames over 442 columns
    EXPECT_EQ (value (PrmZoomVert), 1);
    EXPECT_EQ (item->getFramesPerPixel(), 2048);
    EXPECT_EQ (item->padKey.load(), 0);
    EXPECT_TRUE (item->stereo.load());
    EXPECT_EQ (item->displayPeak (0, 10), MakePeakWord (-20000, 20000));
    EXPECT_EQ (item->displayPeak (1, 10), MakePeakWord (-20000, 20000));
    // 480000 / 2048 = 234.4: column 234 still holds the sample's last frames, 235 answered nothing.
    EXPECT_EQ (item->displayPeak (0, 234), MakePeakWord (-20000, 20000));
    EXPECT_EQ (item->displayPeak (0, 235), MakePeakWord (0, 0));
    EXPECT_EQ (item->displayPeak (0, 236), kEmptyPeakWord);
}

TEST_F (WaveItem, NotificationTable)
{
    showAndBuild();
    set (PrmZoomHorz, 256);
    flush();
    struct Row
    {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Row rows[] = {
        { "3/1 without a pad change: no show sequence",
          [&]
          {
              item->handleNotification (NOTIFY_WAVE_HIDE, 0);
              item->handleNotification (NOTIFY_PARAM_CHANGED, PrmPad);
          },
          [&] { EXPECT_FALSE (item->isVisible()); } },
        { "3/1 with a pad change: shown at once with the new pad",
          [&]
          {
              item->handleNotification (NOTIFY_WAVE_HIDE, 0);
              set (PrmPad, 1);
              flush();
          },
          [&]
          {
              EXPECT_TRUE (item->isVisible());
              EXPECT_EQ (item->padKey.load(), 1);
              EXPECT_FALSE (item->stereo.load());
              EXPECT_EQ (item->getLastPadIndex(), 1);
          } },
        { "104 with the follow flag: centred on End",
          [&]
          {
              set (PrmSampleEnd, 250000);
              flush();
          },
          [&]
          {
              EXPECT_EQ (item->getViewStart(), CentreViewStart (250000, 480000, 256, 441));
              EXPECT_EQ (item->getFollowedMarker(), CHMIItemSmplEdit::followEnd);
          } },
        { "103 with the follow flag: centred on Start",
          [&]
          {
              set (PrmSampleStart, 150000);
              flush();
          },
          [&]
          {
              EXPECT_EQ (item->getViewStart(), CentreViewStart (150000, 480000, 256, 441));
              EXPECT_EQ (item->getFollowedMarker(), CHMIItemSmplEdit::followStart);
          } },
        { "113 with the follow flag: centred on Loop Top",
          [&]
          {
              set (PrmSampleLoopTop, 200000);
              flush();
          },
          [&]
          {
              EXPECT_EQ (item->getViewStart(), CentreViewStart (200000, 480000, 256, 441));
              EXPECT_EQ (item->getFollowedMarker(), CHMIItemSmplEdit::followLoopTop);
          } },
        { "104 while a press holds the follow flag clear: the view stays",
          [&]
          {
              item->centreOnAnchor();
              press ({ 300.0f, 10.0f }); // marker area, no tag: follow flag cleared, anchor set
              saved = item->getViewStart();
              set (PrmSampleEnd, 260000);
              flush();
          },
          [&]
          {
              EXPECT_FALSE (item->getFollowFlag());
              EXPECT_EQ (item->getViewStart(), saved);
              release ({ 300.0f, 10.0f });
              EXPECT_TRUE (item->getFollowFlag());
          } },
        { "133 with End followed: centred on End at the new zoom",
          [&]
          {
              item->centreOnEnd();
              set (PrmZoomHorz, 512);
              flush();
          },
          [&] { EXPECT_EQ (item->getViewStart(), CentreViewStart (value (PrmSampleEnd), 480000, 512, 441)); } },
        { "134 with nothing followed: the anchor keeps its pixel",
          [&]
          {
              item->setAnchorAt (100.0f);
              snapshot();
              set (PrmZoomVert, 4);
              flush();
          },
          [&]
          {
              EXPECT_EQ (item->getVerticalZoom(), 4);
              EXPECT_EQ (item->getFollowedMarker(), CHMIItemSmplEdit::followNone);
              EXPECT_EQ (column (item->getAnchorPosition()), 100);
          } },
        { "138 in mode EDIT: centred on End",
          [&]
          {
              item->centreOnAnchor();
              item->handleNotification (NOTIFY_PARAM_CHANGED, 138);
          },
          [&] { EXPECT_EQ (item->getFollowedMarker(), CHMIItemSmplEdit::followEnd); } },
        { "137 in another mode: nothing",
          [&]
          {
              item->centreOnAnchor();
              item->setViewMode ("VIEW");
              item->handleNotification (NOTIFY_PARAM_CHANGED, 137);
              item->setViewMode ("EDIT");
          },
          [&] { EXPECT_EQ (item->getFollowedMarker(), CHMIItemSmplEdit::followNone); } },
        { "203 resumes with a countdown of 6, 204 holds", [&] { item->handleNotification (NOTIFY_WAVE_RESUME, 0); },
          [&]
          {
              EXPECT_EQ (item->getReloadCountdown(), 6);
              item->handleNotification (NOTIFY_WAVE_HOLD, 0);
              EXPECT_EQ (item->getReloadCountdown(), 1000000);
          } },
        // The worker sets the flag again after each slice of a build that makes progress: 4 is
        // checked with the show sequence's build over, and 5 (which starts a build) with the
        // worker held in its first read until the flag has been looked at.
        { "4 and 5 end the countdown and clear the notified flag",
          [&]
          {
              settle();
              item->handleNotification (NOTIFY_WAVE_HOLD, 0);
              item->notified = true;
              item->handleNotification (NOTIFY_WAVE_DATA_READY, 0);
          },
          [&]
          {
              EXPECT_EQ (item->getReloadCountdown(), 0);
              EXPECT_FALSE (item->notified.load());
              settle();
              item->handleNotification (NOTIFY_WAVE_HOLD, 0);
              item->notified = true;
              const int before = item->fetches.load();
              testsupport::RecordingListener announcements;
              AddListener (&announcements);
              item->holdFetches = true;
              item->handleNotification (NOTIFY_WAVE_RELOAD, 0);
              EXPECT_EQ (item->getReloadCountdown(), 0);
              EXPECT_FALSE (item->notified.load());
              EXPECT_TRUE (testsupport::pumpUntil ([&] { return item->fetches.load() > before; }, 60000))
                  << "5 rebuilds the peaks";
              item->holdFetches = false;
              // The flag cleared, the rebuild's first progress is announced.
              EXPECT_TRUE (testsupport::pumpUntil (
                  [&]
                  {
                      const auto ids = announcements.ids();
                      return std::find (ids.begin(), ids.end(), NOTIFY_WAVE_DATA_READY) != ids.end();
                  },
                  60000));
              settle();
              RemoveListener (&announcements);
          } },
        { "8 while invisible: ignored",
          [&]
          {
              item->handleNotification (NOTIFY_WAVE_HIDE, 0);
              item->handleNotification (NOTIFY_WAVE_HOLD, 0);
              item->handleNotification (NOTIFY_WAVE_REBUILD, 0);
          },
          [&]
          {
              EXPECT_FALSE (item->isVisible());
              EXPECT_EQ (item->getReloadCountdown(), 1000000);
          } },
        { "8 in device mode while the device works in another mode: ignored",
          [&]
          {
              item->handleNotification (NOTIFY_WAVE_HOLD, 0);
              setDeviceMode (true);
              host.workingMode = 2;
              item->handleNotification (NOTIFY_WAVE_REBUILD, 0);
              setDeviceMode (false);
              host.workingMode = 0;
          },
          [&] { EXPECT_EQ (item->getReloadCountdown(), 1000000); } },
        { "8 otherwise: rebuilt and fitted",
          [&]
          {
              item->handleNotification (NOTIFY_WAVE_HOLD, 0);
              set (PrmZoomHorz, 16);
              flush();
              item->handleNotification (NOTIFY_WAVE_REBUILD, 0);
          },
          [&]
          {
              EXPECT_EQ (item->getReloadCountdown(), 0);
              EXPECT_EQ (value (PrmZoomHorz), FitFramesPerPixel (value (PrmSampleAbsEnd), 441));
          } },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        set (PrmPad, 0);
        set (PrmSampleStart, 100000);
        set (PrmSampleEnd, 300000);
        set (PrmSampleLoopTop, 0);
        flush();
        item->handleNotification (NOTIFY_WAVE_SHOW, 0);
        flush();
        item->handleNotification (NOTIFY_WAVE_DATA_READY, 0);
        set (PrmZoomHorz, 256);
        flush();
        r.act();
        r.check();
    }
}

// ---------------------------------------------------------------------------------------------
// Timer

TEST_F (WaveItem, APadChangeSeenOnlyByTheTimerReloadsOnTheSixthTickAndStopsTheBuild)
{
    showAndBuild();
    item->stopTimer();
    RemoveListener (item.get()); // the item learns of the change only through parameter 130
    set (PrmPad, 1);
    host.playing = true;
    host.position = 48000;

    item->timerCallback();
    EXPECT_EQ (item->getReloadCountdown(), 6);
    EXPECT_TRUE (item->padChanged.load());
    EXPECT_FALSE (item->worker().isPending());
    for (int tick = 1; tick <= 5; ++tick)
    {
        item->timerCallback();
        EXPECT_EQ (item->getReloadCountdown(), 6 - tick);
        EXPECT_EQ (item->padKey.load(), 0) << "not reloaded before the sixth tick";
        EXPECT_EQ (item->getPlayPosition(), -1) << "nothing else happens on countdown ticks";
    }
    item->timerCallback();
    EXPECT_EQ (item->getReloadCountdown(), 0);
    EXPECT_EQ (item->padKey.load(), 1);
    EXPECT_FALSE (item->padChanged.load());
    EXPECT_EQ (item->getLastPadIndex(), 1);
    // The next tick takes the play position.
    item->timerCallback();
    EXPECT_EQ (item->getPlayPosition(), 48000);
    AddListener (item.get());
}

TEST_F (WaveItem, ThePlayCursorFollowsThePreviewAndGoesWhenItStops)
{
    showAndBuild();
    item->stopTimer();
    host.playing = true;
    host.position = 4096 * 10;
    item->timerCallback();
    EXPECT_EQ (item->getPlayPosition(), 40960);
    EXPECT_EQ (item->getPlayCursorPixel(), ColumnOf (40960, item->getViewStart(), 2048));
    // A move inside the same column keeps the pixel.
    const int pixel = item->getPlayCursorPixel();
    host.position += 100;
    item->timerCallback();
    EXPECT_EQ (item->getPlayPosition(), 41060);
    EXPECT_EQ (item->getPlayCursorPixel(), pixel);

    auto image = snapshot();
    EXPECT_TRUE (testsupport::near (image.getPixelAt (pixel + 2, 200), juce::Colour (0xff80f2fc)));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (pixel + 2, 61), juce::Colour (0xff80f2fc)));
    EXPECT_FALSE (testsupport::near (image.getPixelAt (pixel + 2, 59), juce::Colour (0xff80f2fc)));

    host.playing = false;
    item->timerCallback();
    EXPECT_EQ (item->getPlayPosition(), -1);
    image = snapshot();
    EXPECT_FALSE (testsupport::near (image.getPixelAt (pixel + 2, 200), juce::Colour (0xff80f2fc)));
}

// An idle item has no tick: it stops once nothing is pending, a notification wakes it, and it keeps
// ticking while a preview plays.
TEST_F (WaveItem, TheTickRunsOnlyWhileSomethingIsPendingOrPlaying)
{
    showAndBuild();
    for (int tick = 0; tick < 3 && item->isTimerRunning(); ++tick)
        item->timerCallback();
    EXPECT_FALSE (item->isTimerRunning()) << "idle: no tick";

    item->handleNotification (NOTIFY_PLAY_STATE, 1);
    EXPECT_TRUE (item->isTimerRunning());
    host.playing = true;
    host.position = 4800;
    for (int tick = 0; tick < 5; ++tick)
    {
        item->timerCallback();
        EXPECT_TRUE (item->isTimerRunning()) << "the cursor moves while the preview plays";
        host.position += 2400;
    }
    host.playing = false;
    item->timerCallback();
    EXPECT_EQ (item->getPlayPosition(), -1);
    EXPECT_FALSE (item->isTimerRunning());

    // A reload counts down on its ticks and then stops.
    item->handleNotification (NOTIFY_WAVE_RESUME, 0);
    int ticks = 0;
    while (item->isTimerRunning() && ticks < 20)
    {
        item->timerCallback();
        ++ticks;
    }
    EXPECT_FALSE (item->isTimerRunning());
    EXPECT_GE (ticks, CHMIItemSmplEdit::kReloadTicks);
}

TEST_F (WaveItem, TheDefaultHostAsksTheEditorAndInDeviceModeTheDevicesPosition)
{
    auto& h = DefaultWaveEditHost();
    ASSERT_EQ (GetMainEditor(), nullptr);
    EXPECT_FALSE (h.isPreviewPlaying()) << "no editor";
    EXPECT_EQ (h.playPositionSamples(), -1);
    EXPECT_EQ (h.deviceWorkingMode(), 0);
    Replies().playPosition = 123456;
    setDeviceMode (true);
    EXPECT_EQ (h.playPositionSamples(), 123456);
    setDeviceMode (false);
    Replies().playPosition = 0;
    // A pop-up without an editor to show it is deleted, not leaked.
    juce::Component::SafePointer<juce::Component> popup (new juce::Component());
    h.showPopup (popup.getComponent());
    EXPECT_EQ (popup.getComponent(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Painting

TEST_F (WaveItem, WaveColoursShadingAndTheCountdownPicture)
{
    showAndBuild();
    // F 2048: Start 100000 at column 48, End 300000 at column 146. Wave area from y 65, channel 1
    // in rows 65..214; its middle row 140 is inside every bar.
    const int midRow = 65 + 1 + 75;
    auto image = snapshot();
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1 + 100, midRow), colour (colourWaveLocal)));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1 + 20, midRow), colour (colourWaveOutside)));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1 + 200, midRow), colour (colourWaveOutside)));
    // Above the bars: shading outside Start-End, background inside.
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1 + 21, 70), colour (colourWaveShade)));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1 + 201, 70), colour (colourWaveShade)));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1 + 101, 70), colour (colourWaveBackground)));
    // Past the sample's data and the shading (N columns from End's): background.
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1 + 400, midRow), colour (colourWaveBackground)));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (5, 0), juce::Colour (0xff2f3855)));

    setDeviceMode (true);
    image = snapshot();
    setDeviceMode (false);
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1 + 100, midRow), colour (colourWaveDevice)));

    set (PrmChopEdit, 1);
    image = snapshot();
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1 + 20, midRow), colour (colourWaveLocal)));
    set (PrmChopEdit, 0);

    item->handleNotification (NOTIFY_WAVE_RESUME, 0);
    image = snapshot();
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1 + 100, midRow), colour (colourWaveBackground)));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (60, 20), colour (colourWaveBackground))) << "no tags";
    EXPECT_TRUE (testsupport::near (image.getPixelAt (5, 369), juce::Colour (0xff2f3855)));
}

TEST_F (WaveItem, APictureWhoseBuildIsOfAnotherZoomDrawsNoWaveAndAsksForARebuild)
{
    showAndBuild();
    const int midRow = 65 + 1 + 75;
    ASSERT_TRUE (testsupport::near (snapshot().getPixelAt (1 + 100, midRow), colour (colourWaveLocal)));
    // With the worker stopped the display keeps the columns built at 2048 frames per pixel.
    item->stopWorker();
    set (PrmZoomHorz, 256);
    const auto image = snapshot();
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1 + 100, midRow), colour (colourWaveBackground)))
        << "columns of the old zoom are not drawn at the new one";
    EXPECT_EQ (item->displayPeak (0, 100), MakePeakWord (-20000, 20000));
    EXPECT_TRUE (item->worker().isResetRequested());
    EXPECT_TRUE (testsupport::near (image.getPixelAt (5, 0), juce::Colour (0xff2f3855))) << "the frame is drawn";
}

TEST_F (WaveItem, TagsNeedAnEndAndLoopTopUse)
{
    showAndBuild();
    const juce::Colour tag (0xff5a6ba3), followed (0xff80f2fc);
    auto tagPixels = [&] (const juce::Image& image, juce::Rectangle<int> r)
    { return testsupport::countPixels (image, r, tag) + testsupport::countPixels (image, r, followed); };
    const int s = column (100000), e = column (300000);
    auto image = snapshot();
    EXPECT_GT (tagPixels (image, { s + 1, 3, 30, 30 }), 100) << "S";
    EXPECT_GT (tagPixels (image, { e - 29, 33, 30, 30 }), 100) << "E";
    EXPECT_EQ (tagPixels (image, { s + 2, 62, 29, 30 }), 0) << "no L without Loop Top use (the S line aside)";

    set (PrmSampleLoopTop, 100000);
    set (PrmSampleLoopTopUse, 1);
    image = snapshot();
    EXPECT_GT (tagPixels (image, { s + 1, 62, 30, 30 }), 100) << "L";

    // A pad without a sample reads End 0 (a pad with one never goes below Start + 1000).
    set (PrmPad, 2);
    flush();
    ASSERT_EQ (value (PrmSampleEnd), 0);
    image = snapshot();
    EXPECT_EQ (tagPixels (image, { 1, 3, 30, 30 }), 0) << "no S with End 0";
    EXPECT_EQ (tagPixels (image, { 0, 33, 30, 30 }), 0) << "no E with End 0";
    EXPECT_EQ (tagPixels (image, { 0, 0, 441, 370 }), 0);
}

TEST_F (WaveItem, GridAt12000And256FramesPerPixelEnvelopeAndChopPoints)
{
    showAndBuild();
    set (PrmValue157, 0);
    set (PrmZoomHorz, 256);
    flush();
    item->centreOnAnchor();
    settle();
    ASSERT_EQ (item->getViewStart(), 0);
    auto image = snapshot();
    // Beat 24000 frames = 93.75 columns: lines at 93, 187, 281 (weak) and 375 (strong).
    EXPECT_TRUE (testsupport::near (image.getPixelAt (375, 40), juce::Colour (0xff009999)));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (375, 42), colour (colourWaveBackground))) << "dashed";
    const auto weak = colour (colourWaveBackground).overlaidWith (juce::Colour (0x88777777));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (187, 40), weak, 3));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (188, 40), colour (colourWaveBackground)));

    // Envelope at F 2048: attack 127 (144000 frames), hold 100 %, release 0: up from Start (column
    // 48) to column 119, flat at the top to End's column 146.
    set (PrmZoomHorz, 2048);
    flush();
    item->centreOnAnchor();
    settle();
    ASSERT_EQ (item->getViewStart(), 0);
    set (PrmSampleAttack, 127);
    set (PrmSampleHold, 100);
    set (PrmSampleRelease, 0);
    set (PrmValue143, 1);
    image = snapshot();
    const juce::Colour red (0xffff0000);
    EXPECT_GT (testsupport::countPixels (image, { 125, 0, 15, 1 }, red), 10) << "plateau at the top";
    // Release 127 from a hold of 20 %: the release starts before the attack ends: a triangle.
    set (PrmSampleHold, 20);
    set (PrmSampleRelease, 127);
    image = snapshot();
    EXPECT_EQ (testsupport::countPixels (image, { 0, 0, 441, 1 }, red), 0) << "no plateau";
    const auto e = EnvelopeGeometry (100000, 300000, 127, 20, 127, 0, 2048, 370);
    ASSERT_TRUE (e.triangle);
    EXPECT_GT (testsupport::countPixels (image, { e.cx - 2, (int) e.yc - 2, 5, 5 }, red), 0) << "the crossing";
    set (PrmValue143, 0);
    image = snapshot();
    EXPECT_EQ (testsupport::countPixels (image, { 0, 0, 441, 370 }, red), 0);

    // Chop points 0, 100000, (unset), 250000: drawing stops at the unset one. The label's top row
    // lies above the letter's box.
    set (PrmChopEdit, 1);
    PadSlotSet (0, 0);
    PadSlotSet (1, 100000);
    PadSlotSet (2, -1);
    PadSlotSet (3, 250000);
    image = snapshot();
    const juce::Colour chop (0xff5a6ba3);
    const int labelY = 1 + 366 - 12;
    EXPECT_TRUE (testsupport::near (image.getPixelAt (column (100000) + 2, labelY), chop));
    EXPECT_FALSE (testsupport::near (image.getPixelAt (column (250000) + 2, labelY), chop));
    // A selected segment is shaded from its point to the next set one (here the sample's end).
    set (PrmValue153, 1);
    image = snapshot();
    const auto shaded = colour (colourWaveBackground).overlaidWith (juce::Colour (0x22a0f2fc));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (column (100000) + 40, 30), shaded, 3));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (column (480000) + 3, 30), colour (colourWaveBackground)));
}

TEST_F (WaveItem, AWideItemDrawsNoMoreThanTheColumnsItHoldsAndATallOneClampsItsRows)
{
    // Stereo: channel 2's words follow channel 1's in memory, so a column loop that ran past word
    // 1023 would find data there and draw it.
    givePadSample (0, 2, 4000000);
    item->frames = 4000000;
    item->setBounds (0, 0, 1700, 900);
    item->amplitude = 32767;
    showAndBuild();
    set (PrmZoomHorz, 2);
    set (PrmZoomVert, 128);
    flush();
    item->centreOnAnchor();
    settle();
    auto image = snapshot(); // reading past the 1024 words would be caught by the sanitizer builds
    const int row = 65 + 1 + 400;
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1 + 1023, row), colour (colourWaveLocal)));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1 + 1023, 65 + 1), colour (colourWaveLocal))) << "clamped top";
    for (int x : { 1 + 1024, 1 + 1300, 1 + 1650 })
        EXPECT_TRUE (testsupport::near (image.getPixelAt (x, row), colour (colourWaveBackground))
                     || testsupport::near (image.getPixelAt (x, row), colour (colourWaveShade)))
            << x;
}

// ---------------------------------------------------------------------------------------------
// Editing

TEST_F (WaveItem, PressesPickTheirZoneInTheOrderLoopTopEndStart)
{
    showAndBuild();
    set (PrmSampleLoopTop, 100000);
    flush();
    const int s = column (100000), e = column (300000);
    struct Row
    {
        float x, y;
        int mode, followed;
    };
    const Row rows[] = {
        { (float) s + 10, 10, CHMIItemSmplEdit::dragStart, CHMIItemSmplEdit::followStart },
        // The Loop Top zone lies under the Start tag and wins, even while its tag is hidden.
        { (float) s + 10, 70, CHMIItemSmplEdit::dragLoopTop, CHMIItemSmplEdit::followLoopTop },
        { (float) e - 10, 40, CHMIItemSmplEdit::dragEnd, CHMIItemSmplEdit::followEnd },
        { (float) e + 40, 40, CHMIItemSmplEdit::dragPan, CHMIItemSmplEdit::followNone },
    };
    for (const auto& r : rows)
    {
        press ({ r.x, r.y });
        EXPECT_EQ (item->getDragMode(), r.mode) << r.x << "," << r.y;
        EXPECT_EQ (item->getFollowedMarker(), r.followed) << r.x << "," << r.y;
        EXPECT_FALSE (item->getFollowFlag());
        release ({ r.x, r.y });
        EXPECT_TRUE (item->getFollowFlag());
    }
}

TEST_F (WaveItem, OnlyEveryFifthDragEventActsByTheDistanceSinceTheLastActedOne)
{
    showAndBuild();
    const int e = column (300000);
    press ({ (float) e - 10, 40 });
    alignDragCounter();
    const int counterBefore = CHMIItemSmplEdit::DragEventCounter();
    const int end0 = value (PrmSampleEnd);
    for (int i = 1; i <= 4; ++i)
    {
        drag ({ (float) e - 10 + 2.0f * (float) i, 40 });
        EXPECT_EQ (value (PrmSampleEnd), end0) << "event " << i;
    }
    drag ({ (float) e - 10 + 10.0f, 40 });
    EXPECT_EQ (value (PrmSampleEnd), end0 + 10 * 2048) << "the fifth acts by all 10 pixels";
    // The counter is the process-wide one and only ever grows.
    EXPECT_EQ (CHMIItemSmplEdit::DragEventCounter(), counterBefore + 5);
    release ({ (float) e, 40 });
    // The count goes on across drags: the next drag's first four events do nothing.
    press ({ (float) e, 40 });
    const int end1 = value (PrmSampleEnd);
    for (int i = 1; i <= 4; ++i)
        drag ({ (float) e + 3.0f * (float) i, 40 });
    EXPECT_EQ (value (PrmSampleEnd), end1);
    release ({ (float) e + 12, 40 });
}

TEST_F (WaveItem, AnUpwardDragOfMoreThan30PixelsTurnsIntoZooming)
{
    showAndBuild();
    set (PrmZoomHorz, 1024);
    flush();
    press ({ 300.0f, 80.0f }); // marker area, no tag: pan
    ASSERT_EQ (item->getDragMode(), CHMIItemSmplEdit::dragPan);
    alignDragCounter();
    for (int i = 1; i <= 5; ++i)
        drag ({ 300.0f, 80.0f - 8.0f * (float) i }); // the fifth acts: dy 40 up, 40 from the press
    EXPECT_EQ (item->getDragMode(), CHMIItemSmplEdit::dragZoom);
    EXPECT_EQ (value (PrmZoomHorz), 512) << "upward halves F";
    for (int i = 1; i <= 5; ++i)
        drag ({ 300.0f, 40.0f + 2.0f * (float) i }); // downward: doubles
    EXPECT_EQ (value (PrmZoomHorz), 1024);
    EXPECT_EQ (item->getDragMode(), CHMIItemSmplEdit::dragZoom) << "for the rest of the drag";
}

TEST_F (WaveItem, LinkModeMovesStartEndAndLoopTopTogetherAndCutsTheStep)
{
    showAndBuild();
    set (PrmSampleLoopTop, 150000);
    set (PrmValue158, 1);
    set (PrmZoomHorz, 1000);
    flush();
    auto dragEndBy = [&] (float pixels)
    {
        const int e = column (value (PrmSampleEnd));
        press ({ (float) e - 10, 40 });
        alignDragCounter();
        for (int i = 1; i <= 5; ++i)
            drag ({ (float) e - 10 + pixels * (float) i / 5.0f, 40 });
        release ({ (float) e, 40 });
    };
    dragEndBy (20.0f);
    EXPECT_EQ (value (PrmSampleStart), 120000);
    EXPECT_EQ (value (PrmSampleEnd), 320000);
    EXPECT_EQ (value (PrmSampleLoopTop), 170000);
    // 130 pixels left would take Start below 0: the step is cut to what Start can move.
    dragEndBy (-130.0f);
    EXPECT_EQ (value (PrmSampleStart), 0);
    EXPECT_EQ (value (PrmSampleEnd), 200000);
    EXPECT_EQ (value (PrmSampleLoopTop), 50000);
    // Without the link only End moves.
    set (PrmValue158, 0);
    flush();
    dragEndBy (10.0f);
    EXPECT_EQ (value (PrmSampleStart), 0);
    EXPECT_EQ (value (PrmSampleEnd), 210000);
}

TEST_F (WaveItem, MenusByStateAsATable)
{
    showAndBuild();
    const int s = column (100000), e = column (300000);
    struct Row
    {
        const char* what;
        std::function<void()> state;
        float x, y;
        std::vector<int> ids;
        std::vector<bool> enabled;
    };
    const Row rows[] = {
        { "elsewhere, Loop Top use off",
          [] { set (PrmSampleLoopTopUse, 0); },
          300,
          80,
          { 45, 41, 42, 43 },
          { true, true, true, false } },
        { "elsewhere, Loop Top use on",
          [] { set (PrmSampleLoopTopUse, 1); },
          300,
          80,
          { 45, 41, 42, 43 },
          { true, true, true, true } },
        { "End tag", [] {}, (float) e - 10, 40, { 212 }, { true } },
        { "Start tag with From [S] on: no menu", [] { set (PrmValue157, 1); }, (float) s + 10, 10, {}, {} },
        { "Start tag with From [S] off", [] { set (PrmValue157, 0); }, (float) s + 10, 10, { 211 }, { true } },
        { "Loop Top tag with its use off: no menu",
          []
          {
              set (PrmSampleLoopTop, 100000);
              set (PrmSampleLoopTopUse, 0);
          },
          (float) s + 10,
          70,
          {},
          {} },
        { "Loop Top tag with its use on", [] { set (PrmSampleLoopTopUse, 1); }, (float) s + 10, 70, { 213 }, { true } },
        { "edit-chop mode, nothing selected, anywhere",
          []
          {
              set (PrmChopEdit, 1);
              set (PrmValue153, -1);
          },
          (float) e - 10,
          40,
          { 105, 106, 107, 108 },
          { true, false, true, true } },
        { "edit-chop mode with a selection",
          [] { set (PrmValue153, 1); },
          300,
          200,
          { 105, 106, 107, 108 },
          { true, true, true, true } },
    };
    for (const auto& r : rows)
    {
        r.state();
        flush();
        const auto items = item->contextMenuItemsAt (r.x, r.y);
        std::vector<int> ids;
        std::vector<bool> enabled;
        for (auto& i : items)
        {
            ids.push_back (i.id);
            enabled.push_back (i.enabled);
        }
        EXPECT_EQ (ids, r.ids) << r.what;
        EXPECT_EQ (enabled, r.enabled) << r.what;
    }
    set (PrmChopEdit, 0);
    set (PrmValue158, 1);
    const auto items = item->contextMenuItemsAt (300, 80);
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[0].text, "Link [S][E] Yes");
    EXPECT_EQ (items[1].text, "Set START here");
    EXPECT_EQ (item->contextMenuItemsAt (e - 10, 40)[0].text, "Snap to Grid");
}

TEST_F (WaveItem, EveryMenuResult)
{
    showAndBuild();
    set (PrmZoomHorz, 256);
    flush();
    item->centreOnAnchor();
    // Each result acts at p = whole part of the press x x F + the view start at that moment.
    auto at = [&] (float x, int id)
    {
        const int p = (int) x * item->getFramesPerPixel() + item->getViewStart();
        CHMIItemSmplEdit::LastRightPressX() = x;
        item->OnMenuResult (id);
        return p;
    };
    int p = at (200.7f, 41);
    EXPECT_EQ (value (PrmSampleStart), p);
    p = at (400.0f, 42);
    EXPECT_EQ (value (PrmSampleEnd), p);
    set (PrmSampleLoopTopUse, 1);
    p = at (300.0f, 43);
    EXPECT_EQ (value (PrmSampleLoopTop), p);
    at (0.0f, 45);
    EXPECT_EQ (value (PrmValue158), 1);
    at (0.0f, 45);
    EXPECT_EQ (value (PrmValue158), 0);

    // Snap with tempo 120 (beat 24000, 93 pixels a beat at F 256: step one beat), origin 0.
    set (PrmSampleStart, 0);
    set (PrmValue157, 0);
    set (PrmSampleEnd, 59999);
    at (0.0f, 212);
    EXPECT_EQ (value (PrmSampleEnd), 48000);
    EXPECT_EQ (item->getFollowedMarker(), CHMIItemSmplEdit::followEnd);
    set (PrmSampleEnd, 60000);
    at (0.0f, 212);
    EXPECT_EQ (value (PrmSampleEnd), 72000);
    // From [S]: the origin is Start for End and Loop Top, never for Start itself.
    set (PrmValue157, 1);
    set (PrmSampleStart, 1000);
    set (PrmSampleLoopTop, 30000);
    at (0.0f, 213);
    EXPECT_EQ (value (PrmSampleLoopTop), 25000);
    at (0.0f, 211);
    EXPECT_EQ (value (PrmSampleStart), 0);

    // Chop points: the first add makes point 0 at frame 0 whatever the pointer.
    set (PrmChopEdit, 1);
    at (300.0f, 105);
    EXPECT_EQ (value (PrmMarker, 0), 0);
    EXPECT_EQ (value (PrmMarker, 1), -1);
    const int p1 = at (100.0f, 105);
    EXPECT_EQ (value (PrmMarker, 1), p1);
    at (102.0f, 105); // 512 frames after point 1: refused
    EXPECT_EQ (value (PrmMarker, 2), -1);
    const int p2 = at (200.0f, 105);
    EXPECT_EQ (value (PrmMarker, 2), p2);
    // Remove: point 0 stays; a selected point 1 goes and the selection with it.
    set (PrmValue153, 0);
    at (0.0f, 106);
    EXPECT_EQ (value (PrmMarker, 0), 0);
    EXPECT_EQ (value (PrmMarker, 1), p1);
    set (PrmValue153, 1);
    at (0.0f, 106);
    EXPECT_EQ (value (PrmMarker, 1), p2);
    EXPECT_EQ (value (PrmMarker, 2), -1);
    EXPECT_EQ (value (PrmValue153), -1);
    at (0.0f, 107);
    EXPECT_EQ (value (PrmMarker, 0), 0);
    EXPECT_EQ (value (PrmMarker, 1), -1);

    at (0.0f, 108);
    ASSERT_EQ (host.popups.size(), 1u);
    auto* dialog = dynamic_cast<ImportExportProjectDialog*> (host.popups[0]);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->mode, ImportExportProjectDialog::autoAssignChopPoints);
}

TEST_F (WaveItem, ChopSelectionAndDrags)
{
    showAndBuild();
    set (PrmChopEdit, 1);
    PadSlotSet (0, 0);
    PadSlotSet (1, 100000);
    PadSlotSet (2, 200000);
    flush();
    // F 2048: points at columns 0, 48, 97; the sample's end at column 234.
    press ({ 60.0f, 200.0f }); // chop lane: selects segment 1
    EXPECT_EQ (value (PrmValue153), 1);
    release ({ 60.0f, 200.0f });
    // The last segment ends at the total length in frames, not its column: a press far right of the
    // sample's end still selects it.
    press ({ 400.0f, 200.0f });
    EXPECT_EQ (value (PrmValue153), 2);
    release ({ 400.0f, 200.0f });
    EXPECT_TRUE (item->SelectChopAt (100000.0f)) << "still below 480000";
    EXPECT_FALSE (item->SelectChopAt (480000.0f));

    // The handle of point 1 (bottom 20 rows, 30 px right of it) drags it by the frames of the move.
    press ({ 50.0f, 360.0f });
    ASSERT_EQ (value (PrmValue153), 1);
    ASSERT_EQ (item->getDragMode(), CHMIItemSmplEdit::dragChop);
    alignDragCounter();
    for (int i = 1; i <= 5; ++i)
        drag ({ 50.0f + (float) i, 360.0f });
    EXPECT_EQ (value (PrmMarker, 1), 100000 + 5 * 2048);
    release ({ 55.0f, 360.0f });

    // Point 0 cannot be dragged.
    press ({ 5.0f, 360.0f });
    ASSERT_EQ (value (PrmValue153), 0);
    alignDragCounter();
    for (int i = 1; i <= 5; ++i)
        drag ({ 5.0f + 4.0f * (float) i, 360.0f });
    EXPECT_EQ (value (PrmMarker, 0), 0);
    release ({ 25.0f, 360.0f });

    // Outside edit-chop mode nothing is selected.
    set (PrmChopEdit, 0);
    EXPECT_FALSE (item->SelectChopAt (60.0f));
}

TEST_F (WaveItem, MouseUpAdoptsTheChopPointUnderTheMouse)
{
    showAndBuild();
    set (PrmChopEdit, 1);
    PadSlotSet (0, 0);
    PadSlotSet (1, 100000);
    flush();
    press ({ 60.0f, 200.0f });
    ASSERT_EQ (item->getChopUnderMouse(), 1);
    set (PrmValue153, -1); // something else cleared the selection meanwhile
    release ({ 60.0f, 200.0f });
    EXPECT_EQ (value (PrmValue153), 1);
    EXPECT_TRUE (item->getFollowFlag());
}

// ---------------------------------------------------------------------------------------------
// In a real window

namespace
{
void peerMouse (juce::Component& window, juce::Point<float> p, juce::ModifierKeys mods, bool pump = true)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, 1.0f, 0.0f,
                            juce::Time::currentTimeMillis());
    if (pump)
        testsupport::pumpMessages (2);
}
// The test that puts the item in a window of its own on the display.
class WaveItemWindow : public WaveItem
{
};
} // namespace

TEST_F (WaveItemWindow, TheETagIsDraggedAndARightPressOpensTheMenu)
{
    REQUIRE_DISPLAY();
    item->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    item->setTopLeftPosition (40, 40);
    showAndBuild();
    ASSERT_TRUE (testsupport::pumpUntil ([this] { return item->isShowing(); }, 5000));
    const auto left = juce::ModifierKeys::leftButtonModifier;
    const int e = column (300000);
    const juce::Point<float> start ((float) e - 10, 45);
    peerMouse (*item, start, {});
    peerMouse (*item, start, left);
    EXPECT_EQ (item->getDragMode(), CHMIItemSmplEdit::dragEnd);
    for (int i = 1; i <= 20; ++i)
        peerMouse (*item, start + juce::Point<float> ((float) i, 0), left);
    peerMouse (*item, start + juce::Point<float> (20, 0), {});
    flush();
    // Four of the 20 moves acted, the last of them at least 16 pixels along.
    const int moved = value (PrmSampleEnd) - 300000;
    EXPECT_GE (moved, 16 * 2048);
    EXPECT_LE (moved, 20 * 2048);
    EXPECT_EQ (moved % 2048, 0);

    // A right press away from the tags opens the menu and does nothing else (the menus' items and
    // results are tested above).
    const juce::Point<float> at (220.0f, 80.0f);
    peerMouse (*item, at, {});
    const int before = juce::Desktop::getInstance().getNumComponents();
    const int endBefore = value (PrmSampleEnd);
    const int modeBefore = item->getDragMode();
    const int anchorBefore = item->getAnchorPosition();
    peerMouse (*item, at, juce::ModifierKeys::rightButtonModifier, false);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), before + 1);
    EXPECT_EQ (item->getDragMode(), modeBefore);
    EXPECT_EQ (item->getAnchorPosition(), anchorBefore);
    juce::PopupMenu::dismissAllActiveMenus();
    peerMouse (*item, at, {});
    ASSERT_TRUE (
        testsupport::pumpUntil ([before] { return juce::Desktop::getInstance().getNumComponents() == before; }, 5000));
    EXPECT_EQ (value (PrmSampleEnd), endBefore);
    item->removeFromDesktop();
}
