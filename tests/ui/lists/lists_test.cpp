// The scrolling grid and its row scroll bar.
#include "support/message_pump.h"
#include "support/ui/ui_harness.h"
#include "ui/lists/row_scroll_bar.h"
#include "ui/lists/scrollable_list.h"

#include <gtest/gtest.h>

using namespace mirra;

namespace
{
// A tile with no behaviour of its own: the grid lays it out purely by the size given here.
struct Tile : ScrollableItem
{
    Tile (int w, int h) { setSize (w, h); }
};

// A horizontal grid configured the way every collection of the program is. Tiles are placed by
// their own size (tileWidth wide) in the columns that the grid size fits.
std::unique_ptr<ScrollableCollection> makeGrid (int tiles, int tileSize, int gap, int width, int height,
                                                int tileWidth = 0)
{
    auto c = std::make_unique<ScrollableCollection>();
    c->clearVertical();
    c->setHorizontal();
    c->setVariableItemSize();
    c->setGrid (tileSize, tileSize);
    c->setColumnGap (gap);
    c->setRowGap (gap);
    // The bar's width is added so the container keeps exactly the width asked for: with 128 the
    // container spans 0 to 128 and the bar sits beside it, as the first test checks.
    c->setSize (width + c->barWidth, height);
    // A tileWidth of 0 means square tiles of the grid size.
    for (int i = 0; i < tiles; ++i)
        c->addItem (new Tile (tileWidth > 0 ? tileWidth : tileSize, tileSize));
    return c;
}

// A left-button event at (x, 5) on c, with the press at down (the origin by default) and both
// times the same; only x matters to a horizontal grid.
juce::MouseEvent mouseAt (juce::Component& c, int x, juce::Point<float> down = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, 5.0f },
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &c, &c, now, down, now, 1,
                             false);
}

// Keeps every position the bar reports, in order, so a test can count how many notifications
// arrived.
struct RecordingBarListener : RowScrollBar::Listener
{
    std::vector<double> positions;
    void rowScrollBarMoved (double p, bool) override { positions.push_back (p); }
};
} // namespace

TEST (ScrollingGrid, LaysOutTheTilesRowByRow)
{
    auto grid = makeGrid (16, 30, 2, 128, 130);
    auto& c = grid->container;
    // Each column is 32 px (30 plus the 2-px gap), and 128 / 32 gives 4.0; tiles start 1 px in, so
    // x = 1 + 32 × column and y = 32 × row.
    EXPECT_DOUBLE_EQ (c.visibleColumns, 4.0);
    const int xs[] = { 1, 33, 65, 97 }, ys[] = { 0, 32, 64, 96 };
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (c.getItem (i)->getBounds(), juce::Rectangle<int> (xs[i % 4], ys[i / 4], 30, 30)) << i;
        EXPECT_TRUE (c.getItem (i)->isVisible());
    }
    // Four rows of 32 px (128) fit in the 130-px height, so nothing scrolls and scrollBy reports
    // false without moving.
    EXPECT_EQ (c.maxScroll, 0);
    EXPECT_EQ (c.rowCount(), 4);
    EXPECT_FALSE (c.isScrollable());
    EXPECT_FALSE (grid->scrollBy (10));
    EXPECT_EQ (c.scrollOffset, 0);
    EXPECT_EQ (grid->scrollBar.getBounds(), juce::Rectangle<int> (128, 0, 10, 130));
    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (0, 0, 128, 130));

    // 4.6 columns round to 5: the fifth column sticks out and the grid scrolls a little.
    auto wider = makeGrid (20, 30, 2, 147, 130);
    // 147 / 32 = 4.59; the fifth column's tile sits at 1 + 4 × 32 = 129 and ends at 159, 12 px
    // past the 147-px width.
    EXPECT_NEAR (wider->container.visibleColumns, 4.59, 0.01);
    EXPECT_EQ (wider->container.getItem (4)->getX(), 129);
    EXPECT_EQ (wider->container.maxScroll, 159 - 147);

    // Rows below the container are hidden, except that the last tile still gets its bounds.
    auto shallow = makeGrid (16, 30, 2, 128, 40);
    // With a 40-px height, row 1 (y 32) still starts inside and shows, while row 2 (y 64) and the
    // rows below it are hidden.
    EXPECT_TRUE (shallow->container.getItem (4)->isVisible());
    EXPECT_FALSE (shallow->container.getItem (8)->isVisible());
    EXPECT_FALSE (shallow->container.getItem (15)->isVisible());
    EXPECT_EQ (shallow->container.getItem (15)->getBounds(), juce::Rectangle<int> (97, 96, 30, 30));
}

TEST (ScrollingGrid, ScrollByStopsAtBothEnds)
{
    // 12 tiles 100 wide in the 4 columns of a 30-px grid: the last right edge is 407.
    auto grid = makeGrid (12, 30, 2, 128, 64, 100);
    auto& c = grid->container;
    // 279 is the last right edge, 407, minus the 128-px width.
    ASSERT_EQ (c.maxScroll, 279);
    // scrollBy returns true only when it moved without reaching an end: +50 moves, +229 lands
    // exactly on 279 and reports false, +5 stays at 279, and −500 clamps to 0.
    EXPECT_TRUE (grid->scrollBy (50));
    EXPECT_EQ (c.scrollOffset, 50);
    EXPECT_EQ (c.getItem (0)->getX(), 1 - 50);
    EXPECT_TRUE (c.getItem (0)->isVisible()) << "tiles scrolled out sideways stay visible";
    EXPECT_FALSE (grid->scrollBy (229)) << "meeting the end exactly reports the end";
    EXPECT_EQ (c.scrollOffset, 279);
    EXPECT_FALSE (grid->scrollBy (5));
    EXPECT_EQ (c.scrollOffset, 279);
    EXPECT_FALSE (grid->scrollBy (-500));
    EXPECT_EQ (c.scrollOffset, 0);

    // Wheel: the horizontal delta moves a horizontal grid by one column per unit; the vertical
    // delta does nothing.
    juce::MouseWheelDetails wheel {};
    wheel.deltaX = -2.0f;
    grid->mouseWheelMove (mouseAt (*grid, 0), wheel);
    // −2 units at 32 px per column give 64.
    EXPECT_EQ (c.scrollOffset, 64);
    wheel.deltaX = 0;
    wheel.deltaY = -1.0f;
    grid->mouseWheelMove (mouseAt (*grid, 0), wheel);
    EXPECT_EQ (c.scrollOffset, 64);
}

TEST (ScrollingGrid, KeysScrollAlongTheAxisOnly)
{
    auto grid = makeGrid (12, 30, 2, 128, 64, 100);
    auto& c = grid->container;
    struct Case
    {
        juce::KeyPress key;
        bool consumed;
        int offset;
    };
    // The cases run in order on one grid, each offset following from the one before: arrows step
    // 32 (one column), page keys 128 (the width), End goes to 279 and Home to 0, while up and down
    // are consumed yet leave a horizontal grid where it was.
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::rightKey), true, 32 },
        { juce::KeyPress (juce::KeyPress::downKey), true, 32 },
        { juce::KeyPress (juce::KeyPress::upKey), true, 32 },
        { juce::KeyPress (juce::KeyPress::pageDownKey), true, 160 },
        { juce::KeyPress (juce::KeyPress::endKey), true, 279 },
        { juce::KeyPress (juce::KeyPress::leftKey), true, 247 },
        { juce::KeyPress (juce::KeyPress::pageUpKey), true, 119 },
        { juce::KeyPress (juce::KeyPress::homeKey), true, 0 },
        { juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0), false, 0 },
        { juce::KeyPress ('a'), false, 0 },
    };
    for (const auto& k : cases)
    {
        EXPECT_EQ (grid->keyPressed (k.key), k.consumed) << k.key.getTextDescription();
        EXPECT_EQ (c.scrollOffset, k.offset) << k.key.getTextDescription();
    }
}

TEST (ScrollingGrid, AFlickCoastsAndDecays)
{
    auto grid = makeGrid (12, 30, 2, 128, 64, 100);
    double now = 1000.0;
    // The injected clock makes the drag timing exact, because the test advances now by hand.
    grid->clock = [&now] { return now; };

    grid->mouseDown (mouseAt (*grid, 200));
    EXPECT_TRUE (grid->dragging);
    now += 10;
    grid->mouseDrag (mouseAt (*grid, 190));
    // Moving the mouse 10 px left scrolls the content 10 px forward.
    EXPECT_EQ (grid->container.scrollOffset, 10) << "the content follows the mouse";
    now += 10;
    grid->mouseDrag (mouseAt (*grid, 184));
    grid->mouseUp (mouseAt (*grid, 184));
    EXPECT_EQ (grid->velocity, 24); // 6 px in 10 ms -> 24 px per 40 ms
    EXPECT_TRUE (grid->kinetic);
    EXPECT_EQ (grid->getTimerInterval(), 40);

    std::vector<int> steps;
    int offset = grid->container.scrollOffset;
    // Ticks are driven by hand rather than by the real timer; the loop ends once the grid stops
    // its own timer, and the final step of 0 is that last tick.
    while (grid->isTimerRunning())
    {
        grid->timerCallback();
        steps.push_back (grid->container.scrollOffset - offset);
        offset = grid->container.scrollOffset;
    }
    // From offset 16 the steps add up to 126 px, ending at 142, well short of 279, so this coast
    // ends by decay and not at an end.
    EXPECT_EQ (steps, (std::vector<int> { 21, 18, 16, 14, 12, 10, 9, 8, 7, 6, 5, 0 }));
    EXPECT_FALSE (grid->kinetic);

    // Reaching an end stops at once.
    grid->mouseDown (mouseAt (*grid, 100));
    now += 10;
    grid->mouseDrag (mouseAt (*grid, 140));
    grid->mouseUp (mouseAt (*grid, 140));
    grid->container.scrollOffset = 20;
    grid->timerCallback();
    EXPECT_FALSE (grid->isTimerRunning());
    EXPECT_EQ (grid->container.scrollOffset, 0);
}

TEST (ScrollingGrid, APressOnContentThatFitsNeitherDragsNorStopsACoast)
{
    auto grid = makeGrid (16, 30, 2, 128, 130);
    // A coast is faked by setting kinetic and starting the timer, to show that a press on content
    // that fits leaves it running.
    grid->kinetic = true;
    grid->startTimer (40);
    grid->mouseDown (mouseAt (*grid, 50));
    EXPECT_FALSE (grid->dragging);
    EXPECT_TRUE (grid->isTimerRunning());
    // The test started this timer, so it stops it too.
    grid->stopTimer();
}

TEST (RowScrollBar, ThumbFollowsThePosition)
{
    RowScrollBar bar;
    bar.setSize (10, 100);
    EXPECT_TRUE (bar.getThumbArea().isEmpty());
    // The arguments read as first row, visible rows and total rows: row 2 of 8 puts the thumb at
    // 25 % of the 100 px, and 4 of 8 visible makes it 50 high.
    bar.setRowRange (2, 4, 8);
    EXPECT_EQ (bar.getThumbArea(), juce::Rectangle<int> (0, 25, 10, 50));
    bar.setRowRange (0, 1, 20);
    EXPECT_EQ (bar.getThumbArea().getHeight(), 10) << "a thumb of 5 px is drawn 10 high";
    // After (0, 1, 20) the position was 0, and the out-of-range 30 leaves it there.
    bar.setRowRange (30, 4, 8);
    EXPECT_DOUBLE_EQ (bar.position, 0.0) << "a first row beyond the total is ignored";
    bar.setRowRange (6, 4, 8);
    // From row 6 only 2 of the 8 rows remain, so the visible count is cut to 2.
    EXPECT_DOUBLE_EQ (bar.visibleRows, 2.0);
}

TEST (RowScrollBar, NotifiesOnceForSeveralChangesAndClampsAfterComparing)
{
    RowScrollBar bar;
    RecordingBarListener listener;
    bar.listener = &listener;
    bar.setSize (10, 100);
    bar.setRowRange (0, 4, 8);
    bar.setCurrentPosition (1, true);
    bar.setCurrentPosition (3, true);
    // Both changes are folded into one notification with the last value, delivered only when the
    // message loop runs.
    testsupport::pumpMessages (20);
    EXPECT_EQ (listener.positions, std::vector<double> { 3.0 });

    listener.positions.clear();
    bar.setCurrentPosition (0, false);
    // A press above the thumb at position 0: -1 clamps to 0, and the listener still hears 0.
    bar.setCurrentPosition (-1, true);
    testsupport::pumpMessages (20);
    EXPECT_EQ (listener.positions, std::vector<double> { 0.0 });

    // Presses: below the thumb steps forward; everything fitting ignores presses.
    listener.positions.clear();
    // y 90 is below the thumb, which spans 0 to 50 for 4 of 8 rows at position 0, so the press
    // steps one row forward.
    bar.mouseDown (mouseAt (bar, 5).withNewPosition (juce::Point<float> (5, 90)));
    testsupport::pumpMessages (20);
    EXPECT_EQ (listener.positions, std::vector<double> { 1.0 });
    // With all 8 rows visible there is nothing to scroll, so the same press sends nothing.
    bar.setRowRange (0, 8, 8);
    listener.positions.clear();
    bar.mouseDown (mouseAt (bar, 5).withNewPosition (juce::Point<float> (5, 90)));
    testsupport::pumpMessages (20);
    EXPECT_TRUE (listener.positions.empty());
}

TEST (ScrollingGrid, ScrollBarFollowsAVerticalGrid)
{
    // Without the horizontal setup of makeGrid the grid scrolls vertically, by rows.
    ScrollableCollection grid;
    grid.setGrid (30, 30);
    grid.setColumnGap (2);
    grid.setRowGap (2);
    grid.setSize (138, 64);
    for (int i = 0; i < 40; ++i)
        grid.addItem (new Tile (30, 30));
    auto& c = grid.container;
    ASSERT_GT (c.maxScroll, 0);
    EXPECT_TRUE (grid.scrollBar.isVisible());
    grid.scrollBy (64);
    // 64 px at 32 px per row is row 2.
    EXPECT_DOUBLE_EQ (grid.scrollBar.position, 2.0);
    grid.rowScrollBarMoved (1.0, false);
    // Row 1 maps back to 32 px.
    EXPECT_EQ (c.scrollOffset, 32);
    grid.rowScrollBarMoved (100.0, true);
    // A position far past the last row clamps to maxScroll.
    EXPECT_EQ (c.scrollOffset, c.maxScroll);
}
