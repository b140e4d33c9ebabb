#pragma once

#include "model/app/notification_bus.h"
#include "ui/lists/scrollable_list.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirra
{
// Built in project_bank_panel.h, project_dialogs.h, export_list.h, pattern_info.h,
// app_settings_panel.h and edit/sample_edit_frame.h (which need the editor's declaration).
class ProjectBankComponent;
class SampleEditComponent;
class ImportConfirmationDialog;
class Stem_ListTable;
class PatternInfoView;
class AppSettingsPanel;

// The panels and the dialogs of the main editor, under their final names, as empty components
// until they are built. Each listens on the notification bus as the real one will.
class PlaceholderPanel : public juce::Component, public juce::MessageListener
{
public:
    explicit PlaceholderPanel (const juce::String& name) : juce::Component (name)
    {
        setInterceptsMouseClicks (false, true);
    }
    void handleMessage (const juce::Message&) override {}
};

// A 450 x 150 dialog that records what it was opened for; it closes itself on any key.
class PlaceholderDialog : public juce::Component
{
public:
    explicit PlaceholderDialog (const juce::String& name) : juce::Component (name)
    {
        setSize (450, 150);
        setWantsKeyboardFocus (true);
    }
    bool keyPressed (const juce::KeyPress&) override
    {
        ++keysReceived;
        return true;
    }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (10001));
        g.setColour (juce::Colour (0xff808080));
        g.drawRect (getLocalBounds(), 1);
    }
    int keysReceived = 0;
};

} // namespace mirra
