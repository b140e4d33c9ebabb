#include "ui/look/app_core_look.h"

#include "model/app/backgrounds.h"
#include "model/app/settings.h"
#include "platform/desktop_session.h"
#include "sample/jobs/job_seams.h"
#include "ui/PluginEditor.h"
#include "ui/look/look_and_feel.h"
#include "ui/popups/progress_window.h"
#include "link/kernel/never_destroyed.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirra
{
LookSettingsValues AppCoreLookSettings::values()
{
    const auto& s = AppSettingsObject();
    LookSettingsValues v;
    v.color = s.GetColorScheme();
    v.opacity = s.GetOpacity();
    v.opacityBackTop = s.GetOpacityBackTop();
    v.opacityBackBottom = s.GetOpacityBackBottom();
    v.stretch = s.GetStretch();
    v.background = BackgroundsObject().selected;
    v.useBack = s.GetUseBack();
    v.slideShow = s.GetSlideShow();
    return v;
}

juce::StringArray AppCoreLookSettings::backgroundList()
{
    juce::StringArray out;
    for (const auto& path : BackgroundsObject().BackgroundList)
        out.add (juce::String::fromUTF8 (path.c_str()));
    return out;
}

juce::String AppCoreLookSettings::currentBackgroundPath()
{
    return juce::String::fromUTF8 (BackgroundsObject().CurrentBackgroundPath().c_str());
}

bool AppCoreLookSettings::saveSettingsXml()
{
    return AppSettingsObject().SaveSettingsXml();
}
int AppCoreLookSettings::slideShowSeconds()
{
    return BackgroundsObject().SlideTicks;
}
void AppCoreLookSettings::setSlideShowSeconds (int seconds)
{
    BackgroundsObject().SlideTicks = seconds;
}
int AppCoreLookSettings::slideShowIndex()
{
    return BackgroundsObject().SlidePosition;
}
void AppCoreLookSettings::setSlideShowIndex (int index)
{
    BackgroundsObject().SlidePosition = index;
}

//==============================================================================
bool InterfaceLook::lookExists()
{
    return GlobalLookAndFeel() != nullptr;
}
void InterfaceLook::applyScheme (int scheme)
{
    ApplyLookAndFeelScheme (scheme);
}

int InterfaceLook::usableDisplayHeight()
{
    // The framework gives the area in units of its global scale; the settings compare the display
    // with the interface's unscaled height, so the program's own scale is taken out again.
    auto& desktop = juce::Desktop::getInstance();
    if (auto* display = desktop.getDisplays().getPrimaryDisplay())
        return juce::roundToInt (display->userArea.getHeight() * desktop.getGlobalScaleFactor());
    return 1080;
}

double InterfaceLook::desktopScale()
{
    return juce::Desktop::getInstance().getGlobalScaleFactor();
}
void InterfaceLook::setDesktopScale (double scale)
{
    juce::Desktop::getInstance().setGlobalScaleFactor ((float) scale);
}
bool InterfaceLook::isStandaloneApp()
{
    return juce::JUCEApplicationBase::isStandaloneApp();
}

void InterfaceLook::repaintEditor()
{
    if (auto* editor = GetMainEditor())
        editor->repaint();
}

namespace
{
AppCoreLookSettings appCoreSettings;
InterfaceLook interfaceLook;
} // namespace

namespace
{
// The desktop's screen saver, switched from the sample task during a project import onto the
// device; the switch itself runs on the message thread, and only where there is a desktop (the
// framework's switch hands its missing display to the screen saver library, which crashes).
class DesktopScreenSaver : public ScreenSaverSwitch
{
public:
    void setScreenSaverEnabled (bool enabled) override
    {
        juce::MessageManager::callAsync (
            [enabled]
            {
                if (DesktopWindowsUsable())
                    juce::Desktop::setScreenSaverEnabled (enabled);
            });
    }
};
DesktopScreenSaver desktopScreenSaver;
} // namespace

void InstallAppCoreLook()
{
    // Installed once: a later processor finds it in place and writes nothing the task may be reading.
    if (Jobs().screenSaver != &desktopScreenSaver)
        InstallJobSeam (&desktopScreenSaver);
    // The progress window and the pad operations' confirmations: stateless, they find the main
    // editor at each call, so they stay installed while editors come and go (and after the last
    // processor, when they find none).
    // Never destroyed: a job on the sample task may reach them until the program's end stops it.
    static NeverDestroyed<EditorProgressWindow> progressWindow;
    static NeverDestroyed<EditorPadOpConfirmation> padOpConfirmation;
    InstallProgressWindow (progressWindow.get());
    InstallPadOpConfirmation (padOpConfirmation.get());
    SetLookSettingsSource (&appCoreSettings);
    SetLookSeam (&interfaceLook);
    // The stored background is found by name in the list, so the pictures are listed first.
    BackgroundsObject().ListBackgroundImages();
    AppSettingsObject().LoadSettingsXml();
    ApplyLookAndFeelScheme (AppSettingsObject().GetColorScheme());
}

void RemoveAppCoreLook()
{
    SetLookSeam (nullptr);
    SetLookSettingsSource (nullptr);
}
} // namespace mirra
