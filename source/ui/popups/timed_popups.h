#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirra
{
// A self-closing message window, 450 x 150: a result code's text or a given text. Its timer
// broadcasts "pop-up expired" (40) carrying the window's identity every period until the owner
// deletes it.
class PopupTimeWin : public juce::Component, public juce::Timer
{
public:
    explicit PopupTimeWin (int resultCode);
    // The text form, shown for periodMs (500 unless given; 1500 is the long form). A text of
    // several lines ('\n') is laid out line by line, a line too long for the width wrapped at its
    // spaces.
    explicit PopupTimeWin (const juce::String& text, int periodMs = kShortMs);
    // No flag for the time: a bool would be taken for 1 ms.
    PopupTimeWin (const juce::String& text, bool) = delete;

    static constexpr int kShortMs = 500;
    static constexpr int kLongMs = 1500;
    ~PopupTimeWin() override;

    void paint (juce::Graphics&) override;
    void resized() override {}
    void timerCallback() override;

    // The text shown for a result code (one table: ResultText).
    static juce::String textForCode (int code);
    juce::String shownText() const;

private:
    int code = -1;
    juce::String text;
};

// The zoom value over the sample editor, 100 x 40, 500 ms; its timer broadcasts 41.
class PopupZoomTimeWin : public juce::Component, public juce::Timer
{
public:
    explicit PopupZoomTimeWin (const juce::String& text);
    ~PopupZoomTimeWin() override;

    void paint (juce::Graphics&) override;
    void resized() override {}
    void timerCallback() override;

    const juce::String& shownText() const { return text; }

private:
    juce::String text;
};

// The common background of pop-ups and dialogs: a gradient from colour 10001 at gradientStart to
// 10002 at the bottom, and a 1-pixel frame.
void PaintPopupBackground (juce::Graphics& g, juce::Component& c, float gradientStart, juce::Colour frame);
} // namespace mirra
