// The editor and a scrolling grid in real windows under Xvfb, driven through the window peer as
// the framework's own X event path drives them. Skipped without a display.
#include "model/app/progress_state.h"
#include "support/message_pump.h"
#include "support/ui/test_dialog.h"
#include "support/ui/ui_harness.h"
#include "ui/lists/scrollable_list.h"
#include "ui/popups/progress_window.h"
#include "ui/popups/timed_popups.h"
#include "ui/widgets/hide_component.h"

#include <gtest/gtest.h>

using namespace mirra;
using testsupport::EditorHarness;

namespace
{
void mouse (juce::Component& window, juce::Point<float> p, juce::ModifierKeys mods)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, 1.0f, 0.0f,
                            juce::Time::currentTimeMillis());
    testsupport::pumpMessages (5);
}

void click (juce::Component& window, juce::Point<float> p,
            juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
{
    mouse (window, p, {});
    mouse (window, p, button);
    mouse (window, p, {});
}

#define REQUIRE_DISPLAY()                                                                                              \
    if (! testsupport::hasDisplay())                                                                                   \
    GTEST_SKIP() << "no display"

struct Tile : ScrollableItem
{
    Tile() { setSize (400, 30); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::grey); }
};
} // namespace

TEST (EditorWindow, ResultPopupAppearsAndClosesAfterHalfASecond)
{
    REQUIRE_DISPLAY();
    EditorHarness h;
    ASSERT_TRUE (h.showOnDesktop());
    h.post (1, -62);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return h.editor->currentPopup() != nullptr; }, 2000));
    auto* popup = h.editor->currentPopup();
    EXPECT_TRUE (popup->isShowing());
    EXPECT_EQ (popup->getScreenBounds().getTopLeft() - h.editor->getScreenPosition(), juce::Point<int> (125, 325));
    EXPECT_EQ (dynamic_cast<PopupTimeWin*> (popup)->getTimerInterval(), 500);
    // Closed by its own timer through the bus. (How soon is the framework's timer thread's matter:
    // on a loaded machine it may deduct the time it slept before the timer started.)
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return h.editor->popupCount() == 0; }, 3000));
}

TEST (EditorWindow, ProgressBarAtHalfAndTheBackdropIgnoresClicks)
{
    REQUIRE_DISPLAY();
    EditorHarness h;
    ASSERT_TRUE (h.showOnDesktop());
    progressOpen (1);
    GetProgressState().total = 200;
    GetProgressState().current = 100;
    ASSERT_TRUE (testsupport::pumpUntil (
        [&] { return dynamic_cast<ProgressComponent*> (h.editor->currentPopup()) != nullptr; }, 2000));
    auto* window = dynamic_cast<ProgressComponent*> (h.editor->currentPopup());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return window->bars.percent == 50; }, 2000))
        << "the window polls the state";

    // The bar: the first half of its 252 px filled (window at 125,325; bars at 45,95 in it).
    const auto image = h.editor->createComponentSnapshot (h.editor->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (testsupport::near (image.getPixelAt (125 + 45 + 60, 325 + 95 + 3), juce::Colour (0xff555555)));
    EXPECT_FALSE (testsupport::near (image.getPixelAt (125 + 45 + 200, 325 + 95 + 3), juce::Colour (0xff555555), 20));

    click (*h.editor, { 20.0f, 20.0f });
    click (*h.editor, { 680.0f, 780.0f });
    EXPECT_EQ (h.editor->currentPopup(), window) << "clicks on the dimmed backdrop do nothing";
    progressFinish();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return h.editor->popupCount() == 0; }, 2000));
}

TEST (EditorWindow, AKeyReachesTheDialog)
{
    REQUIRE_DISPLAY();
    EditorHarness h;
    ASSERT_TRUE (h.showOnDesktop());
    auto* dialog = new testsupport::TestDialog ("dialog");
    h.editor->showPopup (dialog);
    // The focus arrives when the window server gives the window its focus: wait for it rather than a
    // fixed time, which a loaded machine can overrun.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return dialog->hasKeyboardFocus (false); }, 5000));
    h.editor->getPeer()->handleKeyPress (juce::KeyPress ('x', {}, 'x'));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return dialog->keysReceived > 0; }, 5000));
    testsupport::pumpMessages (10);
    EXPECT_EQ (dialog->keysReceived, 1);
}

TEST (EditorWindow, RightClickOnTheOverlayOpensItsMenu)
{
    REQUIRE_DISPLAY();
    EditorHarness h;
    ASSERT_TRUE (h.showOnDesktop());
    HideComponent overlay;
    overlay.mode = 2;
    overlay.setBounds (0, 400, 700, 400);
    h.editor->addAndMakeVisible (overlay);
    click (*h.editor, { 300.0f, 600.0f });
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "a left click opens nothing";
    // The press opens the menu (checked before the release, which lands beside the menu).
    mouse (*h.editor, { 300.0f, 600.0f }, juce::ModifierKeys::rightButtonModifier);
    testsupport::pumpMessages (30);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    mouse (*h.editor, { 300.0f, 600.0f }, {});
    testsupport::pumpMessages (50);
    EXPECT_EQ (h.editor->popupCount(), 0) << "dismissed: no settings panel";
    h.editor->removeChildComponent (&overlay);
}

TEST (GridWindow, ADragScrollsAndTheFlickCoastsToAStop)
{
    REQUIRE_DISPLAY();
    ScrollableCollection grid;
    grid.clearVertical();
    grid.setHorizontal();
    grid.setVariableItemSize();
    grid.setGrid (30, 30);
    grid.setColumnGap (2);
    grid.setRowGap (2);
    grid.setBounds (0, 0, 138, 64);
    for (int i = 0; i < 40; ++i)
        grid.addItem (new Tile());
    const int maxScroll = grid.container.maxScroll;
    ASSERT_GT (maxScroll, 1000);
    grid.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    grid.setVisible (true);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return grid.isShowing() && grid.getPeer() != nullptr; }, 5000));

    // The drag's pace comes from the grid's clock: 12 px every 8 ms, whatever the machine's load.
    double now = 1000.0;
    grid.clock = [&now] { return now; };
    const auto left = juce::ModifierKeys::leftButtonModifier;
    mouse (grid, { 120.0f, 20.0f }, {});
    mouse (grid, { 120.0f, 20.0f }, left);
    float x = 120.0f;
    for (int i = 0; i < 6; ++i)
    {
        now += 8.0;
        x -= 12.0f;
        mouse (grid, { x, 20.0f }, left);
    }
    const int dragged = grid.container.scrollOffset;
    EXPECT_NEAR (dragged, 72, 1) << "the content follows the mouse";
    mouse (grid, { x, 20.0f }, {});
    EXPECT_EQ (grid.velocity, 60);
    ASSERT_TRUE (grid.isTimerRunning()) << "a flick coasts";
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! grid.isTimerRunning(); }, 5000));
    EXPECT_GT (grid.container.scrollOffset, dragged);
    EXPECT_FALSE (grid.kinetic);
    grid.removeFromDesktop();
}
