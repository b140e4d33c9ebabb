/*
 * Declares a vertical scroll bar measured in rows whose state is the public fields below;
 * setRowRange and setCurrentPosition keep the position inside the range, and the mouse handlers
 * call setCurrentPosition with notify set.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirra
{
// A thin vertical scroll bar that counts in rows and tells its listener the chosen position
// asynchronously (several changes before delivery give one call).
class RowScrollBar : public juce::Component, public juce::AsyncUpdater, public juce::Button::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void rowScrollBarMoved (double newPosition, bool forward) = 0;
    };

    RowScrollBar() = default;
    // Cancelled here so that no queued update calls handleAsyncUpdate on a destroyed bar.
    ~RowScrollBar() override { cancelPendingUpdate(); }

    void setRowRange (double first, double visible, int total);
    void setCurrentPosition (double newPosition, bool notify);
    juce::Rectangle<int> getThumbArea() const;

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void handleAsyncUpdate() override;
    void buttonClicked (juce::Button*) override { dragAnchor = position; }

    Listener* listener = nullptr;
    double position = 0;
    double visibleRows = 0;
    int totalRows = 0;
    double step = 1.0;
    // The position when the current thumb drag began, or -1 when mouseDown landed outside the
    // thumb; mouseDrag does nothing while it is negative.
    double dragAnchor = -1.0;
    juce::Rectangle<int> thumb;
};
} // namespace mirra
