/*
 * The plug-in's editor: it lays out the sample edit view, or in its place the pattern info and
 * export list, in the top half and the project panel in the bottom half; paints a cached two-layer
 * background; and runs a one-second timer for the reconnect request, the slide show and the idle
 * fade. Other threads reach it only under the recursive MainEditorLock through GetMainEditor, and
 * mostly post to it. handleMessage turns those posts into pop-ups, previews and state changes. A
 * pop-up travels as a Component pointer packed into a message's 64-bit value, and showPopup closes
 * all pop-ups before it adds one, so one shows at a time.
 */
#include "ui/PluginEditor.h"
#include "sample/jobs/app_event_posts.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/app/server_app.h"
#include "model/app/texts.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/model_seams.h"
#include "model/record/param_accessor.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/sample_task.h"
#include "ui/edit/sample_edit_frame.h"
#include "ui/editor_services.h"
#include "ui/lists/view_item_registry.h"
#include "ui/panels/app_settings_panel.h"
#include "ui/panels/export_list.h"
#include "ui/panels/pattern_info.h"
#include "ui/panels/project_bank_panel.h"
#include "ui/panels/project_dialogs.h"
#include "ui/look/look_and_feel.h"
#include "ui/look/look_settings.h"
#include "ui/popups/progress_window.h"
#include "ui/popups/timed_popups.h"

#include <cstdio>
#include <utility>

namespace mirra
{
namespace
{

// Turns a 64-bit value of the kind NOTIFY_SHOW_POPUP posts carry back into its Component pointer
// and deletes it; the constructor hands it to SetPopupPayloadDeleter.
void deleteUndeliveredPopup (int64_t value64)
{
    delete reinterpret_cast<juce::Component*> ((juce::pointer_sized_int) value64);
}

// The export listings are shared, so the folder choice is read under their own lock.
int exportListMode()
{
    auto& listings = GetExportListings();
    const juce::ScopedLock sl (listings.lock);
    return listings.ExportFolderChoice;
}

// Maps the slide-show setting 0 to 4 to seconds, e.g. 3 gives 30; 0 or any value out of range
// gives 0, which timerCallback takes as no slide show.
int slideShowInterval (int setting)
{
    static const int seconds[] = { 0, 5, 10, 30, 60 };
    return juce::isPositiveAndBelow (setting, 5) ? seconds[setting] : 0;
}
} // namespace

// Read under MainEditorLock, the lock the destructor clears the main editor under.
MainEditorHost* GetMainEditorHost()
{
    const std::lock_guard<std::recursive_mutex> guard (MainEditorLock());
    return GetMainEditor();
}

// The check and the post happen under one hold of the lock, so the destructor cannot clear the
// editor between them; false when no main editor is set.
bool PostToMainEditor (int id, int64_t value)
{
    const std::lock_guard<std::recursive_mutex> guard (MainEditorLock());
    auto* editor = GetMainEditor();
    if (editor == nullptr)
        return false;
    PostToListener (editor, id, value);
    return true;
}

NewProjectAudioProcessorEditor::NewProjectAudioProcessorEditor (juce::AudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    SetPopupPayloadDeleter (deleteUndeliveredPopup);

    exportList = std::make_unique<Stem_ListTable> (0);
    addChildComponent (*exportList);
    AddListener (exportList.get());

    juce::StringArray keys;
    ExportFolderKeys (keys);
    // Item ids are i + 1 because a juce ComboBox takes no id 0.
    for (int i = 0; i < keys.size(); ++i)
        if (keys[i].isNotEmpty())
            folderCombo.addItem (keys[i], i + 1);
    addChildComponent (folderCombo);
    // Async: comboBoxChanged arrives after the listener below is added, and finds the index equal
    // to exportListMode, so it reloads nothing.
    folderCombo.setSelectedItemIndex (exportListMode(), juce::sendNotificationAsync);
    folderCombo.addListener (this);

    openFolderButton.setButtonText ("Open Folder");
    addChildComponent (openFolderButton);
    openFolderButton.addListener (this);

    GetEditorServices().setPortListForceNotify();

    projectBank = std::make_unique<ProjectBankComponent>();
    addAndMakeVisible (*projectBank);
    sampleEdit = std::make_unique<SampleEditComponent>();
    addAndMakeVisible (*sampleEdit);
    AddListener (sampleEdit.get());
    patternInfo = std::make_unique<PatternInfoView>();
    addAndMakeVisible (*patternInfo);
    AddListener (patternInfo.get());

    // Listens to every child too (true), so a mouse move anywhere in the editor resets the idle
    // fade through mouseMove and mouseEnter.
    addMouseListener (this, true);
    AddListener (this);
    AddListener (projectBank.get());
    // The model reaches refreshSampleEditKnobs through knobRefresh; the destructor installs
    // nullptr again before the views go.
    InstallModelSeam (&knobRefresh);

    streamLabel.setName ("streamLabel");
    streamLabel.setFont (GetSharedTypeface().withHeight (14.0f));
    streamLabel.setJustificationType (juce::Justification::centredRight);
    streamLabel.setInterceptsMouseClicks (false, false);
    // Only a plug-in streams the device's audio into its host: the standalone plays the local pads
    // and never turns the stream on, so there the label would only ever say "not connected", beside
    // the project panel's "Connected to MIRRA-VEX9" while the device is connected.
    addChildComponent (streamLabel);
    streamLabel.setVisible (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone);
    updateStreamLabel();

    patternInfo->setVisible (false);
    // setSize calls resized, so every child it places must exist by now.
    setSize (700, 800);
    // One tick a second: timerCallback counts the slide show and the idle fade in seconds.
    startTimer (1000);
}

// Goes through GetMainEditor rather than an editor of its own, so it does nothing while no main
// editor is set.
void NewProjectAudioProcessorEditor::KnobRefresh::refreshDerivedPitchKnobs()
{
    if (auto* editor = GetMainEditor())
        editor->refreshSampleEditKnobs();
}

// The timer stops first, so no tick runs during teardown. Listeners come off before the views they
// name are reset. The main editor is cleared only if it is this one, because another editor may
// have been set since.
NewProjectAudioProcessorEditor::~NewProjectAudioProcessorEditor()
{
    stopTimer();
    RemoveListener (projectBank.get());
    RemoveListener (patternInfo.get());
    RemoveListener (sampleEdit.get());
    RemoveListener (exportList.get());
    RemoveListener (this);
    {
        const std::lock_guard<std::recursive_mutex> guard (MainEditorLock());
        if (GetMainEditor() == this)
            SetMainEditor (nullptr);
    }
    InstallModelSeam (static_cast<SampleEditorClient*> (nullptr));
    ClearViewLists();
    // Settings are written once more on close; a failure is only reported on stderr, because the
    // window is going.
    if (! LookSettings().saveSettingsXml())
        std::fprintf (stderr, "MIRRA-VEX9: settings.xml could not be written; the saved settings stay as they were\n");
    // Pop-ups go before the views under them are reset.
    popups.clear();
    removeMouseListener (this);
    folderCombo.removeListener (this);
    openFolderButton.removeListener (this);
    patternInfo.reset();
    sampleEdit.reset();
    projectBank.reset();
    exportList.reset();
}

//==============================================================================
void NewProjectAudioProcessorEditor::resized()
{
    // The top half is shared: sampleEdit spans it, and patternInfo, exportList, the combo and the
    // button take its place when showSampleEditView hides it. At 700 x 800, h is 400: the export
    // list sits at x 470, 230 wide and 370 high, and the combo at y 375.
    const int w = getWidth(), h = getHeight() / 2;
    sampleEdit->setBounds (5, 0, w - 10, h);
    patternInfo->setBounds (5, 0, w - 240, h);
    exportList->setBounds (w - 230, 0, 230, h - 30);
    folderCombo.setBounds (w - 230, h - 25, 150, 20);
    openFolderButton.setBounds (w - 70, h - 25, 70, 20);
    projectBank->setBounds (0, h, w, h);
    // On the project panel's top band, right of its location caption and under the info mode.
    streamLabel.setBounds (w - 210, h + 24, 205, 16);
}

void NewProjectAudioProcessorEditor::updateStreamLabel()
{
    // Only state 1 counts as streaming; every other value shows "not connected".
    const bool streaming = GetEditorServices().audioStreamState() == 1;
    streamLabel.setText (streaming ? "MIRRA-VEX9 connected" : "MIRRA-VEX9 not connected", juce::dontSendNotification);
}

void NewProjectAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // A zero-sized window draws nothing and makes no zero-sized images.
    if (W <= 0.0f || H <= 0.0f)
        return;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto settings = LookSettings().values();
    // The placement and style fed both to the look's picture loader and to the layer keys below.
    const BackgroundPlacement where { W, H, scale, settings.stretch };
    BackgroundStyle style;
    style.top = findColour (colourEditorTop);
    style.bottom = findColour (colourEditorBottom);
    style.noPicture = findColour (colourEditorNoPicture);
    style.useBack = settings.useBack;
    style.opacityTop = settings.opacityBackTop;
    style.opacityBottom = settings.opacityBackBottom;
    auto* look = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel());
    if (look != nullptr)
        look->setBackgroundPlacement (where, style);
    const juce::Image picture = look != nullptr ? look->getBackgroundImage() : juce::Image();
    const juce::int64 generation = look != nullptr ? (juce::int64) look->getBackgroundGeneration() : 0;

    // Two layers, each drawn at the window's size and pixel scale and kept until what it shows
    // changes: the base (gradient, picture or no-picture colour) and over it the mask of the two
    // band opacities. A change of an opacity draws only the mask again over a copy of the base; each
    // paint copies the finished image. With opaque colours both layers are opaque (the copy then
    // blends nothing). A new picture comes with both layers drawn on the loader's thread when it
    // was decoded for this placement and style.
    juce::String baseKey;
    // The base key holds everything the base layer depends on, so any change to size, scale,
    // colours, picture use or stretch redraws it.
    baseKey << W << "x" << H << "@" << scale << " " << (int) style.top.getARGB() << " " << (int) style.bottom.getARGB()
            << " " << (int) style.noPicture.getARGB() << " " << (settings.useBack ? 1 : 0) << " " << settings.stretch;
    juce::String maskKey;
    maskKey << settings.opacityBackTop << " " << settings.opacityBackBottom;
    // The base is redrawn for a new key, a new picture generation or a base that is missing.
    if (baseKey != cachedBaseKey || generation != cachedPictureGeneration || ! backgroundLayers.base.isValid())
    {
        // Layers the loader drew ahead of time are taken only for a new picture; a new size of the
        // same picture is drawn here.
        const bool newPicture = generation != cachedPictureGeneration;
        cachedPictureGeneration = generation;
        cachedBaseKey = baseKey;
        cachedMaskKey = {};
        BackgroundLayers drawn;
        if (newPicture && look != nullptr && look->takeBackgroundLayers (where, style, drawn))
        {
            releaseBackgroundImage (backgroundLayers.base);
            releaseBackgroundImage (backgroundLayers.composed);
            // A placed copy of the current generation stays for placeBackgroundPicture to reuse;
            // an older one is released.
            if (placedGeneration != generation)
                releaseBackgroundImage (placedPicture); // the old picture's
            backgroundLayers = std::move (drawn);
            // Ready-made layers already hold the mask for the current opacities, so the mask key
            // is marked as done only when a mask is used.
            if (settings.useBack)
                cachedMaskKey = maskKey;
        }
        else
        {
            // The placed picture as the base is never drawn into: the next base gets an image of
            // its own.
            if (backgroundLayers.baseIsPlaced)
                releaseBackgroundImage (backgroundLayers.base);
            // An invalid picture releases the placed copy.
            if (! picture.isValid())
                releaseBackgroundImage (placedPicture); // the picture is gone: so is its placed copy
            const bool showPicture = settings.useBack && picture.isValid();
            DrawBackgroundBase (backgroundLayers, showPicture ? placeBackgroundPicture (picture, where) : juce::Image(),
                                look != nullptr && look->isBackgroundOpaque(), where, style);
        }
    }
    // Without a picture there is no mask layer: the base is the finished image.
    if (! settings.useBack)
    {
        g.drawImage (backgroundLayers.base, { 0.0f, 0.0f, W, H });
        return;
    }
    // cachedMaskKey was emptied when the base changed, so a new base always gets its mask drawn
    // again here.
    if (maskKey != cachedMaskKey || ! backgroundLayers.composed.isValid())
    {
        DrawBackgroundMask (backgroundLayers, picture.getBounds(), where, style);
        cachedMaskKey = maskKey;
    }
    g.drawImage (backgroundLayers.composed, { 0.0f, 0.0f, W, H });
}

// Caches the placed picture by generation and placement, takes the look's placed copy when it has
// one for this placement, and places it here otherwise. The reference stays valid until
// placedPicture is next released.
const juce::Image& NewProjectAudioProcessorEditor::placeBackgroundPicture (const juce::Image& picture,
                                                                           const BackgroundPlacement& where)
{
    auto* look = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel());
    const juce::int64 generation = look != nullptr ? (juce::int64) look->getBackgroundGeneration() : 0;
    if (generation != placedGeneration || where != placedWhere)
    {
        // A picture decoded while the editor drew at this placement comes placed already; a new
        // size, pixel scale or placement of the same picture is placed here.
        releaseBackgroundImage (placedPicture);
        placedPicture = look != nullptr ? look->getPlacedBackground (where) : juce::Image();
        if (! placedPicture.isValid())
            placedPicture = PlaceBackgroundPicture (picture, where, look != nullptr && look->isBackgroundOpaque());
        placedGeneration = generation;
        placedWhere = where;
    }
    return placedPicture;
}

// A CustomLookAndFeel takes the image back through releaseImage; otherwise the image is just
// dropped. Either way the member ends empty.
void NewProjectAudioProcessorEditor::releaseBackgroundImage (juce::Image& image)
{
    if (auto* look = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel()))
        look->releaseImage (std::exchange (image, {}));
    else
        image = {};
}

//==============================================================================
void NewProjectAudioProcessorEditor::showSampleEditView (bool show)
{
    // The sample edit view and the pattern/export group take turns in the top half.
    sampleEdit->setVisible (show);
    patternInfo->setVisible (! show);
    exportList->setVisible (! show);
    folderCombo.setVisible (! show);
    openFolderButton.setVisible (! show);
}

bool NewProjectAudioProcessorEditor::isPreviewPlaying()
{
    // In device mode the play state comes from NOTIFY_CONNECTION_STATE, where 2 means playing.
    if (IsDeviceMode())
        return devicePlayState == 2;
    return GetEditorServices().isLocalPreviewPlaying();
}

int NewProjectAudioProcessorEditor::getPlayPositionSamples()
{
    return GetEditorServices().playPositionSamples();
}

void NewProjectAudioProcessorEditor::refreshSampleEditKnobs()
{
    sampleEdit->refreshDerivedPitchKnobs();
}

//==============================================================================
void NewProjectAudioProcessorEditor::closeAllPopups()
{
    // Removes pop-ups from the last added backwards; an empty list or a null last entry ends the
    // loop.
    while (! popups.isEmpty() && popups.getLast() != nullptr)
    {
        removeChildComponent (popups.getLast());
        popups.removeLast();
    }
    repaint();
}

void NewProjectAudioProcessorEditor::closePopup (int64_t identity)
{
    // Closes only when the last pop-up carries this identity, so a late close for a pop-up that
    // was since replaced does nothing.
    if (! popups.isEmpty() && popups.getLast() != nullptr && PopupIdentity (popups.getLast()->content) == identity)
        closeAllPopups();
}

void NewProjectAudioProcessorEditor::showPopup (juce::Component* popup)
{
    closeAllPopups();
    if (popup == nullptr)
        return;
    auto* view = popups.add (new ModalView (popup));
    // A message that closes by itself lets a file drop through to the pad under it.
    view->passesFileDrops = dynamic_cast<PopupTimeWin*> (popup) != nullptr;
    view->setBounds (0, 0, getWidth(), getHeight());
    view->setVisible (true);
    addAndMakeVisible (view);
    view->toFront (false);
    // Focus is grabbed only while the editor is on screen.
    if (popup->getWantsKeyboardFocus() && isShowing())
        popup->grabKeyboardFocus();
    repaint();
}

juce::Component* NewProjectAudioProcessorEditor::currentPopup() const
{
    return popups.isEmpty() || popups.getLast() == nullptr ? nullptr : popups.getLast()->content;
}

void NewProjectAudioProcessorEditor::openAppSettings()
{
    // Posted rather than shown, so the panel appears through handleMessage's NOTIFY_SHOW_POPUP
    // case; the pointer rides in the 64-bit value.
    PostToListener (this, NOTIFY_SHOW_POPUP, (int64_t) (juce::pointer_sized_int) new AppSettingsPanel (this));
}

void NewProjectAudioProcessorEditor::postConfirmation (int kind, juce::String path, int bank, int pad, int destBank,
                                                       int destPad)
{
    // The identity lets a later named close (closePopup) find this dialog.
    auto* dialog = new ImportConfirmationDialog (kind, juce::StringArray (path), bank, pad, destBank, destPad);
    AssignPopupIdentity (*dialog);
    PostToListener (this, NOTIFY_SHOW_POPUP, (int64_t) (juce::pointer_sized_int) dialog);
}

void NewProjectAudioProcessorEditor::showImportConfirmation1 (juce::String path, int bank, int pad)
{
    postConfirmation (1, path, bank, pad, -1, -1);
}
void NewProjectAudioProcessorEditor::showImportConfirmation2 (juce::String path, int bank, int pad, int db, int dp)
{
    postConfirmation (2, path, bank, pad, db, dp);
}
void NewProjectAudioProcessorEditor::showImportConfirmation3 (juce::String path, int bank, int pad, int db, int dp)
{
    postConfirmation (3, path, bank, pad, db, dp);
}
void NewProjectAudioProcessorEditor::showImportConfirmation10 (juce::String path, int bank, int pad, int db, int dp)
{
    postConfirmation (10, path, bank, pad, db, dp);
}

void LaunchImportConfirmation (int kind, const juce::String& path, int index, int destIndex)
{
    const std::lock_guard<std::recursive_mutex> guard (MainEditorLock());
    auto* editor = GetMainEditor();
    if (editor == nullptr)
        return;
    // Sixteen pads to a bank: index 37 gives bank 2, pad 5; a negative index gives -1 for both.
    const int bank = index < 0 ? -1 : index / 16, pad = index < 0 ? -1 : index % 16;
    const int db = destIndex < 0 ? -1 : destIndex / 16, dp = destIndex < 0 ? -1 : destIndex % 16;
    switch (kind)
    {
        // Kind 1 passes only the destination, because EditorPadOpConfirmation::confirm sends its
        // pad as destIndex.
        case 1: editor->showImportConfirmation1 (path, db, dp); break;
        case 2: editor->showImportConfirmation2 (path, bank, pad, db, dp); break;
        case 3: editor->showImportConfirmation3 (path, bank, pad, db, dp); break;
        case 10: editor->showImportConfirmation10 (path, bank, pad, db, dp); break;
        default: break;
    }
}

// The reverse packing of LaunchImportConfirmation: bank 2, pad 5 gives 37, which unpacks to 2 and
// 5 again. The last index is -1 when either lastBank or lastPad is negative.
void EditorPadOpConfirmation::confirm (int kind, const juce::String& text, int bank, int pad, int lastBank, int lastPad)
{
    const int index = bank < 0 ? -1 : bank * 16 + pad;
    const int last = lastBank < 0 || lastPad < 0 ? -1 : lastBank * 16 + lastPad;
    if (kind == 1)
        LaunchImportConfirmation (1, text, -1, index);
    else
        LaunchImportConfirmation (kind, text, index, last);
}

// Held under MainEditorLock, so the editor cannot be cleared while the panel is posted.
void LaunchAppSettings()
{
    const std::lock_guard<std::recursive_mutex> guard (MainEditorLock());
    if (auto* editor = GetMainEditor())
        editor->openAppSettings();
}

//==============================================================================
void NewProjectAudioProcessorEditor::applyLookAndAnnounce()
{
    // Listeners are told after the scheme changes; this editor repaints on NOTIFY_LOOK_CHANGED in
    // handleMessage.
    ApplyLookAndFeelScheme (LookSettings().values().color);
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
}

// Each second: it asks once for a reconnect, advances the slide show and runs up the idle count.
// From 0 the count climbs to 61 with no fade, then each tick from 61 to 90 sets the fade to the
// count and adds one. At 91 neither branch runs, so the fade rests at 90 until userActive.
void NewProjectAudioProcessorEditor::timerCallback()
{
    auto& services = GetEditorServices();
    // startupRequestSent is set before the post, so the reconnect is asked at most once per
    // editor, and only with ports present and no disconnect by the user.
    if (! IsDeviceMode() && ! services.devicePortList().isEmpty() && GetLinkFlags().userDisconnect.load() == 0
        && startupRequestSent == 0)
    {
        startupRequestSent = 1;
        PostReconnect (1);
    }

    auto& look = LookSettings();
    const int interval = slideShowInterval (look.values().slideShow);
    if (interval > 0)
    {
        look.setSlideShowSeconds (look.slideShowSeconds() + 1);
        // At or past the interval: the count is not reset when the user shortens the interval.
        if (look.slideShowSeconds() >= interval)
        {
            // Index wraps: with 3 pictures, 2 goes to 0; an empty list gives -1. The look is
            // applied only when the index changes.
            const int n = look.backgroundList().size();
            const int index = n == 0 ? -1 : (look.slideShowIndex() + 1 >= n ? 0 : look.slideShowIndex() + 1);
            if (index != look.slideShowIndex())
            {
                look.setSlideShowIndex (index);
                applyLookAndAnnounce();
            }
            // The count restarts after each interval, whether or not the picture changed.
            look.setSlideShowSeconds (0);
        }
    }

    // The fade is the application object's: it stores the level, re-applies the look and
    // announces it only when the level changes.
    if (idleSeconds <= 60)
        ++idleSeconds;
    else if (idleSeconds <= 90)
        ServerAppObject().SetIdleFade (idleSeconds++);
}

// Restarts the idle count and clears the fade at once.
void NewProjectAudioProcessorEditor::userActive()
{
    idleSeconds = 0;
    ServerAppObject().SetIdleFade (0);
}

void NewProjectAudioProcessorEditor::mouseMove (const juce::MouseEvent&)
{
    userActive();
}
void NewProjectAudioProcessorEditor::mouseEnter (const juce::MouseEvent&)
{
    userActive();
}

// An index equal to the current choice does nothing, so the async notifications from the
// constructor and NOTIFY_EXPORT_LISTS_CHANGED reload nothing.
void NewProjectAudioProcessorEditor::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &folderCombo)
        return;
    const int index = folderCombo.getSelectedItemIndex();
    if (index < 0 || index == exportListMode())
        return;
    ReloadExportLists (index);
}

void NewProjectAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button != &openFolderButton)
        return;
    // A negative mode means no folder is chosen: nothing opens.
    const int mode = exportListMode();
    if (mode >= 0)
        OpenExportFolder (mode);
}

//==============================================================================
void NewProjectAudioProcessorEditor::handleMessage (const juce::Message& message)
{
    // Only CustomMessage posts are handled; any other message is ignored.
    auto* m = dynamic_cast<const CustomMessage*> (&message);
    if (m == nullptr)
        return;
    auto& services = GetEditorServices();
    auto& prm = PrmPadSmpl();

    // The current pad and the chop point a preview starts from; false with no current pad.
    auto previewTarget = [&prm] (int& pad, int& chop)
    {
        // Pad is 16 * bank + pad in bank, e.g. bank 1, pad 3 gives 19. A chop point counts only
        // while chop edit is on and the point is not negative; otherwise chop is -1 and the
        // preview starts at the pad's start.
        const int bank = prm.GetValue (PrmBank, -1), padInBank = prm.GetValue (PrmPad, -1);
        if (bank < 0 || padInBank < 0)
            return false;
        pad = 16 * bank + padInBank;
        const int point = prm.GetValue (PrmValue153, -1);
        chop = (prm.GetValue (PrmChopEdit, -1) != 0 && point >= 0) ? point : -1;
        return true;
    };

    switch (m->id)
    {
        case NOTIFY_RESULT:
            closeAllPopups();
            // In device mode the result pop-up is left out while the device's working mode is not
            // 0.
            if (! (IsDeviceMode() && services.deviceWorkingMode() != 0))
                showPopup (new PopupTimeWin (m->intValue));
            break;
        case NOTIFY_LOOK_CHANGED: repaint(); break;
        case NOTIFY_AUDIO_STREAM: updateStreamLabel(); break;
        case NOTIFY_ALERT_TEXT:
            closeAllPopups();
            showPopup (new PopupTimeWin (m->text, m->intValue));
            break;
        case NOTIFY_SHOW_POPUP:
            // The pointer posted by openAppSettings, postConfirmation and the project-change case.
            showPopup (reinterpret_cast<juce::Component*> ((juce::pointer_sized_int) m->value64));
            break;
        case NOTIFY_CLOSE_POPUP:
            // A close naming a pop-up closes that one only; a close without a name closes them all.
            if (m->value64 != 0)
                closePopup (m->value64);
            else
                closeAllPopups();
            break;
        case NOTIFY_POPUP_EXPIRED:
            // Here the identity comes in intValue; 0 closes every pop-up.
            if (m->intValue != 0)
                closePopup (m->intValue);
            else
                closeAllPopups();
            break;
        case NOTIFY_PREVIEW_PLAY:
        {
            int pad = 0, chop = -1;
            if (! previewTarget (pad, chop))
                break;
            if (IsDeviceMode())
                services.devSelectPad (pad, chop);
            else
                services.previewPadFile (juce::String (PadSampleFilePath (pad, prm.GetValue (PrmProject, -1), 0)),
                                         chop);
            break;
        }
        case NOTIFY_PREVIEW_STOP:
        {
            int pad = 0, chop = -1;
            if (! previewTarget (pad, chop))
                break;
            // The device is told 1 when the preview ran from a chop point, 0 otherwise.
            if (IsDeviceMode())
                services.devSetPadFlag (pad, chop >= 0 ? 1 : 0);
            else
                services.releasePreview();
            break;
        }
        case NOTIFY_PROJECT_CHANGED:
            if (IsDeviceMode())
            {
                // Posted rather than shown, so the progress pop-up appears when the queue reaches
                // it.
                PostToListener (this, NOTIFY_SHOW_POPUP,
                                (int64_t) (juce::pointer_sized_int) new ProgressComponent (false));
                prm.SetValue (PrmProject, services.deviceProjectNumber(), -2);
            }
            else
                prm.SetValue (PrmProject, 0, -2);
            repaint();
            break;
        case NOTIFY_CONNECTION_STATE:
        {
            // The device's preview play state (2 = playing).
            const int state = m->intValue != 0 ? 2 : 0;
            // Listeners hear only of a change of play state, not of every report.
            if (state != devicePlayState)
            {
                devicePlayState = state;
                NotifyListeners (NOTIFY_PLAY_STATE, 0, 0.0f);
            }
            break;
        }
        // Becomes a close without a name, which closes every pop-up.
        case NOTIFY_CLOSE_DIALOG: PostToListener (this, NOTIFY_CLOSE_POPUP, 0); break;
        case NOTIFY_SHOW_PROGRESS:
            if (! (IsDeviceMode() && services.deviceWorkingMode() > 0))
                showPopup (new ProgressComponent (false));
            break;
        case NOTIFY_CONNECTION_LOST:
            closeAllPopups();
            // With the suppress flag set, the pop-ups close but no wave hiding or confirmation
            // follows.
            if (NotifySuppressFlag.load() != 0)
                break;
            NotifyListeners (NOTIFY_WAVE_HIDE, 0, 0.0f);
            // Kind 7 carries no path and pad 0 of bank 0.
            postConfirmation (7, {}, 0, 0, -1, -1);
            break;
        case NOTIFY_FIRMWARE_OUTDATED:
            closeAllPopups();
            showPopup (new PopupTimeWin (MessageText (102), PopupTimeWin::kLongMs));
            break;
        case NOTIFY_PROJECT_IMPORT_DONE: juce::Desktop::setScreenSaverEnabled (true); break;
        case NOTIFY_SAVE_SETTINGS:
            // The settings panel saves on every change: a file that cannot be written is shown at
            // once (the settings already saved stay as they were).
            if (! LookSettings().saveSettingsXml())
                showPopup (new PopupTimeWin (-126));
            break;
        case NOTIFY_EXPORT_LISTS_CHANGED:
            // The selection follows the reloaded lists; the async notification finds nothing to
            // reload in comboBoxChanged.
            folderCombo.setSelectedItemIndex (exportListMode(), juce::sendNotificationAsync);
            break;
        default: break;
    }
}
} // namespace mirra
