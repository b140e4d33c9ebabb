// The standalone application: the framework's standalone window and plug-in holder around the same
// processor and editor as the plug-in, with three differences from the framework's default
// application:
//
// - The holder opens no audio input. The standalone plays the local pads on the computer's output
//   and reads no input, so there is no feedback loop to guard against; with an input the framework
//   shows its "Audio input is muted to avoid feedback loop" bar (30 pixels at scale 1.0) above the
//   editor. Without it the window is the editor and its title bar, 828 pixels tall at scale 1.0,
//   within the 830 that the scale rule fits to the display (kReferenceHeight). A saved audio set-up
//   (the framework's settings file) still opens what it names.
//
// - The "Options" button's menu holds only what works here: "Audio/MIDI Settings..." (the output
//   that plays the local pads). The framework's state entries save, load and reset the processor's
//   state, which the processor does not keep (the project lives on the device or in the local
//   project folders): they did nothing a user could see.
//
// - The title bar's buttons act whatever the framework believes about the window's activation. The
//   framework disables them while it takes the window for inactive, and it can be late to learn
//   that the window is active: when the window takes the keyboard focus (a click, a focus request)
//   after the X server has focused it but before the program has handled that focus event (the
//   message thread busy with the start-up while the window manager focuses the new window), its
//   window tracker is not told and looks again only after up to 1.7 s. A click on the close button
//   in that time was dropped. The window manager's focus decides what is active; a click on the
//   close button closes.
//
// - Without an X display that opens (DISPLAY unset, no server there, a server that refuses it, a
//   Wayland session without XWayland) the program says so in one line on the standard error, with
//   what to do, and ends with status 1 before anything reaches for the display. The framework
//   would go on without one, and the first window it makes would crash the program.
//
// Built into the standalone target only (the plug-in build has no application object).

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "platform/desktop_session.h"

#include <cstdio>

namespace mirra
{
namespace
{

class StandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

    // The framework's own step (title bar repaint, buttons disabled when inactive), then the title
    // bar's buttons enabled again. Called on every activation change and whenever the buttons are
    // made anew (a look change).
    void activeWindowStatusChanged() override
    {
        juce::StandaloneFilterWindow::activeWindowStatusChanged();
        for (auto* button : { getMinimiseButton(), getMaximiseButton(), getCloseButton() })
            if (button != nullptr)
                button->setEnabled (true);
    }

private:
    // The "Options" button (the framework's only button listener here): the audio set-up alone.
    // The menu's own window is gone when its choice arrives, but nothing painted the window under
    // it again: under X the menu's picture stayed on the editor for as long as the dialog was open.
    // So the whole window is painted, at once, before the dialog opens.
    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem (1, TRANS ("Audio/MIDI Settings..."));
        menu.showMenuAsync (juce::PopupMenu::Options(),
                            [safe = juce::Component::SafePointer<StandaloneWindow> (this)] (int result)
                            {
                                if (result != 1 || safe == nullptr)
                                    return;
                                safe->repaint();
                                if (auto* peer = safe->getPeer())
                                    peer->performAnyPendingRepaintsNow();
                                safe->pluginHolder->showAudioSettingsDialog();
                            });
    }
};

class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // The framework's default place and name for the window's own settings (audio set-up,
        // window position), so the files written by earlier versions are read again.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        if (const auto problem = XDisplayUnreachable(); ! problem.empty())
        {
            const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
            std::fprintf (stderr,
                          "%s cannot show its window: %s. It needs an X display (an X11 desktop session, or XWayland "
                          "in a Wayland one); without a desktop, run it under a virtual display: xvfb-run -a \"%s\"\n",
                          getApplicationName().toRawUTF8(), problem.c_str(), self.toRawUTF8());
            std::fflush (stderr);
            setApplicationReturnValue (1);
            quit();
            return;
        }
        // No audio input, two outputs (see the top of this file).
        juce::Array<juce::StandalonePluginHolder::PluginInOuts> channels;
        channels.add ({ 0, 2 });
        mainWindow = std::make_unique<StandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false, juce::String(), nullptr, channels);
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    // A quit asked by the system (SIGTERM and SIGINT come here too): any modal component is
    // dismissed first and the quit is asked again a moment later, as the framework's own
    // application does.
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
            return;
        }
        quit();
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<StandaloneWindow> mainWindow;
};

} // namespace
} // namespace mirra

// The framework's standalone entry point makes the application through this function.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new mirra::StandaloneApp();
}
