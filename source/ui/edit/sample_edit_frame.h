#pragma once

#include "ui/edit/sample_edit_tabs.h"
#include "ui/wave/wave_edit_item.h"
#include "ui/popups/modal_view.h"
#include "ui/widgets/hide_component.h"
#include "ui/widgets/preview_button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace mirra
{
// The frame around the waveform item: a black outline under the item, which fills it. The item
// listens on the notification bus while the component lives.
class WaveEditComponent : public juce::Component
{
public:
    // host: what the item asks of the main editor and the link (nullptr: the default).
    explicit WaveEditComponent (WaveEditHost* host = nullptr);
    ~WaveEditComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The waveform of the pad under edit.
    std::unique_ptr<CHMIItemSmplEdit> item;
};

// The five pages with the tab bar along the bottom; showing the "AHR" page (index 3) sets
// parameter 143, on which the waveform draws the envelope.
class SampleEditTabbedComponent : public juce::TabbedComponent
{
public:
    SampleEditTabbedComponent() : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtBottom) {}
    void currentTabChanged (int newCurrentTabIndex, const juce::String& newCurrentTabName) override;
};

// The sample editor in the upper half of the main editor: the waveform on the left, the five
// parameter pages on the right, under the waveform "Edit Chop", the preview button, "Truncate",
// "Normalize" and "Emphasis". It covers the waveform while the device works in a mode other than
// editing, plays the current pad while the space key is held and shows the horizontal zoom in a
// short pop-up.
class SampleEditComponent : public juce::Component,
                            public juce::MessageListener,
                            public juce::Button::Listener,
                            public juce::KeyListener
{
public:
    SampleEditComponent();
    ~SampleEditComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void handleMessage (const juce::Message&) override;
    void buttonClicked (juce::Button*) override;
    // The key listener's two functions; the component's own one-argument forms stay visible.
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;

    void showZoomPopup (const juce::String& text);
    void closeZoomPopups();
    // Shows the overlay and hides the waveform while the device reports a working mode.
    void updateOverlay();
    // The two knobs of the "TS/PS" page derived from the time stretch.
    void refreshDerivedPitchKnobs();

    std::unique_ptr<WaveEditComponent> waveEdit;
    std::unique_ptr<juce::TextButton> truncateButton, normalizeButton, emphasisButton;
    std::unique_ptr<juce::ToggleButton> editChopToggle;
    std::unique_ptr<SampleEditTabbedComponent> tabs;
    std::unique_ptr<SampleEditInfoComponent> infoPage;
    std::unique_ptr<SampleEditPrmsComponent> prmsPage;
    std::unique_ptr<SampleEditTSPSComponent> tspsPage;
    std::unique_ptr<SampleEditAHRCompnent> ahrPage;
    std::unique_ptr<SampleEditSTEMComponent> filesPage;
    std::unique_ptr<SamplePreviewButton> previewButton;
    std::unique_ptr<HideComponent> overlay;
    juce::OwnedArray<ModalView> zoomPopups;
};
} // namespace mirra
