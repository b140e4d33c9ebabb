#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace mirra
{
// The note names of the pattern panel's MIDI map: numberOnly gives n - 11; otherwise
// " <name> (DAW:<name>)" of note n + 1 with flats, octave k / 12 - 1 and, for the host, k / 12 - 2.
juce::String MakePatternDawLabel (int n, bool numberOnly);

// Shown in place of the sample editor on the "Patterns" tab: the selected pattern, how MIDI notes
// from the host reach the pads, and (offline) the choice of the local MIDI map.
class PatternInfoView : public juce::Component, public juce::MessageListener, public juce::ComboBox::Listener
{
public:
    PatternInfoView();
    ~PatternInfoView() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void handleMessage (const juce::Message&) override;
    void comboBoxChanged (juce::ComboBox*) override;

    void updateMidiMapControls();
    void buildMidiNoteInfoText();
    void buildMidiMapText (int channel, int offset);
    // The caption, title and help texts from the current values (paint does this first).
    void rebuildTexts();

    juce::Label caption, help, hostHelp, title, modeLabel, channelLabel, offsetLabel;
    juce::ComboBox modeCombo, channelCombo, offsetCombo;
};
} // namespace mirra
