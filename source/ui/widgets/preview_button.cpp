/*
 * Implements the sample editor's preview button. A press broadcasts the play notification and a
 * release the stop notification, and no sound is made here. Each also sets or clears the pressed
 * flag that darkens the fill. The red outline follows the main editor's report, which is read
 * again only when a play-state notification arrives, so the button repaints only when that report
 * changes.
 */
#include "ui/widgets/preview_button.h"

#include "model/app/notification_bus.h"
#include "model/app/texts.h"
#include "ui/look/look_and_feel.h"

namespace mirra
{
bool PreviewPlayingNow()
{
    auto* editor = GetMainEditorHost();
    return editor != nullptr && editor->isPreviewPlaying();
}

SamplePreviewButton::SamplePreviewButton() = default;

void SamplePreviewButton::mouseDown (const juce::MouseEvent&)
{
    NotifyListeners (NOTIFY_PREVIEW_PLAY, 0, 0.0f);
    pressed = 1;
    repaint();
}

void SamplePreviewButton::mouseUp (const juce::MouseEvent&)
{
    NotifyListeners (NOTIFY_PREVIEW_STOP, 0, 0.0f);
    pressed = 0;
    repaint();
}

juce::Colour SamplePreviewButton::pressedFill (juce::Colour c)
{
    // Worked example: a channel of 200 becomes 200 × 0.71428573 = 142.857, which is cut to 142.
    constexpr float factor = 0.71428573f;
    return juce::Colour ((juce::uint8) (int) (c.getRed() * factor), (juce::uint8) (int) (c.getGreen() * factor),
                         (juce::uint8) (int) (c.getBlue() * factor), c.getAlpha());
}

void SamplePreviewButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto fill = findColour (colourPreviewButton);
    g.setColour (pressed != 0 ? pressedFill (fill) : fill);
    g.fillRoundedRectangle (bounds, 3.0f);
    // The red ink marks both the outline and the label while a preview plays.
    const auto ink = playing != 0 ? juce::Colour (0xffff0000) : findColour (colourOverlayText);
    g.setColour (ink);
    g.drawRoundedRectangle (bounds, 5.0f, 1.0f);
    g.setFont (GetSharedTypeface().withHeight (13.0f));
    g.drawText (MessageText (39), getLocalBounds(), juce::Justification::centred, true);
}

void SamplePreviewButton::handleMessage (const juce::Message& message)
{
    auto* m = dynamic_cast<const CustomMessage*> (&message);
    // Messages that are not CustomMessage, and every other notification id, are ignored.
    if (m == nullptr || m->id != NOTIFY_PLAY_STATE)
        return;
    const int now = PreviewPlayingNow() ? 1 : 0;
    if (now != playing)
    {
        playing = now;
        repaint();
    }
}
} // namespace mirra
