/*
 * Keeps a fractional first-row position between zero and the last full page, maps it to a thumb
 * rectangle sized by the visible share of the rows, and turns clicks, drags and wheel turns into
 * new positions. Changes made with notify set reach the listener through the async update, which
 * also repaints; setRowRange moves the bar without notifying.
 */
#include "ui/lists/row_scroll_bar.h"

#include "ui/widgets/framed_box.h"

#include <cmath>

namespace mirra
{
juce::Rectangle<int> RowScrollBar::getThumbArea() const
{
    if (totalRows <= 0 || ! (visibleRows > 0))
        return {};
    const int h = getHeight();
    // The thumb's share of the height equals the visible share of the rows, never under 10 pixels:
    // 10 visible rows of 40 in a 200-pixel bar give a 50-pixel thumb.
    int thumbHeight = juce::roundToInt (visibleRows / totalRows * h);
    if (thumbHeight <= 10)
        thumbHeight = 10;
    const int y = juce::roundToInt (h * position / totalRows);
    return { 0, y, getWidth(), thumbHeight };
}

void RowScrollBar::setCurrentPosition (double p, bool notify)
{
    // Compared before clamping: a request beyond an end still notifies with the clamped position.
    if (std::abs (position - p) < 1e-16)
        return;
    const double last = totalRows - visibleRows;
    position = p < 0 ? 0 : (p > last ? last : p);
    if (notify)
        triggerAsyncUpdate();
    else
        repaint();
}

void RowScrollBar::handleAsyncUpdate()
{
    if (listener != nullptr)
        listener->rowScrollBarMoved (position, position > dragAnchor);
    repaint();
}

void RowScrollBar::setRowRange (double first, double visible, int total)
{
    if (first > total)
        return;
    // A range running past the end is shortened: first 8 with 5 visible of 10 total keeps 2
    // visible rows.
    if (first + visible > total)
        visible = total - first;
    visibleRows = visible;
    totalRows = total;
    if (std::abs (position - first) >= 1e-16)
        setCurrentPosition (first, false);
    else
        repaint();
}

void RowScrollBar::mouseDown (const juce::MouseEvent& e)
{
    dragAnchor = -1.0;
    if (! (visibleRows < totalRows))
        return;
    thumb = getThumbArea();
    const int y = e.getPosition().y;
    if (y >= thumb.getY() && y < thumb.getBottom())
        dragAnchor = position;
    else if (y < thumb.getY())
    {
        // A click above the thumb while the position lies past the last full page snaps to that
        // page's whole row: 10 rows with 3.5 visible go to row 6.
        if (position <= totalRows - visibleRows)
            setCurrentPosition (position - step, true);
        else
            setCurrentPosition (std::floor (totalRows - visibleRows), true);
    }
    else if (y > thumb.getBottom())
        setCurrentPosition (position + step, true);
}

void RowScrollBar::mouseDrag (const juce::MouseEvent& e)
{
    if (dragAnchor < 0 || getHeight() <= 0)
        return;
    const int dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    // Pointer travel becomes rows in proportion to the bar's height: 40 pixels on a 200-pixel bar
    // over 50 rows moves 10 rows from where the drag began.
    setCurrentPosition (dragAnchor + (double) dy / getHeight() * totalRows, true);
}

void RowScrollBar::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    setCurrentPosition (position - wheel.deltaY * step, true);
}

void RowScrollBar::paint (juce::Graphics& g)
{
    const auto t = getThumbArea();
    FramedBox box;
    box.x = juce::roundToInt (t.getWidth() * 0.5 - 5) + t.getX();
    box.y = t.getY();
    box.width = 10;
    box.height = t.getHeight();
    box.borderColour = juce::Colours::transparentBlack;
    for (auto& r : box.cornerRadius)
        r = 4;
    DrawFramedBox (g, box);
}
} // namespace mirra
