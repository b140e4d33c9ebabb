/*
 * Paints and times two self-closing pop-ups. PopupTimeWin shows either a result code's text or a
 * given text, and PopupZoomTimeWin shows a short zoom value. Each constructor gives the window its
 * pop-up identity, fixes its size and starts its timer. Each timer tick only broadcasts a
 * notification, so closing is left to whoever listens, and the destructor stops the timer. Both
 * windows paint over the shared gradient background drawn by PaintPopupBackground.
 */
#include "ui/popups/timed_popups.h"

#include "model/app/notification_bus.h"
#include "model/app/texts.h"
#include "ui/look/look_and_feel.h"
#include "ui/popups/modal_view.h"

namespace mirra
{
// The top colour holds from y = 0 down to gradientStart and then blends into the bottom colour at
// the component's height. The frame is drawn after the fill so the fill never covers it.
void PaintPopupBackground (juce::Graphics& g, juce::Component& c, float gradientStart, juce::Colour frame)
{
    const float h = (float) c.getHeight();
    g.setGradientFill (juce::ColourGradient (c.findColour (colourPopupTop), 0.0f, gradientStart,
                                             c.findColour (colourPopupBottom), 0.0f, h, false));
    g.fillAll();
    g.setColour (frame);
    g.drawRect (c.getLocalBounds(), 1);
}

PopupTimeWin::PopupTimeWin (int resultCode) : code (resultCode)
{
    AssignPopupIdentity (*this);
    setSize (450, 150);
    startTimer (500);
}

PopupTimeWin::PopupTimeWin (const juce::String& t, int periodMs) : code (-1), text (t)
{
    AssignPopupIdentity (*this);
    setSize (450, 150);
    // A periodMs of zero or below falls back to kShortMs, so the timer never starts with a
    // non-positive interval.
    startTimer (periodMs > 0 ? periodMs : kShortMs);
}

PopupTimeWin::~PopupTimeWin()
{
    stopTimer();
}

juce::String PopupTimeWin::textForCode (int c)
{
    return ResultText (c);
}

juce::String PopupTimeWin::shownText() const
{
    // A non-empty text wins over the code. The code constructor leaves text empty, so that form
    // shows ResultText (code).
    return text.isNotEmpty() ? text : textForCode (code);
}

void PopupTimeWin::paint (juce::Graphics& g)
{
    // The gradient starts two thirds of the way down: for the 150-pixel height that is y = 100.
    PaintPopupBackground (g, *this, (float) (2 * getHeight() / 3), findColour (colourOverlayText));
    g.setColour (findColour (colourOverlayText));
    g.setFont (GetSharedTypeface().withHeight (20.0f));
    const auto shown = shownText();
    if (shown.containsChar ('\n'))
    {
        // Line by line; a line too long for the width wraps at its spaces.
        g.drawFittedText (shown, getLocalBounds().reduced (10), juce::Justification::centred, 6);
        return;
    }
    // The last argument lets drawText shorten with an ellipsis only in the code form, where text
    // is empty. A given single-line text is drawn uncut.
    g.drawText (shown, getLocalBounds(), juce::Justification::centred, text.isEmpty());
}

void PopupTimeWin::timerCallback()
{
    // The identity fits an int: identities count up from 1 per pop-up built.
    NotifyListeners (NOTIFY_POPUP_EXPIRED, (int) PopupIdentity (this), 0.0f);
}

PopupZoomTimeWin::PopupZoomTimeWin (const juce::String& t) : text (t)
{
    AssignPopupIdentity (*this);
    setSize (100, 40);
    startTimer (500);
}

PopupZoomTimeWin::~PopupZoomTimeWin()
{
    stopTimer();
}

void PopupZoomTimeWin::paint (juce::Graphics& g)
{
    PaintPopupBackground (g, *this, (float) (2 * getHeight() / 3), findColour (colourOverlayText));
    g.setColour (findColour (colourOverlayText));
    g.setFont (GetSharedTypeface().withHeight (20.0f));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
}

void PopupZoomTimeWin::timerCallback()
{
    // Unlike PopupTimeWin, this broadcast carries no identity, only the value 0.
    NotifyListeners (NOTIFY_CLOSE_POPUPS, 0, 0.0f);
}
} // namespace mirra
