#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirra
{
// The cover a panel lays over itself while the device reports a working mode; a right click
// offers the application settings.
class HideComponent : public juce::Component
{
public:
    HideComponent();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    void showContextMenu();
    // The text shown for a mode: "Working Mode: " and the mode's name for modes 1..5; a mode the
    // program has no name for shows its number.
    static juce::String textForMode (int mode);

    int mode = 0;
};

// The menu's result: 1000 opens the application settings.
void AppSettingsMenuCallback (int result);
} // namespace mirra
