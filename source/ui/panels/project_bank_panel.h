#pragma once

#include "model/app/notification_bus.h"
#include "ui/lists/pad_view_items.h"
#include "ui/lists/scrollable_list.h"
#include "ui/widgets/hide_component.h"
#include "ui/widgets/parameter_widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace mirra
{
// The pencil button next to the project selector: a light pencil, grey when pressed or disabled.
// Both pictures are drawn by the program at 128 x 128 when the button is made.
class EditButton : public juce::TextButton
{
public:
    EditButton();
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::Image light, grey;
};

// The bin shown while a pad or pattern is dragged: a tile dropped on it is deleted.
class BinComponent : public juce::Component
{
public:
    BinComponent();
    void paint (juce::Graphics&) override;
    void resized() override;
    void setVisible (bool shouldBeVisible) override;

    bool hovered = false;

private:
    juce::Image bin; // 512 x 512
    juce::ImageComponent imageComponent;
};

// The connection box: the device picture and "Connected", or "Lost!!!" while disabled.
class ConnectionComponent : public juce::Component
{
public:
    ConnectionComponent();
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label label;

private:
    juce::Image device; // 201 x 311
    juce::ImageComponent imageComponent;
};

// The project settings tab: the tempo choice, the project and bank tempos, the bank volumes.
class ProjectSettingsComponent : public juce::Component, public juce::MessageListener
{
public:
    ProjectSettingsComponent();
    ~ProjectSettingsComponent() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void handleMessage (const juce::Message&) override;
    // Project tempo enabled with tempo select != 0, the bank tempos otherwise.
    void updateEnablement();

    std::unique_ptr<SampleParameterComponentsCombo> tempoSelect;
    std::unique_ptr<SampleParameterComponentsSlider> projectTempo;
    std::unique_ptr<SampleParameterComponentsSlider> bankTempos[10];
    std::unique_ptr<SampleParameterComponentsSliderReverse> bankVolumes[10];
};

// The tabs of the lower half ("Samples", "Patterns", "Settings"), the bar along the bottom edge.
class ProjectEditTabbedComponent : public juce::TabbedComponent
{
public:
    ProjectEditTabbedComponent() : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtBottom) {}
    void currentTabChanged (int newCurrentTabIndex, const juce::String& newCurrentTabName) override;
};

// Whether the key is held, as the framework saw it in the window's key events (the panel's and the
// sample editor's space-bar preview ask).
bool PanelKeyDown (int keyCode);

// The lower half of the editor: project selector and operations, the location caption, the tabs
// with the pad and pattern grids and the settings, drag and drop of tiles onto tiles and onto the
// bin, the space-bar preview and the device connection strip. Tiles' drags find this panel as their
// drag container.
class ProjectBankComponent : public juce::Component,
                             public juce::DragAndDropContainer,
                             public juce::Button::Listener,
                             public juce::MessageListener,
                             public juce::KeyListener,
                             public juce::ComboBox::Listener
{
public:
    ProjectBankComponent();
    ~ProjectBankComponent() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void handleMessage (const juce::Message&) override;
    // The key listener's two functions; the component's own one-argument forms stay visible.
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    void updateConnectionCaption();
    void refreshDeviceList();
    void updateWorkingModeOverlay (int mode);

    std::unique_ptr<juce::TextButton> initButton, importButton, exportButton;
    std::unique_ptr<ProjectEditTabbedComponent> tabs;
    ScrollableCollection padCollection;
    ScrollableCollection patternCollection;
    std::unique_ptr<ProjectSettingsComponent> settingsTab;
    std::unique_ptr<BinComponent> binComponent;
    std::unique_ptr<SampleParameterComponentsCombo> projectCombo;
    std::unique_ptr<juce::Label> captionLabel;
    std::unique_ptr<EditButton> editButton;
    std::unique_ptr<juce::TextButton> appSettingsButton;
    std::unique_ptr<ConnectionComponent> connectionView;
    std::unique_ptr<juce::ComboBox> deviceCombo;
    std::unique_ptr<juce::TextButton> connectButton, disconnectButton, exitButton;
    std::unique_ptr<juce::Label> infoModeLabel;
    std::unique_ptr<juce::ComboBox> infoModeCombo;
    std::unique_ptr<HideComponent> hideOverlay;
    std::unique_ptr<PadViewItem> draggedPadCopy;
    std::unique_ptr<PatternViewItem> draggedPatternCopy;

private:
    void startPadDrag();
    void startPatternDrag();
    void dragStep (TileBase& copy, const juce::Array<juce::Component*>& tiles, juce::Point<int> pos);
    bool overBin (juce::Point<int> pos) const;
};

// The pad tile i (bank * 16 + pad) and the pattern tile i of the project panel; null when absent.
PadViewItem* GetPadTile (int index);
PatternViewItem* GetPatternTile (int index);
} // namespace mirra
