#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirra
{
// The press-and-hold button of the sample editor: a press with any button broadcasts 200 (play the
// preview), the release 201 (stop it). It does not play anything itself; it turns red while the
// main editor reports, on notification 63, that a preview plays.
class SamplePreviewButton : public juce::Component, public juce::MessageListener
{
public:
    SamplePreviewButton();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void handleMessage (const juce::Message&) override;

    // The fill while pressed: red, green and blue each times 1/1.4, truncated; alpha kept.
    static juce::Colour pressedFill (juce::Colour fill);

    int playing = 0;
    int pressed = 0;
};

// Whether a preview plays, as the main editor reports it (false without an editor).
bool PreviewPlayingNow();
} // namespace mirra
