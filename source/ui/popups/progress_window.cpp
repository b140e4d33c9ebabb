/*
 * Implements the progress window and its bar, and the editor-side ProgressWindow that opens and
 * closes it. The bar reads its percentage and abort flag from the shared progress state. The
 * window refreshes the bar and caption on a 10 ms timer and also on posted messages. show builds a
 * window on the message thread and posts its pointer to the main editor, and the constructor
 * records the window's identity as the newest. close posts that identity, so only the newest
 * progress window is closed.
 */
#include "ui/popups/progress_window.h"
#include "sample/jobs/app_event_posts.h"

#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/app/texts.h"
#include "sample/jobs/sample_task.h"
#include "ui/look/look_and_feel.h"
#include "ui/popups/modal_view.h"
#include "ui/popups/timed_popups.h"

#include <atomic>

namespace mirra
{
UpdateProgress::UpdateProgress()
{
    abortButton.setButtonText (MessageText (51));
    addAndMakeVisible (abortButton);
    abortButton.addListener (this);
    // The flag is read once, at construction; later changes to it neither show nor hide the
    // button.
    if (GetProgressState().barsFlag.load() == 0)
        abortButton.setVisible (false);
}

UpdateProgress::~UpdateProgress()
{
    abortButton.removeListener (this);
}

void UpdateProgress::update()
{
    percent = progressPercent();
    repaint();
}

void UpdateProgress::resized()
{
    // The button takes the right quarter of the top half, and the bar is painted in the left 70 %
    // of the width.
    abortButton.setBounds ((int) (0.75f * (float) getWidth()), 0, (int) (0.25f * (float) getWidth()), getHeight() / 2);
}

void UpdateProgress::paint (juce::Graphics& g)
{
    // Only flag value 1 draws the bar; other non-zero values keep the abort button but paint
    // nothing here.
    if (GetProgressState().barsFlag.load() != 1)
        return;
    // In single precision, as the layout figures are given: 0.7f * 360 is 252 (in double, 251.99...).
    const int f = (int) (0.7f * (float) getWidth());
    const int half = getHeight() / 2;
    // With a width of 360, f is 252, and at 50 % the fill is 126 pixels wide, inset one pixel
    // inside the outline.
    const int filled = juce::roundToInt (f * percent / 100.0);
    g.setColour (juce::Colours::white);
    g.drawRect (0, 0, f, half - 1, 1);
    if (filled > 0)
    {
        g.setColour (juce::Colour (0xff555555));
        g.fillRect (1, 1, filled, half - 3);
    }
    g.setColour (juce::Colours::white);
    g.setFont (GetSharedTypeface().withHeight ((float) juce::roundToInt (0.9 * half)));
    g.drawText (juce::String (percent) + "%", 0, 0, f, half - 1, juce::Justification::centred, false);
}

void UpdateProgress::buttonClicked (juce::Button*)
{
    // The abort flag is set before PostAbort, so it is already set when the posted abort is
    // handled.
    GetProgressState().abortFlag = 1;
    progressSetCaption ("Aborting...please wait!");
    PostAbort();
}

//==============================================================================
ProgressComponent::ProgressComponent (bool showBars)
{
    // A window built later overwrites this identity, after which close() no longer reaches this
    // one.
    NewestProgressWindow() = AssignPopupIdentity (*this);
    addAndMakeVisible (bars);
    caption.setFont (GetSharedTypeface());
    addAndMakeVisible (caption);
    juce::String text;
    progressGetCaption (text);
    caption.setText (text, juce::dontSendNotification);
    if (! showBars)
        bars.setVisible (false);
    setSize (450, 150);
    startTimer (10);
}

ProgressComponent::~ProgressComponent()
{
    stopTimer();
}

void ProgressComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    bars.setBounds ((int) (0.1f * (float) w), h / 2 + 20, (int) (0.8f * (float) w), 40);
    caption.setBounds ((int) (0.1f * (float) w), h / 2 + 40, (int) (0.8f * (float) w), 20);
}

void ProgressComponent::paint (juce::Graphics& g)
{
    PaintPopupBackground (g, *this, (float) (getHeight() / 3), findColour (colourOverlayText));
    g.setColour (findColour (colourOverlayText));
    g.setFont (GetSharedTypeface());
    g.drawText (MessageText (54), getLocalBounds(), juce::Justification::centred, true);
}

void ProgressComponent::timerCallback()
{
    bars.update();
    juce::String text;
    progressGetCaption (text);
    // The caption is set only when its text changed, so the label is not touched on every tick.
    if (text != caption.getText())
        caption.setText (text, juce::dontSendNotification);
}

void ProgressComponent::handleMessage (const juce::Message& message)
{
    if (auto* m = dynamic_cast<const CustomMessage*> (&message))
    {
        // Message 44 refreshes the bar, while a caption notification rereads and sets the caption
        // without comparing it first.
        if (m->id == 44)
            bars.update();
        else if (m->id == NOTIFY_PROGRESS_CAPTION)
        {
            juce::String text;
            progressGetCaption (text);
            caption.setText (text, juce::dontSendNotification);
        }
    }
}

//==============================================================================
void EditorProgressWindow::show (bool showBars)
{
    // The window is a component: it may only be built on the message thread.
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
        return;
    // The editor lock is held from the null check through the post.
    const std::lock_guard<std::recursive_mutex> guard (MainEditorLock());
    if (GetMainEditor() == nullptr)
        return; // nobody would show or free it
    auto* window = new ProgressComponent (showBars);
    // The window's pointer travels as the message's 64-bit value, and the editor that receives it
    // shows it.
    PostToMainEditor (NOTIFY_SHOW_POPUP, (int64_t) (juce::pointer_sized_int) window);
}

void EditorProgressWindow::close()
{
    // With 0, no window has been built yet, and nothing is posted.
    const auto identity = NewestProgressWindow().load();
    if (identity != 0)
        PostToMainEditor (NOTIFY_CLOSE_POPUP, identity);
}
} // namespace mirra
