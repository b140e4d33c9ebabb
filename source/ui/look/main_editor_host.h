#pragma once

namespace mirra
{

// What the panels, lists, widgets, dialogs and the waveform ask of the main editor, so that they
// need not know the editor's class (the editor holds them as members). The main editor implements
// it; GetMainEditorHost (look_and_feel.h) reaches the one that is open.
class MainEditorHost
{
public:
    virtual ~MainEditorHost() = default;

    // Shows the sample editor (true) or the pattern view with the export list (false).
    virtual void showSampleEditView (bool show) = 0;
    // The preview of the current pad plays (locally or on the device).
    virtual bool isPreviewPlaying() = 0;
    // The local preview's play position in samples; -1 without a local audio source.
    virtual int getPlayPositionSamples() = 0;
    // Closes every pop-up now.
    virtual void closeAllPopups() = 0;
    // Opens the application settings.
    virtual void openAppSettings() = 0;
    // Paints the whole window again (a new background picture is ready).
    virtual void repaintWindow() = 0;
};

} // namespace mirra
