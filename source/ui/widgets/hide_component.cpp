/*
 * A cover that, while its mode is 1 or more, dims what lies beneath it and names the mode in its
 * centre. A right mouse press opens a one-item menu whose result goes to AppSettingsMenuCallback,
 * which opens the application settings on the main editor host under the editor lock.
 */
#include "ui/widgets/hide_component.h"

#include "model/app/texts.h"
#include "ui/look/look_and_feel.h"

namespace mirra
{
namespace
{
constexpr int appSettingsItem = 1000;

void menuFinished (int result, HideComponent*)
{
    AppSettingsMenuCallback (result);
}
} // namespace

HideComponent::HideComponent() = default;

juce::String HideComponent::textForMode (int m)
{
    // Modes 1 to 5 append message texts 76 to 80; other modes append the number.
    if (m >= 1 && m <= 5)
        return MessageText (75) + MessageText (75 + m);
    return MessageText (75) + juce::String (m);
}

void HideComponent::paint (juce::Graphics& g)
{
    // Mode 0 or less leaves the cover fully transparent.
    if (mode < 1)
        return;
    g.setColour (findColour (colourOverlayFill).withAlpha ((juce::uint8) 0xBF));
    g.fillAll();
    g.setColour (findColour (colourOverlayText));
    g.drawRect (getLocalBounds(), 1);
    g.setFont (GetSharedTypeface().withHeight (20.0f));
    g.drawText (textForMode (mode), getLocalBounds(), juce::Justification::centred, true);
}

void HideComponent::mouseDown (const juce::MouseEvent& e)
{
    // Only a real mouse's right button; pen and touch presses open no menu.
    if (e.mods.isRightButtonDown() && e.source.isMouse())
        showContextMenu();
}

void HideComponent::showContextMenu()
{
    juce::PopupMenu menu;
    menu.addItem (appSettingsItem, MessageText (20), true, false);
    // forComponent ties the callback to this component, so it is not called if the cover is
    // deleted before the menu closes.
    menu.showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (menuFinished, this));
}

void AppSettingsMenuCallback (int result)
{
    if (result == appSettingsItem)
    {
        // Holds the editor lock while fetching and using the host, which may be absent.
        const std::lock_guard<std::recursive_mutex> guard (MainEditorLock());
        if (auto* editor = GetMainEditorHost())
            editor->openAppSettings();
    }
}
} // namespace mirra
