/*
 * Implements the pages beside the waveform and the helpers they share for finding the pad under
 * edit in the parameter accessor. Each parameter page builds its widgets through the base page,
 * which registers them on the notification bus and remembers them so the page's destructor can
 * take them off again before they are deleted. When a parameter or project change arrives, the
 * base page reads the pad's status, and the page's updatePadCaption enables or disables its
 * widgets, picks which ones are visible and rewrites the caption. Buttons either hand a dialog to
 * the main editor or start sample jobs for a real pad. The files page keeps its folder selector in
 * step with the shared export listings.
 */
#include "ui/edit/sample_edit_tabs.h"

#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/app/texts.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/param_accessor.h"
#include "sample/jobs/sample_task.h"
#include "ui/look/look_and_feel.h"
#include "ui/panels/project_dialogs.h"

namespace mirra
{
namespace
{
// Reads the folder choice while holding the listings' lock, so the value is never read while the
// lock is held elsewhere.
int exportListMode()
{
    auto& listings = GetExportListings();
    const juce::ScopedLock sl (listings.lock);
    return listings.ExportFolderChoice;
}

// The protect switches are consecutive parameters, one per bank, starting at PrmBankProtectA: bank
// 2 reads PrmBankProtectA + 2. Any nonzero value counts as protected.
bool bankProtected (int bank)
{
    return PrmPadSmpl().GetValue (PrmBankProtectA + bank, -1) != 0;
}

// Hands a dialog to the main editor's pop-up stack; without an editor nobody would own it.
void postDialog (juce::Component* dialog)
{
    // The pointer is cast through pointer_sized_int so it fits the message's 64-bit payload. When
    // the post succeeds, the receiver is left to delete it.
    if (! PostToMainEditor (NOTIFY_SHOW_POPUP, (int64_t) (juce::pointer_sized_int) dialog))
        delete dialog;
}
} // namespace

// The pad is shown 1-based with its bank letter: bank 2, pad 4 and name "KICK" give "PAD: 5 -
// KICK". A negative bank or pad gives the placeholder, whatever the name.
juce::String PadCaptionText (int bank, int pad, const juce::String& sampleName)
{
    if (bank < 0 || pad < 0)
        return "BANK:- PAD:-";
    return "BANK: " + juce::String (BankLetter (bank)) + " PAD: " + juce::String (pad + 1) + " - " + sampleName;
}

// Any pad of 16 or more maps to the temporary pad 160, whatever the bank (bank 3, pad 16 gives
// 160). Otherwise bank 2, pad 5 gives 37. The bank has no upper bound here.
int PadUnderEdit()
{
    auto& prm = PrmPadSmpl();
    const int bank = prm.GetValue (PrmBank, -1), pad = prm.GetValue (PrmPad, -1);
    if (bank < 0 || pad < 0)
        return -1;
    return pad >= 16 ? 160 : bank * 16 + pad;
}

// Stricter than PadUnderEdit: the temporary pad and banks of 10 or more are rejected. Bank 9, pad
// 15 gives 159, and pad 16 gives -1.
int RealPadUnderEdit()
{
    auto& prm = PrmPadSmpl();
    const int bank = prm.GetValue (PrmBank, -1), pad = prm.GetValue (PrmPad, -1);
    if (! juce::isPositiveAndBelow (bank, 10) || ! juce::isPositiveAndBelow (pad, 16))
        return -1;
    return bank * 16 + pad;
}

int StatusOfPadUnderEdit()
{
    const int index = PadUnderEdit();
    // A missing pad short-circuits to 0, so the accessor is never asked for the status at index
    // -1.
    return index < 0 ? 0 : PrmPadSmpl().GetValue (PrmPadStatus, index);
}

//==============================================================================
SampleEditParameterPage::SampleEditParameterPage (const juce::String& name) : juce::Component (name)
{
    // Every page owns the caption; each subclass places it in its own resized.
    addAndMakeVisible (caption);
}

SampleEditParameterPage::~SampleEditParameterPage()
{
    jassert (registered.isEmpty()); // the page's destructor took its widgets off the bus
}

void SampleEditParameterPage::stopListening()
{
    for (auto* widget : registered)
        RemoveListener (widget);
    // Clearing the list is what lets the base destructor's assertion hold, and it makes a second
    // call do nothing.
    registered.clear();
}

void SampleEditParameterPage::listen (juce::MessageListener* widget)
{
    AddListener (widget);
    // Each registration is recorded, so stopListening removes exactly the widgets this page added.
    registered.add (widget);
}

void SampleEditParameterPage::paint (juce::Graphics& g)
{
    // Uses the global look-and-feel's frame colour when one is installed, and otherwise falls back
    // to this component's own colour lookup.
    g.fillAll (GlobalLookAndFeel() != nullptr ? GlobalLookAndFeel()->findColour (colourFrame)
                                              : findColour (colourFrame));
}

void SampleEditParameterPage::handleMessage (const juce::Message& message)
{
    auto* m = dynamic_cast<const CustomMessage*> (&message);
    // All other bus messages are ignored. Both accepted ones re-derive enablement from the current
    // status, then repaint so the point lines reread their values.
    if (m == nullptr || (m->id != NOTIFY_PARAM_CHANGED && m->id != NOTIFY_PROJECT_CHANGED))
        return;
    updatePadCaption (StatusOfPadUnderEdit());
    repaint();
}

void SampleEditParameterPage::setCaptionText()
{
    auto& prm = PrmPadSmpl();
    const int bank = prm.GetValue (PrmBank, -1), pad = prm.GetValue (PrmPad, -1);
    // The sample name is only read when both bank and pad are set; otherwise PadCaptionText
    // ignores it and prints the placeholder.
    const juce::String name = bank < 0 || pad < 0 ? juce::String() : prm.GetValueText (PrmSampleName, 0, -1);
    caption.setText (PadCaptionText (bank, pad, name), juce::dontSendNotification);
}

//==============================================================================
SampleEditInfoComponent::SampleEditInfoComponent() : SampleEditParameterPage ("SampleEditInfoComponent")
{
    addWidget (channelLine, new SampleParameterComponentsPointInfo (PrmSampleChannel, -1));
    addWidget (lengthLine, new SampleParameterComponentsPointInfo (PrmSampleAbsEnd, -1));
    // The point lines read their values when they paint; the page repaints after every
    // notification it handles.
    addWidget (startLine, new SampleParameterComponentsPointInfo (PrmSampleStart, 137), false);
    addWidget (endLine, new SampleParameterComponentsPointInfo (PrmSampleEnd, 138), false);
    addWidget (loopStartLine, new SampleParameterComponentsPointInfo (PrmSampleLoopTop, 139), false);
    addWidget (gateToggle, new SampleParameterComponentsToggleButton (PrmSampleGate));
    addWidget (loopToggle, new SampleParameterComponentsToggleButton (PrmSampleLoop));
    addWidget (fixedVelocityToggle, new SampleParameterComponentsToggleButton (PrmFixedVelocity));
    addWidget (oneShotToggle, new SampleParameterComponentsToggleButton (PrmOneShot));
    addWidget (levelKnob, new SampleParameterComponentsKnob (PrmSampleLevel));
    addWidget (playModeCombo, new SampleParameterComponentsCombo (PrmSampleReverseMode));
    addWidget (balanceKnob, new SampleParameterComponentsKnob (PrmSampleBalance));
    // Names and slots are paired by index. Each button reports to this page, and buttonClicked
    // maps it to a dialog mode.
    const char* names[] = { "nameButton", "startButton", "loopButton", "endButton" };
    std::unique_ptr<EditButton>* buttons[] = { &nameButton, &startButton, &loopButton, &endButton };
    for (int i = 0; i < 4; ++i)
    {
        buttons[i]->reset (new EditButton());
        (*buttons[i])->setName (names[i]);
        addAndMakeVisible (**buttons[i]);
        (*buttons[i])->addListener (this);
    }
    // Sets the initial enablement and caption, before any notification has arrived.
    updatePadCaption (StatusOfPadUnderEdit());
}

void SampleEditInfoComponent::resized()
{
    // Rows are 24 px high. The three point lines are 24 px narrower than the full-width lines,
    // leaving room for the edit buttons at w - 24 on the same rows. For example, width 240 gives
    // half 120 and toggles 110 wide.
    const int w = getWidth(), half = w / 2;
    caption.setBounds (-1, 0, w - 30, 24);
    channelLine->setBounds (5, 24, w - 10, 24);
    lengthLine->setBounds (5, 48, w - 10, 24);
    startLine->setBounds (5, 72, w - 34, 24);
    endLine->setBounds (5, 96, w - 34, 24);
    loopStartLine->setBounds (5, 120, w - 34, 24);
    gateToggle->setBounds (5, 144, half - 10, 24);
    loopToggle->setBounds (half + 5, 144, half - 10, 24);
    fixedVelocityToggle->setBounds (5, 168, half - 10, 24);
    oneShotToggle->setBounds (half + 5, 168, half - 10, 24);
    levelKnob->setBounds (5, 235, half - 10, 100);
    playModeCombo->setBounds (5, 202, w - 10, 24);
    balanceKnob->setBounds (half + 5, 235, half - 10, 100);
    nameButton->setBounds (w - 24, 0, 24, 24);
    startButton->setBounds (w - 24, 72, 24, 24);
    loopButton->setBounds (w - 24, 120, 24, 24);
    endButton->setBounds (w - 24, 96, 24, 24);
}

void SampleEditInfoComponent::buttonClicked (juce::Button* button)
{
    // Stays -1 for any other button, so no dialog is built.
    int mode = -1;
    if (button == nameButton.get())
        mode = ImportExportProjectDialog::sampleNameEdit;
    else if (button == startButton.get())
        mode = ImportExportProjectDialog::startSampleEdit;
    else if (button == endButton.get())
        mode = ImportExportProjectDialog::endSampleEdit;
    else if (button == loopButton.get())
        mode = ImportExportProjectDialog::loopSampleEdit;
    if (mode >= 0)
        postDialog (new ImportExportProjectDialog (mode));
}

void SampleEditInfoComponent::updatePadCaption (int status)
{
    // Status 0 (an empty pad) disables every widget; any nonzero status enables them.
    const bool on = status != 0;
    for (auto* toggle : { gateToggle.get(), loopToggle.get(), fixedVelocityToggle.get(), oneShotToggle.get() })
        toggle->setParameterEnabled (on);
    levelKnob->setParameterEnabled (on);
    balanceKnob->setParameterEnabled (on);
    playModeCombo->setParameterEnabled (on);
    for (auto* line : { channelLine.get(), lengthLine.get(), startLine.get(), endLine.get(), loopStartLine.get() })
        line->setEnabled (on);

    auto& prm = PrmPadSmpl();
    const bool loop = prm.GetValue (PrmSampleLoop, -1) != 0;
    // The loop-start line shows only when both looping and the loop top are switched on.
    loopStartLine->setVisible (loop && prm.GetValue (PrmSampleLoopTopUse, -1) != 0);
    setCaptionText();

    // With no pad or an empty pad, all four edit buttons are disabled. The loop button's
    // visibility then stays as it was last set.
    if (PadUnderEdit() < 0 || status == 0)
    {
        for (auto* b : { nameButton.get(), startButton.get(), endButton.get(), loopButton.get() })
            b->setEnabled (false);
        return;
    }
    nameButton->setEnabled (true);
    startButton->setEnabled (true);
    endButton->setEnabled (true);
    // The loop button is enabled and shown only while looping is on.
    loopButton->setEnabled (loop);
    loopButton->setVisible (loop);
}

//==============================================================================
SampleEditPrmsComponent::SampleEditPrmsComponent() : SampleEditParameterPage ("SampleEditPrmsComponent")
{
    // The order of the ids matches the combos array and the rows from top to bottom.
    const int ids[] = { PrmSampleMuteGrp, PrmSamplePadLink, PrmSampleBusAsgn, PrmSampleRoll, PrmChromaticMode };
    for (int i = 0; i < 5; ++i)
        addWidget (combos[i], new SampleParameterComponentsCombo (ids[i]));
}

void SampleEditPrmsComponent::resized()
{
    const int w = getWidth();
    caption.setBounds (-1, 0, w - 10, 24);
    // Rows are 29 px apart: y = 29, 58, 87, 116, 145.
    for (int i = 0; i < 5; ++i)
        combos[i]->setBounds (5, 29 * (i + 1), w - 10, 24);
}

void SampleEditPrmsComponent::updatePadCaption (int status)
{
    for (auto& combo : combos)
        combo->setParameterEnabled (status != 0);
    setCaptionText();
}

//==============================================================================
SampleEditTSPSComponent::SampleEditTSPSComponent() : SampleEditParameterPage ("SampleEditTSPSComponent")
{
    // These two are plain buttons that are not registered on the bus; their clicks come to this
    // page's buttonClicked.
    analyzeButton = std::make_unique<juce::TextButton> ("analyzeButton");
    analyzeButton->setButtonText (MessageText (36));
    addAndMakeVisible (*analyzeButton);
    analyzeButton->addListener (this);
    lengthButton = std::make_unique<juce::TextButton> ("lengthButton");
    lengthButton->setButtonText (MessageText (37));
    addAndMakeVisible (*lengthButton);
    lengthButton->addListener (this);

    addWidget (tempoSlider, new SampleParameterComponentsSlider (PrmSampleTempo));
    addWidget (tempoSyncToggle, new SampleParameterComponentsToggleButton (PrmSampleTempoSync));
    addWidget (timeStretchKnob, new SampleParameterComponentsKnobTS());
    addWidget (coarseKnob, new SampleParameterComponentsKnob (PrmSamplePitchCoarse));
    addWidget (fineKnob, new SampleParameterComponentsKnob (PrmSamplePitchFine));
    addWidget (vinylCoarseKnob, new SampleParameterComponentsKnob (PrmDerivedSemitones));
    addWidget (vinylFineKnob, new SampleParameterComponentsKnob (PrmDerivedCents));
    // The four pitch knobs are drawn from the centre with a centre mark.
    for (auto* knob : { coarseKnob.get(), fineKnob.get(), vinylCoarseKnob.get(), vinylFineKnob.get() })
    {
        knob->knob.drawFromCentre = true;
        knob->knob.showCentreMark = true;
    }
    addWidget (vinylToggle, new SampleParameterComponentsToggleButton (PrmSampleUseVinyl));
    addWidget (variCombo, new SampleParameterComponentsCombo (PrmVari));
    addWidget (grooveCombo, new SampleParameterComponentsCombo (PrmGroove));
    addWidget (rateCombo, new SampleParameterComponentsCombo (PrmRate));
    addWidget (humanizeCombo, new SampleParameterComponentsCombo (PrmHumanize));
}

void SampleEditTSPSComponent::resized()
{
    // For example, w = 240 gives half = 115: the two buttons sit at x 5 and x 120, each 115 wide.
    const int w = getWidth(), half = (w - 10) / 2;
    analyzeButton->setBounds (5, 48, half, 24);
    lengthButton->setBounds (half + 5, 48, half, 24);
    caption.setBounds (-1, 0, w - 10, 24);
    tempoSlider->setBounds (-1, 24, w - 4, 24);
    tempoSyncToggle->setBounds (5, 72, w - 10, 24);
    timeStretchKnob->setBounds (5, 96, 90, 90);
    coarseKnob->setBounds (5, 196, 90, 90);
    fineKnob->setBounds (105, 196, 90, 90);
    // The vinyl knobs share their bounds with coarse and fine; updatePadCaption shows at most one
    // of the two pairs.
    vinylCoarseKnob->setBounds (5, 196, 90, 90);
    vinylFineKnob->setBounds (105, 196, 90, 90);
    vinylToggle->setBounds (5, 287, w - 10, 24);
    variCombo->setBounds (5, 311, w - 10, 23);
    grooveCombo->setBounds (105, 96, 130, 27);
    rateCombo->setBounds (105, 126, 130, 27);
    humanizeCombo->setBounds (105, 156, 130, 27);
}

void SampleEditTSPSComponent::updatePadCaption (int status)
{
    const bool on = status != 0;
    for (auto* knob : { coarseKnob.get(), fineKnob.get(), vinylCoarseKnob.get(), vinylFineKnob.get() })
        knob->setParameterEnabled (on);
    tempoSlider->setParameterEnabled (on);
    tempoSyncToggle->setParameterEnabled (on);
    timeStretchKnob->setParameterEnabled (on);
    vinylToggle->setParameterEnabled (on);
    for (auto* combo : { variCombo.get(), grooveCombo.get(), rateCombo.get(), humanizeCombo.get() })
        combo->setParameterEnabled (on);

    // On an empty pad the visibility is left as last set, and only the enablement changes.
    if (on)
    {
        vinylCoarseKnob->setVisible (true);
        vinylFineKnob->setVisible (true);
        auto& prm = PrmPadSmpl();
        const bool sync = prm.GetValue (PrmSampleTempoSync, -1) != 0;
        const bool vinyl = prm.GetValue (PrmSampleUseVinyl, -1) != 0;
        // Tempo sync disables the time-stretch knob even on a loaded pad, overriding the enable a
        // few lines above.
        if (sync)
            timeStretchKnob->setParameterEnabled (false);
        // Sync with vinyl hides both pairs; otherwise vinyl chooses which pair shows.
        const bool plainShown = ! vinyl;
        const bool vinylShown = vinyl && ! sync;
        coarseKnob->setVisible (plainShown);
        fineKnob->setVisible (plainShown);
        vinylCoarseKnob->setVisible (vinylShown);
        vinylFineKnob->setVisible (vinylShown);
        // The vari combo is shown only while vinyl is off.
        variCombo->setVisible (! vinyl);
    }
    setCaptionText();
}

void SampleEditTSPSComponent::buttonClicked (juce::Button* button)
{
    auto& prm = PrmPadSmpl();
    // With no pad under edit there is nothing to measure: the protect switch would be read from
    // the wrong parameter and the jobs would get a negative pad index.
    const int pad = RealPadUnderEdit();
    if (pad < 0)
        return;
    if (button == analyzeButton.get())
    {
        // The bank is pad / 16, so pad 37 checks bank 2. On a protected bank nothing is requested.
        if (bankProtected (pad / 16))
        {
            PostAlertText ("Protected!");
            return;
        }
        // Closes any pop-up and opens the progress display before requesting the tempo measurement
        // for the pad.
        PostToMainEditor (NOTIFY_CLOSE_POPUP, 0);
        progressOpen (1);
        SmplTaskRequestBpm (pad);
    }
    else if (button == lengthButton.get())
    {
        // Start and end are widened to 64 bits before subtracting. For example, start 1000 and end
        // 45100 give length 44100, and the nearest tempo for that length, given the current tempo,
        // is written back to the pad.
        const int64_t start = prm.GetValue (PrmSampleStart, -1), end = prm.GetValue (PrmSampleEnd, -1);
        const int tempo = prm.GetValue (PrmSampleTempo, -1);
        // An end before the start spans nothing (as length 0), not a wrapped-around length.
        const uint64_t length = end > start ? (uint64_t) (end - start) : 0u;
        prm.SetValue (PrmSampleTempo, (int32_t) NearestTempoForLength (length, tempo), pad);
    }
}

void SampleEditTSPSComponent::refreshVinylPitchKnobs()
{
    // The true argument forces both knobs to redraw from the accessor.
    vinylCoarseKnob->refresh (true);
    vinylFineKnob->refresh (true);
}

//==============================================================================
SampleEditAHRCompnent::SampleEditAHRCompnent() : SampleEditParameterPage ("SampleEditAHRCompnent")
{
    // Created as attack, release, hold, but resized lays them out as attack (y 29), hold (y 58),
    // release (y 87).
    addWidget (attackSlider, new SampleParameterComponentsSlider (PrmSampleAttack));
    addWidget (releaseSlider, new SampleParameterComponentsSlider (PrmSampleRelease));
    addWidget (holdSlider, new SampleParameterComponentsSlider (PrmSampleHold));
}

void SampleEditAHRCompnent::resized()
{
    const int w = getWidth();
    caption.setBounds (-1, 0, w - 10, 24);
    attackSlider->setBounds (-1, 29, w, 24);
    releaseSlider->setBounds (-1, 87, w, 24);
    holdSlider->setBounds (-1, 58, w, 24);
}

void SampleEditAHRCompnent::updatePadCaption (int status)
{
    for (auto* slider : { attackSlider.get(), releaseSlider.get(), holdSlider.get() })
        slider->setParameterEnabled (status != 0);
    setCaptionText();
}

//==============================================================================
SampleEditSTEMComponent::SampleEditSTEMComponent() : juce::Component ("SampleEditSTEMComponent")
{
    // The export list listens on the bus directly; this page is not a SampleEditParameterPage, so
    // its destructor removes the list by hand.
    exportList = std::make_unique<Stem_ListTable> (1);
    addAndMakeVisible (*exportList);
    AddListener (exportList.get());

    juce::StringArray keys;
    ExportFolderKeys (keys);
    // Item ids start at 1 because ComboBox reserves id 0 for "nothing selected"; item index i
    // stands for key i.
    for (int i = 0; i < keys.size(); ++i)
        folderCombo.addItem (keys[i], i + 1);
    addAndMakeVisible (folderCombo);
    // The notification is asynchronous, so it arrives after the constructor has added the listener
    // on the next line.
    folderCombo.setSelectedItemIndex (exportListMode(), juce::sendNotificationAsync);
    folderCombo.addListener (this);

    openFolderButton.setName ("openFolderButton");
    openFolderButton.setButtonText ("Open Folder");
    addAndMakeVisible (openFolderButton);
    openFolderButton.addListener (this);
}

SampleEditSTEMComponent::~SampleEditSTEMComponent()
{
    RemoveListener (exportList.get());
    folderCombo.removeListener (this);
    openFolderButton.removeListener (this);
}

void SampleEditSTEMComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void SampleEditSTEMComponent::resized()
{
    const int h = getHeight();
    // The list has a fixed width of 230; the bottom 30 px hold the folder combo and the button.
    exportList->setBounds (0, 0, 230, h - 30);
    folderCombo.setBounds (0, h - 25, 150, 20);
    openFolderButton.setBounds (160, h - 25, 70, 20);
}

void SampleEditSTEMComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &folderCombo)
        return;
    const int index = folderCombo.getSelectedItemIndex();
    // A negative index means nothing is selected, and nothing is reloaded.
    if (index < 0)
        return;
    ReloadExportLists (index); // lists and broadcasts 228 only when the choice changed
}

void SampleEditSTEMComponent::buttonClicked (juce::Button* button)
{
    if (button != &openFolderButton)
        return;
    const int mode = exportListMode();
    // A negative folder choice opens nothing.
    if (mode >= 0)
        OpenExportFolder (mode);
}

void SampleEditSTEMComponent::handleMessage (const juce::Message& message)
{
    auto* m = dynamic_cast<const CustomMessage*> (&message);
    // Keeps the combo in step when the listings change elsewhere. Setting the index it already
    // shows sends no change, so comboBoxChanged only runs on a real difference.
    if (m != nullptr && m->id == NOTIFY_EXPORT_LISTS_CHANGED)
        folderCombo.setSelectedItemIndex (exportListMode(), juce::sendNotificationAsync);
}
} // namespace mirra
