/*
 * A sample editor frame: a wave view on the left, five tabbed parameter pages on the right, and a
 * row of five controls under the wave. The wave item, the pages and the preview button are
 * registered as notification listeners when built and removed before they are destroyed. The
 * truncate, normalize and emphasis buttons do not change the sample themselves: each posts a
 * confirmation dialog to the main editor's pop-up stack. The chop toggle and the tab choice write
 * pad parameters. In device mode an overlay hides the wave view, and the space bar starts and
 * stops the preview through the listeners.
 */
#include "ui/edit/sample_edit_frame.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/app/texts.h"
#include "model/record/param_accessor.h"
#include "ui/editor_services.h"
#include "ui/look/look_and_feel.h"
#include "ui/panels/project_bank_panel.h"
#include "ui/panels/project_dialogs.h"
#include "ui/popups/timed_popups.h"

namespace mirra
{
namespace
{
// Compared in keyPressed and passed to PanelKeyDown, so both the key press and the held state
// refer to the same key.
constexpr int spaceKey = 32;
} // namespace

//==============================================================================
WaveEditComponent::WaveEditComponent (WaveEditHost* host) : juce::Component ("WaveEditComponent")
{
    item = std::make_unique<CHMIItemSmplEdit> ("EDIT", host);
    item->setName ("CHMIItemSmplEdit");
    addAndMakeVisible (*item);
    // Registered so the item receives notifications; the destructor removes it before resetting,
    // so no message can reach a freed item.
    AddListener (item.get());
}

WaveEditComponent::~WaveEditComponent()
{
    RemoveListener (item.get());
    item.reset();
}

void WaveEditComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff000000));
    g.drawRect (getLocalBounds(), 1);
}

void WaveEditComponent::resized()
{
    item->setBounds (getLocalBounds());
}

//==============================================================================
void SampleEditTabbedComponent::currentTabChanged (int index, const juce::String&)
{
    // Only index 3, the fourth tab added (AHR), writes 1; leaving it for any other tab writes 0.
    PrmPadSmpl().SetValue (PrmValue143, index == 3 ? 1 : 0, -1);
}

//==============================================================================
SampleEditComponent::SampleEditComponent() : juce::Component ("SampleEditComponent")
{
    waveEdit = std::make_unique<WaveEditComponent>();
    addAndMakeVisible (*waveEdit);

    // Each button takes its label from the message texts by number and reports clicks to
    // buttonClicked.
    auto makeButton = [this] (std::unique_ptr<juce::TextButton>& button, const char* name, int text)
    {
        button = std::make_unique<juce::TextButton> (name);
        button->setButtonText (MessageText (text));
        addAndMakeVisible (*button);
        button->addListener (this);
    };
    makeButton (truncateButton, "truncateButton", 18);
    makeButton (normalizeButton, "normalizeButton", 59);
    makeButton (emphasisButton, "emphasisButton", 69);
    editChopToggle = std::make_unique<juce::ToggleButton> (MessageText (17));
    editChopToggle->setName ("editChopToggle");
    addAndMakeVisible (*editChopToggle);
    editChopToggle->addListener (this);
    // The toggle starts from the stored chop-edit value without a notification, so building the
    // frame does not write the parameter back.
    editChopToggle->setToggleState (PrmPadSmpl().GetValue (PrmChopEdit, -1) != 0, juce::dontSendNotification);

    tabs = std::make_unique<SampleEditTabbedComponent>();
    tabs->setName ("tabs");
    infoPage = std::make_unique<SampleEditInfoComponent>();
    prmsPage = std::make_unique<SampleEditPrmsComponent>();
    tspsPage = std::make_unique<SampleEditTSPSComponent>();
    ahrPage = std::make_unique<SampleEditAHRCompnent>();
    filesPage = std::make_unique<SampleEditSTEMComponent>();
    const auto tabColour = findColour (colourSampleEditTab);
    // Passing false leaves the pages undeleted by the tab component; the frame owns them and frees
    // them after the tabs.
    tabs->addTab ("Info", tabColour, infoPage.get(), false);
    tabs->addTab ("Prms", tabColour, prmsPage.get(), false);
    tabs->addTab ("TS/PS", tabColour, tspsPage.get(), false);
    tabs->addTab ("AHR", tabColour, ahrPage.get(), false);
    tabs->addTab ("FILES", tabColour, filesPage.get(), false);
    // The casts select each page's MessageListener base for registration; the destructor removes
    // the same five pages.
    for (juce::MessageListener* page :
         { (juce::MessageListener*) infoPage.get(), (juce::MessageListener*) prmsPage.get(),
           (juce::MessageListener*) tspsPage.get(), (juce::MessageListener*) ahrPage.get(),
           (juce::MessageListener*) filesPage.get() })
        AddListener (page);
    addAndMakeVisible (*tabs);

    previewButton = std::make_unique<SamplePreviewButton>();
    previewButton->setName ("previewButton");
    addAndMakeVisible (*previewButton);
    AddListener (previewButton.get());

    overlay = std::make_unique<HideComponent>();
    overlay->setName ("overlay");
    addChildComponent (*overlay);
    // Sets the first overlay and wave visibility from the current device mode.
    updateOverlay();

    // A click anywhere in the frame that no child takes gives it the focus, so the space bar
    // reaches its key listener.
    setWantsKeyboardFocus (true);
    addKeyListener (this);
}

SampleEditComponent::~SampleEditComponent()
{
    // The key listener and the zoom pop-ups go first, while the children they refer to still
    // exist.
    removeKeyListener (this);
    closeZoomPopups();
    for (juce::MessageListener* page :
         { (juce::MessageListener*) infoPage.get(), (juce::MessageListener*) prmsPage.get(),
           (juce::MessageListener*) tspsPage.get(), (juce::MessageListener*) ahrPage.get(),
           (juce::MessageListener*) filesPage.get() })
        RemoveListener (page);
    RemoveListener (previewButton.get());
    overlay.reset();
    previewButton.reset();
    tabs.reset(); // before its pages, which it only shows
    filesPage.reset();
    ahrPage.reset();
    tspsPage.reset();
    prmsPage.reset();
    infoPage.reset();
    editChopToggle.reset();
    emphasisButton.reset();
    normalizeButton.reset();
    truncateButton.reset();
    waveEdit.reset();
}

void SampleEditComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (colourFrame));
}

void SampleEditComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // With a width of 700, the wave is 448 wide and the tabs start at 455 and are 245 wide; both
    // leave 10 px above and a 20 px control row below.
    const int waveWidth = w * 64 / 100;
    waveEdit->setBounds (1, 10, waveWidth, h - 30);
    tabs->setBounds (w * 65 / 100, 10, w * 35 / 100, h - 30);
    overlay->setBounds (0, 0, w, h);

    // The controls share the wave's width plus 3, capped at the frame width. At w = 700, g = 451
    // and each column is 90, so each control is 88 by 16 at y = h - 18; jmax keeps the sizes
    // non-negative in a tiny frame.
    const int g = juce::jmin (w, waveWidth + 3);
    const int column = g / 5;
    const int row = juce::jmin (h, 20);
    juce::Component* controls[] = { editChopToggle.get(), previewButton.get(), truncateButton.get(),
                                    normalizeButton.get(), emphasisButton.get() };
    for (int i = 0; i < 5; ++i)
        controls[i]->setBounds (i * column + 1, h - 20 + 2, juce::jmax (0, column - 2), juce::jmax (0, row - 4));
}

void SampleEditComponent::updateOverlay()
{
    // Outside device mode the mode is 0 and the wave view shows; any working mode of 1 or more
    // hides the wave behind the overlay, which is given the mode to draw.
    const int mode = IsDeviceMode() ? GetEditorServices().deviceWorkingMode() : 0;
    if (mode >= 1)
    {
        overlay->mode = mode;
        overlay->repaint();
        overlay->setVisible (true);
        waveEdit->setVisible (false);
    }
    else
    {
        overlay->setVisible (false);
        waveEdit->setVisible (true);
    }
    // The tab colours are read again so that a look change reaches tabs already added.
    for (int i = 0; i < tabs->getNumTabs(); ++i)
        tabs->setTabBackgroundColour (i, findColour (colourSampleEditTab));
}

void SampleEditComponent::refreshDerivedPitchKnobs()
{
    // Reaches only the TS/PS page's vinyl pitch knobs.
    tspsPage->refreshVinylPitchKnobs();
}

//==============================================================================
void SampleEditComponent::buttonClicked (juce::Button* button)
{
    if (button == editChopToggle.get())
    {
        // The toggle writes the parameter directly, with no confirmation.
        PrmPadSmpl().SetValue (PrmChopEdit, editChopToggle->getToggleState() ? 1 : 0, -1);
        return;
    }
    int kind = 0;
    if (button == truncateButton.get())
        kind = ImportConfirmationDialog::truncateSample;
    else if (button == normalizeButton.get())
        kind = ImportConfirmationDialog::normalizeSample;
    else if (button == emphasisButton.get())
        kind = ImportConfirmationDialog::applyEmphasis;
    else
        return;

    // No pad under edit: nothing to cut, level or filter (the protect switch would be read from
    // the wrong parameter and the job would get a negative pad index).
    const int pad = RealPadUnderEdit();
    if (pad < 0)
        return;
    // For real pad 37, the bank is 2 and the pad within it is 5, so the protect switch is read at
    // PrmBankProtectA + 2.
    const int bank = pad / 16;
    if (PrmPadSmpl().GetValue (PrmBankProtectA + bank, -1) != 0)
    {
        PostAlertText ("Protected!");
        return;
    }
    // The dialog carries one empty path and -1 destinations. Posting hands its pointer to the main
    // editor; when posting fails it is deleted here, so it is never leaked.
    auto* dialog = new ImportConfirmationDialog (kind, juce::StringArray (juce::String()), bank, pad % 16, -1, -1);
    AssignPopupIdentity (*dialog);
    if (! PostToMainEditor (NOTIFY_SHOW_POPUP, (int64_t) (juce::pointer_sized_int) dialog))
        delete dialog;
}

//==============================================================================
void SampleEditComponent::handleMessage (const juce::Message& message)
{
    // Messages that are not CustomMessage are ignored.
    auto* m = dynamic_cast<const CustomMessage*> (&message);
    if (m == nullptr)
        return;
    switch (m->id)
    {
        case NOTIFY_LOOK_CHANGED:
            updateOverlay();
            repaint();
            break;
        case NOTIFY_PARAM_CHANGED: repaint(); break;
        case NOTIFY_WAVE_SHOW:
        {
            auto& prm = PrmPadSmpl();
            // The zoom pop-up shows the text for the current horizontal zoom value.
            showZoomPopup (prm.GetValueText (PrmZoomHorz, prm.GetValue (PrmZoomHorz, -1), -1));
            break;
        }
        case NOTIFY_CLOSE_POPUPS:
            closeZoomPopups();
            repaint();
            break;
        case NOTIFY_PROJECT_CHANGED:
        case NOTIFY_DEVICE_STATE: updateOverlay(); break;
        default: break;
    }
}

void SampleEditComponent::showZoomPopup (const juce::String& text)
{
    // zoomPopups owns each view, and every NOTIFY_WAVE_SHOW adds another one, 100 by 100, at the
    // left edge 130 px above the bottom.
    auto* view = zoomPopups.add (new ModalView (new PopupZoomTimeWin (text)));
    view->setBounds (0, getHeight() - 130, 100, 100);
    view->setVisible (true);
    addAndMakeVisible (view);
}

void SampleEditComponent::closeZoomPopups()
{
    // Each view is detached from the frame before it is deleted, so the frame never keeps a freed
    // child.
    while (! zoomPopups.isEmpty())
    {
        removeChildComponent (zoomPopups.getLast());
        zoomPopups.removeLast();
    }
}

//==============================================================================
bool SampleEditComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Consumes the space key only; starting and stopping the preview happens in keyStateChanged.
    return key.getKeyCode() == spaceKey;
}

bool SampleEditComponent::keyStateChanged (bool, juce::Component*)
{
    // With space held, the preview starts only when not already playing, so repeated state changes
    // do not restart it; any state change with space up sends a stop, even when nothing plays.
    if (PanelKeyDown (spaceKey))
    {
        if (! PreviewPlayingNow())
            NotifyListeners (NOTIFY_PREVIEW_PLAY, 0, 0.0f);
    }
    else
        NotifyListeners (NOTIFY_PREVIEW_STOP, 0, 0.0f);
    // Returning false leaves the key state change to other listeners.
    return false;
}
} // namespace mirra
