#include "model/app/settings.h"

#include "model/app/look_seam.h"
#include "model/app/notification_bus.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace mirra
{
namespace
{
// The linear factor of the second scale choice (the automatic scale keeps the editor on the
// display).
constexpr double kLinearOfChoice2 = 0.8660254;

void broadcastLookChanged()
{
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
}

} // namespace

double ScaleAreaFactor (int choice)
{
    switch (choice)
    {
        case 1: return 0.5;
        case 2: return 0.75;
        case 4: return 1.5;
        case 5: return 2.0;
        default: return 1.0;
    }
}

// The one AppSettings object is owned by ProgramObjects (AppSettingsObject).

// ---------------------------------------------------------------------------------------------
// Setters

void AppSettings::setOpacityField (float& field, float value)
{
    if (value == field)
        return;
    // A value that is no number (a damaged file) reads as fully transparent.
    field = std::isnan (value) ? 0.0f : std::clamp (value, 0.0f, 10.0f);
    Look().applyScheme (colorScheme);
    broadcastLookChanged();
}

void AppSettings::SetOpacity (float value)
{
    setOpacityField (opacity, value);
}

void AppSettings::SetOpacityBackTop (float value)
{
    setOpacityField (opacityBackTop, value);
}

void AppSettings::SetOpacityBackBottom (float value)
{
    setOpacityField (opacityBackBottom, value);
}

void AppSettings::SetColorScheme (int scheme)
{
    if (scheme == colorScheme)
        return;
    if (scheme == 5)
    {
        // "Custom": the schemes' colours over the user's own picture.
        if (useBack != 1)
        {
            useBack = 1;
            broadcastLookChanged();
        }
        scheme = 0;
    }
    // The look knows schemes 0..4 only; anything else (a damaged file) is the first.
    if (scheme < 0 || scheme > 4)
        scheme = 0;
    colorScheme = scheme;
    Look().applyScheme (scheme);
    broadcastLookChanged();
}

void AppSettings::SetScaleFactor (int choice, bool applyNow)
{
    if (choice > 5 || choice == scaleChoice)
        return;
    scaleChoice = choice;
    scaleFactorLinear = (float) std::sqrt (ScaleAreaFactor (choice));
    auto& look = Look();
    if (applyNow && look.isStandaloneApp())
        return; // the standalone window takes the new scale at its next start
    if (look.desktopScale() != (double) scaleFactorLinear)
        look.setDesktopScale (scaleFactorLinear);
    look.repaintEditor();
}

int AppSettings::ChooseAutomaticScale() const
{
    const int height = Look().usableDisplayHeight();
    if (kReferenceHeight * kLinearOfChoice2 > height)
        return 1;
    if (height >= kReferenceHeight)
        return 3;
    return 2;
}

void AppSettings::SetMidiMode (int mode, int channel, int noteOffset)
{
    const auto store = [] (int& field, int value, int highest)
    {
        value = std::clamp (value, 0, highest);
        if (field == value)
            return;
        field = value;
        NotifyListeners (NOTIFY_MIDI_MODE_CHANGED, 0, 0.0f);
    };
    store (user1, mode, 1);
    store (user2, channel, 9);
    store (user3, noteOffset, 46);
}
} // namespace mirra
