#pragma once

#include "model/app/look_seam.h"
#include "ui/look/look_settings.h"

namespace mirra
{
// The look's settings from the application core: settings.xml's values (AppSettingsObject) and the
// background pictures with the slide show's position (BackgroundsObject).
class AppCoreLookSettings : public LookSettingsSource
{
public:
    LookSettingsValues values() override;
    juce::StringArray backgroundList() override;
    juce::String currentBackgroundPath() override;
    bool saveSettingsXml() override;
    int slideShowSeconds() override;
    void setSlideShowSeconds (int seconds) override;
    int slideShowIndex() override;
    void setSlideShowIndex (int index) override;
};

// What the application core's settings need of the interface: the look, the main display, the
// desktop scale and the editor.
class InterfaceLook : public LookSeam
{
public:
    bool lookExists() override;
    void applyScheme (int scheme) override;
    // 1080 when no display is there (a headless run).
    int usableDisplayHeight() override;
    double desktopScale() override;
    void setDesktopScale (double scale) override;
    bool isStandaloneApp() override;
    void repaintEditor() override;
};

// Installs both (once the look exists) and reads settings.xml and the pictures; the program's
// start. RemoveAppCoreLook undoes the installation before the look goes.
void InstallAppCoreLook();
void RemoveAppCoreLook();
} // namespace mirra
