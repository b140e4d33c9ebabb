#pragma once

#include "model/record/model_seams.h"
#include "sample/jobs/pad_operations.h"
#include "ui/look/background_loader.h"
#include "ui/look/main_editor_host.h"
#include "ui/popups/modal_view.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace mirra
{
// Built in the panels' own headers, which need the editor's declaration.
class ProjectBankComponent;
class SampleEditComponent;
class ImportConfirmationDialog;
class Stem_ListTable;
class PatternInfoView;
class AppSettingsPanel;

// The main editor, 700 x 800: the sample editor or the pattern view with the export list above,
// the project and bank panel below; the pop-up stack; the 1-second timer (start-up connection
// request, background slide show, idle fade); the window background.
class NewProjectAudioProcessorEditor : public juce::AudioProcessorEditor,
                                       public juce::FileDragAndDropTarget,
                                       public juce::MessageListener,
                                       public juce::ChangeListener,
                                       public juce::Button::Listener,
                                       public juce::ComboBox::Listener,
                                       public juce::Timer,
                                       public MainEditorHost
{
public:
    explicit NewProjectAudioProcessorEditor (juce::AudioProcessor& processor);
    ~NewProjectAudioProcessorEditor() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    void filesDropped (const juce::StringArray&, int, int) override {}
    void handleMessage (const juce::Message&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void timerCallback() override;

    void showSampleEditView (bool show) override;
    bool isPreviewPlaying() override;
    int getPlayPositionSamples() override;
    void refreshSampleEditKnobs();

    // ---- pop-up stack ----
    void closeAllPopups() override;
    // Closes only the pop-up with this identity, when it is the one shown.
    void closePopup (int64_t identity);
    // Closes every pop-up, then shows the component (owned from here on) over the whole editor.
    void showPopup (juce::Component* popup);
    juce::Component* currentPopup() const;
    int popupCount() const { return popups.size(); }

    // ---- launchers: each posts its dialog to this editor (shown on delivery) ----
    void openAppSettings() override;
    void repaintWindow() override { repaint(); }
    void showImportConfirmation1 (juce::String path, int bank, int pad);
    void showImportConfirmation2 (juce::String path, int bank, int pad, int destBank, int destPad);
    void showImportConfirmation3 (juce::String path, int bank, int pad, int destBank, int destPad);
    void showImportConfirmation10 (juce::String path, int bank, int pad, int destBank, int destPad);

    std::unique_ptr<ProjectBankComponent> projectBank;
    std::unique_ptr<SampleEditComponent> sampleEdit;
    std::unique_ptr<PatternInfoView> patternInfo;
    std::unique_ptr<Stem_ListTable> exportList;
    juce::ComboBox folderCombo;
    juce::TextButton openFolderButton;
    // Whether the device's audio reaches the host: "MIRRA-VEX9 connected" or "... not connected".
    // Shown in the plug-in only (the standalone streams no device audio).
    juce::Label streamLabel;
    juce::OwnedArray<ModalView> popups;
    int devicePlayState = 0;
    int idleSeconds = 0;
    int startupRequestSent = 0;
    juce::AudioProcessor& processor;

private:
    // The project model's way to the main editor's derived-pitch knobs, installed while an editor
    // is open.
    struct KnobRefresh : SampleEditorClient
    {
        void refreshDerivedPitchKnobs() override;
    };
    KnobRefresh knobRefresh;

    // The background is drawn in two layers at the window's size and pixel scale, each kept until
    // what it shows changes (see paint): a large photograph scaled on every paint takes several
    // frames.
    BackgroundLayers backgroundLayers;
    juce::String cachedBaseKey;
    juce::String cachedMaskKey;
    // The look's picture generation the layers were drawn for (-1: none). The editor holds no
    // reference to the picture itself: the look lets go of an old one off the message thread.
    juce::int64 cachedPictureGeneration = -1;
    // The picture alone, placed at the window's size and pixel scale (kept while the picture, the
    // size and the placement stay).
    const juce::Image& placeBackgroundPicture (const juce::Image& picture, const BackgroundPlacement& where);
    juce::Image placedPicture;
    juce::int64 placedGeneration = -1;
    BackgroundPlacement placedWhere;
    // Empties the image, letting go of it through the look (off the message thread).
    void releaseBackgroundImage (juce::Image& image);

    void postConfirmation (int kind, juce::String path, int bank, int pad, int destBank, int destPad);
    void applyLookAndAnnounce();
    void updateStreamLabel();
    void userActive();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessorEditor)
};

// The launchers for callers outside the interface: they reach the editor through the look and do
// nothing when there is none. An index is bank * 16 + pad; -1 gives bank and pad -1.
void LaunchImportConfirmation (int kind, const juce::String& path, int index, int destIndex);
void LaunchAppSettings();

// The pad operations' confirmations on the main editor's pop-up stack (nothing without an editor).
// It holds nothing: it finds the main editor at each call, so one instance serves every editor the
// processor opens (InstallAppCoreLook installs it).
class EditorPadOpConfirmation : public PadOpConfirmation
{
public:
    void confirm (int kind, const juce::String& text, int bank, int pad, int lastBank, int lastPad) override;
};
} // namespace mirra
