#pragma once

#include "ui/panels/export_list.h"
#include "ui/panels/project_bank_panel.h"
#include "ui/widgets/parameter_widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace mirra
{
// The five pages beside the waveform: "Info", "Prms", "TS/PS", "AHR" and "FILES". The parameter
// pages only create, lay out, enable and show their parameter widgets; every value lives in the
// accessor. Each page registers its own widgets on the notification bus; the frame registers the
// pages.

// The caption of the pad under edit: "BANK: C PAD: 5 - KICK01", or "BANK:- PAD:-" with no pad.
juce::String PadCaptionText (int bank, int pad, const juce::String& sampleName);

// The pad index under edit (bank * 16 + pad, 160 for the temporary pad), or -1 when bank or pad is
// unset.
int PadUnderEdit();
// The pad index the sample jobs may be asked for: bank 0..9 and pad 0..15, else -1. The jobs
// index their per-pad tables with it, so nothing is posted without one.
int RealPadUnderEdit();
// The sample status (0 empty) of the pad under edit; 0 with none.
int StatusOfPadUnderEdit();

// Shared by the four parameter pages: the caption label, the notifications 3 and 202 that refresh
// caption and enablement, the page fill.
class SampleEditParameterPage : public juce::Component, public juce::Button::Listener, public juce::MessageListener
{
public:
    explicit SampleEditParameterPage (const juce::String& name);
    ~SampleEditParameterPage() override;

    void paint (juce::Graphics&) override;
    void handleMessage (const juce::Message&) override;
    void buttonClicked (juce::Button*) override {}

    virtual void updatePadCaption (int status) = 0;

    juce::Label caption;

protected:
    // Makes the widget a visible child and registers it on the bus (undone by the destructor).
    template <typename Widget>
    Widget* addWidget (std::unique_ptr<Widget>& slot, Widget* widget, bool listens = true)
    {
        slot.reset (widget);
        addAndMakeVisible (*widget);
        if (listens)
            listen (widget);
        return widget;
    }
    void listen (juce::MessageListener* widget);
    // Takes every registered widget off the bus. Each page calls it in its destructor, while its
    // widgets still exist (they are deleted before this base's destructor runs).
    void stopListening();
    void setCaptionText();

private:
    juce::Array<juce::MessageListener*> registered;
};

class SampleEditInfoComponent : public SampleEditParameterPage
{
public:
    SampleEditInfoComponent();
    ~SampleEditInfoComponent() override { stopListening(); }

    void resized() override;
    void buttonClicked (juce::Button*) override;
    void updatePadCaption (int status) override;

    std::unique_ptr<SampleParameterComponentsPointInfo> channelLine, lengthLine, startLine, endLine, loopStartLine;
    std::unique_ptr<SampleParameterComponentsToggleButton> gateToggle, loopToggle, fixedVelocityToggle, oneShotToggle;
    std::unique_ptr<SampleParameterComponentsKnob> levelKnob;
    std::unique_ptr<SampleParameterComponentsCombo> playModeCombo;
    std::unique_ptr<SampleParameterComponentsKnob> balanceKnob;
    std::unique_ptr<EditButton> nameButton, startButton, loopButton, endButton;
};

class SampleEditPrmsComponent : public SampleEditParameterPage
{
public:
    SampleEditPrmsComponent();
    ~SampleEditPrmsComponent() override { stopListening(); }

    void resized() override;
    void updatePadCaption (int status) override;

    // Mute group, pad link, bus effect, roll, chromatic mode (top to bottom).
    std::unique_ptr<SampleParameterComponentsCombo> combos[5];
};

class SampleEditTSPSComponent : public SampleEditParameterPage
{
public:
    SampleEditTSPSComponent();
    ~SampleEditTSPSComponent() override { stopListening(); }

    void resized() override;
    void buttonClicked (juce::Button*) override;
    void updatePadCaption (int status) override;
    // Forced refresh of the two knobs derived from the time stretch (165, 166).
    void refreshVinylPitchKnobs();

    std::unique_ptr<juce::TextButton> analyzeButton, lengthButton;
    std::unique_ptr<SampleParameterComponentsSlider> tempoSlider;
    std::unique_ptr<SampleParameterComponentsToggleButton> tempoSyncToggle;
    std::unique_ptr<SampleParameterComponentsKnobTS> timeStretchKnob;
    std::unique_ptr<SampleParameterComponentsKnob> coarseKnob, fineKnob, vinylCoarseKnob, vinylFineKnob;
    std::unique_ptr<SampleParameterComponentsToggleButton> vinylToggle;
    std::unique_ptr<SampleParameterComponentsCombo> variCombo, grooveCombo, rateCombo, humanizeCombo;
};

class SampleEditAHRCompnent : public SampleEditParameterPage
{
public:
    SampleEditAHRCompnent();
    ~SampleEditAHRCompnent() override { stopListening(); }

    void resized() override;
    void updatePadCaption (int status) override;

    std::unique_ptr<SampleParameterComponentsSlider> attackSlider, releaseSlider, holdSlider;
};

// The "FILES" page: a second export list (the pad drop place), its folder selector and
// "Open Folder".
class SampleEditSTEMComponent : public juce::Component,
                                public juce::Button::Listener,
                                public juce::ComboBox::Listener,
                                public juce::MessageListener
{
public:
    SampleEditSTEMComponent();
    ~SampleEditSTEMComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void handleMessage (const juce::Message&) override;

    std::unique_ptr<Stem_ListTable> exportList;
    juce::ComboBox folderCombo;
    juce::TextButton openFolderButton;
};
} // namespace mirra
