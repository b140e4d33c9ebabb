#pragma once

#include "ui/lists/row_scroll_bar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace mirra
{
class ScrollableContainer;

// The base of every tile of a scrolling grid.
class ScrollableItem : public juce::Component
{
public:
    virtual void itemEvent (bool) {}
    virtual void postItemEvent (bool b) { itemEvent (b); }
    // The main editor this tile is inside, or null.
    juce::Component* findParentEditor() const;

    int row = 0;
    int column = 0;
    ScrollableContainer* container = nullptr;
};

// Holds the tiles (owned) and lays them out from the scroll offset.
class ScrollableContainer : public juce::Component
{
public:
    ~ScrollableContainer() override;

    void updateMetrics();
    void layoutItems (int offset);
    void computeMaxScroll (int offset);
    int rowCount() const;
    bool isScrollable() const;
    void resized() override;

    ScrollableItem* getItem (int index) const
    {
        return juce::isPositiveAndBelow (index, items.size()) ? items[index] : nullptr;
    }
    int getNumItems() const { return items.size(); }

    juce::Array<ScrollableItem*> items;
    double visibleRows = 0, visibleColumns = 0;
    bool variableSize = false;
    int defaultItemWidth = 0, defaultItemHeight = 0, itemWidth = 0, itemHeight = 0;
    bool rowArrangement = false, columnArrangement = false;
    bool verticalScroll = true, horizontalScroll = false;
    int columnGap = 0, rowGap = 0;
    int scrollOffset = 0;
    int maxScroll = 0;
};

// The visible scrolling grid: a container and a row scroll bar; drags, kinetic flicks, the wheel
// and keys scroll it.
class ScrollableCollection : public juce::Component, public juce::Timer, public RowScrollBar::Listener
{
public:
    ScrollableCollection();
    ~ScrollableCollection() override;

    void setVariableItemSize();
    void setHorizontal();
    void clearVertical();
    void setGrid (int width, int height);
    void setColumnGap (int gap);
    void setRowGap (int gap);
    void addItem (ScrollableItem* item);

    bool scrollBy (int delta);
    void updateScrollBar();
    virtual void afterMouseDown (const juce::MouseEvent&) {}

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override {}
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;
    void rowScrollBarMoved (double position, bool forward) override;

    // The millisecond clock of the drag steps (the high-resolution counter; tests replace it).
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    ScrollableContainer container;
    RowScrollBar scrollBar;
    int barWidth = 10;
    bool dragging = false;
    bool kinetic = false;
    int velocity = 0;
    int lastPosition = 0;
    double lastEventTime = 0;
    double eventInterval = 0;

private:
    void endKinetic();
};
} // namespace mirra
