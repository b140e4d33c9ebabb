/*
 * The container owns its tiles, assigns them grid rows and columns from its size and places them
 * shifted by a pixel scroll offset, hiding those out of view and recording the largest offset. The
 * collection wraps the container and a RowScrollBar and turns drags, flick momentum, wheel turns
 * and keys into pixel deltas for scrollBy, which clamps the offset, lays the tiles out again and
 * updates the bar in rows. Moves of the bar come back through rowScrollBarMoved as a row position
 * converted back to pixels.
 */
#include "ui/lists/scrollable_list.h"

#include "ui/look/look_and_feel.h"
#include "ui/widgets/framed_box.h"

#include <cmath>

namespace mirra
{
juce::Component* ScrollableItem::findParentEditor() const
{
    // Walks up the parents to the first MainEditorHost; null when there is none.
    return dynamic_cast<juce::Component*> (findParentComponentOfClass<MainEditorHost>());
}

//==============================================================================
ScrollableContainer::~ScrollableContainer()
{
    for (auto* item : items)
    {
        removeChildComponent (item);
        // The container owns the tiles given to addItem and deletes them itself, removing each
        // from its children first.
        delete item;
    }
    items.clear();
}

void ScrollableContainer::updateMetrics()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    if (rowArrangement && columnArrangement && defaultItemWidth > 0)
    {
        // Only a grid with both arrangements and a default width is measured: 300 pixels high with
        // rows of 90 and a gap of 10 holds 3.0 rows.
        visibleRows = rowGap + itemHeight > 0 ? (double) getHeight() / (rowGap + itemHeight) : 0.0;
        visibleColumns = columnGap + itemWidth > 0 ? (double) getWidth() / (columnGap + itemWidth) : 0.0;
    }
}

void ScrollableContainer::layoutItems (int offset)
{
    updateMetrics();
    // Nearest integer with halves to even, as the layout rounds the number of columns.
    const int columns = (int) std::nearbyint (visibleColumns);
    // Tiles are renumbered only when a column count is known; otherwise they keep their earlier
    // row and column. Eight tiles in 2 columns take rows 0 to 3.
    if (visibleRows > 0 && visibleColumns > 0 && columns >= 1 && ! items.isEmpty())
        for (int i = 0; i < items.size(); ++i)
        {
            items[i]->row = i / columns;
            items[i]->column = i % columns;
        }

    const int startX = columnGap / 2;
    for (int i = 0; i < items.size(); ++i)
    {
        auto* item = items[i];
        const int w = variableSize ? item->getWidth() : itemWidth;
        const int h = variableSize ? item->getHeight() : itemHeight;
        if (w <= 0 || h <= 0)
            continue;
        // Each column starts half a column gap in: with width 90 and gap 10, column 2 sits at x
        // 205.
        int x = (columnGap + w) * item->column + startX;
        int y = (rowGap + h) * item->row;
        if (verticalScroll)
            y -= offset;
        else if (horizontalScroll)
            x -= offset;
        // Only the vertical extent decides visibility; a hidden last tile still gets its bounds
        // because computeMaxScroll measures the list by it.
        if (y + h < 0 || y > getHeight())
        {
            item->setVisible (false);
            if (i == items.size() - 1)
                item->setBounds (x, y, w, h);
        }
        else
        {
            item->setVisible (true);
            item->setBounds (x, y, w, h);
        }
    }
    computeMaxScroll (offset);
}

void ScrollableContainer::computeMaxScroll (int offset)
{
    if (items.isEmpty())
        return;
    const auto last = items.getLast()->getBounds();
    if (verticalScroll)
        maxScroll = juce::jmax (0, last.getBottom() + offset - getHeight());
    else if (horizontalScroll)
        maxScroll = juce::jmax (0, last.getRight() + offset - getWidth());
}

int ScrollableContainer::rowCount() const
{
    return items.isEmpty() ? 0 : items.getLast()->row + 1;
}

bool ScrollableContainer::isScrollable() const
{
    // Both counts are truncated: 3.7 rows by 2.5 columns count as 6 tiles in view.
    return (int) visibleRows * (int) visibleColumns < items.size();
}

void ScrollableContainer::resized()
{
    layoutItems (scrollOffset);
    computeMaxScroll (scrollOffset);
}

//==============================================================================
ScrollableCollection::ScrollableCollection()
{
    addAndMakeVisible (container);
    addAndMakeVisible (scrollBar);
    scrollBar.listener = this;
    // Listens to all descendants so that drags beginning on a tile also reach this collection's
    // mouse handlers; keyboard focus lets keyPressed see the arrow and page keys.
    container.addMouseListener (this, true);
    setWantsKeyboardFocus (true);
}

ScrollableCollection::~ScrollableCollection()
{
    stopTimer();
    container.removeMouseListener (this);
}

void ScrollableCollection::setVariableItemSize()
{
    container.variableSize = true;
}
void ScrollableCollection::setHorizontal()
{
    container.columnArrangement = container.horizontalScroll = true;
}
void ScrollableCollection::clearVertical()
{
    container.rowArrangement = container.verticalScroll = false;
}
void ScrollableCollection::setGrid (int width, int height)
{
    container.defaultItemWidth = container.itemWidth = width;
    container.defaultItemHeight = container.itemHeight = height;
    container.columnArrangement = container.rowArrangement = true;
}
void ScrollableCollection::setColumnGap (int gap)
{
    container.columnGap = gap;
}
void ScrollableCollection::setRowGap (int gap)
{
    container.rowGap = gap;
}

void ScrollableCollection::addItem (ScrollableItem* item)
{
    if (item == nullptr)
        return;
    // The collection takes ownership of the tile, which the container's destructor deletes. A null
    // pointer is ignored.
    item->container = &container;
    item->setVisible (true);
    container.addAndMakeVisible (item);
    container.items.add (item);
    container.layoutItems (container.scrollOffset);
    container.computeMaxScroll (container.scrollOffset);
    updateScrollBar();
    resized();
}

bool ScrollableCollection::scrollBy (int delta)
{
    // The last delta is kept as the drag speed that mouseUp turns into a flick.
    velocity = delta;
    container.scrollOffset += delta;
    bool result = true;
    // Clamped at either end the call returns false, which ends a flick in timerCallback: with a
    // maximum of 200, offset 190 plus 30 stops at 200. Reaching 0 also counts as an end.
    if (container.scrollOffset >= container.maxScroll)
    {
        container.scrollOffset = container.maxScroll;
        result = false;
    }
    if (container.scrollOffset < 1)
    {
        container.scrollOffset = 0;
        result = false;
    }
    container.layoutItems (container.scrollOffset);
    updateScrollBar();
    return result;
}

void ScrollableCollection::updateScrollBar()
{
    if (container.itemHeight > 0 && container.maxScroll > 0)
        scrollBar.setRowRange ((double) container.scrollOffset / (container.itemHeight + container.rowGap),
                               container.visibleRows, container.rowCount());
}

void ScrollableCollection::endKinetic()
{
    kinetic = false;
    lastEventTime = 0;
}

void ScrollableCollection::mouseDown (const juce::MouseEvent& e)
{
    if (container.isScrollable())
    {
        stopTimer();
        kinetic = false;
        dragging = true;
        velocity = 0;
        // Screen coordinates are used because the tile under the pointer moves as the list
        // scrolls, which would shift its local coordinates.
        const auto p = e.getScreenPosition();
        lastPosition = container.horizontalScroll ? p.x : p.y;
        lastEventTime = clock();
    }
    afterMouseDown (e);
}

void ScrollableCollection::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || ! (container.horizontalScroll || container.verticalScroll))
        return;
    const auto screen = e.getScreenPosition();
    const int p = container.horizontalScroll ? screen.x : screen.y;
    // Moving the pointer up or left gives a positive delta and scrolls towards the end.
    const int d = lastPosition - p;
    if (d != 0)
    {
        const double now = clock();
        eventInterval = now - lastEventTime;
        lastEventTime = now;
        lastPosition = p;
        scrollBy (d);
    }
}

void ScrollableCollection::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    if (velocity != 0 && eventInterval > 0)
    {
        kinetic = true;
        // The last step's pixels per millisecond become pixels per 40-millisecond tick: 12 pixels
        // over 8 milliseconds gives 60.
        velocity = (int) (velocity / eventInterval * 40.0);
        startTimer (40);
    }
}

void ScrollableCollection::timerCallback()
{
    if (! kinetic)
    {
        stopTimer();
        return;
    }
    // Each tick keeps nine tenths in integer steps (60, 54, 48, ...) until the speed is within 4
    // or scrollBy hits an end.
    velocity = (9 * velocity) / 10;
    if ((velocity > 4 || velocity < -4) && scrollBy (velocity))
        return;
    stopTimer();
    kinetic = false;
    velocity = 0;
}

void ScrollableCollection::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    stopTimer();
    dragging = false;
    const int step =
        container.verticalScroll ? container.rowGap + container.itemHeight : container.columnGap + container.itemWidth;
    const float delta = container.verticalScroll ? wheel.deltaY : wheel.deltaX;
    // One wheel unit scrolls one row or column pitch, the sign reversed so that turning up moves
    // back; the cast truncates towards zero.
    scrollBy ((int) (-step * delta));
}

bool ScrollableCollection::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
    const int code = key.getKeyCode();
    // Arrows with no modifiers are consumed even when they run across the scroll direction.
    if (plain
        && (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey
            || code == juce::KeyPress::rightKey))
    {
        endKinetic();
        const int rowStep = container.itemHeight + container.rowGap;
        const int columnStep = container.itemWidth + container.columnGap;
        if (code == juce::KeyPress::downKey && container.verticalScroll)
            scrollBy (rowStep);
        if (code == juce::KeyPress::upKey && container.verticalScroll)
            scrollBy (-rowStep);
        if (code == juce::KeyPress::rightKey && container.horizontalScroll)
            scrollBy (columnStep);
        if (code == juce::KeyPress::leftKey && container.horizontalScroll)
            scrollBy (-columnStep);
        return true;
    }
    const auto description = key.getTextDescription();
    const int page = container.verticalScroll ? container.getHeight() : container.getWidth();
    int delta = 0;
    // The key descriptions are compared as text; Home and End pass the whole scroll range, which
    // scrollBy clamps to the first or last position. Other keys return false so that they reach
    // other handlers.
    if (description == "page down")
        delta = page;
    else if (description == "page up")
        delta = -page;
    else if (description == "home")
        delta = -container.maxScroll;
    else if (description == "end")
        delta = container.maxScroll;
    else
        return false;
    endKinetic();
    scrollBy (delta);
    return true;
}

void ScrollableCollection::resized()
{
    // The bar takes barWidth pixels at the right edge and the container the rest.
    scrollBar.setBounds (getWidth() - barWidth, 0, barWidth, getHeight());
    container.setBounds (0, 0, getWidth() - barWidth, getHeight());
    if (container.verticalScroll)
        scrollBar.setVisible (container.isScrollable());
    if (container.itemHeight > 0 && container.maxScroll > 0)
        updateScrollBar();
}

void ScrollableCollection::paint (juce::Graphics& g)
{
    FramedBox box;
    box.borderColour = findColour (colourFrame);
    for (auto& r : box.cornerRadius)
        r = 4;
    if (container.horizontalScroll)
    {
        box.x = 2;
        box.width = getWidth() - 4;
        box.height = getHeight();
    }
    else
    {
        box.y = 2;
        box.width = getWidth();
        box.height = getHeight() - 4;
    }
    DrawFramedBox (g, box);
}

void ScrollableCollection::rowScrollBarMoved (double position, bool)
{
    if (! container.verticalScroll)
        return;
    // The bar's row position goes back to pixels by the same pitch that updateScrollBar uses,
    // capped at the maximum offset.
    container.scrollOffset =
        juce::jmin (container.maxScroll, juce::roundToInt ((container.itemHeight + container.rowGap) * position));
    container.layoutItems (container.scrollOffset);
    updateScrollBar();
}
} // namespace mirra
